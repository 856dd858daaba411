#pragma once

// A private temporary folder for one operation (mode 0700, random name under the system
// temporary folder). Fixed names in a shared /tmp would let another user plant a symlink
// there, and two saves would collide. The folder and everything in it is removed when
// the last holder lets go, by name bytes (removeTree): a name that is not valid in the
// locale's encoding, which Qt's folder listing skips, cannot keep it behind.

#include <QString>

#include <memory>

namespace foundation {

class TempArea {
public:
    // A new area; null (with the reason in error) when it cannot be made.
    static std::shared_ptr<TempArea> create(const QString& purpose, QString* error = nullptr);
    ~TempArea();

    TempArea(const TempArea&) = delete;
    TempArea& operator=(const TempArea&) = delete;

    QString path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + u'/' + name; }

private:
    explicit TempArea(QString path) : path_(std::move(path)) {}
    QString path_;
};

// Removes the folder and everything below it, working on the names' bytes and never
// following a symbolic link; folders without permissions for their owner are opened up
// first. True when nothing of it is left.
bool removeTree(const QString& path);

} // namespace foundation
