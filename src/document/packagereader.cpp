// Reading a package straight from its archive: walk the description files from the last
// layer to the first, read the images they name and decode them (in parallel), and build
// the layer records. Nothing is unpacked; only the entries the tree uses are read, each
// after its size has been checked.

#include "document/bqtrelmak.h"
#include "document/packagearchive.h"
#include "document/packageformat.h"

#include "foundation/log.h"
#include "foundation/queues.h"
#include "glintra/kctformat.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>

namespace kolvane {

using namespace package;

namespace {

// A damaged description stops the read; it carries the reason.
struct ReadFailure {
    QString reason;
};

[[noreturn]] void failRead(const QString& reason) {
    throw ReadFailure{reason};
}

enum class Unparsable { isFailure, isEmpty };

// A description lists a few layers or images; one far larger is no description, and
// parsing it would take memory out of all proportion.
constexpr qint64 kMaxDescriptionBytes = 1 << 20;

// Enough of an image file for its header, to learn its decoded size without reading it all.
constexpr qint64 kImageHeaderBytes = 1 << 20;

// The description file as an object. An unparsable file is an empty description, or a
// failure where the caller says so; valid JSON that is not an object is a failure. Its size
// is checked before it is read.
QJsonObject readDescription(const PackageArchive& archive, const QString& file,
                            const QString& shownName, Unparsable unparsable) {
    if (archive.sizeOf(file) > kMaxDescriptionBytes)
        failRead(
            QStringLiteral("%1 is larger than %2 bytes").arg(shownName).arg(kMaxDescriptionBytes));
    QString why;
    const auto bytes = archive.read(file, kMaxDescriptionBytes, &why);
    if (!bytes)
        failRead(QStringLiteral("cannot read %1: %2").arg(shownName, why));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        if (unparsable == Unparsable::isFailure)
            failRead(QStringLiteral("%1 is not JSON: %2").arg(shownName, error.errorString()));
        return {};
    }
    if (!doc.isObject())
        failRead(QStringLiteral("%1 is not a JSON object").arg(shownName));
    return doc.object();
}

// An optional object member; absent gives an empty object, another type a failure.
QJsonObject objectMember(const QJsonObject& o, const QString& key, const QString& where) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return {};
    if (!v.isObject())
        failRead(QStringLiteral("\"%1\" in %2 is not an object").arg(key, where));
    return v.toObject();
}

// An optional string member; absent gives none.
std::optional<QString> stringMember(const QJsonObject& o, const QString& key,
                                    const QString& where) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isString())
        failRead(QStringLiteral("\"%1\" in %2 is not a string").arg(key, where));
    return v.toString();
}

// An optional number read in single precision; absent or not finite gives 0.
double floatMember(const QJsonObject& o, const QString& key, const QString& where) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return 0;
    if (!v.isDouble())
        failRead(QStringLiteral("\"%1\" in %2 is not a number").arg(key, where));
    const float f = float(v.toDouble());
    return std::isfinite(f) ? double(f) : 0.0;
}

bool isP3(const QString& gamut) {
    const QString g = gamut.toLower();
    return g == u"display-p3" || g == u"display p3" || g == u"displayp3";
}

// A layout value the catalog could not store is refused here already, so that the
// application and the conversion tool read every package alike.
void checkRange(double v, const QString& what) {
    if (!glintra::kct::isStorablePoints(v))
        failRead(QStringLiteral("%1 is out of range").arg(what));
}

// One image to decode, and where its rendition goes.
struct ImageJob {
    QString file; // the entry found; empty when none
    std::optional<UnreadableImage::Reason> lookupFailure;
    QString shownName; // the path the image set names
    foundation::Size pointSize;
    foundation::Image image;
    std::optional<UnreadableImage::Reason> failure; // why there is no image
};

struct PendingRendition {
    std::size_t job;
    QString name;
    double scale;
    std::int64_t gamut;
};

struct PendingLayer {
    std::vector<PendingRendition> renditions; // in image-set order
    foundation::Point origin;
    foundation::Size size;
};

// The first item (in name order) of the layer folder whose extension is "imageset".
QString imageSetName(const PackageArchive& archive, const QString& layerFolder) {
    for (const QString& name : archive.list(layerFolder)) // by code units
        if (QFileInfo(name).suffix() == kImageSetExtension)
            return name;
    return {};
}

PendingLayer readLayer(const PackageArchive& archive, const QJsonValue& entryValue, qsizetype index,
                       bool hkstPackage, std::vector<ImageJob>& jobs) {
    const QString where = QStringLiteral("layer %1").arg(index + 1);
    if (!entryValue.isObject())
        failRead(QStringLiteral("%1 is not an object").arg(where));
    const auto filename = stringMember(entryValue.toObject(), kFilename, where);
    if (!filename)
        failRead(QStringLiteral("%1 has no \"filename\"").arg(where));
    if (!isSafeRelativeName(*filename))
        failRead(QStringLiteral("%1 names an unsafe folder").arg(where));
    const QString layerFolder = normalizedName(*filename);
    if (!archive.isFolder(layerFolder))
        failRead(QStringLiteral("the folder of %1 is missing").arg(where));

    const QString setName = imageSetName(archive, layerFolder);
    if (setName.isEmpty())
        failRead(QStringLiteral("%1 has no image set").arg(where));
    const QString setRelative = *filename + u'/' + setName;
    const QString setFolder = joinedName(layerFolder, setName);
    const QString setDescription = joinedName(setFolder, kContentsJson);
    const QString layerDescription = joinedName(layerFolder, kContentsJson);
    if (!archive.isFolder(setFolder) || !archive.isFile(setDescription) ||
        !archive.isFile(layerDescription))
        failRead(QStringLiteral("%1 lacks a description").arg(where));
    const QJsonObject set =
        readDescription(archive, setDescription, setRelative, Unparsable::isEmpty);
    const QJsonObject layer =
        readDescription(archive, layerDescription, *filename, Unparsable::isEmpty);

    const QJsonObject properties = objectMember(layer, kProperties, where);
    const QJsonObject center = objectMember(properties, kFrameCenter, where);
    const QJsonObject size = objectMember(properties, kFrameSize, where);
    const double cx = floatMember(center, kX, where);
    const double cy = floatMember(center, kY, where);
    const double w = floatMember(size, kWidth, where);
    const double h = floatMember(size, kHeight, where);

    PendingLayer pending;
    pending.size = {w, h};
    pending.origin = {cx - w / 2, cy - h / 2};
    const QString frame = QStringLiteral("the frame of %1").arg(where);
    for (const double v : {pending.origin.x, pending.origin.y, w, h})
        checkRange(v, frame);

    const QJsonValue images = set.value(kImages);
    if (!images.isUndefined() && !images.isArray())
        failRead(QStringLiteral("\"images\" of %1 is not an array").arg(where));
    for (const QJsonValue& imageValue : images.toArray()) {
        if (!imageValue.isObject())
            failRead(QStringLiteral("an image of %1 is not an object").arg(where));
        const QJsonObject image = imageValue.toObject();
        const auto name = stringMember(image, kFilename, where);
        const auto gamut = stringMember(image, kDisplayGamut, where);
        const auto idiom = stringMember(image, kIdiom, where);
        auto scaleText = stringMember(image, kScale, where);
        if (name && !isSafeRelativeName(*name))
            failRead(QStringLiteral("%1 names an unsafe image").arg(where));
        if (!scaleText) {
            const bool solid = (idiom && isSolidIdiom(*idiom)) || hkstPackage;
            scaleText = solid ? kScale2x : kScale1x;
        }
        ImageJob job;
        job.pointSize = {w, h};
        job.shownName = setRelative + u'/' + name.value_or(QString());
        const auto found = name ? archive.find(setFolder, *name) : PackageArchive::Lookup{};
        job.file = found.file;
        if (found.file.isEmpty())
            job.lookupFailure = found.ambiguous ? UnreadableImage::Reason::ambiguous
                                                : UnreadableImage::Reason::missing;
        jobs.push_back(std::move(job));
        pending.renditions.push_back({jobs.size() - 1, name.value_or(QString()),
                                      *scaleText == kScale2x ? 2.0 : 1.0,
                                      gamut && isP3(*gamut) ? 2 : 1});
    }
    return pending;
}

// The bytes a decoded image would take, from the start of its entry (all of it when the
// start does not tell).
qint64 decodedBytes(const PackageArchive& archive, const QString& file) {
    const qint64 size = archive.sizeOf(file);
    if (size > kMaxImageEntryBytes)
        return 0; // never decoded
    const auto head = archive.read(file, kImageHeaderBytes, nullptr, true);
    if (!head)
        return 0;
    const qint64 bytes = foundation::decodedImageBytes(*head);
    if (bytes > 0 || head->size() >= size)
        return bytes;
    const auto whole = archive.read(file, kMaxImageEntryBytes, nullptr);
    return whole ? foundation::decodedImageBytes(*whole) : 0;
}

// The image of the entry, or why there is none. The name's extension is a hint for
// formats that cannot be told from their first bytes.
foundation::DecodeResult decodeEntry(const PackageArchive& archive, const QString& file,
                                     foundation::DecodeDepth depth,
                                     std::optional<UnreadableImage::Reason>* failure) {
    if (archive.sizeOf(file) > kMaxImageEntryBytes) {
        *failure = UnreadableImage::Reason::tooLarge;
        return {};
    }
    QString why;
    const auto bytes = archive.read(file, kMaxImageEntryBytes, &why);
    if (!bytes) {
        *failure = UnreadableImage::Reason::damaged;
        return {{}, why};
    }
    auto decoded = foundation::decodeImageData(*bytes, QFileInfo(file).suffix().toLatin1(), depth);
    if (decoded.image.isNull()) {
        // A header that reads means the pixels are too many or damaged.
        QBuffer buffer;
        buffer.setData(*bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (!size.isValid())
            *failure = UnreadableImage::Reason::undecodable;
        else if (qint64(size.width()) * size.height() * 4 >
                 qint64(foundation::kImageAllocationLimitMB) << 20)
            *failure = UnreadableImage::Reason::tooLarge;
        else
            *failure = UnreadableImage::Reason::damaged;
    }
    return decoded;
}

} // namespace

BqTrelmak::ReadResult BqTrelmak::readPackage(const QString& packagePath, ImageLoading loading,
                                             foundation::DecodeDepth depth) const {
    ReadResult result;
    auto fail = [&](const QString& reason) {
        qCWarning(foundation::lcDocument, "%s", qUtf8Printable(reason));
        result.layers.reset();
        result.unreadableImages.clear();
        result.failure = reason;
        return result;
    };

    QString error;
    const std::shared_ptr<const PackageArchive> archive = PackageArchive::open(packagePath, &error);
    if (!archive)
        return fail(QStringLiteral("cannot read %1: %2").arg(packagePath, error));
    if (!archive->isFile(kContentsJson))
        return fail(QStringLiteral("%1 has no top-level description").arg(packagePath));

    const bool hkstPackage = QFileInfo(packagePath).suffix() == kHkstExtension;
    std::vector<ImageJob> jobs;
    std::vector<PendingLayer> pending;
    try {
        const QJsonObject stack =
            readDescription(*archive, kContentsJson, kContentsJson, Unparsable::isFailure);
        const QJsonObject canvas = objectMember(objectMember(stack, kProperties, kContentsJson),
                                                kCanvasSize, kContentsJson);
        result.canvasWidth = floatMember(canvas, kWidth, kContentsJson);
        result.canvasHeight = floatMember(canvas, kHeight, kContentsJson);
        checkRange(result.canvasWidth, QStringLiteral("the canvas width"));
        checkRange(result.canvasHeight, QStringLiteral("the canvas height"));
        const QJsonValue layers = stack.value(kLayers);
        if (!layers.isUndefined() && !layers.isArray())
            failRead(QStringLiteral("\"layers\" is not an array"));
        const QJsonArray array = layers.toArray();
        if (array.size() > glintra::kct::kMaxLayers)
            failRead(QStringLiteral("%1 layers, more than %2")
                         .arg(array.size())
                         .arg(glintra::kct::kMaxLayers));
        for (qsizetype k = array.size() - 1; k >= 0; --k)
            pending.push_back(readLayer(*archive, array.at(k), k, hkstPackage, jobs));
    } catch (const ReadFailure& failure) {
        return fail(QStringLiteral("%1: %2").arg(packagePath, failure.reason));
    }

    // The descriptions may name one image again and again: what the decoded images would
    // take is bounded before any of them is decoded.
    qint64 decodedTotal = 0;
    for (const ImageJob& job : jobs) {
        if (!job.file.isEmpty())
            decodedTotal += decodedBytes(*archive, job.file);
        if (decodedTotal > foundation::kDecodedImagesLimitMB * 1024 * 1024)
            return fail(QStringLiteral("%1: its images need more than %2 MB of memory")
                            .arg(packagePath)
                            .arg(foundation::kDecodedImagesLimitMB));
    }

    if (loading == ImageLoading::decoded) {
        // Decoding dominates a read: the images go to the decoding pool together (the
        // archive is read by one of them at a time). Not to the pool this read runs on:
        // as many reads at once as it has threads would each wait for the others' decodes.
        QtConcurrent::blockingMap(foundation::decodingPool(), jobs, [&](ImageJob& job) {
            if (job.file.isEmpty())
                return;
            auto decoded = decodeEntry(*archive, job.file, depth, &job.failure);
            if (!decoded.image.isNull())
                job.image = foundation::Image(decoded.image.bitmap(), job.pointSize);
        });
    } else {
        result.loadImage = [archive, depth](const MutableNamedLayerRendition& rendition) {
            std::optional<UnreadableImage::Reason> failure;
            const auto decoded = decodeEntry(*archive, rendition.packageEntry(), depth, &failure);
            return decoded.image.isNull()
                       ? foundation::Image()
                       : foundation::Image(decoded.image.bitmap(), rendition.size());
        };
    }

    std::vector<LayerRecord> records;
    records.reserve(pending.size());
    for (const PendingLayer& layer : pending) {
        // Standard renditions go to the front in reverse file order, high-quality ones
        // (2x or P3) to the back in file order.
        std::vector<RenditionRecord> renditions;
        for (const PendingRendition& r : layer.renditions) {
            const ImageJob& job = jobs[r.job];
            auto record = std::make_shared<MutableNamedLayerRendition>(
                job.image, r.name, r.scale, r.gamut, packagePath, job.file);
            record->setSize(layer.size);
            if (r.scale == 2.0 || r.gamut == 2)
                renditions.push_back(std::move(record));
            else
                renditions.insert(renditions.begin(), std::move(record));
        }
        auto record = MutableNamedLayerImage::withRenditions(renditions, layer.origin);
        for (const PendingRendition& r : layer.renditions) {
            const ImageJob& job = jobs[r.job];
            if (const auto reason = job.lookupFailure ? job.lookupFailure : job.failure)
                result.unreadableImages.push_back({record->name(), job.shownName, *reason});
        }
        records.push_back(std::move(record));
    }
    result.layers = std::move(records);
    return result;
}

void BqTrelmak::importFromKST(const QString& packagePath, const ImportCallback& callback) const {
    ReadResult result = readPackage(packagePath);
    callback(std::move(result.layers), result.canvasWidth, result.canvasHeight);
}

} // namespace kolvane
