/*
 * Turns a compiled catalog file into a checked, immutable description, and later into a stack of
 * decoded layers. Opening goes from the outside in: the archive's entry list is checked first,
 * then the JSON description is read and handed to the parser, which fills the catalog. No bitmap
 * is read at that point. Each request for the layer stack opens the archive again, reads the PNGs
 * the layers name, bounds their decoded size and decodes them in parallel. A fault in the
 * description refuses the whole file, while a PNG that cannot be read or decoded costs only its
 * own layer the bitmap.
 */
#include "glintra/catalog.h"

#include "glintra/catalogpng.h"
#include "glintra/glintralog.h"
#include "glintra/kctformat.h"
#include "glintra/ziparchive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <cmath>

namespace glintra {

Q_LOGGING_CATEGORY(lcGlintra, "kolvane.glintra")

using foundation::ErrorPtr;
using foundation::FileError;

namespace {

// A safe entry name: relative, no empty, "." or ".." component, no backslash (another
// system's separator) and no control characters. Folders end with "/".
bool isSafeEntryName(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\'))
        return false;
    for (QChar c : name)
        if (c.unicode() < 0x20)
            return false;
    // One trailing slash is dropped before splitting, or a folder name would end in an empty
    // component. "a/b/" gives "a" and "b" and passes; "a//b" gives an empty middle part and is
    // refused.
    QString body = name;
    if (body.endsWith(u'/'))
        body.chop(1);
    const auto parts = body.split(u'/');
    for (const auto& part : parts)
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    return true;
}

// An image entry: "Images/<name>.png", one component below the folder.
bool isImageEntryName(const QString& name) {
    if (!name.startsWith(kct::kImagesFolder) || !name.endsWith(QLatin1StringView(".png")))
        return false;
    const QString rest = name.mid(kct::kImagesFolder.size());
    // The length test asks for at least one character before the extension: ".png" alone has four
    // and fails, "a.png" has five and passes.
    return rest.size() > 4 && !rest.contains(u'/') && isSafeEntryName(name);
}

} // namespace

// Checks the description strictly: a file that does not follow the layout is damaged.
class CatalogParser {
public:
    // The reason for the last failure. A layer's own reason is wrapped by parse() with the layer's
    // index, counted from 0, as in "layer 2: bad frame".
    QString why;

    // Fills the catalog while checking, so after a failure it is left half filled and has to be
    // thrown away, as open() does.
    bool parse(const QJsonObject& root, GlxCatalog& catalog) {
        if (root.value(u"format") != QJsonValue(kct::kFormatName))
            return fail(QStringLiteral("not a compiled catalog"));
        double version = 0;
        if (!integer(root, u"version", &version) || version != kct::kVersion)
            return fail(QStringLiteral("unsupported version"));
        double scale = 0;
        if (!integer(root, u"scale", &scale) || (scale != 1 && scale != 2))
            return fail(QStringLiteral("bad scale"));
        catalog.compileScale_ = int(scale);
        const QJsonValue gamut = root.value(u"gamut");
        if (gamut != QJsonValue(kct::kGamutSrgb) && gamut != QJsonValue(kct::kGamutP3))
            return fail(QStringLiteral("bad gamut"));
        catalog.compileGamut_ = gamut.toString();
        if (!size(root.value(u"canvasSize"), &catalog.canvasSize_))
            return fail(QStringLiteral("bad canvasSize"));
        // The flattened image is optional and its name is only checked, not kept. A value that is
        // not a string reads as an empty name and is refused too.
        if (root.contains(u"flattened") && !isImageEntryName(root.value(u"flattened").toString()))
            return fail(QStringLiteral("bad flattened image name"));
        const QJsonValue layers = root.value(u"layers");
        if (!layers.isArray())
            return fail(QStringLiteral("no layer list"));
        const QJsonArray list = layers.toArray();
        if (list.size() > kct::kMaxLayers)
            return fail(QStringLiteral("too many layers"));
        for (qsizetype i = 0; i < list.size(); ++i) {
            GlxCatalog::LayerEntry entry;
            if (!layer(list.at(i), entry))
                return fail(QStringLiteral("layer %1: %2").arg(i).arg(why));
            catalog.layers_.push_back(std::move(entry));
        }
        return true;
    }

private:
    bool fail(const QString& text) {
        why = text;
        return false;
    }

    // Every number of the description passes through here, so version, opacity and blend mode are
    // also held to the limits of isStorablePoints(). The output is written only on success, which
    // leaves a member's default in place otherwise.
    static bool number(const QJsonValue& v, double* out) {
        if (!v.isDouble())
            return false;
        const double d = v.toDouble();
        if (!kct::isStorablePoints(d))
            return false;
        *out = d;
        return true;
    }
    // JSON has a single number type, so whole numbers are recognised by value: 2.0 passes, 2.5 is
    // truncated to 2 and fails the comparison.
    static bool integer(const QJsonObject& o, QStringView key, double* out) {
        return number(o.value(key), out) && *out == std::trunc(*out);
    }
    static bool size(const QJsonValue& v, foundation::Size* out) {
        const QJsonObject o = v.toObject();
        return v.isObject() && number(o.value(u"width"), &out->width) &&
               number(o.value(u"height"), &out->height);
    }
    // Origin and size lie side by side in one object (x, y, width, height), which is why the same
    // value goes on to size().
    static bool rect(const QJsonValue& v, foundation::Rect* out) {
        const QJsonObject o = v.toObject();
        return v.isObject() && number(o.value(u"x"), &out->origin.x) &&
               number(o.value(u"y"), &out->origin.y) && size(v, &out->size);
    }

    bool layer(const QJsonValue& value, GlxCatalog::LayerEntry& entry) {
        if (!value.isObject())
            return fail(QStringLiteral("not an object"));
        const QJsonObject o = value.toObject();
        GlxNamedLayerImage& l = entry.values;
        // A layer without a name stays distinct from one with an empty name: the optional is set
        // only when the key is there.
        if (o.contains(u"name")) {
            if (!o.value(u"name").isString())
                return fail(QStringLiteral("bad name"));
            l.name = o.value(u"name").toString();
        }
        if (!rect(o.value(u"frame"), &l.frame))
            return fail(QStringLiteral("bad frame"));
        if (!size(o.value(u"size"), &l.size))
            return fail(QStringLiteral("bad size"));
        if (!number(o.value(u"opacity"), &l.opacity) || l.opacity < 0 || l.opacity > 1)
            return fail(QStringLiteral("bad opacity"));
        double blend = 0;
        // The range is checked before the cast, so the enum only receives values from 0 to
        // kBlendModeCount - 1.
        if (!integer(o, u"blendMode", &blend) || blend < 0 || blend >= foundation::kBlendModeCount)
            return fail(QStringLiteral("bad blendMode"));
        l.blendMode = foundation::BlendMode(std::int32_t(blend));
        // Any finite scale is kept: the document copes with scales it has no name for.
        if (!number(o.value(u"scale"), &l.scale))
            return fail(QStringLiteral("bad scale"));
        double gamut = 0;
        if (!integer(o, u"displayGamut", &gamut))
            return fail(QStringLiteral("bad displayGamut"));
        l.displayGamut = std::int64_t(gamut);
        // A layer may leave out its image and then has no bitmap, which is no error. A key that is
        // present must hold a valid entry name.
        if (o.contains(u"image")) {
            const QString image = o.value(u"image").toString();
            if (!isImageEntryName(image))
                return fail(QStringLiteral("bad image name"));
            entry.imageEntry = image;
        }
        return true;
    }
};

std::shared_ptr<const GlxCatalog> GlxCatalog::open(const foundation::Url& url, ErrorPtr* error) {
    const QString fileName = url.lastPathComponent();
    // The caller's error carries just the code and the file name; the detailed reason goes to the
    // log.
    auto fail = [&](FileError::Code code, const QString& why) -> std::shared_ptr<const GlxCatalog> {
        qCWarning(lcGlintra).noquote() << "cannot open catalog" << url.path << ":" << why;
        if (error)
            *error = FileError::make(code, fileName);
        return nullptr;
    };
    ZipReader::OpenError openError = ZipReader::OpenError::none;
    QString why;
    auto zip = ZipReader::open(url.path, &openError, &why);
    switch (openError) {
    case ZipReader::OpenError::none:
        break;
    case ZipReader::OpenError::noSuchFile:
        return fail(FileError::Code::readNoSuchFile, why);
    case ZipReader::OpenError::noPermission:
        return fail(FileError::Code::readNoPermission, why);
    case ZipReader::OpenError::notAnArchive:
        return fail(FileError::Code::readCorruptFile, why);
    }
    if (!zip)
        return fail(FileError::Code::readCorruptFile, why);

    // The whole entry list is checked before any entry is read. A repeated name is refused because
    // entries are looked up by name, which would make the choice between two of them ambiguous.
    const auto& entries = zip->entries();
    if (std::int64_t(entries.size()) > kct::kMaxEntries)
        return fail(FileError::Code::readCorruptFile, QStringLiteral("too many entries"));
    QSet<QString> names;
    std::int64_t total = 0;
    for (const auto& e : entries) {
        if (!isSafeEntryName(e.name) || names.contains(e.name))
            return fail(FileError::Code::readCorruptFile,
                        QStringLiteral("bad entry name \"%1\"").arg(e.name));
        names.insert(e.name);
        // A size is added to the total only once it is within the limit for one entry, and the
        // loop stops as soon as the total passes its own limit.
        if (e.size > kct::kMaxImageEntryBytes || (total += e.size) > kct::kMaxTotalImageBytes)
            return fail(FileError::Code::readCorruptFile,
                        QStringLiteral("entry \"%1\" is too large").arg(e.name));
    }
    const auto json = zip->read(kct::kCatalogEntry, kct::kMaxCatalogBytes, &why);
    if (!json)
        return fail(FileError::Code::readCorruptFile, why);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(*json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(FileError::Code::readCorruptFile,
                    QStringLiteral("Catalog.json: %1").arg(parseError.errorString()));
    if (!doc.isObject())
        return fail(FileError::Code::readCorruptFile,
                    QStringLiteral("Catalog.json: not an object"));

    // The catalog is changed only here and by the parser; callers receive it as const, which is
    // what lets threads share it.
    std::shared_ptr<GlxCatalog> catalog(new GlxCatalog);
    catalog->url_ = url;
    CatalogParser parser;
    if (!parser.parse(doc.object(), *catalog))
        return fail(FileError::Code::readCorruptFile, parser.why);
    if (error)
        *error = nullptr;
    return catalog;
}

// The arguments are unnamed because none of them affects the answer. Everything the call changes
// is local to it, the archive handle included.
std::shared_ptr<const GlxNamedLayerStack>
GlxCatalog::defaultLayerStackWithScaleFactor(double, std::int64_t, std::int64_t, std::int64_t,
                                             std::int64_t) const {
    ZipReader::OpenError openError = ZipReader::OpenError::none;
    QString why;
    const auto zip = ZipReader::open(url_.path, &openError, &why);
    if (!zip) {
        qCWarning(lcGlintra).noquote() << "cannot read catalog" << url_.path << ":" << why;
        return nullptr;
    }
    // The archive is read in turn (one handle), the PNGs are decoded side by side.
    std::vector<std::shared_ptr<GlxNamedLayerImage>> layers;
    // Runs parallel to layers_ and layers: index i means the same layer in all three. A layer with
    // nothing to decode keeps an empty slot.
    std::vector<QByteArray> pngs(layers_.size());
    layers.reserve(layers_.size());
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        layers.push_back(std::make_shared<GlxNamedLayerImage>(layers_[i].values));
        if (!layers_[i].imageEntry)
            continue;
        layers[i]->imageEntry = layers_[i].imageEntry;
        // A missing or unreadable PNG leaves that one layer without a bitmap.
        if (auto png = zip->read(*layers_[i].imageEntry, kct::kMaxImageEntryBytes, &why)) {
            pngs[i] = std::move(*png);
        } else {
            qCWarning(lcGlintra).noquote() << why;
            // The entry's listed size tells the two cases apart: an entry the archive knows but
            // cannot deliver is damaged, an unknown one is missing.
            layers[i]->imageFault =
                zip->sizeOf(*layers_[i].imageEntry) ? ImageFault::damaged : ImageFault::missing;
        }
    }
    // Layers may name one image again and again: what the decoded images would take is
    // bounded before any of them is decoded.
    std::vector<std::size_t> indices;
    qint64 decodedTotal = 0;
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        if (pngs[i].isEmpty())
            continue;
        indices.push_back(i);
        // A repeated image counts once per layer, as it is also decoded once per layer. If each
        // decoded copy takes 16,000,000 bytes, 268 layers need 4,288,000,000 and stay below the
        // limit of 4,294,967,296; the 269th passes it and the whole stack is refused.
        decodedTotal += foundation::decodedImageBytes(pngs[i]);
        if (decodedTotal > foundation::kDecodedImagesLimitMB * 1024 * 1024) {
            qCWarning(lcGlintra).noquote()
                << "cannot read catalog" << url_.path << ": its images need more than"
                << foundation::kDecodedImagesLimitMB << "MB";
            return nullptr;
        }
    }
    // Each index occurs once in the list, so a worker touches only its own layer and PNG slot and
    // no lock is needed. The call blocks until all are done, which keeps the captured references
    // valid.
    QtConcurrent::blockingMap(indices, [&](std::size_t i) {
        auto decoded = decodeCatalogPng(pngs[i]);
        if (decoded.image) {
            layers[i]->image = decoded.image.dmImage();
        } else {
            qCWarning(lcGlintra).noquote()
                << "cannot decode" << *layers_[i].imageEntry << ":" << decoded.error;
            layers[i]->imageFault = ImageFault::undecodable;
        }
        // Frees the compressed bytes as soon as they are used, rather than holding all of them
        // until the last image is decoded.
        pngs[i] = QByteArray();
    });
    // The layers become const from here on and keep the order of the description, whichever worker
    // finished first.
    return std::make_shared<const GlxNamedLayerStack>(
        GlxNamedLayerStack::Layers(layers.begin(), layers.end()), canvasSize_);
}

} // namespace glintra
