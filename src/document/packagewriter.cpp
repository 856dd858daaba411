// Writing a package: build the image-stack tree in a private staging folder, fill each
// layer's image set from the renditions' sources or their images, write the descriptions
// and zip the tree into the archive.

#include "document/bqtrelmak.h"
#include "document/packagearchive.h"
#include "document/packageformat.h"

#include "foundation/log.h"
#include "foundation/temparea.h"
#include "glintra/alphainfo.h"
#include "plovet/plovet.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSaveFile>

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <map>
#include <optional>
#include <unistd.h>

namespace kolvane {

using namespace package;

namespace {

// Limits on destination names: the path below the stack folder, in UTF-16 code units, and
// one path component in bytes (the file system's limit).
constexpr qsizetype kMaxPathBelowStack = 250;
constexpr qsizetype kMaxComponentBytes = 255;
const QString kFallbackImageName = QStringLiteral("image.png");

struct WriteFailure {
    QString reason;
    QString layer; // a rendition with nothing to write: its layer and file
    QString file;
};
[[noreturn]] void failWrite(const QString& reason) {
    throw WriteFailure{reason, {}, {}};
}

void makeFolder(const QString& path) {
    if (!QDir().mkdir(path))
        failWrite(QStringLiteral("cannot create %1").arg(path));
}

void writeDescription(const QString& path, const QJsonObject& object) {
    QFile file(path);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        failWrite(QStringLiteral("cannot write %1").arg(path));
}

// The last extension of a file name (after its last dot; a leading dot starts no
// extension), lower-cased.
QString lastExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? QString() : name.mid(dot + 1).toLower();
}

// A name without its extension.
QString stem(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? name : name.left(dot);
}

// The last path component of a name, without NULs.
QString baseComponent(QString name) {
    name.remove(QChar(0));
    return name.mid(name.lastIndexOf(u'/') + 1);
}

// One safe path component for a destination image: the base name, never empty, "." or
// ".."; names come from renditions and hence from other packages' descriptions.
QString safeComponent(const QString& rawName) {
    const QString name = baseComponent(rawName);
    if (name.isEmpty() || name == u"." || name == u"..")
        return kFallbackImageName;
    return name;
}

// The longest prefix of text, cut between code points, within both budgets.
QString cutToBudget(const QString& text, qsizetype maxUnits, qsizetype maxBytes) {
    qsizetype units = 0;
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype n = pair ? 2 : 1;
        const char32_t cp = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const qsizetype b = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (units + n > maxUnits || bytes + b > maxBytes)
            break;
        units += n;
        bytes += b;
        i += n;
    }
    return text.left(i);
}

// A path in the image set folder for the name that names no existing file, with "-N"
// before the extension when needed, cut so that the path below the stack folder stays
// within 250 code units and the name within 255 bytes; the cut name is made unique too.
QString uniqueDestination(const QString& setFolder, const QString& stackFolder,
                          const QString& name) {
    const qsizetype below = setFolder.size() - stackFolder.size(); // "/Layer 1.../Content.imageset"
    QString base = stem(name);
    QString ext = name.mid(base.size());
    for (long n = 0;; ++n) {
        const QString suffix = n == 0 ? QString() : QStringLiteral("-%1").arg(n);
        const qsizetype units = kMaxPathBelowStack - below - suffix.size() - ext.size();
        const qsizetype bytes = kMaxComponentBytes - (suffix + ext).toUtf8().size();
        if ((units < 1 || bytes < 1) && ext.isEmpty())
            failWrite(QStringLiteral("no room for an image name in %1").arg(setFolder));
        if (units < 1 || bytes < 1) {
            // The extension alone does not fit: it becomes part of the name to be cut.
            base = name;
            ext.clear();
            n = -1;
            continue;
        }
        const QString candidate = setFolder + u'/' + cutToBudget(base, units, bytes) + suffix + ext;
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

bool hasSignature(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(8);
    return head.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)) || head.startsWith("\xFF\xD8\xFF");
}

bool isPngFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8);
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
           file.write(bytes) == bytes.size() && file.flush();
}

// Pixels per metre for pixels drawn over points; none when that cannot be stored (a PNG
// holds 1 to 2^31 - 1), as for a frame of a millionth of a point or of a billion points.
std::optional<int> dotsPerMeter(int pixels, double points) {
    constexpr double kPointsPerMeter = 72 / 0.0254;
    const double dots = std::round(pixels / points * kPointsPerMeter);
    if (!(dots >= 1 && dots <= std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(dots);
}

// Writes the image as PNG with its point size as resolution (72 dpi at 1x), atomically. A
// resolution out of range leaves the image's own.
bool savePNGImage(const foundation::Image& image, foundation::Size pointSize, const QString& path) {
    if (image.isNull())
        return false;
    QImage bitmap = image.bitmap();
    const auto x = dotsPerMeter(bitmap.width(), pointSize.width);
    const auto y = dotsPerMeter(bitmap.height(), pointSize.height);
    if (x && y) {
        bitmap.setDotsPerMeterX(*x);
        bitmap.setDotsPerMeterY(*y);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "png");
    return writer.write(bitmap) && file.commit();
}

// Makes a PNG file opaque in place (black matte) when its image carries alpha. Any failure
// leaves the file as it was.
void stripAlphaFromImageFile(const QString& path) {
    QImageReader reader(path);
    reader.setAllocationLimit(foundation::kImageAllocationLimitMB);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return;
    if (!glintra::hasAlpha(glintra::alphaInfo(image)) && !image.hasAlphaChannel())
        return;
    const bool deep = image.depth() > 32;
    QImage opaque(image.size(), deep ? QImage::Format_RGBX64 : QImage::Format_RGB32);
    if (opaque.isNull())
        return;
    opaque.fill(Qt::black);
    opaque.setColorSpace(image.colorSpace());
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QImageWriter writer(&file, "png");
    if (writer.write(opaque))
        file.commit();
}

// One package write: its staging folder and the source packages it copies entries from.
class PackageWrite {
public:
    explicit PackageWrite(QString stackFolder) : stackFolder_(std::move(stackFolder)) {}

    const QString& stackFolder() const { return stackFolder_; }

    // The image file of one rendition of the named layer; the name written in the image
    // set. A rendition with nothing to write fails the write.
    QString writeImage(const MutableNamedLayerRendition& rendition, const QString& source,
                       const QString& setFolder, bool background, const QString& layerName) {
        const QString ext = lastExtension(source);
        if (ext == u"jpg" || ext == u"jpeg" || ext == u"png") {
            if (QFileInfo(source).isFile() && hasSignature(source)) {
                const QString dest = uniqueDestination(setFolder, stackFolder_,
                                                       safeComponent(QFileInfo(source).fileName()));
                if (QFile::copy(source, dest)) {
                    if (ext == u"png" && background && isPngFile(dest))
                        stripAlphaFromImageFile(dest);
                    return QFileInfo(dest).fileName();
                }
                QFile::remove(dest);
                qCWarning(foundation::lcDocument, "cannot copy %s; writing the image instead",
                          qUtf8Printable(source));
            }
        } else if (ext == kKstExtension || ext == kHkstExtension) {
            // The entry's bytes as they are: they need not decode here to be kept.
            if (const auto bytes = packageEntry(source, rendition.packageEntry())) {
                const QString dest =
                    uniqueDestination(setFolder, stackFolder_, safeComponent(rendition.name()));
                if (!writeBytes(dest, *bytes))
                    failWrite(QStringLiteral("cannot write %1").arg(dest));
                if (background && isPngFile(dest))
                    stripAlphaFromImageFile(dest);
                return QFileInfo(dest).fileName();
            }
        }
        // No copyable source: encode the image in memory.
        if (rendition.image().isNull()) {
            const QString file =
                rendition.name().isEmpty() ? QFileInfo(source).fileName() : rendition.name();
            throw WriteFailure{
                QStringLiteral("layer \"%1\": nothing to write for %2").arg(layerName, file),
                layerName, file};
        }
        QString encodedStem = stem(baseComponent(rendition.name()));
        if (encodedStem.isEmpty() || encodedStem == u"." || encodedStem == u"..")
            encodedStem = stem(kFallbackImageName);
        const QString dest = uniqueDestination(setFolder, stackFolder_,
                                               safeComponent(encodedStem + QStringLiteral(".png")));
        if (!savePNGImage(rendition.image(), rendition.size(), dest))
            failWrite(QStringLiteral("cannot write %1").arg(dest));
        if (background)
            stripAlphaFromImageFile(dest);
        return QFileInfo(dest).fileName();
    }

private:
    // The bytes of the entry of the source package, read from its archive; none when the
    // package or the entry cannot be read. Each source package is opened once per write.
    std::optional<QByteArray> packageEntry(const QString& packagePath, const QString& entry) {
        if (entry.isEmpty())
            return std::nullopt;
        auto it = sources_.find(packagePath);
        if (it == sources_.end()) {
            QString error;
            auto archive = PackageArchive::open(packagePath, &error);
            if (!archive)
                qCWarning(foundation::lcDocument, "cannot read %s: %s", qUtf8Printable(packagePath),
                          qUtf8Printable(error));
            it = sources_.emplace(packagePath, std::move(archive)).first;
        }
        if (!it->second)
            return std::nullopt;
        QString why;
        auto bytes = it->second->read(normalizedName(entry), kMaxImageEntryBytes, &why);
        if (!bytes)
            qCWarning(foundation::lcDocument, "cannot copy %s from %s: %s", qUtf8Printable(entry),
                      qUtf8Printable(packagePath), qUtf8Printable(why));
        return bytes;
    }

    QString stackFolder_;
    std::map<QString, std::unique_ptr<PackageArchive>> sources_;
};

std::vector<RenditionRecord> chosenRenditions(const MutableNamedLayerImage& layer,
                                              unsigned choice) {
    const auto& all = layer.renditions();
    if (all.size() == 1)
        return all;
    std::vector<RenditionRecord> chosen;
    for (const auto& r : all) {
        if (!r)
            failWrite(QStringLiteral("a rendition record is missing"));
        const bool wanted = choice == BqTrelmak::allRenditions ||
                            (choice == BqTrelmak::highQualityRenditions && r->isHighQuality()) ||
                            (choice == BqTrelmak::standardRenditions && !r->isHighQuality());
        if (wanted)
            chosen.push_back(r);
    }
    return chosen;
}

// A number as the reader takes it back. JSON has no infinities or NaN (they would be
// written as null, which fails the read of the whole package); the reader counts a value
// that does not fit its precision as 0, so such values are written as 0.
double storable(double v) {
    return std::isfinite(float(v)) ? v : 0.0;
}

QJsonObject sizeObject(double w, double h) {
    return {{kWidth, storable(w)}, {kHeight, storable(h)}};
}

} // namespace

bool BqTrelmak::exportKSTToPath(const QString& path, const QString& idiom,
                                const std::vector<LayerRecord>& layers,
                                const QStringList& filenames, double canvasWidth,
                                double canvasHeight, unsigned renditionToExport,
                                WriteError* writeError) const {
    const bool solid = isSolidIdiom(idiom);
    const QString writtenIdiom = solid ? kIdiomHalvari : idiom;
    const QString layerExtension = solid ? kSolidLayerExtension : kPlainLayerExtension;
    const QFileInfo target(path);
    const QString archivePath = target.dir().filePath(target.completeBaseName() + u'.' +
                                                      (solid ? kHkstExtension : kKstExtension));

    auto fail = [&](const WriteFailure& failure) {
        qCWarning(foundation::lcDocument, "cannot write %s: %s", qUtf8Printable(path),
                  qUtf8Printable(failure.reason));
        if (writeError)
            *writeError = {failure.reason, failure.layer, failure.file};
        return false;
    };
    QString error;
    // The staging tree lives in a private folder of this write.
    const auto area = foundation::TempArea::create(QStringLiteral("write"), &error);
    if (!area)
        return fail({QStringLiteral("cannot create a temporary folder: %1").arg(error), {}, {}});
    PackageWrite write(area->filePath(target.fileName() + u'.' +
                                      (solid ? kSolidStackExtension : kPlainStackExtension)));
    const QString& stackFolder = write.stackFolder();
    try {
        makeFolder(stackFolder);
        const QJsonObject info{{kVersion, 1}, {kAuthor, authorString()}};
        QJsonArray layerList;
        const std::size_t n = layers.size();
        for (std::size_t i = 0; i < n; ++i) {
            const LayerRecord& layer = layers[i];
            if (!layer)
                failWrite(QStringLiteral("layer %1 is missing").arg(i + 1));
            const QString folderName = QStringLiteral("Layer %1.%2").arg(i + 1).arg(layerExtension);
            layerList.append(QJsonObject{{kFilename, folderName}});
            const QString layerFolder = stackFolder + u'/' + folderName;
            makeFolder(layerFolder);
            const foundation::Rect frame = layer->frame();
            writeDescription(
                layerFolder + u'/' + kContentsJson,
                {{kInfo, info},
                 {kProperties,
                  QJsonObject{{kFrameSize, sizeObject(frame.width(), frame.height())},
                              {kFrameCenter,
                               QJsonObject{{kX, storable(frame.x() + frame.width() * 0.5)},
                                           {kY, storable(frame.y() + frame.height() * 0.5)}}}}}});
            const QString setFolder = layerFolder + u'/' + kImageSetFolder;
            makeFolder(setFolder);

            bool hasP3 = false;
            if (!solid)
                for (const auto& r : layer->renditions())
                    if (r && r->scale() == 2.0 && r->displayGamut() == 2)
                        hasP3 = true;
            const QString fallbackSource =
                i < std::size_t(filenames.size()) ? filenames[qsizetype(i)] : QString();
            QJsonArray images;
            for (const auto& r : chosenRenditions(*layer, renditionToExport)) {
                if (!r)
                    failWrite(QStringLiteral("a rendition record is missing"));
                const QString source = r->filePath().isEmpty() ? fallbackSource : r->filePath();
                const QString written =
                    write.writeImage(*r, source, setFolder, i == n - 1, layer->name());
                QJsonObject entry{{kIdiom, writtenIdiom},
                                  {kFilename, written},
                                  {kScale, r->scale() == 2.0 ? kScale2x : kScale1x}};
                if (hasP3)
                    entry.insert(kDisplayGamut, r->scale() == 2.0 && r->displayGamut() == 2
                                                    ? kGamutP3
                                                    : kGamutSrgb);
                images.append(entry);
            }
            writeDescription(setFolder + u'/' + kContentsJson, {{kInfo, info}, {kImages, images}});
        }
        writeDescription(
            stackFolder + u'/' + kContentsJson,
            {{kLayers, layerList},
             {kInfo, info},
             {kProperties, QJsonObject{{kCanvasSize, sizeObject(canvasWidth, canvasHeight)}}}});

        const int fd = ::open(QFile::encodeName(archivePath).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            failWrite(QStringLiteral("cannot open %1 for writing").arg(archivePath));
        QString zipError;
        const bool zipped =
            plovet::createStreamableZip(fd, stackFolder, plovet::packageOptions(), &zipError);
        const bool closed = ::close(fd) == 0;
        if (!zipped || !closed) {
            QFile::remove(archivePath); // never leave half an archive behind
            failWrite(QStringLiteral("Could Not Zip File: %1").arg(zipError));
        }
    } catch (const WriteFailure& failure) {
        return fail(failure);
    }
    return true;
}

} // namespace kolvane
