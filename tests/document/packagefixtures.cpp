/*
 * Builds packages and layer records for tests, and reads or checks packages that already exist.
 * Image bytes made in memory go into the entry list of a one-layer package, while readZip turns an
 * archive back into a map from name to content. Two checks run outside programs on a finished
 * file: unzip for the archive itself, and a separate Python checker for the package.
 */
#include "packagefixtures.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <zip.h>

namespace fixtures {

// An archive that cannot be opened gives an empty map, just as one without files does. When two
// entries share a name, the later one replaces the earlier.
std::map<QString, QByteArray> readZip(const QString& path) {
    std::map<QString, QByteArray> out;
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!za)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        const QString name = QString::fromUtf8(st.name);
        // Directory entries carry no content, so they are left out of the map.
        if (name.endsWith(u'/'))
            continue;
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        if (zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0)) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        out[name] = data;
    }
    // Closes the archive without writing anything back to it.
    zip_discard(za);
    return out;
}

QByteArray json(const char* text) {
    return QByteArray(text);
}

namespace {
QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}
} // namespace

QByteArray pngBytes(int w, int h, QColor color, bool alpha) {
    // RGB32 has no alpha channel, so without the alpha flag the PNG is opaque whatever alpha the
    // colour has.
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(color);
    return encode(image, "PNG");
}

// JPEG is lossy, so decoded pixels may differ slightly from the colour given here.
QByteArray jpegBytes(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return encode(image, "JPEG");
}

// The imagesJson text is pasted in unquoted as the value of "images", so it must be valid JSON by
// itself.
std::vector<Entry> oneLayer(const QByteArray& imagesJson, const std::vector<Entry>& imageFiles,
                            double w, double h) {
    const QByteArray size =
        "{\"width\": " + QByteArray::number(w) + ", \"height\": " + QByteArray::number(h) + "}";
    // The centre is half the size, so the layer's frame covers the canvas exactly: 101 by 60 gives
    // a centre of 50.5, 30.
    const QByteArray centre =
        "{\"x\": " + QByteArray::number(w / 2) + ", \"y\": " + QByteArray::number(h / 2) + "}";
    std::vector<Entry> entries{
        {"Contents.json", "{\"layers\": [{\"filename\": \"Layer 1.imagestacklayer\"}],"
                          " \"properties\": {\"canvasSize\": " +
                              size + "}}"},
        {"Layer 1.imagestacklayer/Contents.json",
         "{\"properties\": {\"frame-size\": " + size + ", \"frame-center\": " + centre + "}}"},
        {"Layer 1.imagestacklayer/Content.imageset/Contents.json",
         "{\"images\": " + imagesJson + "}"},
    };
    // Names in imageFiles are relative to the image set's folder; the prefix is added here, and
    // each file keeps its mode.
    for (const auto& f : imageFiles)
        entries.push_back({"Layer 1.imagestacklayer/Content.imageset/" + f.name, f.data, f.mode});
    return entries;
}

kolvane::RenditionRecord rendition(const QString& name, double scale, std::int64_t gamut,
                                   QColor color, int w, int h, const QString& filePath,
                                   bool alpha) {
    QImage bitmap(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    bitmap.fill(color);
    return std::make_shared<kolvane::MutableNamedLayerRendition>(foundation::Image(bitmap), name,
                                                                 scale, gamut, filePath);
}

kolvane::LayerRecord layer(std::vector<kolvane::RenditionRecord> renditions,
                           foundation::Rect frame) {
    auto record = kolvane::MutableNamedLayerImage::withRenditions(renditions, {0, 0});
    record->setFrame(frame);
    return record;
}

// The -t option makes unzip read every entry and check its CRC without extracting. Any exit code
// but 0 counts as failure, and so does an unzip that cannot start.
bool unzipTests(const QString& path) {
    QProcess unzip;
    unzip.start(QStringLiteral("/usr/bin/unzip"),
                {QStringLiteral("-t"), QStringLiteral("-q"), path});
    return unzip.waitForFinished() && unzip.exitStatus() == QProcess::NormalExit &&
           unzip.exitCode() == 0;
}

// The first value returned is false only when the checker is absent or cannot start. Once it has
// started the value is true, and the text tells the result: empty for a pass, otherwise the
// reason.
PackageCheck checkPackage(const QString& path) {
    // The shared folder sits beside the repository (or beside the worktrees' folder).
    QStringList candidates;
    // A set variable replaces the default places rather than adding to them, so a wrong path there
    // is reported instead of falling back to another checker.
    if (qEnvironmentVariableIsSet("KOLVANE_CHECK_PACKAGE"))
        candidates << qEnvironmentVariable("KOLVANE_CHECK_PACKAGE");
    else
        for (const char* up : {"/../shared", "/../../shared"})
            candidates << QStringLiteral(KOLVANE_SOURCE_DIR) + QLatin1String(up) +
                              QStringLiteral("/tools/check-package");
    QString tool;
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile()) {
            tool = candidate;
            break;
        }
    if (tool.isEmpty())
        return {false,
                QStringLiteral("the independent package checker is not there (looked for %1)")
                    .arg(candidates.join(QStringLiteral(", ")))};
    QProcess checker;
    checker.setProcessChannelMode(QProcess::MergedChannels);
    checker.start(QStringLiteral("python3"), {tool, path});
    if (!checker.waitForStarted())
        return {false, QStringLiteral("the independent package checker cannot run: %1")
                           .arg(checker.errorString())};
    // A checker that crashes or runs longer than two minutes counts as one that ran, with a text
    // that marks the failure.
    if (!checker.waitForFinished(120000) || checker.exitStatus() != QProcess::NormalExit)
        return {true, QStringLiteral("the independent package checker did not finish")};
    const QString out = QString::fromUtf8(checker.readAll());
    if (checker.exitCode() == 0)
        return {true, QString()};
    // Empty text means a pass, so a checker that fails silently needs a message of its own.
    return {true, out.isEmpty() ? QStringLiteral("the checker failed without saying why") : out};
}

} // namespace fixtures
