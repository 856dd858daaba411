#include "compositing/gltextures_p.h"

#include "compositing/compositinglog.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <limits>

namespace compositing::gl {

namespace {

// Group targets are allocated in steps of this many pixels.
constexpr int kTargetGranularity = 64;
// A free target serves a group that needs at least this share of its area.
constexpr int kTargetWasteFactor = 4;
// Frames a free target is kept for.
constexpr std::uint64_t kTargetIdleFrames = 120;
// Bitmaps of fewer texels are uploaded whole, however small they are drawn.
constexpr qint64 kSmallestReducedTexels = qint64(1024) * 1024;
// A reduced texture is made with room for the drawing to grow by this much (a focused
// stack grows and tilts) before it has to be made again.
constexpr double kReducedHeadroom = 1.5;

// Needs a non-negative v and a positive step: with a step of 64, 100 becomes 128 while 64 stays
// 64.
int roundUp(int v, int step) {
    return (v + step - 1) / step * step;
}

// Rows converted at a time while a bitmap is halved on its way to the texture.
constexpr int kStripRows = 64;

// Averages 2 x 2 blocks of premultiplied RGBA8888 rows into one row of half the width, as
// a mipmap level is made from the one above it (a last odd column pairs with itself).
void halveRows(const uchar* a, const uchar* b, int width, uchar* out) {
    const int half = std::max(1, width >> 1);
    for (int x = 0; x < half; ++x) {
        const int x0 = 4 * std::min(2 * x, width - 1), x1 = 4 * std::min(2 * x + 1, width - 1);
        for (int c = 0; c < 4; ++c)
            out[4 * x + c] = uchar((a[x0 + c] + a[x1 + c] + b[x0 + c] + b[x1 + c] + 2) >> 2);
    }
}

// The bitmap as premultiplied RGBA8888, halved `level` (at least 1) times. The first
// halving converts the bitmap a strip at a time, so no converted copy of the whole bitmap
// is made.
QImage halved(const QImage& source, int level) {
    const int sw = source.width(), sh = source.height();
    QImage out(std::max(1, sw >> 1), std::max(1, sh >> 1), QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return {};
    for (int y = 0; y < out.height(); y += kStripRows / 2) {
        const int rows = std::min(kStripRows / 2, out.height() - y);
        const QImage strip = source.copy(0, 2 * y, sw, std::min(2 * rows, sh - 2 * y))
                                 .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        if (strip.isNull())
            return {};
        for (int r = 0; r < rows; ++r)
            halveRows(strip.constScanLine(std::min(2 * r, strip.height() - 1)),
                      strip.constScanLine(std::min(2 * r + 1, strip.height() - 1)), sw,
                      out.scanLine(y + r));
    }
    for (int k = 1; k < level && (out.width() > 1 || out.height() > 1); ++k) {
        const int w = out.width(), h = out.height();
        QImage next(std::max(1, w >> 1), std::max(1, h >> 1),
                    QImage::Format_RGBA8888_Premultiplied);
        if (next.isNull())
            return {};
        for (int y = 0; y < next.height(); ++y)
            halveRows(out.constScanLine(std::min(2 * y, h - 1)),
                      out.constScanLine(std::min(2 * y + 1, h - 1)), w, next.scanLine(y));
        out = std::move(next);
    }
    out.setColorSpace(source.colorSpace());
    return out;
}

// The bitmap as premultiplied RGBA bytes in sRGB, halved `level` times, no larger than the
// limit on either side.
QImage uploadable(const QImage& source, int level, int maxSize) {
    QImage image = source;
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                              : QImage::Format_RGB32);
        image.convertToColorSpace(QColorSpace::SRgb);
    }
    if (level > 0)
        image = halved(image, level);
    if (image.width() > maxSize || image.height() > maxSize)
        image = image.scaled(std::min(image.width(), maxSize), std::min(image.height(), maxSize),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.format() != QImage::Format_RGBA8888_Premultiplied)
        image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    return image;
}

// Halvings that leave at least one texel per target pixel, keeping the given share of
// headroom; none for small bitmaps, whose full chain costs little.
int levelFor(const QImage& bitmap, double texelsPerPixel, double headroom) {
    if (!(texelsPerPixel > 0) || !std::isfinite(texelsPerPixel) ||
        qint64(bitmap.width()) * bitmap.height() < kSmallestReducedTexels)
        return 0;
    int level = 0;
    double share = texelsPerPixel / headroom;
    while (share >= 2 && (bitmap.width() >> (level + 1)) > 0 &&
           (bitmap.height() >> (level + 1)) > 0) {
        share /= 2;
        ++level;
    }
    return level;
}

// Whether every pixel of a premultiplied RGBA8888 image has full alpha.
bool allOpaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        // Alpha is byte 3 of each pixel. ANDing a row leaves 0xff only if all its alphas are 0xff,
        // and testing per row ends the scan early.
        unsigned char all = 0xff;
        for (int x = 0; x < image.width(); ++x)
            all &= row[x * 4 + 3];
        if (all != 0xff)
            return false;
    }
    return true;
}

} // namespace

TextureCache::TextureCache(Functions* gl, int maxTextureSize)
    : gl_(gl), maxSize_(std::max(1, maxTextureSize)) {}

TextureCache::~TextureCache() {
    for (auto& [key, entry] : entries_)
        gl_->glDeleteTextures(1, &entry.texture.id);
}

Texture TextureCache::existing(const foundation::DmImage& bitmap, std::uint64_t frame) {
    if (bitmap.isNull())
        return {};
    const auto it = entries_.find(bitmap.identity());
    if (it == entries_.end())
        return {};
    it->second.lastUsed = frame;
    return it->second.texture;
}

Texture TextureCache::texture(const foundation::DmImage& bitmap, std::uint64_t frame,
                              double texelsPerPixel) {
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0)
        return {};
    if (auto it = entries_.find(bitmap.identity()); it != entries_.end()) {
        // A texture made smaller than this drawing needs is made again.
        if (it->second.level <= levelFor(bitmap.bitmap(), texelsPerPixel, 1)) {
            it->second.lastUsed = frame;
            return it->second.texture;
        }
        drop(it);
    }
    // Drawn smaller than the bitmap, the texture starts at the mipmap level the drawing
    // samples from: the levels above it would take most of the memory and never be read.
    const int level = levelFor(bitmap.bitmap(), texelsPerPixel, kReducedHeadroom);
    const QImage image = uploadable(bitmap.bitmap(), level, maxSize_);
    if (image.isNull())
        return {};
    GLuint id = 0;
    gl_->glGenTextures(1, &id);
    gl_->glBindTexture(GL_TEXTURE_2D, id);
    gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(image.bytesPerLine() / 4));
    gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width(), image.height(), 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, image.constBits());
    gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl_->glGenerateMipmap(GL_TEXTURE_2D);
    // A full mipmap chain adds a third.
    const std::size_t bytes = std::size_t(image.width()) * std::size_t(image.height()) * 4 * 4 / 3;
    // Opaque bitmaps are drawn without blending where nothing else lowers their alpha.
    const Texture texture{id, !bitmap.bitmap().hasAlphaChannel() || allOpaque(image)};
    entries_.emplace(bitmap.identity(), Entry{bitmap, texture, bytes, frame, level});
    bytes_ += bytes;
    ++uploads_;
    return texture;
}

void TextureCache::drop(std::unordered_map<const void*, Entry>::iterator it) {
    gl_->glDeleteTextures(1, &it->second.texture.id);
    bytes_ -= it->second.bytes;
    entries_.erase(it);
}

void TextureCache::endFrame(std::uint64_t frame) {
    // Erasing from an unordered_map invalidates just the erased iterator, so the successor is
    // taken before drop().
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto next = std::next(it);
        if (it->second.bitmap.useCount() <= 1)
            drop(it);
        it = next;
    }
    while (bytes_ > budget_) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.lastUsed < frame &&
                (oldest == entries_.end() || it->second.lastUsed < oldest->second.lastUsed))
                oldest = it;
        if (oldest == entries_.end())
            break; // everything left was drawn in this frame
        drop(oldest);
    }
}

TargetPool::TargetPool(Functions* gl) : gl_(gl) {}

TargetPool::~TargetPool() {
    for (auto& slot : slots_)
        destroy(*slot);
}

void TargetPool::destroy(Slot& slot) {
    gl_->glDeleteFramebuffers(1, &slot.target.framebuffer);
    gl_->glDeleteTextures(1, &slot.target.texture);
    slot.target = {};
}

// Picks the smallest free target that fits, or makes one. Pixels are not cleared: a new texture's
// contents are undefined and a reused one keeps its last drawing. Making a target also leaves its
// texture and framebuffer bound, while reuse changes no binding, so callers must bind what they
// draw into.
const OffscreenTarget* TargetPool::acquire(int width, int height, std::uint64_t frame) {
    width = std::max(1, width);
    height = std::max(1, height);
    const int w = roundUp(width, kTargetGranularity), h = roundUp(height, kTargetGranularity);
    Slot* best = nullptr;
    long long bestArea = std::numeric_limits<long long>::max();
    for (auto& slot : slots_) {
        const OffscreenTarget& t = slot->target;
        const long long area = (long long)t.width * t.height;
        // The area cap keeps small groups off huge targets: a 100 x 50 request rounds to 128 x 64,
        // or 8192 pixels, so a free 256 x 128 target (32768) is just accepted and a 256 x 192 one
        // is not.
        if (!slot->inUse && t.width >= width && t.height >= height &&
            area <= (long long)kTargetWasteFactor * w * h && area < bestArea) {
            best = slot.get();
            bestArea = area;
        }
    }
    if (!best) {
        auto slot = std::make_unique<Slot>();
        OffscreenTarget& t = slot->target;
        t.width = w;
        t.height = h;
        gl_->glGenTextures(1, &t.texture);
        gl_->glBindTexture(GL_TEXTURE_2D, t.texture);
        gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl_->glGenFramebuffers(1, &t.framebuffer);
        gl_->glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
        gl_->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture,
                                    0);
        if (gl_->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            qCWarning(lcCompositing) << "OpenGL: no offscreen target of" << w << "x" << h;
            destroy(*slot);
            return nullptr;
        }
        // Slots live on the heap, so pointers handed out stay valid when the vector grows.
        best = slot.get();
        slots_.push_back(std::move(slot));
    }
    best->inUse = true;
    best->lastUsed = frame;
    return &best->target;
}

void TargetPool::release(const OffscreenTarget* target) {
    for (auto& slot : slots_)
        if (&slot->target == target)
            slot->inUse = false;
}

void TargetPool::endFrame(std::uint64_t frame) {
    for (auto it = slots_.begin(); it != slots_.end();) {
        Slot& slot = **it;
        // A target acquired in frame 10 is freed at the end of frame 131. Adding on the left
        // avoids the unsigned wrap that subtracting from a small frame number would cause.
        if (!slot.inUse && slot.lastUsed + kTargetIdleFrames < frame) {
            destroy(slot);
            it = slots_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace compositing::gl
