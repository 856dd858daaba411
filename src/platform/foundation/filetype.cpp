/*
 * Maps a file extension, ignoring case, to a type name, falling back on Qt's MIME database.
 */
#include "foundation/filetype.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace foundation {

FileType FileType::fromExtension(const QString& extension) {
    const QString ext = extension.toLower();
    if (ext == u"kst" || ext == u"kct" || ext == u"hkst")
        return {QStringLiteral("kolvane.") + ext};
    if (ext.isEmpty())
        return {};
    static const QMimeDatabase db;
    // The database matches whole file names, so a dummy stem carries the extension: png becomes
    // x.png.
    const QMimeType mime =
        db.mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    if (!mime.isValid() || mime.isDefault())
        return {};
    return {mime.name()};
}

FileType FileType::forPath(const QString& path) {
    return fromExtension(QFileInfo(path).suffix());
}

} // namespace foundation
