#include "compositing/glprograms_p.h"

#include "compositing/compositinglog.h"

#include <QByteArray>
#include <QOpenGLShaderProgram>

namespace compositing::gl {

namespace {

// Every program draws one quad, given as a rectangle in its local space, through a 4x4
// matrix into clip space; the local position is interpolated perspective-correctly.
// POLYGON variants draw a convex polygon's corners as a triangle fan instead (the pieces
// of a cut plane), invariant so that pieces drawn by different variants meet exactly.
constexpr char kPolygonCorners[] = R"(
#ifdef POLYGON
invariant gl_Position;
uniform vec2 uCorners[8];
#define LOCAL_CORNER(quadCorner) uCorners[gl_VertexID]
#else
#define LOCAL_CORNER(quadCorner) (quadCorner)
#endif
)";

constexpr char kVertexShader[] = R"(
uniform mat4 uMatrix;
uniform vec4 uQuad;
out vec2 vLocal;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vLocal = LOCAL_CORNER(uQuad.xy + corner * uQuad.zw);
    gl_Position = uMatrix * vec4(vLocal, 0.0, 1.0);
}
)";

// Shapes. A rounded rectangle (x, y, w, h) with corner extent e and exponent n (2 for
// circular corners, the superellipse's for continuous ones, see corners.h): a signed
// distance-like value, negative inside, exact on straight edges and on circular corners.
// Coverage turns it into a fraction of the pixel using its screen-space rate of change,
// so the edge is one pixel wide under any scale or perspective; straight edges stay hard
// unless smoothEdges asks for antialiasing, corners are always smooth.
constexpr char kShapes[] = R"(
float shapeCoverage(vec2 p, vec4 rect, float e, float n, bool smoothEdges) {
    vec2 h = rect.zw * 0.5;
    vec2 q = abs(p - rect.xy - h) - (h - vec2(e));
    bool corner = e > 0.0 && q.x > 0.0 && q.y > 0.0;
    float d = max(q.x, q.y) - e;
    if (corner) {
        vec2 t = q / e;
        d = e * pow(pow(t.x, n) + pow(t.y, n), 1.0 / n) - e;
    }
    float w = length(vec2(dFdx(d), dFdy(d)));
    float smoothed = clamp(0.5 - d / max(w, 1e-6), 0.0, 1.0);
    float hard = d <= 0.0 ? 1.0 : 0.0;
    return (smoothEdges || corner) ? smoothed : hard;
}
)";

// Output. Source-over blends the premultiplied colour with (1, 1 - as). Multiply uses
// dual-source blending for the exact Cs*Cd + Cs*(1 - ad) + Cd*(1 - as): the source factor
// is (1 - ad) and the destination factor 1 - (as - Cs), which the second output carries.
constexpr char kOutput[] = R"(
#if MULTIPLY
layout(location = 0, index = 0) out vec4 fragColor;
layout(location = 0, index = 1) out vec4 fragFactor;
void emit(vec4 c) {
    fragColor = c;
    fragFactor = vec4(vec3(c.a) - c.rgb, 0.0);
}
#else
out vec4 fragColor;
void emit(vec4 c) {
    fragColor = c;
}
#endif
)";

// A plane: background within the rounded bounds, then contents (the weighted sum of up
// to two entries of up to nine quads each, each clamped to its area and cut by the
// rounded bounds when the layer clips), then the border inside the rounded bounds, all
// times the opacity. Texture derivatives come from the local position, so mip levels do
// not jump at the seams between nine-slice quads.
constexpr char kPlaneShader[] = R"(
in vec2 vLocal;
uniform vec4 uBounds;
uniform vec2 uCorner;
uniform bool uSmoothEdges;
uniform float uOpacity;
#if BACKGROUND
uniform vec4 uBackground;
#endif
#if BORDER
uniform vec4 uBorderColor;
uniform vec4 uInner;
uniform float uInnerCorner;
#endif
#if CONTENTS > 0
uniform bool uClipContents;
uniform sampler2D uImage0;
#if CONTENTS > 1
uniform sampler2D uImage1;
#endif
uniform int uQuadCount[2];
uniform vec4 uQuadRect[18];
uniform vec4 uQuadUv[18];
uniform vec4 uArea[2];
uniform float uWeight[2];

vec4 sampleContents(sampler2D image, int entry, vec2 p, vec2 dpdx, vec2 dpdy) {
    vec4 area = uArea[entry];
    vec2 c = clamp(p, area.xy, area.xy + area.zw);
    int first = entry * 9;
    int k = first;
    for (int i = 0; i < uQuadCount[entry]; ++i) {
        vec4 r = uQuadRect[first + i];
        if (c.x >= r.x && c.y >= r.y && c.x <= r.x + r.z && c.y <= r.y + r.w) {
            k = first + i;
            break;
        }
    }
    vec4 r = uQuadRect[k];
    vec4 uv = uQuadUv[k];
    vec2 perUnit = uv.zw / r.zw;
    return textureGrad(image, uv.xy + (c - r.xy) * perUnit, dpdx * perUnit, dpdy * perUnit);
}
#endif

void main() {
    vec2 p = vLocal;
    vec2 dpdx = dFdx(p);
    vec2 dpdy = dFdy(p);
    float inBounds = shapeCoverage(p, uBounds, uCorner.x, uCorner.y, uSmoothEdges);
    vec4 color = vec4(0.0);
#if BACKGROUND
    color = uBackground * inBounds;
#endif
#if CONTENTS > 0
    float area0 = shapeCoverage(p, uArea[0], 0.0, 2.0, uSmoothEdges);
    vec4 contents = sampleContents(uImage0, 0, p, dpdx, dpdy) * (uWeight[0] * area0);
#if CONTENTS > 1
    float area1 = shapeCoverage(p, uArea[1], 0.0, 2.0, uSmoothEdges);
    contents += sampleContents(uImage1, 1, p, dpdx, dpdy) * (uWeight[1] * area1);
#endif
    if (uClipContents)
        contents *= inBounds;
    color = contents + color * (1.0 - contents.a);
#endif
#if BORDER
    float inside = shapeCoverage(p, uInner, uInnerCorner, uCorner.y, uSmoothEdges);
    if (!(uInner.z > 0.0 && uInner.w > 0.0))
        inside = 0.0;
    vec4 border = uBorderColor * (inBounds * (1.0 - inside));
    color = border + color * (1.0 - border.a);
#endif
    emit(color * uOpacity);
}
)";

// One contents quad: the bitmap's part mapped onto the rectangle, times the alpha. The
// outer edges of the plane's contents that ask for it (smoothEdges: left, top, right,
// bottom) fade out over a pixel; the seams between the quads of one plane stay hard, so
// that they join without a trace. The smooth variant draws the fringe beyond the
// rectangle too, so it clamps its sampling to the rectangle; the plain one, which draws
// only inside, samples the interpolated coordinate as it is (the cheapest shader there is).
// The quad is given by its corners (x0, y0, x1, y1), taken as they are, so that the pieces
// of one plane meet on the very same edges and cover every pixel once: the first plane of
// a cleared target may be written without blending. (Polygon variants are made invariant
// with their corners.)
constexpr char kQuadVertexShader[] = R"(
#ifndef POLYGON
invariant gl_Position;
#endif
uniform mat4 uMatrix;
uniform vec4 uQuad;
uniform vec4 uRect;
uniform vec4 uUv;
out vec2 vLocal;
out vec2 vUv;
void main() {
    vLocal = LOCAL_CORNER(vec2((gl_VertexID & 1) != 0 ? uQuad.z : uQuad.x,
                               (gl_VertexID >> 1) != 0 ? uQuad.w : uQuad.y));
    vUv = uUv.xy + (vLocal - uRect.xy) / uRect.zw * uUv.zw;
    gl_Position = uMatrix * vec4(vLocal, 0.0, 1.0);
}
)";

constexpr char kQuadShader[] = R"(
in vec2 vLocal;
in vec2 vUv;
uniform sampler2D uImage;
uniform float uAlpha;
#if SMOOTH
uniform vec4 uRect;
uniform vec4 uUvBox;
uniform vec4 uSmoothEdges;
#endif
void main() {
#if SMOOTH
    vec2 p = vLocal;
    vec4 c = texture(uImage, clamp(vUv, uUvBox.xy, uUvBox.zw)) * uAlpha;
    vec2 perPixel = vec2(length(vec2(dFdx(p.x), dFdy(p.x))), length(vec2(dFdx(p.y), dFdy(p.y))));
    vec4 inside = vec4(p - uRect.xy, uRect.xy + uRect.zw - p) / max(perPixel.xyxy, vec4(1e-6));
    vec4 cover = mix(vec4(1.0), clamp(inside + 0.5, 0.0, 1.0), uSmoothEdges);
    c *= cover.x * cover.y * cover.z * cover.w;
#else
    vec4 c = texture(uImage, vUv) * uAlpha;
#endif
    emit(c);
}
)";

constexpr char kFlatShader[] = R"(
uniform vec4 uColor;
void main() {
    emit(uColor);
}
)";

// A group's offscreen drawing composited into its enclosing target: filters as one
// colour matrix (FILTERS 1: one that keeps alpha, applied to premultiplied colour as
// clamp(M c + (m a + o) a, 0, a), which is the straight-colour matrix without dividing;
// FILTERS 2: any matrix, on straight colour), the shadow beneath, the rounded clip, the mask (a
// texture, or a rounded rectangle seen through the inverse of its plane's projection),
// the opacity (which includes a mask plane's alpha) and the compositing filter. Texture
// rows run bottom-up, as rendered. The point in the group's space is found from the pixel's
// own place rather than interpolated, so that a pixel gets the same value from whichever
// polygon of the composite draws it.
constexpr char kCompositeShader[] = R"(
uniform mat3 uFromWindow;
uniform vec4 uContentRect;
uniform vec2 uContentUv;
uniform sampler2D uContent;
uniform float uOpacity;
#if FILTERS
uniform mat4 uColorMatrix;
uniform vec4 uColorOffset;
#endif
#if SHADOW
uniform sampler2D uShadow;
uniform vec2 uShadowUv;
uniform vec2 uShadowOffset;
uniform vec4 uShadowColor;
#endif
#if CLIP
uniform vec4 uClipRect;
uniform vec2 uClipCorner;
uniform bool uSmoothEdges;
#endif
#if MASK == 1
uniform sampler2D uMask;
uniform vec4 uMaskRect;
uniform vec2 uMaskUv;
#elif MASK == 2
uniform mat3 uMaskInverse;
uniform vec4 uMaskBounds;
uniform vec2 uMaskCorner;
uniform bool uMaskSmooth;
#endif

vec2 texCoord(vec2 p, vec4 rect, vec2 used) {
    vec2 t = (p - rect.xy) / rect.zw;
    return vec2(t.x, 1.0 - t.y) * used;
}

void main() {
    vec3 w = uFromWindow * vec3(gl_FragCoord.xy, 1.0);
    vec2 p = w.xy / w.z;
    vec4 color = texture(uContent, texCoord(p, uContentRect, uContentUv));
#if FILTERS == 1
    vec4 filtered = uColorMatrix * vec4(color.rgb, color.a * color.a) + uColorOffset * color.a;
    color.rgb = clamp(filtered.rgb, vec3(0.0), vec3(color.a));
#elif FILTERS == 2
    if (color.a > 0.0) {
        vec4 s = clamp(uColorMatrix * vec4(color.rgb / color.a, color.a) + uColorOffset, 0.0, 1.0);
        color = vec4(s.rgb * s.a, s.a);
    }
#endif
#if SHADOW
    color += uShadowColor * (texture(uShadow, texCoord(p - uShadowOffset, uContentRect, uShadowUv)).a * (1.0 - color.a));
#endif
#if CLIP
    color *= shapeCoverage(p, uClipRect, uClipCorner.x, uClipCorner.y, uSmoothEdges);
#endif
#if MASK == 1
    vec2 m = (p - uMaskRect.xy) / uMaskRect.zw;
    float inMask = all(greaterThanEqual(m, vec2(0.0))) && all(lessThanEqual(m, vec2(1.0))) ? 1.0 : 0.0;
    color *= texture(uMask, texCoord(p, uMaskRect, uMaskUv)).a * inMask;
#elif MASK == 2
    vec3 h = uMaskInverse * vec3(p, 1.0);
    float front = h.z > 0.0 ? 1.0 : 0.0;
    vec2 q = h.xy / (h.z != 0.0 ? h.z : 1.0);
    color *= shapeCoverage(q, uMaskBounds, uMaskCorner.x, uMaskCorner.y, uMaskSmooth) * front;
#endif
    emit(color * uOpacity);
}
)";

// The composite is drawn as convex polygons in the group's space (a triangle fan of up to
// kMaxPolygonCorners corners), so that the parts of a mask that need its shape can be
// drawn apart from those it lets through whole; their shared edges must rasterize alike
// in every variant.
constexpr char kCompositeVertexShader[] = R"(
invariant gl_Position;
uniform mat4 uMatrix;
uniform vec2 uCorners[8];
void main() {
    gl_Position = uMatrix * vec4(uCorners[gl_VertexID], 0.0, 1.0);
}
)";
// A premultiplied drawing copied out with straight colour, for targets whose reader
// expects that.
constexpr char kResolveShader[] = R"(
in vec2 vLocal;
uniform sampler2D uSource;
uniform vec2 uSourceUv;
out vec4 fragColor;
void main() {
    vec4 c = texture(uSource, vLocal * uSourceUv);
    fragColor = c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0);
}
)";

// One direction of a separable Gaussian over the source's alpha.
constexpr char kBlurShader[] = R"(
in vec2 vLocal;
uniform sampler2D uSource;
uniform vec2 uSourceUv;
uniform vec2 uStep;
uniform int uTaps;
uniform float uWeights[25];
out vec4 fragColor;
void main() {
    vec2 t = vLocal * uSourceUv;
    float sum = uWeights[0] * texture(uSource, t).a;
    for (int i = 1; i <= uTaps; ++i) {
        sum += uWeights[i] * (texture(uSource, t + float(i) * uStep).a +
                              texture(uSource, t - float(i) * uStep).a);
    }
    fragColor = vec4(sum);
}
)";

QByteArray header(const QList<QPair<const char*, int>>& defines, bool polygon = false) {
    QByteArray h = "#version 330 core\n";
    for (const auto& [name, value] : defines)
        h += "#define " + QByteArray(name) + ' ' + QByteArray::number(value) + '\n';
    if (polygon)
        h += "#define POLYGON 1\n";
    return h;
}

std::unique_ptr<QOpenGLShaderProgram> link(const QByteArray& head, const char* fragment,
                                           bool shapes, bool output, const char* what,
                                           const char* vertex) {
    auto program = std::make_unique<QOpenGLShaderProgram>();
    QByteArray fs = head;
    if (shapes)
        fs += kShapes;
    if (output)
        fs += kOutput;
    fs += fragment;
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, head + kPolygonCorners + vertex) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fs) || !program->link()) {
        qCWarning(lcCompositing) << "OpenGL: the" << what
                                 << "shader did not build:" << program->log();
        return nullptr;
    }
    return program;
}

} // namespace

std::uint32_t PlaneVariant::key() const {
    return std::uint32_t(contents) | (background ? 4u : 0u) | (border ? 8u : 0u) |
           (multiply ? 16u : 0u) | (polygon ? 32u : 0u);
}

std::uint32_t CompositeVariant::key() const {
    return std::uint32_t(filters) | (shadow ? 4u : 0u) | (clip ? 8u : 0u) |
           (std::uint32_t(mask) << 4) | (multiply ? 64u : 0u);
}

Programs::Programs() = default;
Programs::~Programs() = default;

namespace {

template <typename P> using Uniforms = std::initializer_list<std::pair<int P::*, const char*>>;
using Samplers = std::initializer_list<std::pair<const char*, int>>;

// Builds the program into its slot on the first call and answers from the slot after
// that, failed builds included: null when it did not build.
template <typename P>
const P* built(std::unique_ptr<P>& slot, const QByteArray& head, const char* fragment, bool shapes,
               const char* what, const char* vertex, Samplers samplers, Uniforms<P> uniforms,
               bool output = true) {
    if (slot)
        return slot->program ? slot.get() : nullptr;
    slot = std::make_unique<P>();
    slot->program = link(head, fragment, shapes, output, what, vertex);
    if (!slot->program)
        return nullptr;
    QOpenGLShaderProgram& p = *slot->program;
    for (const auto& [member, name] : uniforms)
        (*slot).*member = p.uniformLocation(name);
    p.bind();
    for (const auto& [name, unit] : samplers)
        p.setUniformValue(name, unit);
    p.release();
    return slot.get();
}

} // namespace

const PlaneProgram* Programs::plane(const PlaneVariant& v) {
    using P = PlaneProgram;
    return built(planes_[v.key()],
                 header({{"CONTENTS", v.contents},
                         {"BACKGROUND", v.background},
                         {"BORDER", v.border},
                         {"MULTIPLY", v.multiply}},
                        v.polygon),
                 kPlaneShader, true, "plane", kVertexShader, {{"uImage0", 0}, {"uImage1", 1}},
                 Uniforms<P>{{&P::matrix, "uMatrix"},
                             {&P::quad, "uQuad"},
                             {&P::bounds, "uBounds"},
                             {&P::corner, "uCorner"},
                             {&P::smoothEdges, "uSmoothEdges"},
                             {&P::opacity, "uOpacity"},
                             {&P::background, "uBackground"},
                             {&P::borderColor, "uBorderColor"},
                             {&P::inner, "uInner"},
                             {&P::innerCorner, "uInnerCorner"},
                             {&P::clipContents, "uClipContents"},
                             {&P::quadCount, "uQuadCount"},
                             {&P::quadRect, "uQuadRect"},
                             {&P::quadUv, "uQuadUv"},
                             {&P::area, "uArea"},
                             {&P::weight, "uWeight"},
                             {&P::corners, "uCorners"}});
}

const QuadProgram* Programs::quad(const QuadVariant& v) {
    using P = QuadProgram;
    return built(quads_[v.key()],
                 header({{"SMOOTH", v.smooth}, {"MULTIPLY", v.multiply}}, v.polygon), kQuadShader,
                 false, "quad", kQuadVertexShader, {{"uImage", 0}},
                 Uniforms<P>{{&P::matrix, "uMatrix"},
                             {&P::quad, "uQuad"},
                             {&P::rect, "uRect"},
                             {&P::uv, "uUv"},
                             {&P::smoothEdges, "uSmoothEdges"},
                             {&P::uvBox, "uUvBox"},
                             {&P::alpha, "uAlpha"},
                             {&P::corners, "uCorners"}});
}

const FlatProgram* Programs::flat(bool multiply, bool polygon) {
    using P = FlatProgram;
    return built(flats_[(multiply ? 1 : 0) | (polygon ? 2 : 0)],
                 header({{"MULTIPLY", multiply}}, polygon), kFlatShader, false, "flat",
                 kQuadVertexShader, {},
                 Uniforms<P>{{&P::matrix, "uMatrix"},
                             {&P::quad, "uQuad"},
                             {&P::color, "uColor"},
                             {&P::corners, "uCorners"}});
}

const CompositeProgram* Programs::composite(const CompositeVariant& v) {
    using P = CompositeProgram;
    return built(composites_[v.key()],
                 header({{"FILTERS", v.filters},
                         {"SHADOW", v.shadow},
                         {"CLIP", v.clip},
                         {"MASK", int(v.mask)},
                         {"MULTIPLY", v.multiply}}),
                 kCompositeShader, true, "group", kCompositeVertexShader,
                 {{"uContent", 0}, {"uShadow", 1}, {"uMask", 2}},
                 Uniforms<P>{{&P::matrix, "uMatrix"},           {&P::corners, "uCorners"},
                             {&P::fromWindow, "uFromWindow"},   {&P::contentRect, "uContentRect"},
                             {&P::contentUv, "uContentUv"},     {&P::opacity, "uOpacity"},
                             {&P::colorMatrix, "uColorMatrix"}, {&P::colorOffset, "uColorOffset"},
                             {&P::shadowUv, "uShadowUv"},       {&P::shadowOffset, "uShadowOffset"},
                             {&P::shadowColor, "uShadowColor"}, {&P::clipRect, "uClipRect"},
                             {&P::clipCorner, "uClipCorner"},   {&P::smoothEdges, "uSmoothEdges"},
                             {&P::maskRect, "uMaskRect"},       {&P::maskUv, "uMaskUv"},
                             {&P::maskInverse, "uMaskInverse"}, {&P::maskBounds, "uMaskBounds"},
                             {&P::maskCorner, "uMaskCorner"},   {&P::maskSmooth, "uMaskSmooth"}});
}

const BlurProgram* Programs::blur() {
    using P = BlurProgram;
    return built(blur_, header({}), kBlurShader, false, "blur", kVertexShader, {{"uSource", 0}},
                 Uniforms<P>{{&P::matrix, "uMatrix"},
                             {&P::quad, "uQuad"},
                             {&P::sourceUv, "uSourceUv"},
                             {&P::step, "uStep"},
                             {&P::taps, "uTaps"},
                             {&P::weights, "uWeights"}},
                 false);
}

const ResolveProgram* Programs::resolve() {
    using P = ResolveProgram;
    return built(
        resolve_, header({}), kResolveShader, false, "resolve", kVertexShader, {{"uSource", 0}},
        Uniforms<P>{{&P::matrix, "uMatrix"}, {&P::quad, "uQuad"}, {&P::sourceUv, "uSourceUv"}},
        false);
}

bool Programs::prepare() {
    return quad({}) && quad({true, false}) && plane({1, true, false, false}) &&
           plane({0, true, false, false}) && composite({}) &&
           composite({1, false, true, MaskKind::texture, false}) && plane({1, false, false, true});
}

} // namespace compositing::gl
