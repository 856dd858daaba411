#pragma once

// Draws frame passes with OpenGL 3.0 (or ES 3.0) in the current context. One renderer per
// context; it uploads meshes and textures at first use and frees them when their CPU data
// is gone. Construct, use and destroy it with its context current.

#include "skandor/svframe.h"
#include "skandor/svrenderlayer.h"

#include <QOpenGLExtraFunctions>
#include <QSize>

#include <map>
#include <memory>

class QOpenGLShaderProgram;

namespace skandor {

class GlRenderer : protected QOpenGLExtraFunctions {
public:
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Compiles the programs; false (and a log line) when the context cannot run them.
    bool initialize();
    // Draws the pass (a transparent frame when null) into the framebuffer target, of the
    // size in pixels.
    void render(const FramePass* pass, QSize pixels, unsigned target, Shading shading);

private:
    struct Gpu;
    struct Cached {
        std::weak_ptr<const void> owner;
        unsigned texture = 0, vao = 0, vbo = 0, ibo = 0;
        int count = 0;
    };
    void ensureTargets(QSize pixels);
    void releaseTargets();
    void purge();
    void free(Cached& cached);
    const Cached& mesh(const std::shared_ptr<const MeshData>& data);
    unsigned texture(const std::shared_ptr<const TextureData>& data);
    void drawItem(const FramePass& pass, const DrawItem& item, const math::Mat4& viewProjection,
                  Shading shading);

    std::unique_ptr<QOpenGLShaderProgram> lit_, unlit_, encode_;
    std::map<const void*, Cached> cache_;
    unsigned whiteTexture_ = 0, farFieldTexture_ = 0, emptyVao_ = 0;
    QSize targetSize_;
    int samples_ = 0;
    unsigned msaaFbo_ = 0, msaaColor_ = 0, msaaDepth_ = 0;
    unsigned resolveFbo_ = 0, resolveColor_ = 0, resolveDepth_ = 0;
    bool initialized_ = false;
};

} // namespace skandor
