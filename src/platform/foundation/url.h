#pragma once

// A local file location. Documents, renditions and packages only ever point at local
// files, so a URL is an absolute path with the few path operations the model needs.

#include <QHash>
#include <QString>

#include <functional>

namespace foundation {

struct Url {
    QString path;

    Url() = default;
    explicit Url(QString p) : path(std::move(p)) {}
    static Url fromLocalFile(const QString& path);

    bool isEmpty() const { return path.isEmpty(); }
    // The last path component: "photo.final.png".
    QString lastPathComponent() const;
    // The last component without its last extension: "photo.final".
    QString baseName() const;
    // The last extension without the dot, as written: "png".
    QString pathExtension() const;
    Url appending(const QString& component) const;

    bool operator==(const Url&) const = default;
};

} // namespace foundation

template <> struct std::hash<foundation::Url> {
    std::size_t operator()(const foundation::Url& u) const noexcept { return qHash(u.path); }
};
