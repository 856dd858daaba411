#pragma once

// Compiling a layered image package into a catalog: for each layer the rendition that
// best fits the compile scale, its pixels converted to the catalog's colour space, and
// the whole stack flattened into one image.

#include "document/mutablelayerrecords.h"
#include "glintra/kctwriter.h"

#include <QColorSpace>

#include <functional>
#include <optional>
#include <vector>

namespace trelmak {

// The rendition compiled for a layer: among the renditions that have an image, the first
// whose scale is the compile scale, else the one with the largest scale (the last of
// equals). Null when no rendition has an image.
kolvane::RenditionRecord chooseRendition(const kolvane::MutableNamedLayerImage& layer,
                                         double scale);

QColorSpace colorSpaceFor(glintra::KctGamut gamut);

// The image in the colour space, with its pixel size and alpha; an image without a
// colour space counts as sRGB. Deep images stay 16 bits per channel.
QImage convertedForCatalog(const QImage& image, const QColorSpace& target);

struct CompileOptions {
    // Decodes a rendition's image when the compile looks at it (the package reader's
    // deferred images); when empty, the records' own images are used. Renditions are
    // tried in the order of preference until one gives an image, so the rendition chosen
    // is the one chooseRendition would choose among those that decode.
    std::function<foundation::Image(const kolvane::MutableNamedLayerRendition&)> loadImage;
    // Encode each layer's image (KctLayer::png) as soon as it is converted and drawn into
    // the flattened image, and let go of it then: the compile holds one layer's pixels at
    // a time besides the flattened image.
    bool encodeEachLayer = false;
};

// The catalog of the layers (back to front, as the package reader gives them) on the
// canvas, layer by layer: choose, (load,) convert, draw into the flattened image, (encode,)
// release. None, with the reason, when the package's geometry cannot be stored (values
// that are not finite or beyond the catalog's limits) or an image cannot be encoded.
std::optional<glintra::KctContents> compile(const std::vector<kolvane::LayerRecord>& backToFront,
                                            foundation::Size canvas, int scale,
                                            glintra::KctGamut gamut, QString* why,
                                            const CompileOptions& options = {});

} // namespace trelmak
