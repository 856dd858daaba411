#pragma once

// Conversions between the document's layer values and the package utility's records.

#include "document/mutablelayerrecords.h"
#include "document/namedlayerstack.h"

#include <optional>
#include <vector>

namespace kolvane {

// A layer value from a record (new ids; the record's name, frame, opacity, blend mode and
// renditions, with file paths as Urls). None when the record holds no rendition: such a
// layer is left out of an opened document.
std::optional<NamedLayerImage> namedLayerFromRecord(const MutableNamedLayerImage& record);

// The stack's layers as records, front first. Each record shares the renditions' images;
// the layer's name and frame go to its first rendition (the frame's size as that
// rendition's own size, never the shared image's).
std::vector<LayerRecord> mutableLayers(const NamedLayerStack& stack);

} // namespace kolvane
