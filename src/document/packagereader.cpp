// Reading a package: unpack it into a private folder, walk the description files from the
// last layer to the first, decode every image (in parallel) and build the layer records.

#include "document/bqtrelmak.h"
#include "document/packagearchive.h"
#include "document/packageformat.h"

#include "foundation/log.h"
#include "foundation/queues.h"
#include "foundation/temparea.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The description file as an object. An unparsable file is an empty description, or a
// failure where the caller says so; valid JSON that is not an object is a failure.
QJsonObject readDescription(const QString& path, const QString& shownName, Unparsable unparsable) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failRead(QStringLiteral("cannot read %1").arg(shownName));
    if (file.size() > kMaxDescriptionBytes)
        failRead(
            QStringLiteral("%1 is larger than %2 bytes").arg(shownName).arg(kMaxDescriptionBytes));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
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

// One image to decode, and where its rendition goes.
struct ImageJob {
    QString path; // empty: no file to decode
    foundation::Size pointSize;
    foundation::Image image;
};

struct PendingRendition {
    std::size_t job;
    QString name;
    double scale;
    std::int64_t gamut;
    QString entry;
};

struct PendingLayer {
    std::vector<PendingRendition> renditions; // in image-set order
    foundation::Point origin;
    foundation::Size size;
};

// The first item (in name order) of the layer folder whose extension is "imageset".
QString imageSetName(const QString& layerFolder) {
    QStringList names =
        QDir(layerFolder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::NoSort);
    std::sort(names.begin(), names.end()); // by code units: the same on every file system
    for (const QString& name : names)
        if (QFileInfo(name).suffix() == kImageSetExtension)
            return name;
    return {};
}

PendingLayer readLayer(const QString& root, const QJsonValue& entryValue, qsizetype index,
                       bool hkstPackage, std::vector<ImageJob>& jobs) {
    const QString where = QStringLiteral("layer %1").arg(index + 1);
    if (!entryValue.isObject())
        failRead(QStringLiteral("%1 is not an object").arg(where));
    const auto filename = stringMember(entryValue.toObject(), kFilename, where);
    if (!filename)
        failRead(QStringLiteral("%1 has no \"filename\"").arg(where));
    if (!isSafeRelativeName(*filename))
        failRead(QStringLiteral("%1 names an unsafe folder").arg(where));
    const QString layerFolder = resolveInside(root, *filename, ItemKind::folder);
    if (layerFolder.isEmpty())
        failRead(QStringLiteral("the folder of %1 is missing").arg(where));

    const QString setName = imageSetName(layerFolder);
    if (setName.isEmpty())
        failRead(QStringLiteral("%1 has no image set").arg(where));
    const QString setRelative = *filename + u'/' + setName;
    const QString setFolder = resolveInside(root, setRelative, ItemKind::folder);
    const QString setDescriptionPath =
        setFolder.isEmpty() ? QString() : resolveInside(setFolder, kContentsJson, ItemKind::file);
    const QString layerDescriptionPath = resolveInside(layerFolder, kContentsJson, ItemKind::file);
    if (setDescriptionPath.isEmpty() || layerDescriptionPath.isEmpty())
        failRead(QStringLiteral("%1 lacks a description").arg(where));
    const QJsonObject set = readDescription(setDescriptionPath, setRelative, Unparsable::isEmpty);
    const QJsonObject layer = readDescription(layerDescriptionPath, *filename, Unparsable::isEmpty);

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
        if (name && !setFolder.isEmpty())
            job.path = resolveInside(setFolder, *name, ItemKind::file);
        jobs.push_back(std::move(job));
        pending.renditions.push_back(
            {jobs.size() - 1, name.value_or(QString()), *scaleText == kScale2x ? 2.0 : 1.0,
             gamut && isP3(*gamut) ? 2 : 1, name ? setRelative + u'/' + *name : QString()});
    }
    return pending;
}

} // namespace

BqTrelmak::ReadResult BqTrelmak::readPackage(const QString& packagePath,
                                             foundation::DecodeDepth depth) const {
    ReadResult result;
    auto fail = [&](const QString& reason) {
        qCWarning(foundation::lcDocument, "%s", qUtf8Printable(reason));
        result.layers.reset();
        result.failure = reason;
        return result;
    };

    QString error;
    // The unpacked tree lives in a private folder that goes when this returns.
    const auto area = foundation::TempArea::create(QStringLiteral("read"), &error);
    if (!area)
        return fail(QStringLiteral("cannot create a temporary folder: %1").arg(error));
    const QString root = extractPackage(packagePath, area->path(), &error);
    if (root.isEmpty())
        return fail(QStringLiteral("cannot unpack %1: %2").arg(packagePath, error));
    const QString rootDescription = resolveInside(root, kContentsJson, ItemKind::file);
    if (rootDescription.isEmpty())
        return fail(QStringLiteral("%1 has no top-level description").arg(packagePath));

    const bool hkstPackage = QFileInfo(packagePath).suffix() == kHkstExtension;
    std::vector<ImageJob> jobs;
    std::vector<PendingLayer> pending;
    try {
        const QJsonObject stack =
            readDescription(rootDescription, kContentsJson, Unparsable::isFailure);
        const QJsonObject canvas = objectMember(objectMember(stack, kProperties, kContentsJson),
                                                kCanvasSize, kContentsJson);
        result.canvasWidth = floatMember(canvas, kWidth, kContentsJson);
        result.canvasHeight = floatMember(canvas, kHeight, kContentsJson);
        const QJsonValue layers = stack.value(kLayers);
        if (!layers.isUndefined() && !layers.isArray())
            failRead(QStringLiteral("\"layers\" is not an array"));
        const QJsonArray array = layers.toArray();
        for (qsizetype k = array.size() - 1; k >= 0; --k)
            pending.push_back(readLayer(root, array.at(k), k, hkstPackage, jobs));
    } catch (const ReadFailure& failure) {
        return fail(QStringLiteral("%1: %2").arg(packagePath, failure.reason));
    }

    // The descriptions may name one image again and again: what the decoded images would
    // take is bounded before any of them is decoded.
    qint64 decodedTotal = 0;
    for (const ImageJob& job : jobs) {
        if (!job.path.isEmpty())
            decodedTotal += foundation::decodedImageBytes(job.path);
        if (decodedTotal > foundation::kDecodedImagesLimitMB * 1024 * 1024)
            return fail(QStringLiteral("%1: its images need more than %2 MB of memory")
                            .arg(packagePath)
                            .arg(foundation::kDecodedImagesLimitMB));
    }

    // Decoding dominates a read: the images go to the pool together, and the calling
    // thread decodes along.
    QtConcurrent::blockingMap(foundation::userInitiatedPool(), jobs, [depth](ImageJob& job) {
        if (job.path.isEmpty())
            return;
        auto decoded = foundation::decodeImageFile(job.path, depth);
        if (!decoded.image.isNull())
            job.image = foundation::Image(decoded.image.bitmap(), job.pointSize);
    });

    std::vector<LayerRecord> records;
    records.reserve(pending.size());
    for (const PendingLayer& layer : pending) {
        // Standard renditions go to the front in reverse file order, high-quality ones
        // (2x or P3) to the back in file order.
        std::vector<RenditionRecord> renditions;
        for (const PendingRendition& r : layer.renditions) {
            auto record = std::make_shared<MutableNamedLayerRendition>(
                jobs[r.job].image, r.name, r.scale, r.gamut, packagePath, r.entry);
            record->setSize(layer.size);
            if (r.scale == 2.0 || r.gamut == 2)
                renditions.push_back(std::move(record));
            else
                renditions.insert(renditions.begin(), std::move(record));
        }
        records.push_back(MutableNamedLayerImage::withRenditions(renditions, layer.origin));
    }
    result.layers = std::move(records);
    return result;
}

void BqTrelmak::importFromKST(const QString& packagePath, const ImportCallback& callback) const {
    ReadResult result = readPackage(packagePath);
    callback(std::move(result.layers), result.canvasWidth, result.canvasHeight);
}

} // namespace kolvane
