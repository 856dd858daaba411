/*
 * Turns a catalog's contents into the bytes of a zip archive. The bitmaps become PNGs first, in
 * parallel, in a list that follows the layer order and ends with the flattened image. A serial
 * pass then builds the JSON description and moves the PNG bytes into zip entries, so the paths in
 * the JSON match the entries. A failed encoding ends the call before any of this is assembled.
 */
#include "glintra/kctwriter.h"

#include "glintra/catalogpng.h"
#include "glintra/kctformat.h"
#include "glintra/ziparchive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentMap>

namespace glintra {

namespace {

QJsonObject sizeObject(foundation::Size s) {
    return {{QStringLiteral("width"), s.width}, {QStringLiteral("height"), s.height}};
}

QJsonObject frameObject(const foundation::Rect& r) {
    return {{QStringLiteral("x"), r.origin.x},
            {QStringLiteral("y"), r.origin.y},
            {QStringLiteral("width"), r.size.width},
            {QStringLiteral("height"), r.size.height}};
}

} // namespace

std::optional<QByteArray> encodeCatalog(const KctContents& contents, QString* why) {
    // The PNGs are encoded side by side: encoding is most of a compile's time.
    std::vector<const QImage*> sources;
    // Only pointers are collected, so contents must stay unchanged until the encoding is done.
    // Position i belongs to layer i, and the last position to the flattened image; the code below
    // relies on that.
    for (const KctLayer& layer : contents.layers)
        sources.push_back(&layer.image);
    sources.push_back(&contents.flattened);
    std::vector<std::optional<QByteArray>> pngs(sources.size());
    std::vector<QString> errors(sources.size());
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // The bounds test comes first because the flattened image has no layer to look up. A null
        // image without a ready PNG is not an error: its slot stays empty.
        if (i < contents.layers.size() && contents.layers[i].png)
            pngs[i] = contents.layers[i].png; // encoded already (shares the bytes)
        else if (!sources[i]->isNull())
            indices.push_back(i);
    }
    // Each task writes only the slots of its own index, and the vectors keep their size meanwhile,
    // so no lock is needed.
    QtConcurrent::blockingMap(
        indices, [&](std::size_t i) { pngs[i] = encodeCatalogPng(*sources[i], &errors[i]); });
    // Walks the indices in order, so with several failures the reported reason is that of the
    // lowest layer, whichever thread failed first.
    for (std::size_t i : indices)
        if (!pngs[i]) {
            if (why)
                *why = errors[i];
            return std::nullopt;
        }

    std::vector<ZipEntryToWrite> images;
    QJsonArray layers;
    for (std::size_t i = 0; i < contents.layers.size(); ++i) {
        const KctLayer& layer = contents.layers[i];
        QJsonObject o{
            {QStringLiteral("frame"), frameObject(layer.frame)},
            {QStringLiteral("opacity"), layer.opacity},
            {QStringLiteral("blendMode"), layer.blendMode},
            {QStringLiteral("scale"), layer.scale},
            {QStringLiteral("displayGamut"), qint64(layer.displayGamut)},
            {QStringLiteral("size"), sizeObject(layer.size)},
        };
        if (layer.name)
            o.insert(QStringLiteral("name"), *layer.name);
        if (pngs[i]) {
            // Files are numbered by layer, not by image: if layer 1 of three has no bitmap, the
            // entries are Images/0.png and Images/2.png.
            const QString entry =
                kct::kImagesFolder + QString::number(i) + QLatin1StringView(".png");
            images.push_back({entry, std::move(*pngs[i]), false});
            o.insert(QStringLiteral("image"), entry);
        }
        layers.append(o);
    }
    QJsonObject root{
        {QStringLiteral("format"), kct::kFormatName},
        {QStringLiteral("version"), kct::kVersion},
        {QStringLiteral("scale"), contents.scale},
        {QStringLiteral("gamut"), contents.gamut == KctGamut::P3 ? kct::kGamutP3 : kct::kGamutSrgb},
        {QStringLiteral("canvasSize"), sizeObject(contents.canvasSize)},
        {QStringLiteral("layers"), layers},
    };
    if (auto& flattened = pngs.back()) {
        images.push_back({kct::kFlattenedEntry, std::move(*flattened), false});
        root.insert(QStringLiteral("flattened"), kct::kFlattenedEntry);
    }

    std::vector<ZipEntryToWrite> entries;
    entries.reserve(images.size() + 1);
    // The description goes in as the first entry, though it can be written only now that the loop
    // has settled which images exist.
    entries.push_back(
        {kct::kCatalogEntry, QJsonDocument(root).toJson(QJsonDocument::Indented), true});
    for (auto& image : images)
        entries.push_back(std::move(image));
    return zipInMemory(entries, why);
}

} // namespace glintra
