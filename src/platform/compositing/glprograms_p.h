#pragma once

// The renderer's shader programs: one source per kind, compiled per variant (a set of
// features switched on by #defines) on first use and kept for the context's life.

#include <QOpenGLFunctions_3_3_Core>

#include <cstdint>
#include <memory>
#include <unordered_map>

class QOpenGLShaderProgram;

namespace compositing::gl {

using Functions = QOpenGLFunctions_3_3_Core;

// The most quads one contents entry has (nine-slice) and entries one plane has (a fade).
inline constexpr int kMaxQuads = 9;
inline constexpr int kMaxContents = 2;
// The longest blur kernel, taps on each side of the centre.
inline constexpr int kMaxBlurTaps = 24;
// Corners of the convex polygons a group's composite is drawn in.
inline constexpr int kMaxPolygonCorners = 8;

struct PlaneVariant {
    int contents = 0; // 0..kMaxContents entries
    bool background = false;
    bool border = false;
    bool multiply = false;
    bool polygon = false; // drawn as a convex polygon (a piece of a cut plane), not a quad
    std::uint32_t key() const;
};

// One textured quad of a plane that draws contents only (no background, border or cut):
// each of its contents quads is drawn on its own.
struct QuadVariant {
    bool smooth = false; // some outer edge is antialiased
    bool multiply = false;
    bool polygon = false;
    std::uint32_t key() const {
        return (smooth ? 1u : 0u) | (multiply ? 2u : 0u) | (polygon ? 4u : 0u);
    }
};

enum class MaskKind : std::uint8_t { none, texture, roundedRect };

struct CompositeVariant {
    // 0: none; 1: a colour matrix that keeps alpha, on premultiplied colour; 2: any.
    int filters = 0;
    bool shadow = false;
    bool clip = false;
    MaskKind mask = MaskKind::none;
    bool multiply = false;
    std::uint32_t key() const;
};

// Uniform locations, -1 where a variant lacks the uniform.
struct PlaneProgram {
    std::unique_ptr<QOpenGLShaderProgram> program;
    int matrix = -1, quad = -1;
    int bounds = -1, corner = -1, smoothEdges = -1, opacity = -1;
    int background = -1, borderColor = -1, inner = -1, innerCorner = -1;
    int clipContents = -1, quadCount = -1, quadRect = -1, quadUv = -1, area = -1, weight = -1;
    int corners = -1; // polygon variants
};

// The flat and quad programs take their quad as corners (x0, y0, x1, y1).
struct FlatProgram {
    std::unique_ptr<QOpenGLShaderProgram> program;
    int matrix = -1, quad = -1, color = -1;
    int corners = -1; // polygon variants
};

struct QuadProgram {
    std::unique_ptr<QOpenGLShaderProgram> program;
    int matrix = -1, quad = -1, rect = -1, uv = -1, smoothEdges = -1, uvBox = -1, alpha = -1;
    int corners = -1; // polygon variants
};

struct CompositeProgram {
    std::unique_ptr<QOpenGLShaderProgram> program;
    int matrix = -1, corners = -1; // the polygon drawn, in the group's space
    int fromWindow = -1;           // window pixel (as gl_FragCoord) -> the group's space
    int contentRect = -1, contentUv = -1, opacity = -1;
    int colorMatrix = -1, colorOffset = -1;
    int shadowUv = -1, shadowOffset = -1, shadowColor = -1;
    int clipRect = -1, clipCorner = -1, smoothEdges = -1;
    int maskRect = -1, maskUv = -1;
    int maskInverse = -1, maskBounds = -1, maskCorner = -1, maskSmooth = -1;
};

struct ResolveProgram {
    std::unique_ptr<QOpenGLShaderProgram> program;
    int matrix = -1, quad = -1, sourceUv = -1;
};

struct BlurProgram {
    std::unique_ptr<QOpenGLShaderProgram> program;
    int matrix = -1, quad = -1, sourceUv = -1, step = -1, taps = -1, weights = -1;
};

class Programs {
public:
    Programs();
    ~Programs();
    // Null when the variant does not compile or link (logged once per variant).
    const PlaneProgram* plane(const PlaneVariant& v);
    const QuadProgram* quad(const QuadVariant& v);
    // One colour over the quad (premultiplied), source-over or multiplied.
    const FlatProgram* flat(bool multiply, bool polygon = false);
    const CompositeProgram* composite(const CompositeVariant& v);
    const BlurProgram* blur();
    // Copies a premultiplied drawing out with straight colour.
    const ResolveProgram* resolve();
    // Compiles the variants every frame needs, to find a broken driver before drawing.
    bool prepare();

private:
    std::unordered_map<std::uint32_t, std::unique_ptr<PlaneProgram>> planes_;
    std::unordered_map<std::uint32_t, std::unique_ptr<QuadProgram>> quads_;
    std::unique_ptr<FlatProgram> flats_[4];
    std::unordered_map<std::uint32_t, std::unique_ptr<CompositeProgram>> composites_;
    std::unique_ptr<BlurProgram> blur_;
    std::unique_ptr<ResolveProgram> resolve_;
};

} // namespace compositing::gl
