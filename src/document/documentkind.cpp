#include "document/documentkind.h"

#include "document/layervalues.h"

#include <QFile>
#include <QFileInfo>

namespace kolvane {

namespace {
// A zip archive starts with a local entry header, or with the end record when it is empty.
bool startsLikeAZipArchive(const QByteArray& head) {
    return head.startsWith(QByteArray("PK\x03\x04", 4)) ||
           head.startsWith(QByteArray("PK\x05\x06", 4));
}
} // namespace

bool mayHoldLayeredDocument(const QString& path) {
    const foundation::FileType type = foundation::FileType::forPath(path);
    for (LayeredFileFormat format : kAllLayeredFileFormats)
        if (type == contentType(format))
            return true;
    if (!QFileInfo(path).isFile())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return startsLikeAZipArchive(file.read(4));
}

} // namespace kolvane
