#pragma once

// The rendition slots of a layer: one per scale that the document's format offers, each
// holding the layer's rendition of that scale or an empty placeholder. Edits made through
// the slots store exactly the filled slots, in slot order.

#include "document/layervalues.h"

#include <vector>

namespace kolvane {

using Renditions = std::vector<NamedLayerRendition>;

// 1x and 2x for kst and kct documents, 2x alone for hkst.
std::vector<RenditionContentScale> supportedRenditionScales(LayeredFileFormat format);

// An empty slot: a new id, no name, image or file, the scale's raw value, sRGB.
NamedLayerRendition emptyRendition(RenditionContentScale scale);
bool isFilled(const NamedLayerRendition& slot);

// One slot per scale, in the order given: the last rendition whose scale maps to that
// scale, else an empty slot. Renditions of scales that map to no scale are not shown.
Renditions renditionSlots(const Renditions& renditions,
                          const std::vector<RenditionContentScale>& scales);
// What writing the slots stores: the filled ones, in their order.
Renditions filledSlots(const Renditions& slotList);

// The renditions after removing the slot at the index, or after putting the rendition into
// it. An index outside the slots changes nothing but the clean-up to filled slots.
Renditions removingSlot(const Renditions& renditions,
                        const std::vector<RenditionContentScale>& scales, std::size_t index);
Renditions replacingSlot(const Renditions& renditions,
                         const std::vector<RenditionContentScale>& scales, std::size_t index,
                         NamedLayerRendition rendition);

} // namespace kolvane
