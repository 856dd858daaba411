/*
 * Turns a layer's stored renditions into a row of slots, one per scale, and back. Both edits take
 * the same path: renditionSlots lays the slots out, one slot is erased or replaced by index, and
 * filledSlots drops the placeholders. The functions keep no state and return new lists.
 */
#include "app/renditionslots.h"

#include <map>

namespace kolvane {

std::vector<RenditionContentScale> supportedRenditionScales(LayeredFileFormat format) {
    if (format == LayeredFileFormat::hkst)
        return {RenditionContentScale::scale2x};
    return {RenditionContentScale::scale1x, RenditionContentScale::scale2x};
}

NamedLayerRendition emptyRendition(RenditionContentScale scale) {
    NamedLayerRendition slot;
    // A new id on each call makes two slot lists of the same renditions differ wherever a slot is
    // empty, so compare renditions, not slots.
    slot.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    slot.scale = rawValue(scale);
    slot.displayGamut = DisplayGamut::sRGB;
    return slot;
}

bool isFilled(const NamedLayerRendition& slot) {
    return !slot.image.isNull();
}

Renditions renditionSlots(const Renditions& renditions,
                          const std::vector<RenditionContentScale>& scales) {
    // Points into renditions, which outlives the map; the chosen entries are copied into the
    // result.
    std::map<RenditionContentScale, const NamedLayerRendition*> recorded;
    for (const NamedLayerRendition& r : renditions)
        if (const auto scale = renditionContentScaleFromRaw(r.scale))
            recorded[*scale] = &r; // a later one of the same scale wins
    Renditions slotList;
    slotList.reserve(scales.size());
    for (RenditionContentScale scale : scales) {
        const auto it = recorded.find(scale);
        slotList.push_back(it != recorded.end() ? *it->second : emptyRendition(scale));
    }
    return slotList;
}

Renditions filledSlots(const Renditions& slotList) {
    Renditions filled;
    for (const NamedLayerRendition& slot : slotList)
        if (isFilled(slot))
            filled.push_back(slot);
    return filled;
}

// With 1x and 2x filled, removing index 0 leaves the 2x rendition alone. The next renditionSlots
// call puts an empty 1x slot back at index 0, so an index keeps its scale.
Renditions removingSlot(const Renditions& renditions,
                        const std::vector<RenditionContentScale>& scales, std::size_t index) {
    Renditions slotList = renditionSlots(renditions, scales);
    if (index < slotList.size())
        slotList.erase(slotList.begin() + std::ptrdiff_t(index));
    return filledSlots(slotList);
}

// The rendition must carry the scale of its slot, because the next layout places it by that scale
// and not by this index.
Renditions replacingSlot(const Renditions& renditions,
                         const std::vector<RenditionContentScale>& scales, std::size_t index,
                         NamedLayerRendition rendition) {
    Renditions slotList = renditionSlots(renditions, scales);
    if (index < slotList.size())
        slotList[index] = std::move(rendition);
    return filledSlots(slotList);
}

} // namespace kolvane
