/*
 * Translates layers between the document's values and the package records, one direction per
 * function. Reading skips null renditions and bounds the blend mode; writing attaches the
 * renditions first and then sets name and frame, which a record stores in its active rendition.
 */
#include "document/layerconversion.h"

namespace kolvane {

std::optional<NamedLayerImage> namedLayerFromRecord(const MutableNamedLayerImage& record) {
    if (record.renditionCount() == 0)
        return std::nullopt;
    NamedLayerImage layer;
    layer.id = QUuid::createUuid();
    layer.name = record.name();
    layer.frame = record.frame();
    layer.opacity = record.opacity();
    // The record holds a plain integer. A value outside 0 to kBlendModeCount - 1, such as -1,
    // becomes normal instead of an invalid enum value.
    const std::int32_t mode = record.blendMode();
    layer.blendMode =
        mode >= 0 && mode < foundation::kBlendModeCount ? BlendMode(mode) : BlendMode::normal;
    for (const auto& r : record.renditions()) {
        if (!r)
            continue;
        NamedLayerRendition rendition;
        rendition.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Null means no name, while an empty name stays present. mutableLayers() writes an absent
        // name as a null string, so the difference survives the way back.
        if (!r->name().isNull())
            rendition.name = r->name();
        rendition.image = r->image();
        rendition.scale = r->scale();
        rendition.displayGamut = DisplayGamut(r->displayGamut());
        if (!r->filePath().isEmpty())
            rendition.filePath = Url::fromLocalFile(r->filePath());
        rendition.packageEntry = r->packageEntry();
        layer.renditions.push_back(std::move(rendition));
    }
    return layer;
}

std::vector<LayerRecord> mutableLayers(const NamedLayerStack& stack) {
    std::vector<LayerRecord> records;
    records.reserve(stack.layers.size());
    for (const NamedLayerImage& layer : stack.layers) {
        std::vector<RenditionRecord> renditions;
        for (const NamedLayerRendition& r : layer.renditions)
            renditions.push_back(std::make_shared<MutableNamedLayerRendition>(
                r.image, r.name.value_or(QString()), r.scale, std::int64_t(r.displayGamut),
                r.filePath ? r.filePath->path : QString(), r.packageEntry));
        // The record clones the renditions, so the setters below change its own copies. They must
        // come after this call, and for a layer without renditions the name has nowhere to go and
        // is dropped.
        auto record = MutableNamedLayerImage::withRenditions(renditions, {0, 0});
        record->setName(layer.name);
        record->setFrame(layer.frame);
        record->setOpacity(layer.opacity);
        record->setBlendMode(std::int32_t(layer.blendMode));
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace kolvane
