#pragma once

// A private temporary folder for one operation (mode 0700, random name under the system
// temporary folder). Fixed names in a shared /tmp would let another user plant a symlink
// there, and two saves would collide. The folder and everything in it is removed when
// the last holder lets go.

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace foundation {

class TempArea {
public:
    // A new area; null (with the reason in error) when it cannot be made.
    static std::shared_ptr<TempArea> create(const QString& purpose, QString* error = nullptr);

    TempArea(const TempArea&) = delete;
    TempArea& operator=(const TempArea&) = delete;

    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    explicit TempArea(const QString& templatePath);
    QTemporaryDir dir_;
};

} // namespace foundation
