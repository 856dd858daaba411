#pragma once

// The shadow bitmaps of the container layer: a blurred black (rounded) square, drawn once
// per radius, corner radius and corner curve in device pixels and stretched to any shadow
// size through a zero-size contents centre. Bitmaps live in one process-wide cache shared
// by every container layer.

#include "compositing/bitmapcache.h"
#include "foundation/image.h"

#include <QByteArray>

#include <cstddef>
#include <memory>

// The cache key of one shadow bitmap. Immutable.
class JrStackedImageShadowImageKey {
public:
    static std::shared_ptr<const JrStackedImageShadowImageKey>
    keyWithShadowRadius(double shadowRadius, double cornerRadius, bool isContinuousCorner,
                        double white, double alpha);
    JrStackedImageShadowImageKey(double shadowRadius, double cornerRadius, bool isContinuousCorner,
                                 double white, double alpha);

    double shadowRadius() const { return shadowRadius_; }
    double cornerRadius() const { return cornerRadius_; }
    bool isContinuousCorner() const { return isContinuousCorner_; }
    double white() const { return white_; }
    double alpha() const { return alpha_; }

    // All five fields equal exactly.
    bool isEqual(const JrStackedImageShadowImageKey& other) const;
    bool operator==(const JrStackedImageShadowImageKey& other) const { return isEqual(other); }
    // The exclusive-or of the four doubles' hashes and the flag as 0 or 1.
    std::size_t hash() const;
    // The bytes under which the bitmap is cached; equal keys give equal bytes.
    QByteArray cacheKey() const;

private:
    double shadowRadius_;
    double cornerRadius_;
    bool isContinuousCorner_;
    double white_;
    double alpha_;
};

template <> struct std::hash<JrStackedImageShadowImageKey> {
    std::size_t operator()(const JrStackedImageShadowImageKey& k) const noexcept {
        return k.hash();
    }
};

namespace quillary {

// The process-wide cache of shadow bitmaps (made on first use, never emptied here; its
// byte limit stands in for memory pressure).
compositing::BitmapCache& shadowImageCache();

// The shadow bitmap for a radius and a corner radius in pixels: an N x N premultiplied
// bitmap (N = ceil(2 b + s), b = 2 radius the blur, s = 2 (b + f cornerRadius) the square's
// side, f the continuous curve's extent factor or 1) holding a square of side s blurred by
// b, centred with a margin of b on every side. The same bitmap object for equal requests
// while the cache holds it; none (and nothing cached) for a radius of 0 or a bitmap that
// cannot be made.
foundation::DmImage cachedShadowContents(bool isContinuousCorner, double shadowRadius,
                                         double cornerRadius);

} // namespace quillary
