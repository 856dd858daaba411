/*
 * Splits and extends paths as plain text; fromLocalFile alone resolves a relative path, against
 * the current directory.
 */
#include "foundation/url.h"

#include <QDir>
#include <QFileInfo>

namespace foundation {

Url Url::fromLocalFile(const QString& path) {
    return Url(QFileInfo(path).absoluteFilePath());
}

QString Url::lastPathComponent() const {
    QString p = path;
    // Trailing slashes are ignored, so "/a/b/" gives "b"; the root keeps its slash and gives an
    // empty name.
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash < 0 ? p : p.mid(slash + 1);
}

QString Url::baseName() const {
    const QString name = lastPathComponent();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot names a hidden file, not an extension.
    return dot <= 0 ? name : name.left(dot);
}

// "a.tar.gz" gives "gz", and ".profile" gives nothing.
QString Url::pathExtension() const {
    const QString name = lastPathComponent();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

Url Url::appending(const QString& component) const {
    // Avoids a doubled slash, notably after the root.
    if (path.endsWith(u'/'))
        return Url(path + component);
    return Url(path + u'/' + component);
}

} // namespace foundation
