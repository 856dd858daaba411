#pragma once

// Draws render lists (see renderlist.h) with OpenGL 3.3 core into a framebuffer.
//
// A renderer belongs to the OpenGL context that is current when it is made: every call,
// its destruction included, must happen with that context current. It keeps the context's
// resources for drawing: compiled shaders, a texture per bitmap (keyed by the bitmap's
// identity, mipmapped, dropped once nobody else holds the bitmap or when the texture
// budget is exceeded) and a pool of offscreen targets for groups.
//
// Pixels are premultiplied RGBA in sRGB, blended without gamma conversion. Group targets
// are drawn at the resolution the group will have on screen, so nested effects stay
// sharp; rounded shapes, masks and clips are evaluated per pixel from their exact shapes.

#include "compositing/renderlist.h"

#include <QPointF>
#include <QSize>
#include <QSurfaceFormat>

#include <cstddef>
#include <memory>

namespace compositing {

// Where a frame lands: a framebuffer of the size in pixels, and the map from the root
// group's space to its pixels (pixel = point * scale + offset, y down).
struct RenderTarget {
    unsigned framebuffer = 0; // 0: the context's default framebuffer
    QSize pixelSize;
    double scale = 1;
    QPointF offset;
    bool clear = true; // start from transparent; false draws over what the target holds
    // The target's reader wants straight (not premultiplied) colour, as Qt does when it
    // composites an OpenGL widget into its window: the frame is drawn offscreen and copied
    // in converted, replacing what the target held (clear is then implied).
    bool straightAlpha = false;
};

struct RendererStats {
    std::size_t textures = 0;         // bitmaps resident as textures
    std::size_t textureBytes = 0;     // their bytes, mipmaps included
    std::size_t textureUploads = 0;   // since the renderer was made
    std::size_t offscreenTargets = 0; // pooled group targets
    std::size_t glErrors = 0;         // errors seen while drawing (checked in debug builds)
};

// Work the renderer leaves out where that gives the same frame, byte for byte; each can be
// turned off, to compare.
struct RendererShortcuts {
    // The first plane or group drawn into a cleared target is written without blending
    // (over transparent, source-over and multiply give the source itself).
    bool unblendedFirstDraw = true;
    // A group drawn texel for pixel onto its target is sampled without filtering.
    bool nearestTexelForPixel = true;
    // Under a rounded mask plane, the shape is evaluated only at the corners and in thin
    // strips along the edges; the rest is what the mask lets through whole.
    bool thinMaskBands = true;
    // Each texture the frame samples is bound once, drawing nothing, before the frame
    // starts (a software renderer then does not end its first pass early).
    bool texturesBeforeClear = true;
    // A plane is not drawn where a later opaque plane of its target writes over it.
    bool coveredPartsSkipped = true;
    bool operator==(const RendererShortcuts&) const = default;
};

class GlRenderer {
public:
    // Needs a current context of OpenGL 3.3 or later (core or compatibility profile).
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Whether the context could run the renderer (version, shaders); when false, render()
    // draws nothing. The reason is logged once.
    bool isValid() const;

    // Draws the frame. Leaves blending off, no program, vertex array or texture bound.
    void render(const RenderList& list, const RenderTarget& target);

    // Texture memory kept for bitmaps that are not drawn (bytes, default 256 MiB); least
    // recently drawn ones go first.
    void setTextureBudget(std::size_t bytes);
    void setShortcuts(const RendererShortcuts& shortcuts); // all on by default
    RendererStats stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The surface format the renderer asks for: OpenGL 3.3 core, 8-bit alpha, no depth or
// stencil buffer.
QSurfaceFormat compositingSurfaceFormat();

// Whether an OpenGL 3.3 context can be made in this process (probed once, with an
// offscreen surface; needs a QGuiApplication).
bool openGLAvailable();

// Whether OpenGL can also be shown in widgets: the platform composites OpenGL widgets into
// windows (Qt's offscreen and minimal platforms do not, and crash when one is shown).
bool openGLWidgetsAvailable();

} // namespace compositing
