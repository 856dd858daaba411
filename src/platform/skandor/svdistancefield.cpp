// Texture data made on the CPU: the linear base colour, the signed Euclidean distance field
// of a picture's shape, and the union of several fields.

#include "skandor/svobjects.h"

#include <QFloat16>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace skandor::detail {

namespace {

// Runs body(begin, end) over [0, count) in a few threads; the passes of the distance
// transform are independent per row and per column.
// Items fewer than `grain` a thread are not worth a thread of their own.
template <typename F> void parallelFor(int count, F body, int grain = 64) {
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    const int chunks = std::min(threads, std::max(1, count / grain));
    if (chunks <= 1) {
        body(0, count);
        return;
    }
    std::vector<std::thread> pool;
    const int step = (count + chunks - 1) / chunks;
    for (int begin = step; begin < count; begin += step)
        pool.emplace_back(body, begin, std::min(count, begin + step));
    body(0, std::min(count, step));
    for (auto& t : pool)
        t.join();
}

constexpr float kFar = 1e20f;
constexpr float kUnreached = 1e19f; // the squared distance of a texel with no feature

// The exact 1-D squared distance transform of a sampled function (lower envelope of
// parabolas). v and z are scratch of n and n + 1 entries.
void transform1d(const float* f, int n, float* d, int* v, float* z) {
    int k = 0;
    v[0] = 0;
    z[0] = -kFar;
    z[1] = kFar;
    for (int q = 1; q < n; ++q) {
        // z[0] stands for minus infinity and no intersection reaches it (|f| <= kFar / 2
        // keeps s above it), so the loop stops at k = 0 at the latest.
        double s;
        for (;;) {
            const int p = v[k];
            s = ((double(f[q]) + double(q) * q) - (double(f[p]) + double(p) * p)) / (2.0 * (q - p));
            if (s > z[k])
                break;
            --k;
        }
        ++k;
        v[k] = q;
        z[k] = float(s);
        z[k + 1] = kFar;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < q)
            ++k;
        const float dq = float(q - v[k]);
        d[q] = dq * dq + f[v[k]];
    }
}

// Squared distance from each texel to the nearest texel where feature is true. Along rows
// the input is only "feature or not", so a scan each way gives the distances; the columns
// then need the full transform of those squared distances.
std::vector<float> squaredDistance(const std::vector<std::uint8_t>& feature, int w, int h) {
    std::vector<float> out(std::size_t(w) * h);
    parallelFor(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = feature.data() + std::size_t(y) * w;
            float* d = out.data() + std::size_t(y) * w;
            int last = -1;
            for (int x = 0; x < w; ++x) {
                if (row[x])
                    last = x;
                d[x] = last < 0 ? kUnreached : float(x - last) * float(x - last);
            }
            last = -1;
            for (int x = w - 1; x >= 0; --x) {
                if (row[x])
                    last = x;
                if (last >= 0)
                    d[x] = std::min(d[x], float(last - x) * float(last - x));
            }
        }
    });
    // Columns in blocks, gathered into contiguous scratch, so each cache line of a row is
    // read once for several columns.
    constexpr int kBlock = 16;
    const int blocks = (w + kBlock - 1) / kBlock;
    parallelFor(
        blocks,
        [&](int b0, int b1) {
            std::vector<float> f(std::size_t(h) * kBlock), d(h), column(h);
            std::vector<int> v(h);
            std::vector<float> z(h + 1);
            for (int b = b0; b < b1; ++b) {
                const int x0 = b * kBlock, n = std::min(kBlock, w - x0);
                for (int y = 0; y < h; ++y)
                    std::copy_n(out.data() + std::size_t(y) * w + x0, n,
                                f.data() + std::size_t(y) * kBlock);
                for (int i = 0; i < n; ++i) {
                    for (int y = 0; y < h; ++y)
                        column[y] = f[std::size_t(y) * kBlock + i];
                    transform1d(column.data(), h, d.data(), v.data(), z.data());
                    for (int y = 0; y < h; ++y)
                        f[std::size_t(y) * kBlock + i] = d[y];
                }
                for (int y = 0; y < h; ++y)
                    std::copy_n(f.data() + std::size_t(y) * kBlock, n,
                                out.data() + std::size_t(y) * w + x0);
            }
        },
        1);
    return out;
}

struct Rgba8 {
    std::uint8_t r, g, b, a;
};

Rgba8 pixelAt(const SvBitmap& bm, int x, int y) {
    const auto* p = static_cast<const std::uint8_t*>(bm.pixels) + std::size_t(y) * bm.bytesPerRow +
                    std::size_t(x) * 4;
    switch (bm.format) {
    case SvPixelFormatBGRA8Premultiplied:
    case SvPixelFormatBGRA8:
        return {p[2], p[1], p[0], p[3]};
    default:
        return {p[0], p[1], p[2], p[3]};
    }
}

bool premultiplied(std::uint32_t f) {
    return f == SvPixelFormatRGBA8Premultiplied || f == SvPixelFormatBGRA8Premultiplied;
}

const float* srgbToLinearTable() {
    static const auto table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[i] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table.data();
}

float sampleBilinear(const TextureData& t, float fx, float fy) {
    fx = std::clamp(fx, 0.0f, float(t.width - 1));
    fy = std::clamp(fy, 0.0f, float(t.height - 1));
    const int x0 = int(fx), y0 = int(fy);
    const int x1 = std::min(x0 + 1, t.width - 1), y1 = std::min(y0 + 1, t.height - 1);
    const float ax = fx - x0, ay = fy - y0;
    auto at = [&](int x, int y) { return t.distances[std::size_t(y) * t.width + x]; };
    return (at(x0, y0) * (1 - ax) + at(x1, y0) * ax) * (1 - ay) +
           (at(x0, y1) * (1 - ax) + at(x1, y1) * ax) * ay;
}

} // namespace

std::shared_ptr<const TextureData> makeBaseColor(const SvBitmap& bm, std::string label) {
    auto t = std::make_shared<TextureData>();
    t->kind = SvTextureKindBaseColor;
    t->width = bm.width;
    t->height = bm.height;
    t->label = std::move(label);
    t->rgbaHalf.resize(std::size_t(bm.width) * bm.height * 4);
    const float* lut = srgbToLinearTable();
    const bool pre = premultiplied(bm.format);
    parallelFor(bm.height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < bm.width; ++x) {
                const Rgba8 p = pixelAt(bm, x, y);
                const float a = p.a / 255.0f;
                float c[4] = {0, 0, 0, a};
                if (p.a > 0) {
                    const std::uint8_t in[3] = {p.r, p.g, p.b};
                    for (int k = 0; k < 3; ++k) {
                        // Premultiplied input is divided back in its encoding, then
                        // linearised and multiplied again, so edges stay right.
                        const int straight =
                            pre ? std::min(255, (in[k] * 255 + p.a / 2) / p.a) : in[k];
                        c[k] = lut[straight] * a;
                    }
                }
                std::uint16_t* out = t->rgbaHalf.data() + (std::size_t(y) * bm.width + x) * 4;
                for (int k = 0; k < 4; ++k) {
                    const qfloat16 h(c[k]);
                    std::memcpy(out + k, &h, sizeof h);
                }
            }
    });
    return t;
}

std::shared_ptr<const TextureData> makeDistanceField(const SvBitmap& bm) {
    const int w = bm.width, h = bm.height;
    std::vector<std::uint8_t> inside(std::size_t(w) * h), outside(std::size_t(w) * h);
    // Alpha is the fourth byte in every layout.
    parallelFor(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const auto* row =
                static_cast<const std::uint8_t*>(bm.pixels) + std::size_t(y) * bm.bytesPerRow;
            for (int x = 0; x < w; ++x) {
                const bool in = row[4 * x + 3] >= 128;
                inside[std::size_t(y) * w + x] = in;
                outside[std::size_t(y) * w + x] = !in;
            }
        }
    });
    // Inside texels measure to the nearest outside texel and the other way round; half a
    // texel puts the zero crossing on the boundary between the two.
    const std::vector<float> toOutside = squaredDistance(outside, w, h);
    const std::vector<float> toInside = squaredDistance(inside, w, h);
    const float limit = float(w + h);
    auto t = std::make_shared<TextureData>();
    t->kind = SvTextureKindDistanceField;
    t->width = w;
    t->height = h;
    t->layerCount = 1;
    t->distances.resize(std::size_t(w) * h);
    parallelFor(h, [&](int y0, int y1) {
        for (std::size_t i = std::size_t(y0) * w; i < std::size_t(y1) * w; ++i) {
            const float d =
                inside[i] ? std::sqrt(toOutside[i]) - 0.5f : 0.5f - std::sqrt(toInside[i]);
            t->distances[i] = std::clamp(d, -limit, limit);
        }
    });
    return t;
}

std::shared_ptr<const TextureData> combineDistanceFields(const CombinedDescriptor& d) {
    auto t = std::make_shared<TextureData>();
    t->kind = SvTextureKindCombinedDistanceField;
    t->width = d.width;
    t->height = d.height;
    t->layerCount = std::uint32_t(d.layers.size());
    const float outsideEverywhere = -float(d.width + d.height);
    t->distances.assign(std::size_t(d.width) * d.height, outsideEverywhere);
    for (const auto& layer : d.layers) {
        const TextureData& f = *layer.field->data;
        const SvAffineTransform2D& m = layer.transform;
        // Layer texels per combined texel, for converting the distances.
        const float sx = float(f.width) / d.width, sy = float(f.height) / d.height;
        const float areaScale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c) * sx * sy);
        const float toCombined = areaScale > 0 ? 1.0f / areaScale : 0.0f;
        parallelFor(d.height, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < d.width; ++x) {
                    const float u = (x + 0.5f) / d.width, v = (y + 0.5f) / d.height;
                    const float lu = m.a * u + m.c * v + m.tx, lv = m.b * u + m.d * v + m.ty;
                    const float dist =
                        sampleBilinear(f, lu * f.width - 0.5f, lv * f.height - 0.5f) * toCombined;
                    float& out = t->distances[std::size_t(y) * d.width + x];
                    out = std::max(out, dist);
                }
        });
    }
    return t;
}

} // namespace skandor::detail
