/*
 * Paints one image onto another with a chosen compositing operation. A layer's raw blend mode is
 * first mapped to an operation; drawing then goes to QPainter where it has a matching mode. For
 * plus-darker and the four non-separable modes, the source is instead scaled into a temporary
 * layer and combined with the destination pixel by pixel. No state is kept between calls.
 */
#include "preview/flatcompositing.h"

#include "foundation/blendmode.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace kolvane {

using foundation::BlendMode;

// Two runs of modes are mapped by their distance from the first member, so both enums must list
// them in the same order. Two places after multiply, for example, gives 14 + 2 = 16, which is
// overlay. Reordering either enum would silently change how layers look.
CompositingOperation compositingOperationForBlendMode(std::int32_t blendMode) {
    using Op = CompositingOperation;
    const auto first = [](BlendMode m) { return std::int32_t(m); };
    if (blendMode >= first(BlendMode::multiply) && blendMode <= first(BlendMode::luminosity))
        return Op(std::int32_t(Op::multiply) + blendMode - first(BlendMode::multiply));
    if (blendMode >= first(BlendMode::sourceIn) && blendMode <= first(BlendMode::plusDarker))
        return Op(std::int32_t(Op::sourceIn) + blendMode - first(BlendMode::sourceIn));
    // These three lie outside the two runs and need cases of their own.
    switch (BlendMode(blendMode)) {
    case BlendMode::clear:
        return Op::clear;
    case BlendMode::copy:
        return Op::copy;
    case BlendMode::plusLighter:
        return Op::plusLighter;
    default:
        return Op::sourceOver;
    }
}

namespace {

// The operations the painter draws itself.
std::optional<QPainter::CompositionMode> painterMode(CompositingOperation operation) {
    using Op = CompositingOperation;
    using M = QPainter::CompositionMode;
    switch (operation) {
    case Op::clear:
        return M::CompositionMode_Clear;
    case Op::copy:
        return M::CompositionMode_Source;
    case Op::sourceOver:
    case Op::highlight:
        return M::CompositionMode_SourceOver;
    case Op::sourceIn:
        return M::CompositionMode_SourceIn;
    case Op::sourceOut:
        return M::CompositionMode_SourceOut;
    case Op::sourceAtop:
        return M::CompositionMode_SourceAtop;
    case Op::destinationOver:
        return M::CompositionMode_DestinationOver;
    case Op::destinationIn:
        return M::CompositionMode_DestinationIn;
    case Op::destinationOut:
        return M::CompositionMode_DestinationOut;
    case Op::destinationAtop:
        return M::CompositionMode_DestinationAtop;
    case Op::exclusiveOr:
        return M::CompositionMode_Xor;
    case Op::plusLighter:
        return M::CompositionMode_Plus;
    case Op::multiply:
        return M::CompositionMode_Multiply;
    case Op::screen:
        return M::CompositionMode_Screen;
    case Op::overlay:
        return M::CompositionMode_Overlay;
    case Op::darken:
        return M::CompositionMode_Darken;
    case Op::lighten:
        return M::CompositionMode_Lighten;
    case Op::colorDodge:
        return M::CompositionMode_ColorDodge;
    case Op::colorBurn:
        return M::CompositionMode_ColorBurn;
    case Op::softLight:
        return M::CompositionMode_SoftLight;
    case Op::hardLight:
        return M::CompositionMode_HardLight;
    case Op::difference:
        return M::CompositionMode_Difference;
    case Op::exclusion:
        return M::CompositionMode_Exclusion;
    case Op::plusDarker:
    case Op::hue:
    case Op::saturation:
    case Op::color:
    case Op::luminosity:
        // An empty result sends drawImage to its own pixel loop.
        return std::nullopt;
    }
    // Reached only by a number that matches no enumerator, which a cast can produce.
    return M::CompositionMode_SourceOver;
}

// --- The non-separable blend modes, on unpremultiplied colours in 0..1.
using Rgb = std::array<double, 3>;

// The weights add up to 1, so adding d to every channel raises the result by exactly d; setLum
// depends on this.
double lum(const Rgb& c) {
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
}

// Pulls channels outside 0..1 towards the luminosity, which itself stays the same. (1.2, 0.5, 0.5)
// has luminosity 0.71 and becomes about (1, 0.586, 0.586), still 0.71. The three measures are
// taken before the loop, because it overwrites the channels they come from.
Rgb clipColor(Rgb c) {
    const double l = lum(c);
    const double n = std::min({c[0], c[1], c[2]});
    const double x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
        // The second half of each test keeps equal channels from causing a division by zero.
        if (n < 0 && l - n > 0)
            v = l + (v - l) * l / (l - n);
        if (x > 1 && x - l > 0)
            v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}

Rgb setLum(Rgb c, double l) {
    const double d = l - lum(c);
    for (double& v : c)
        v += d;
    return clipColor(c);
}

double sat(const Rgb& c) {
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

Rgb setSat(Rgb c, double s) {
    // The largest component becomes s, the smallest 0, the middle one keeps its place
    // between them.
    std::array<int, 3> order{0, 1, 2};
    // Sorts channel indices, not values, so each result returns to its own channel. (0.2, 0.8,
    // 0.5) with s = 0.3 gives (0, 0.3, 0.15).
    std::sort(order.begin(), order.end(), [&](int a, int b) { return c[a] < c[b]; });
    const double lo = c[order[0]], mid = c[order[1]], hi = c[order[2]];
    Rgb r{};
    // A grey has no spread to scale and comes out as all zeros; setLum then gives it its
    // brightness.
    if (hi > lo) {
        r[order[1]] = (mid - lo) * s / (hi - lo);
        r[order[2]] = s;
    }
    r[order[0]] = 0;
    return r;
}

// The blended colour of a source over a backdrop.
Rgb blend(CompositingOperation operation, const Rgb& source, const Rgb& backdrop) {
    using Op = CompositingOperation;
    // Saturation is set before luminosity, because setSat shifts the luminosity and setLum has to
    // have the last word.
    switch (operation) {
    case Op::hue:
        return setLum(setSat(source, sat(backdrop)), lum(backdrop));
    case Op::saturation:
        return setLum(setSat(backdrop, sat(source)), lum(backdrop));
    case Op::color:
        return setLum(source, lum(backdrop));
    default: // luminosity
        return setLum(backdrop, lum(source));
    }
}

int toByte(double v) {
    return int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// Combines one premultiplied source pixel with one premultiplied destination pixel.
QRgb combine(CompositingOperation operation, QRgb s, QRgb d) {
    const double as = qAlpha(s) / 255.0, ad = qAlpha(d) / 255.0;
    const Rgb cs{qRed(s) / 255.0, qGreen(s) / 255.0, qBlue(s) / 255.0};
    const Rgb cd{qRed(d) / 255.0, qGreen(d) / 255.0, qBlue(d) / 255.0};
    if (operation == CompositingOperation::plusDarker) {
        // 1 - ((1 - D) + (1 - S)) on opaque colours, with the alphas added as in
        // plus-lighter.
        const double ao = std::min(1.0, as + ad);
        Rgb co{};
        for (int i = 0; i < 3; ++i)
            co[i] = std::max(0.0, ao - ((as - cs[i]) + (ad - cd[i])));
        return qRgba(toByte(co[0]), toByte(co[1]), toByte(co[2]), toByte(ao));
    }
    // A clear source changes nothing, and leaving here also keeps the division by its alpha below
    // from meeting zero.
    if (as <= 0)
        return d;
    Rgb us{}, ud{};
    for (int i = 0; i < 3; ++i) {
        // Rounded bytes can leave a channel slightly above its alpha, hence the cap. Over a clear
        // backdrop the colour is set to 0, which has no effect since its weight as * ad is 0 too.
        us[i] = std::min(1.0, cs[i] / as);
        ud[i] = ad > 0 ? std::min(1.0, cd[i] / ad) : 0;
    }
    const Rgb b = blend(operation, us, ud);
    const double ao = as + ad * (1 - as);
    Rgb co{};
    // Three parts: source where the backdrop is clear, backdrop where the source is clear, and the
    // blend where both cover. A half-opaque source on an opaque backdrop gives half backdrop and
    // half blend.
    for (int i = 0; i < 3; ++i)
        co[i] = cs[i] * (1 - ad) + cd[i] * (1 - as) + as * ad * b[i];
    return qRgba(toByte(co[0]), toByte(co[1]), toByte(co[2]), toByte(ao));
}

} // namespace

void drawImage(QImage& destination, const QRectF& target, const QImage& source,
               CompositingOperation operation) {
    // Written as negated comparisons so that a NaN width or height is turned away as well.
    if (source.isNull() || destination.isNull() || !(target.width() > 0) || !(target.height() > 0))
        return;
    // Converts the caller's image in place; the pixel loop below reads its rows as premultiplied
    // 32-bit pixels.
    if (destination.format() != QImage::Format_ARGB32_Premultiplied)
        destination.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Only the part of the source that lands on the destination is drawn, which keeps the
    // numbers within the painter's range for frames far off the canvas.
    const QRectF visible = target.intersected(QRectF(destination.rect()));
    if (visible.isEmpty())
        return;
    // Source pixels per target pixel. A source 100 wide on a target from x = -50 with width 200
    // has kx = 0.5, so drawing at x = 0 starts at source column 25.
    const double kx = source.width() / target.width(), ky = source.height() / target.height();
    const QRectF sourceRect((visible.x() - target.x()) * kx, (visible.y() - target.y()) * ky,
                            visible.width() * kx, visible.height() * ky);
    if (const auto mode = painterMode(operation)) {
        QPainter p(&destination);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setCompositionMode(*mode);
        p.drawImage(visible, source, sourceRect);
        return;
    }
    // The painter lacks these: the source is scaled into a layer of the covered pixels
    // first, then combined pixel by pixel.
    const QRect box = visible.toAlignedRect().intersected(destination.rect());
    if (box.isEmpty())
        return;
    QImage layer(box.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    // A new QImage holds undefined pixels. Clear ones leave the destination as it was in combine,
    // which matters at partly covered edges.
    layer.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the layer's rows are read.
        QPainter p(&layer);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Lets the draw call use destination coordinates although the layer starts at the box's
        // corner.
        p.translate(-box.topLeft());
        p.drawImage(visible, source, sourceRect);
    }
    for (int y = 0; y < box.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        // scanLine gives the destination its own pixel data if it was shared, so other copies of
        // the image stay untouched.
        auto* d = reinterpret_cast<QRgb*>(destination.scanLine(box.top() + y)) + box.left();
        for (int x = 0; x < box.width(); ++x)
            d[x] = combine(operation, s[x], d[x]);
    }
}

} // namespace kolvane
