#include "stackedimage/shadowcontents.h"

#include "compositing/blur.h"
#include "compositing/corners.h"

#include <QPainter>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Above this side a shadow bitmap is not made: no shadow needs it, and it would take
// hundreds of megabytes.
constexpr double kMaxShadowSide = 8192;

// The blur's deviation in the pixels it is computed on, when the shadow's is larger.
constexpr double kWorkingDeviation = 4;

// -0 and +0 compare equal, so they must give the same bytes.
double normalised(double v) {
    return v == 0.0 ? 0.0 : v;
}

QImage drawShadow(bool continuous, double radius, double cornerRadius) {
    const double b = 2 * radius;
    const double f = continuous ? compositing::kContinuousCornerExtent : 1.0;
    const double s = 2 * (b + f * cornerRadius);
    const double side = std::ceil(2 * b + s);
    if (!std::isfinite(side) || side < 1 || side > kMaxShadowSide || !(b >= 0) || !(s > 0))
        return {};
    const int n = int(side);

    // A blurred square has no detail finer than its blur, so a large blur is drawn on a
    // smaller bitmap, where it spans kWorkingDeviation pixels, and scaled up.
    const double sigma = b / 2; // the blur of a shadow of blur b reaches b
    const double k = sigma > 2 * kWorkingDeviation ? sigma / kWorkingDeviation : 1;
    const int m = std::max(1, int(std::ceil(n / k)));
    QImage shape(m, m, QImage::Format_ARGB32_Premultiplied);
    if (shape.isNull())
        return {};
    shape.fill(Qt::transparent);
    {
        // The square, black and antialiased, where its shadow lands: (b, b, s, s).
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.scale(m / side, m / side);
        const foundation::Rect square{b, b, s, s};
        if (cornerRadius > 0)
            p.drawPath(compositing::roundedRectPath(
                square, {cornerRadius, continuous ? compositing::CornerCurve::continuous
                                                  : compositing::CornerCurve::circular}));
        else
            p.drawRect(square.toQt());
    }
    compositing::gaussianBlur(shape, sigma * m / side);
    if (m == n)
        return shape;
    QImage out = shape.scaled(n, n, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

std::shared_ptr<const JrStackedImageShadowImageKey>
JrStackedImageShadowImageKey::keyWithShadowRadius(double shadowRadius, double cornerRadius,
                                                  bool isContinuousCorner, double white,
                                                  double alpha) {
    return std::make_shared<const JrStackedImageShadowImageKey>(shadowRadius, cornerRadius,
                                                                isContinuousCorner, white, alpha);
}

JrStackedImageShadowImageKey::JrStackedImageShadowImageKey(double shadowRadius, double cornerRadius,
                                                           bool isContinuousCorner, double white,
                                                           double alpha)
    : shadowRadius_(shadowRadius), cornerRadius_(cornerRadius),
      isContinuousCorner_(isContinuousCorner), white_(white), alpha_(alpha) {}

bool JrStackedImageShadowImageKey::isEqual(const JrStackedImageShadowImageKey& o) const {
    return shadowRadius_ == o.shadowRadius_ && cornerRadius_ == o.cornerRadius_ &&
           isContinuousCorner_ == o.isContinuousCorner_ && white_ == o.white_ && alpha_ == o.alpha_;
}

std::size_t JrStackedImageShadowImageKey::hash() const {
    const std::hash<double> h;
    return h(normalised(shadowRadius_)) ^ h(normalised(cornerRadius_)) ^ h(normalised(white_)) ^
           h(normalised(alpha_)) ^ std::size_t(isContinuousCorner_ ? 1 : 0);
}

QByteArray JrStackedImageShadowImageKey::cacheKey() const {
    QByteArray key("quillary.shadow/");
    for (double v : {shadowRadius_, cornerRadius_, white_, alpha_}) {
        const auto bits = std::bit_cast<std::uint64_t>(normalised(v));
        key.append(reinterpret_cast<const char*>(&bits), sizeof bits);
    }
    key.append(isContinuousCorner_ ? '1' : '0');
    return key;
}

namespace quillary {

compositing::BitmapCache& shadowImageCache() {
    static compositing::BitmapCache cache;
    return cache;
}

foundation::DmImage cachedShadowContents(bool isContinuousCorner, double shadowRadius,
                                         double cornerRadius) {
    auto& cache = shadowImageCache();
    const JrStackedImageShadowImageKey key(shadowRadius, cornerRadius, isContinuousCorner, 0, 1);
    const QByteArray bytes = key.cacheKey();
    if (auto hit = cache.object(bytes))
        return hit;
    if (shadowRadius == 0)
        return {};
    QImage bitmap = drawShadow(isContinuousCorner, shadowRadius, cornerRadius);
    if (bitmap.isNull())
        return {};
    foundation::DmImage image(std::move(bitmap));
    cache.insert(bytes, image);
    return image;
}

} // namespace quillary
