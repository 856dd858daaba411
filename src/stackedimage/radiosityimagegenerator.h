#pragma once

// Requests glow images of flattened pictures from the asset-catalog library.

#include "foundation/geometry.h"
#include "foundation/image.h"

#include <functional>

namespace quillary {

// Computes a glow bitmap for a bitmap at a display scale and calls the completion once,
// on any thread, with the glow or a null bitmap.
using RadiosityService = std::function<void(const foundation::DmImage& image, int displayScale,
                                            std::function<void(foundation::DmImage)> completion)>;

// Replaces the service (tests); an empty function stands for a library that cannot make
// glow images.
void installRadiosityService(RadiosityService service);
// Goes back to the asset-catalog library's service.
void restoreDefaultRadiosityService();

} // namespace quillary

class JrRadiosityImageGenerator {
public:
    // The glow bitmap and its pixel size relative to the source's, (0, 0) for none.
    using Completion = std::function<void(foundation::DmImage glow, foundation::Size scale)>;

    static JrRadiosityImageGenerator& sharedInstance();

    // Requests a glow of the bitmap at display scale 1. Nothing is requested, and the
    // completion never runs, without a completion, for a null or empty bitmap or when the
    // service is unavailable. The completion runs on the thread the service calls back on.
    void imageWithImage(const foundation::DmImage& image, Completion completion);

private:
    JrRadiosityImageGenerator() = default;
};
