#include "document/packagearchive.h"

#include "plovet/plovet.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace kolvane::package {

namespace {
const QString kUnzip = QStringLiteral("/usr/bin/unzip");
const QString kArchiveName = QStringLiteral("archive.zip");
const QString kContents = QStringLiteral("contents");

bool lstatKind(const QString& path, mode_t* kind) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *kind = st.st_mode & S_IFMT;
    return true;
}

// The tool gives every item the permissions stored in the archive. A folder stored without
// write or search permission for its owner would keep us from reading the tree and from
// removing it afterwards, a file without read permission from reading it: every folder
// below the extraction folder becomes ours to read, search and change, every file ours to
// read and write. (The archive check has refused links and special files.)
void makeItemsOurs(const QString& folder) {
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& name : names) {
        const QByteArray native = QFile::encodeName(folder + u'/' + name);
        struct stat st;
        if (::lstat(native.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            ::chmod(native.constData(), (st.st_mode & 07777) | S_IRWXU);
            makeItemsOurs(folder + u'/' + name);
        } else if (S_ISREG(st.st_mode)) {
            ::chmod(native.constData(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR);
        }
    }
}

void makeTreeOurs(const QString& folder) {
    // An entry "./" carries permissions for the extraction folder itself.
    ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
    makeItemsOurs(folder);
}
} // namespace

QString extractPackage(const QString& archivePath, const QString& workFolder, QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    const QString link = workFolder + u'/' + kArchiveName;
    if (::link(QFile::encodeName(archivePath).constData(), QFile::encodeName(link).constData()) !=
            0 &&
        !QFile::copy(archivePath, link))
        return fail(QStringLiteral("cannot read %1").arg(archivePath));

    // The check looks at the very file the tool will read.
    QString problem;
    if (!plovet::checkArchive(link, {}, &problem))
        return fail(problem);

    const QString contents = workFolder + u'/' + kContents;
    if (!QDir().mkdir(contents))
        return fail(QStringLiteral("cannot create the extraction folder"));

    QProcess unzip;
    unzip.setWorkingDirectory(contents);
    unzip.setStandardInputFile(QProcess::nullDevice());
    unzip.setStandardOutputFile(QProcess::nullDevice());
    unzip.setStandardErrorFile(QProcess::nullDevice());
    unzip.start(kUnzip,
                {QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("../") + kArchiveName});
    if (!unzip.waitForStarted(-1))
        return fail(QStringLiteral("cannot run %1: %2").arg(kUnzip, unzip.errorString()));
    unzip.waitForFinished(-1);
    makeTreeOurs(contents); // also after a failure: the caller removes what was unpacked
    if (unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0)
        return fail(QStringLiteral("%1 failed with status %2").arg(kUnzip).arg(unzip.exitCode()));
    QFile::remove(link);
    return contents;
}

bool isSafeRelativeName(const QString& name) {
    if (name.startsWith(u'/') || name.contains(QChar(0)))
        return false;
    for (const QStringView part : QStringView(name).split(u'/'))
        if (part == u"..")
            return false;
    return true;
}

QString resolveInside(const QString& root, const QString& relative, ItemKind kind) {
    if (!isSafeRelativeName(relative))
        return {};
    QString path = root;
    mode_t mode = 0;
    if (!lstatKind(path, &mode) || mode != S_IFDIR)
        return {};
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i] == u".")
            continue;
        path += u'/' + parts[i];
        if (!lstatKind(path, &mode))
            return {};
        const bool last = i == parts.size() - 1;
        if (!last && mode != S_IFDIR)
            return {};
    }
    const mode_t wanted = kind == ItemKind::file ? S_IFREG : S_IFDIR;
    if (!lstatKind(path, &mode) || mode != wanted)
        return {};
    return path;
}

} // namespace kolvane::package
