#include "compositing/blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace compositing {

namespace {

// Below this deviation a sampled kernel is cheap and more accurate than boxes.
constexpr double kBoxesFrom = 3;

// How one line is blurred: a sampled Gaussian kernel (small deviations) or three centred
// box averages of odd widths whose variances add up to the Gaussian's.
struct Plan {
    std::vector<float> kernel; // weights for offsets -radius..radius, summing to 1
    int radius = 0;
    std::vector<int> boxes;
};

Plan planFor(double sigma, int longest) {
    Plan plan;
    if (sigma < kBoxesFrom) {
        plan.radius = int(std::ceil(3 * sigma));
        double total = 0;
        for (int i = -plan.radius; i <= plan.radius; ++i) {
            const double v = std::exp(-double(i * i) / (2 * sigma * sigma));
            plan.kernel.push_back(float(v));
            total += v;
        }
        for (float& v : plan.kernel)
            v = float(v / total);
        return plan;
    }
    // n boxes of widths wl or wl + 2 (both odd): m of the first, so that the summed
    // variance (w^2 - 1) / 12 per box is closest to sigma^2. A box wider than twice the
    // line holds the whole line in every window; the widths are capped there.
    const int n = 3;
    const double s2 = std::min(sigma * sigma, 4.0 * double(longest) * double(longest));
    int wl = int(std::floor(std::sqrt(12 * s2 / n + 1)));
    if (wl % 2 == 0)
        --wl;
    const int m = std::clamp(
        int(std::lround((12 * s2 - n * wl * wl - 4 * n * wl - 3 * n) / (-4.0 * wl - 4))), 0, n);
    for (int i = 0; i < n; ++i)
        plan.boxes.push_back(i < m ? wl : wl + 2);
    return plan;
}

// Pixels outside the line (n pixels of 4 channels) count as 0.
void convolve(const float* in, float* out, int n, const Plan& plan) {
    for (int x = 0; x < n; ++x)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int j = std::max(-plan.radius, -x); j <= std::min(plan.radius, n - 1 - x); ++j)
                sum += double(plan.kernel[std::size_t(j + plan.radius)]) * in[4 * (x + j) + c];
            out[4 * x + c] = float(sum);
        }
}

// The average over [x - d / 2, x + d / 2] for odd d, as a running sum.
void boxPass(const float* in, float* out, int n, int d) {
    const int lo = -(d / 2);
    for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int i = std::max(lo, 0); i <= std::min(lo + d - 1, n - 1); ++i)
            sum += in[4 * i + c];
        for (int x = 0; x < n; ++x) {
            out[4 * x + c] = float(sum / d);
            const int leaving = x + lo, entering = x + lo + d;
            if (leaving >= 0 && leaving < n)
                sum -= in[4 * leaving + c];
            if (entering >= 0 && entering < n)
                sum += in[4 * entering + c];
        }
    }
}

void blurLine(std::vector<float>& line, std::vector<float>& scratch, int n, const Plan& plan) {
    if (plan.boxes.empty()) {
        convolve(line.data(), scratch.data(), n, plan);
        line.swap(scratch);
        return;
    }
    for (int d : plan.boxes) {
        boxPass(line.data(), scratch.data(), n, d);
        line.swap(scratch);
    }
}

} // namespace

void gaussianBlur(QImage& image, double sigma) {
    if (image.isNull() || !std::isfinite(sigma) || !(sigma >= 1.0 / 3))
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    const Plan plan = planFor(sigma, std::max(w, h));

    // The channels as floats in memory order; every channel is treated alike.
    const std::size_t stride = std::size_t(w) * 4;
    std::vector<float> pixels(stride * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* row = image.constScanLine(y);
        std::copy(row, row + stride, pixels.begin() + std::ptrdiff_t(stride * std::size_t(y)));
    }
    std::vector<float> line(std::size_t(std::max(w, h)) * 4), scratch(line.size());
    for (int y = 0; y < h; ++y) {
        const auto row = pixels.begin() + std::ptrdiff_t(stride * std::size_t(y));
        std::copy(row, row + std::ptrdiff_t(stride), line.begin());
        blurLine(line, scratch, w, plan);
        std::copy(line.begin(), line.begin() + std::ptrdiff_t(stride), row);
    }
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
            std::copy_n(&pixels[stride * std::size_t(y) + std::size_t(x) * 4], 4, &line[4 * y]);
        blurLine(line, scratch, h, plan);
        for (int y = 0; y < h; ++y)
            std::copy_n(&line[4 * y], 4, &pixels[stride * std::size_t(y) + std::size_t(x) * 4]);
    }

    // Back to bytes; a premultiplied colour never exceeds its alpha.
    const int alpha = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 3 : 0;
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        const float* in = &pixels[stride * std::size_t(y)];
        for (int x = 0; x < w; ++x) {
            const int a = std::clamp(int(std::lround(in[4 * x + alpha])), 0, 255);
            for (int c = 0; c < 4; ++c) {
                const int v = std::clamp(int(std::lround(in[4 * x + c])), 0, 255);
                row[4 * x + c] = uchar(c == alpha ? a : std::min(v, a));
            }
        }
    }
}

} // namespace compositing
