#pragma once

// Reading a compiled layered image (a KCT file, see kctformat.h) as a catalog.
//
// Opening checks the whole description and keeps it; the layer bitmaps are read from the
// file each time a layer stack is asked for, so the file must stay where it was while the
// catalog lives (the document keeps its private copy for that). Nothing is extracted to
// disk. A catalog is immutable once open and may be shared between threads.

#include "foundation/blendmode.h"
#include "foundation/error.h"
#include "foundation/geometry.h"
#include "foundation/image.h"
#include "foundation/url.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace glintra {

// Why a layer that names an image entry has no bitmap.
enum class ImageFault { none, missing, damaged, undecodable };

// One layer of a catalog's layer stack.
struct GlxNamedLayerImage {
    foundation::DmImage image;                // null when its PNG is missing or cannot be decoded
    std::optional<QString> imageEntry;        // the entry the layer names for its bitmap
    ImageFault imageFault = ImageFault::none; // why that entry gave no bitmap
    foundation::Size size;                    // the point size of the image
    std::int64_t displayGamut = 0;            // the catalog's numbering: 1 P3, 0 sRGB
    std::optional<QString> name;
    double scale = 1.0;
    foundation::Rect frame;
    double opacity = 1.0;
    foundation::BlendMode blendMode = foundation::BlendMode::normal;
};

class GlxNamedLayerStack {
public:
    using Layers = std::vector<std::shared_ptr<const GlxNamedLayerImage>>;

    GlxNamedLayerStack(std::optional<Layers> layers, foundation::Size size)
        : layers_(std::move(layers)), size_(size) {}

    // Back to front: the first layer is the background.
    const std::optional<Layers>& layers() const { return layers_; }
    // The canvas, in points.
    foundation::Size size() const { return size_; }

    // The glow of a flattened layered image: a soft, saturated, strongly blurred copy
    // that spills past the picture's edges. The glow bitmap is 1.2 times as wide and 1.35
    // times as high as the source in pixels (each rounded to the nearest pixel), and
    // centred on it: the glow's pixel size divided by the source's is its extent relative
    // to the picture. The display scale (values below 1 count as 1) sets how much detail
    // the blur keeps, not the output size.
    //
    // Returns at once; the work runs on a worker thread of this library, and the
    // completion is called exactly once, on that thread, with the glow, or with a null
    // bitmap for a null or empty source or a glow too large to allocate. The caller
    // brings the result to its own thread.
    static void radiosityImageWithImage(const foundation::DmImage& image, int displayScale,
                                        std::function<void(foundation::DmImage)> completion);
    // Whether this build computes glow images (always: the operation is built in).
    static bool respondsToRadiosityImage() { return true; }

private:
    std::optional<Layers> layers_;
    foundation::Size size_;
};

class GlxCatalog {
public:
    // Opens the KCT file. A missing, unreadable or damaged file gives no catalog and the
    // error; the reason of a damaged file goes to the log.
    static std::shared_ptr<const GlxCatalog> open(const foundation::Url& url,
                                                  foundation::ErrorPtr* error);

    // The catalog's layer stack. A catalog holds one stack, compiled at one scale for
    // every device, so it answers every request with that stack whatever scale the file
    // was compiled at. None when the file can no longer be read, or when its images would
    // take more than foundation::kDecodedImagesLimitMB once decoded.
    std::shared_ptr<const GlxNamedLayerStack>
    defaultLayerStackWithScaleFactor(double scaleFactor, std::int64_t deviceIdiom,
                                     std::int64_t deviceSubtype, std::int64_t sizeClassHorizontal,
                                     std::int64_t sizeClassVertical) const;

    const foundation::Url& url() const { return url_; }
    // The settings the file was compiled with: 1 or 2, and "sRGB" or "P3".
    int compileScale() const { return compileScale_; }
    const QString& compileGamut() const { return compileGamut_; }
    qsizetype layerCount() const { return qsizetype(layers_.size()); }

private:
    struct LayerEntry {
        GlxNamedLayerImage values; // without the image
        std::optional<QString> imageEntry;
    };
    friend class CatalogParser;

    GlxCatalog() = default;

    foundation::Url url_;
    int compileScale_ = 1;
    QString compileGamut_;
    foundation::Size canvasSize_;
    std::vector<LayerEntry> layers_;
};

} // namespace glintra
