/*
 * Creates a uniquely named folder and returns it under shared ownership; QTemporaryDir replaces
 * the X's with random characters.
 */
#include "foundation/temparea.h"

#include <QDir>

namespace foundation {

TempArea::TempArea(const QString& templatePath) : dir_(templatePath) {}

std::shared_ptr<TempArea> TempArea::create(const QString& purpose, QString* error) {
    const QString name = QStringLiteral("kolvane-%1-XXXXXX").arg(purpose);
    // The constructor is private, so make_shared could not call it.
    std::shared_ptr<TempArea> area(new TempArea(QDir(QDir::tempPath()).filePath(name)));
    if (!area->dir_.isValid()) {
        if (error)
            *error = area->dir_.errorString();
        return nullptr;
    }
    return area;
}

} // namespace foundation
