#pragma once

// The renderer's GPU memory: textures of bitmaps, and offscreen targets for groups.

#include "compositing/glprograms_p.h"
#include "foundation/image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace compositing::gl {

// A bitmap's texture, and whether every one of its pixels is opaque (then so is every
// sample of it, mipmaps and filtering included).
struct Texture {
    unsigned id = 0; // 0: none
    bool opaque = false;
    explicit operator bool() const { return id != 0; }
};

// A texture per bitmap, keyed by the bitmap's identity. An entry holds a handle of the
// bitmap, so the identity cannot be reused by another bitmap while the texture lives.
// Uploads are premultiplied RGBA in sRGB with a full mipmap chain, scaled down to the
// largest texture size the context supports. A large bitmap drawn much smaller than its
// size is uploaded halved (by averaging, as mipmaps are made) as often as leaves at least
// one texel per target pixel: the chain then holds the levels such a drawing samples.
class TextureCache {
public:
    TextureCache(Functions* gl, int maxTextureSize);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The bitmap's texture, uploaded on first use; none for a null bitmap. texelsPerPixel
    // is the fewest bitmap pixels per target pixel the drawing has anywhere (1 or less:
    // the whole bitmap is needed); a texture made smaller than that allows is made again.
    Texture texture(const foundation::DmImage& bitmap, std::uint64_t frame,
                    double texelsPerPixel = 1);
    // The bitmap's texture when one is made already, at whatever level; none otherwise.
    // For looking ahead in a frame without deciding how large the texture must be.
    Texture existing(const foundation::DmImage& bitmap, std::uint64_t frame);
    // After a frame: drops textures whose bitmap only the cache still holds, then the least
    // recently drawn ones not drawn in this frame while the budget is exceeded.
    void endFrame(std::uint64_t frame);

    void setBudget(std::size_t bytes) { budget_ = bytes; }
    std::size_t count() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }
    std::size_t uploads() const { return uploads_; }

private:
    struct Entry {
        foundation::DmImage bitmap;
        Texture texture;
        std::size_t bytes = 0;
        std::uint64_t lastUsed = 0;
        int level = 0; // halvings of the bitmap the texture starts at
    };
    void drop(std::unordered_map<const void*, Entry>::iterator it);

    Functions* gl_;
    int maxSize_;
    std::unordered_map<const void*, Entry> entries_;
    std::size_t bytes_ = 0;
    std::size_t budget_ = std::size_t(256) << 20;
    std::size_t uploads_ = 0;
};

// An RGBA8 colour texture with its framebuffer. The size allocated may exceed the size
// asked for; the part used starts at the texture's origin.
struct OffscreenTarget {
    unsigned framebuffer = 0;
    unsigned texture = 0;
    int width = 0; // allocated
    int height = 0;
};

// Targets are reused across groups and frames; sizes are rounded up so that one target
// serves groups of similar size, and targets unused for a while are freed.
class TargetPool {
public:
    explicit TargetPool(Functions* gl);
    ~TargetPool();
    TargetPool(const TargetPool&) = delete;
    TargetPool& operator=(const TargetPool&) = delete;

    // A free target at least this large, or null when none can be made.
    const OffscreenTarget* acquire(int width, int height, std::uint64_t frame);
    void release(const OffscreenTarget* target);
    void endFrame(std::uint64_t frame);
    std::size_t count() const { return slots_.size(); }

private:
    struct Slot {
        OffscreenTarget target;
        bool inUse = false;
        std::uint64_t lastUsed = 0;
    };
    void destroy(Slot& slot);

    Functions* gl_;
    std::vector<std::unique_ptr<Slot>> slots_;
};

// Returns a target to its pool when it goes out of scope.
class PooledTarget {
public:
    PooledTarget() = default;
    PooledTarget(TargetPool* pool, const OffscreenTarget* target) : pool_(pool), t_(target) {}
    ~PooledTarget() {
        if (pool_ && t_)
            pool_->release(t_);
    }
    PooledTarget(PooledTarget&& o) noexcept : pool_(o.pool_), t_(o.t_) { o.t_ = nullptr; }
    PooledTarget& operator=(PooledTarget&& o) noexcept {
        std::swap(pool_, o.pool_);
        std::swap(t_, o.t_);
        return *this;
    }
    const OffscreenTarget* operator->() const { return t_; }
    explicit operator bool() const { return t_ != nullptr; }

private:
    TargetPool* pool_ = nullptr;
    const OffscreenTarget* t_ = nullptr;
};

} // namespace compositing::gl
