// The glow image: a small copy of the picture, more saturated, padded and blurred, then
// scaled up to 1.2 x 1.35 times the source. Working small keeps the blur cheap whatever
// the source size; the glow has no detail worth more pixels.

#include "glintra/catalog.h"

#include <QColor>
#include <QColorSpace>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <vector>

namespace glintra {

namespace {

// The glow's size relative to the source: a 100 x 100 picture gives a 120 x 135 glow.
constexpr double kSpillX = 1.2;
constexpr double kSpillY = 1.35;
constexpr int kWorkingSide = 64; // longer side of the working copy at display scale 1
constexpr double kSaturationBoost = 1.6;
constexpr int kBlurPasses = 3; // three box passes approximate a Gaussian
constexpr qint64 kMaxOutputBytes = qint64(1) << 30;
constexpr int kMaxOutputSide = 32767;

QThreadPool& pool() {
    static QThreadPool p;
    // The initializer of a function-local static runs once, even with several first callers, so
    // the pool is set up before anyone receives it.
    static const bool configured = [] {
        p.setObjectName(QStringLiteral("glintra.radiosity"));
        p.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(configured);
    return p;
}

// Expects 32-bit premultiplied pixels. The colour is unpremultiplied for the HSV step and
// premultiplied again, because the scaling and blurring that follow work on premultiplied values.
void boostSaturation(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            QColor c = QColor::fromRgba(qUnpremultiply(line[x]));
            float h, s, v, a;
            c.getHsvF(&h, &s, &v, &a);
            if (h < 0) // achromatic: nothing to saturate
                continue;
            // Capped at full saturation: 0.5 becomes 0.8, while 0.7 would become 1.12 and is held
            // at 1.
            c.setHsvF(h, std::min(1.0f, s * float(kSaturationBoost)), v, a);
            line[x] = qPremultiply(c.rgba());
        }
    }
}

// One box pass along rows (horizontal) or columns, on premultiplied ARGB.
void boxPass(QImage& image, int radius, bool horizontal) {
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    // A copy of the line being blurred: the results are written in place, and the running sums
    // still need the values from before.
    std::vector<QRgb> source(static_cast<std::size_t>(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i)
            source[std::size_t(i)] = at(i);
        // Pixels beyond the ends count as transparent, so the glow fades out towards the border.
        auto sample = [&](int i) {
            return i < 0 || i >= length ? QRgb(0) : source[std::size_t(i)];
        };
        int sa = 0, sr = 0, sg = 0, sb = 0;
        for (int i = -radius; i <= radius; ++i) {
            const QRgb p = sample(i);
            sa += qAlpha(p), sr += qRed(p), sg += qGreen(p), sb += qBlue(p);
        }
        // The sums slide along: one pixel leaves, one enters, so the cost does not grow with the
        // radius. With radius 1 and the values 0, 90, 0 the first window sums to 90 and gives 30;
        // the next two windows also hold the 90, so the line becomes 30, 30, 30.
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba(sr / window, sg / window, sb / window, sa / window);
            const QRgb out = sample(i - radius), in = sample(i + radius + 1);
            sa += qAlpha(in) - qAlpha(out);
            sr += qRed(in) - qRed(out);
            sg += qGreen(in) - qGreen(out);
            sb += qBlue(in) - qBlue(out);
        }
    }
}

QImage computeGlow(const QImage& source, int displayScale) {
    const int w = source.width(), h = source.height();
    const qint64 outW = std::llround(w * kSpillX), outH = std::llround(h * kSpillY);
    // Refused before anything is allocated, at four bytes per pixel. The null image tells the
    // caller that there is no glow.
    if (outW > kMaxOutputSide || outH > kMaxOutputSide || outW * outH * 4 > kMaxOutputBytes)
        return {};
    const int side = kWorkingSide * std::max(1, displayScale);
    // The factor never exceeds 1, so a small picture is not enlarged. For 1000 x 500 at display
    // scale 2 the side is 128 and k is 0.128, which gives a working copy of 128 x 64.
    const double k = std::min(1.0, double(side) / std::max(w, h));
    // The lower bound of 1 matters for thin strips: 5000 x 10 at display scale 1 would otherwise
    // round to a height of 0.
    const int sw = std::max(1, int(std::lround(w * k))), sh = std::max(1, int(std::lround(h * k)));
    QImage small = source.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    boostSaturation(small);

    // The margin gives the blur room to spread. A 128 x 64 copy is padded to 154 x 86 and sits at
    // offset 13, 11.
    const int pw = std::max(1, int(std::lround(sw * kSpillX)));
    const int ph = std::max(1, int(std::lround(sh * kSpillY)));
    QImage padded(pw, ph, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the copy below covers only the middle.
    padded.fill(Qt::transparent);
    const int ox = (pw - sw) / 2, oy = (ph - sh) / 2;
    for (int y = 0; y < sh; ++y)
        std::copy_n(reinterpret_cast<const QRgb*>(small.constScanLine(y)), sw,
                    reinterpret_cast<QRgb*>(padded.scanLine(y + oy)) + ox);
    // A tenth of the longer side, so 12 for a copy of 128 x 64. Below 10 pixels the division gives
    // 0, a window of one pixel that would blur nothing, hence the minimum of 1.
    const int radius = std::max(1, std::max(sw, sh) / 10);
    for (int pass = 0; pass < kBlurPasses; ++pass) {
        boxPass(padded, radius, true);
        boxPass(padded, radius, false);
    }
    QImage glow =
        padded.scaled(int(outW), int(outH), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The padded image was created without a colour space. Its values still come from the
    // source's, so the source's tag is put back.
    glow.setColorSpace(source.colorSpace());
    return glow;
}

} // namespace

// The work and the completion run on a pool thread, and the completion may be called before this
// method returns. It is called with an empty image when the source is null or the glow would be
// too large. The task holds its own image and completion, so the caller need not keep either.
void GlxNamedLayerStack::radiosityImageWithImage(
    const foundation::DmImage& image, int displayScale,
    std::function<void(foundation::DmImage)> completion) {
    if (!completion)
        return;
    pool().start(QRunnable::create([image, displayScale, completion = std::move(completion)] {
        const QImage& source = image.bitmap();
        if (source.isNull() || source.width() <= 0 || source.height() <= 0) {
            completion({});
            return;
        }
        QImage glow = computeGlow(source, displayScale);
        completion(glow.isNull() ? foundation::DmImage() : foundation::DmImage(std::move(glow)));
    }));
}

} // namespace glintra
