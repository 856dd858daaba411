#include "stackedimage/shadowcontents.h"

#include "compositing/corners.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Above this side a shadow bitmap is not made: no shadow needs it, and its blur planes
// would take gigabytes.
constexpr double kMaxShadowSide = 8192;

// -0 and +0 compare equal, so they must give the same bytes.
double normalised(double v) {
    return v == 0.0 ? 0.0 : v;
}

// Box widths whose three successive passes approximate a Gaussian of the deviation.
std::array<int, 3> boxesForGauss(double sigma) {
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = int(std::floor(ideal));
    if (wl % 2 == 0)
        --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4.0 * wl - 4);
    const int m = int(std::lround(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < n; ++i)
        sizes[std::size_t(i)] = i < m ? wl : wu;
    return sizes;
}

// One box pass of the radius along rows or columns; outside the plane counts as 0.
void boxPass(std::vector<float>& plane, std::vector<float>& scratch, int n, int radius, bool rows) {
    if (radius <= 0)
        return;
    const float scale = 1.0f / float(2 * radius + 1);
    for (int line = 0; line < n; ++line) {
        auto at = [&](int i) -> float& {
            return rows ? plane[std::size_t(line) * n + i] : plane[std::size_t(i) * n + line];
        };
        for (int i = 0; i < n; ++i)
            scratch[std::size_t(i)] = at(i);
        auto sample = [&](int i) { return i < 0 || i >= n ? 0.0f : scratch[std::size_t(i)]; };
        double sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += sample(i);
        for (int i = 0; i < n; ++i) {
            at(i) = float(sum) * scale;
            sum += sample(i + radius + 1) - sample(i - radius);
        }
    }
}

QImage drawShadow(bool continuous, double radius, double cornerRadius) {
    const double b = 2 * radius;
    const double f = continuous ? compositing::kContinuousCornerExtent : 1.0;
    const double s = 2 * (b + f * cornerRadius);
    const double side = std::ceil(2 * b + s);
    if (!std::isfinite(side) || side < 1 || side > kMaxShadowSide || !(b >= 0) || !(s > 0))
        return {};
    const int n = int(side);

    // The square's coverage, antialiased, where its shadow lands: (b, b, s, s).
    QImage shape(n, n, QImage::Format_ARGB32_Premultiplied);
    if (shape.isNull())
        return {};
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const foundation::Rect square{b, b, s, s};
        if (cornerRadius > 0)
            p.drawPath(compositing::roundedRectPath(
                square, {cornerRadius, continuous ? compositing::CornerCurve::continuous
                                                  : compositing::CornerCurve::circular}));
        else
            p.drawRect(square.toQt());
    }
    std::vector<float> plane(std::size_t(n) * n);
    for (int y = 0; y < n; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < n; ++x)
            plane[std::size_t(y) * n + x] = float(qAlpha(line[x])) / 255.0f;
    }
    // The blur of a shadow of blur b reaches b: a Gaussian of deviation b / 2.
    std::vector<float> scratch(static_cast<std::size_t>(n));
    for (int w : boxesForGauss(b / 2)) {
        boxPass(plane, scratch, n, (w - 1) / 2, true);
        boxPass(plane, scratch, n, (w - 1) / 2, false);
    }

    QImage out(n, n, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    for (int y = 0; y < n; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < n; ++x) {
            const int a = std::clamp(int(std::lround(plane[std::size_t(y) * n + x] * 255)), 0, 255);
            line[x] = qRgba(0, 0, 0, a); // black, premultiplied
        }
    }
    return out;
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
