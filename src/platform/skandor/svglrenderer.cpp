/*
 * Draws one camera pass into an offscreen half-float target and writes the sRGB-encoded result to
 * the framebuffer the caller names. After initialize() succeeds, render() drops dead cache
 * entries, sizes the targets, clears, draws the items in the order given, resolves the samples if
 * there are several, and encodes with a screen-filling triangle. Meshes and textures are uploaded
 * on first use and kept in one cache, keyed by the address of their CPU data and tied to its
 * lifetime. Apart from the plain conversions, the functions issue GL calls or query the context,
 * so the context that owns these objects must be current.
 */
#include "skandor/svglrenderer.h"

#include "skandor/svobjects.h"

#include <QOpenGLContext>
#include <QOpenGLShaderProgram>

#include <algorithm>
#include <cmath>

namespace skandor {

namespace {

// Shading happens in linear light into a half-float target with premultiplied alpha; a last
// pass encodes to sRGB for the window, which expects premultiplied 8-bit colour.

const char* kVertex = R"(
in vec3 aPosition;
in vec3 aNormal;
in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
out vec3 vWorldPosition;
out vec3 vNormal;
out vec2 vUv;
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorldPosition = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    vUv = aUv;
    gl_Position = uViewProjection * world;
}
)";

// The bevel bends the normal without extra geometry. With a bevel of 4 texels and a field value of
// 1, s is 0.75, so the normal keeps a weight of 0.66 and leans outward by 0.75. The shadow darkens
// colour but leaves alpha alone: at radius 4, opacity 0.5 and a field value of -2, smoothstep
// gives 0.5, the shadow is 0.25 and the colour is multiplied by 0.75. The final limit is base.a,
// not 1, because colour is premultiplied: an opaque (2, 1, 0) becomes (1, 0.5, 0).
const char* kLitFragment = R"(
in vec3 vWorldPosition;
in vec3 vNormal;
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uBaseColor;
uniform sampler2D uBevelField;
uniform sampler2D uShadowField;
uniform vec2 uBevelFieldSize;
uniform vec3 uAxisX;          // world direction of +u on the front face
uniform vec3 uAxisY;          // world direction of -v (the mesh's +y)
uniform vec3 uMainLight;
uniform vec3 uFillLight;
uniform vec4 uSpecular;       // main strength, main exponent, fill strength, fill exponent
uniform int uSpecularMode;    // 0 none, 1 from the mesh, 2 from the bevel field
uniform float uBevelSize;     // texels
uniform vec3 uShadow;         // radius (texels), opacity, enabled
uniform vec2 uContentsSize;   // texels
uniform vec2 uShadowOffset;   // texels
uniform vec3 uCameraPosition;
uniform float uLight;

const float kPi = 3.14159265;
// The picture lies under a clear coat, a dielectric that reflects about 4 % head-on.
const float kF0 = 0.04;

// Schlick's approximation: a face seen head-on reflects a few percent, a bevel seen at a
// grazing angle most of the light.
float fresnel(float cosTheta) {
    return kF0 + (1.0 - kF0) * pow(1.0 - clamp(cosTheta, 0.0, 1.0), 5.0);
}

// The light a directional light of the strength reflects toward the eye, by a microfacet
// model: a normalised Blinn-Phong lobe (a broad exponent spreads the same energy thinly),
// Smith-Schlick masking for the matching roughness, and the coat's Fresnel term. The
// strength is what the light would give a white matte surface facing it, so a face lined
// up with the light's mirror direction reflects a few percent of it, and the picture keeps
// its colours at every tilt.
float highlight(vec3 n, vec3 l, vec3 v, float strength, float exponent) {
    float nl = dot(n, l);
    float nv = dot(n, v);
    if (nl <= 0.0 || nv <= 0.0 || strength <= 0.0)
        return 0.0;
    float e = max(exponent, 1.0);
    float nh = max(dot(n, normalize(l + v)), 0.0);
    float distribution = (e + 2.0) / (2.0 * kPi) * pow(nh, e);
    float k = sqrt(2.0 / (kPi * (e + 2.0)));
    float visibility = 0.25 / ((nl * (1.0 - k) + k) * (nv * (1.0 - k) + k));
    return kPi * strength * distribution * visibility * fresnel(nv) * nl;
}

void main() {
    vec4 base = texture(uBaseColor, vUv);
    if (base.a < 1.0 / 1024.0)
        discard;
    vec3 n = normalize(vNormal);
    if (uSpecularMode == 2 && uBevelSize > 0.0) {
        float d = texture(uBevelField, vUv).r;
        if (d > 0.0 && d < uBevelSize) {
            vec2 t = 1.0 / uBevelFieldSize;
            vec2 g = vec2(texture(uBevelField, vUv + vec2(t.x, 0.0)).r -
                              texture(uBevelField, vUv - vec2(t.x, 0.0)).r,
                          texture(uBevelField, vUv + vec2(0.0, t.y)).r -
                              texture(uBevelField, vUv - vec2(0.0, t.y)).r);
            if (dot(g, g) > 1e-8) {
                g = normalize(g); // points inward, in texture space (v down)
                // A rounded bevel: the surface leans outward more the nearer the edge.
                float s = 1.0 - d / uBevelSize;
                vec3 outward = -(uAxisX * g.x - uAxisY * g.y);
                n = normalize(n * sqrt(max(1.0 - s * s, 0.0)) + outward * s);
            }
        }
    }
    vec3 v = normalize(uCameraPosition - vWorldPosition);
    float hemisphere = 0.5 + 0.5 * n.y;
    vec3 color = base.rgb * mix(vec3(0.75), vec3(1.0), hemisphere) * uLight;
    if (uSpecularMode != 0) {
        float shine = highlight(n, uMainLight, v, uSpecular.x, uSpecular.y) +
                      highlight(n, uFillLight, v, uSpecular.z, uSpecular.w);
        color += vec3(shine) * base.a;
    }
    if (uShadow.z > 0.5 && uShadow.x > 0.0 && uShadow.y > 0.0 && uContentsSize.x > 0.0 &&
        uContentsSize.y > 0.0) {
        float d = texture(uShadowField, vUv - uShadowOffset / uContentsSize).r;
        float shadow = uShadow.y * (1.0 - smoothstep(0.0, uShadow.x, max(-d, 0.0)));
        color *= 1.0 - shadow;
    }
    // In range before it is written: a colour brighter than white is scaled down as a whole,
    // keeping its hue, instead of clipping each channel to a white plateau.
    float brightest = max(color.r, max(color.g, color.b));
    if (brightest > base.a)
        color *= base.a / brightest;
    fragColor = vec4(color, base.a);
}
)";

// Base colour passes through unchanged, still linear and premultiplied, so blending and the encode
// pass treat it like lit output. Nearly transparent texels are discarded rather than blended,
// which also keeps them from writing depth.
const char* kUnlitFragment = R"(
in vec3 vWorldPosition;
in vec3 vNormal;
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uBaseColor;
void main() {
    vec4 base = texture(uBaseColor, vUv);
    if (base.a < 1.0 / 1024.0)
        discard;
    fragColor = base;
}
)";

// Builds one triangle from the vertex number alone, with no buffers. Vertices 0, 1 and 2 get p =
// (0,0), (2,0) and (0,2), hence the clip positions (-1,-1), (3,-1) and (-1,3). The viewport cuts
// out the part where vUv runs from 0 to 1.
const char* kEncodeVertex = R"(
out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The sRGB curve is not linear, so it must act on colour with alpha divided out, and alpha is
// multiplied back in afterwards. A premultiplied 0.25 at alpha 0.5 is a straight 0.5, encodes to
// about 0.735 and is written as about 0.368; encoding 0.25 directly would give about 0.537. Zero
// alpha yields black, which avoids dividing by zero.
const char* kEncodeFragment = R"(
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uFrame;
vec3 encode(vec3 c) {
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
}
void main() {
    vec4 c = texture(uFrame, vUv);
    float a = clamp(c.a, 0.0, 1.0);
    vec3 rgb = a > 0.0 ? clamp(c.rgb / a, 0.0, 1.0) : vec3(0.0);
    fragColor = vec4(encode(rgb) * a, a);
}
)";

// GLSL wants the version directive ahead of any code, so the bodies above leave it out and get it
// here. They keep to syntax that both dialects accept, such as in/out and texture(). New shader
// code must do the same.
QByteArray versioned(const char* body) {
    QOpenGLContext* ctx = QOpenGLContext::currentContext();
    // GLSL ES has no default float precision in fragment shaders, hence the extra line for ES.
    // Without a current context the desktop header is chosen.
    const QByteArray header = ctx && ctx->isOpenGLES()
                                  ? QByteArrayLiteral("#version 300 es\nprecision highp float;\n")
                                  : QByteArrayLiteral("#version 130\n");
    return header + body;
}

// Returns null after logging if either stage fails to compile or the link fails, so a non-null
// result is a linked program.
std::unique_ptr<QOpenGLShaderProgram> program(const char* vertex, const char* fragment,
                                              bool meshAttributes) {
    auto p = std::make_unique<QOpenGLShaderProgram>();
    if (!p->addShaderFromSourceCode(QOpenGLShader::Vertex, versioned(vertex)) ||
        !p->addShaderFromSourceCode(QOpenGLShader::Fragment, versioned(fragment))) {
        qCWarning(detail::lcSkandor, "shader compilation failed: %s", qPrintable(p->log()));
        return nullptr;
    }
    // Attribute locations take effect at link time, so they must be bound before link(). The
    // numbers 0, 1 and 2 must match the attribute pointers set up in mesh(). The encode program
    // has no attributes and skips this.
    if (meshAttributes) {
        p->bindAttributeLocation("aPosition", 0);
        p->bindAttributeLocation("aNormal", 1);
        p->bindAttributeLocation("aUv", 2);
    }
    if (!p->link()) {
        qCWarning(detail::lcSkandor, "shader link failed: %s", qPrintable(p->log()));
        return nullptr;
    }
    return p;
}

// The first index of m.c is the column and the second the row, so each group of four arguments
// gathers one row across the columns. The value in c[3][0], for instance, lands at row 0, column
// 3, where QMatrix4x4 keeps the x translation.
QMatrix4x4 toQt(const math::Mat4& m) {
    // QMatrix4x4 takes row-major values.
    return QMatrix4x4(m.c[0][0], m.c[1][0], m.c[2][0], m.c[3][0], m.c[0][1], m.c[1][1], m.c[2][1],
                      m.c[3][1], m.c[0][2], m.c[1][2], m.c[2][2], m.c[3][2], m.c[0][3], m.c[1][3],
                      m.c[2][3], m.c[3][3]);
}

QVector3D toQt(math::Vec3 v) {
    return {v.x, v.y, v.z};
}

} // namespace

GlRenderer::GlRenderer() = default;

// The GL context must be current here as well. If initialize() never succeeded there is nothing to
// delete: it creates the textures and the vertex array after its last failure exit, and render()
// fills no cache before then.
GlRenderer::~GlRenderer() {
    if (!initialized_)
        return;
    for (auto& [key, c] : cache_)
        free(c);
    glDeleteTextures(1, &whiteTexture_);
    glDeleteTextures(1, &farFieldTexture_);
    glDeleteVertexArrays(1, &emptyVao_);
    releaseTargets();
}

// Call with the context current, before the first render(). On failure initialized_ is not set,
// and render() then returns without drawing.
bool GlRenderer::initialize() {
    initializeOpenGLFunctions();
    lit_ = program(kVertex, kLitFragment, true);
    unlit_ = program(kVertex, kUnlitFragment, true);
    encode_ = program(kEncodeVertex, kEncodeFragment, false);
    if (!lit_ || !unlit_ || !encode_)
        return false;

    // GL's default minification filter expects mipmaps, and a texture with a single level would
    // count as incomplete under it. Setting GL_NEAREST makes the one-texel image usable.
    auto onePixel = [this](GLenum internal, GLenum format, GLenum type, const void* data) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, internal, 1, 1, 0, format, type, data);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return t;
    };
    const float white[4] = {1, 1, 1, 1};
    const float far = -1e6f; // outside every shape: no shadow, no bevel
    // Stands in for a missing base colour: opaque white leaves the shading as it is when
    // multiplied in.
    whiteTexture_ = onePixel(GL_RGBA32F, GL_RGBA, GL_FLOAT, white);
    // In the lit shader this value fails the d > 0 test, so the normal is not bent. As a shadow
    // distance it becomes 1e6, beyond any ordinary radius, where smoothstep reaches 1 and the
    // shadow 0.
    farFieldTexture_ = onePixel(GL_R32F, GL_RED, GL_FLOAT, &far);
    // A core profile refuses to draw with no vertex array bound, even when the shader reads no
    // attributes, as in the encode pass.
    glGenVertexArrays(1, &emptyVao_);
    initialized_ = true;
    return true;
}

// Works in any state, because GL ignores the name 0 in delete calls. Resetting the names prevents
// a second delete, and the default QSize (-1, -1) equals no drawable size, so the next
// ensureTargets() builds afresh.
void GlRenderer::releaseTargets() {
    const GLuint fbos[] = {msaaFbo_, resolveFbo_};
    const GLuint rbs[] = {msaaColor_, msaaDepth_, resolveDepth_};
    glDeleteFramebuffers(2, fbos);
    glDeleteRenderbuffers(3, rbs);
    glDeleteTextures(1, &resolveColor_);
    msaaFbo_ = msaaColor_ = msaaDepth_ = resolveFbo_ = resolveColor_ = resolveDepth_ = 0;
    targetSize_ = {};
}

// Leaves behind one of two setups: a multisampled colour and depth pair plus a plain colour
// texture to resolve into, or that texture with its own depth buffer. samples_ tells render()
// which one it got. The framebuffer binding changes on a rebuild, so the caller has to bind its
// own afterwards.
void GlRenderer::ensureTargets(QSize px) {
    if (px == targetSize_)
        return;
    releaseTargets();
    targetSize_ = px;

    glGenTextures(1, &resolveColor_);
    glBindTexture(GL_TEXTURE_2D, resolveColor_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, px.width(), px.height(), 0, GL_RGBA, GL_HALF_FLOAT,
                 nullptr);
    // The encode pass reads this texture at the size it was drawn, one texel for each pixel, so no
    // filtering is needed.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenFramebuffers(1, &resolveFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolveColor_, 0);

    // Multisampling smooths the platter's silhouette; without it (or when the driver
    // refuses a multisampled half-float target) the resolve target gets a depth buffer and
    // is drawn into directly.
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // A driver limit of 8 gives 4 samples and a limit of 2 gives 2. With 1 or 0 the multisampled
    // path is skipped.
    samples_ = std::min(4, int(maxSamples));
    if (samples_ > 1) {
        glGenRenderbuffers(1, &msaaColor_);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaColor_);
        // The format and size match resolveColor_, as the multisample blit in render() needs.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA16F, px.width(),
                                         px.height());
        glGenRenderbuffers(1, &msaaDepth_);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH_COMPONENT24,
                                         px.width(), px.height());
        glGenFramebuffers(1, &msaaFbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  msaaColor_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth_);
        // On refusal the names go back to 0 so that releaseTargets() does not delete them again,
        // and samples_ becomes 0 so that both the block below and render() take the direct path.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            const GLuint rbs[] = {msaaColor_, msaaDepth_};
            glDeleteFramebuffers(1, &msaaFbo_);
            glDeleteRenderbuffers(2, rbs);
            msaaFbo_ = msaaColor_ = msaaDepth_ = 0;
            samples_ = 0;
        }
    }
    // Depth is attached to the resolve target just in this case. With multisampling the depth test
    // runs in the multisampled buffers, and colour alone is copied over.
    if (samples_ <= 1) {
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
        glGenRenderbuffers(1, &resolveDepth_);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveDepth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, px.width(), px.height());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  resolveDepth_);
    }
}

// An entry holds either a texture or a mesh. mesh() creates the vertex array and both buffers
// together, so the vao test covers all three. The names are not reset here, so the entry must be
// dropped afterwards, as purge() does.
void GlRenderer::free(Cached& c) {
    if (c.texture)
        glDeleteTextures(1, &c.texture);
    if (c.vao) {
        glDeleteVertexArrays(1, &c.vao);
        glDeleteBuffers(1, &c.vbo);
        glDeleteBuffers(1, &c.ibo);
    }
}

// Entries are keyed by raw address, and a new object may later occupy the address of a dead one.
// render() therefore runs this before any lookup, so that stale GL objects are not handed out for
// new data. It also frees GPU memory within the frame cycle, while the context is current.
void GlRenderer::purge() {
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (!it->second.owner.expired()) {
            ++it;
            continue;
        }
        free(it->second);
        // erase() returns the next entry, so the iterator is advanced by hand just for entries
        // that stay.
        it = cache_.erase(it);
    }
}

// Uploads on the first request and returns the stored entry after that. Later changes to the same
// MeshData would go unnoticed, so changed geometry needs a new object.
const GlRenderer::Cached& GlRenderer::mesh(const std::shared_ptr<const MeshData>& data) {
    auto it = cache_.find(data.get());
    if (it != cache_.end())
        return it->second;
    Cached c;
    c.owner = data;
    c.count = int(data->indices.size());
    glGenVertexArrays(1, &c.vao);
    glBindVertexArray(c.vao);
    glGenBuffers(1, &c.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, c.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data->vertices.size() * sizeof(float)),
                 data->vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &c.ibo);
    // The index buffer binding is recorded in the bound vertex array, so it has to happen after
    // glBindVertexArray() and before the array is unbound. drawItem() then binds the vertex array
    // and nothing else.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, c.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data->indices.size() * sizeof(std::uint32_t)),
                 data->indices.data(), GL_STATIC_DRAW);
    // Eight floats make a stride of 32 bytes, with the position at byte 0, the normal at 12 and
    // the texture coordinate at 24. A change to the vertex layout must be carried through here and
    // in the shader inputs.
    const GLsizei stride = MeshData::kFloatsPerVertex * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(6 * sizeof(float)));
    glBindVertexArray(0);
    return cache_.emplace(data.get(), c).first->second;
}

// A first request binds the new texture on whichever unit is active, while a cached one binds
// nothing. Callers therefore select the unit first and bind the returned name themselves.
unsigned GlRenderer::texture(const std::shared_ptr<const TextureData>& data) {
    auto it = cache_.find(data.get());
    if (it != cache_.end())
        return it->second.texture;
    Cached c;
    c.owner = data;
    glGenTextures(1, &c.texture);
    glBindTexture(GL_TEXTURE_2D, c.texture);
    // Rows are tightly packed and always meet this alignment: a base colour texel takes 8 bytes
    // and a distance texel 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (data->kind == SvTextureKindBaseColor) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, data->width, data->height, 0, GL_RGBA,
                     GL_HALF_FLOAT, data->rgbaHalf.data());
        // Averaging premultiplied linear texels keeps transparent ones from bleeding their colour
        // into the smaller levels.
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, data->width, data->height, 0, GL_RED, GL_FLOAT,
                     data->distances.data());
        // Distance fields have one level, so the filter must not ask for mipmaps.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The bevel gradient samples one texel to each side and the shadow lookup is shifted, so both
    // can leave the 0 to 1 range. Clamping repeats the border value there instead of fetching the
    // opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return cache_.emplace(data.get(), c).first->second.texture;
}

// Expects the blend, depth and cull state that render() sets. Missing textures have fallbacks, but
// item.mesh must be set.
void GlRenderer::drawItem(const FramePass& pass, const DrawItem& item,
                          const math::Mat4& viewProjection, Shading shading) {
    QOpenGLShaderProgram& p = shading == Shading::Lit ? *lit_ : *unlit_;
    // setUniformValue() writes to the bound program, so the bind comes first.
    p.bind();
    p.setUniformValue("uModel", toQt(item.model));
    p.setUniformValue("uViewProjection", toQt(viewProjection));
    // normalMatrix() is the inverse transpose of the upper 3x3.
    p.setUniformValue("uNormalMatrix", toQt(item.model).normalMatrix());

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, item.baseColor ? texture(item.baseColor) : whiteTexture_);
    p.setUniformValue("uBaseColor", 0);

    // The unlit shader declares none of these uniforms, and units 1 and 2 are not touched for it.
    if (shading == Shading::Lit) {
        const EdgeBevelValues& v = item.values;
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, item.bevelDistanceField ? texture(item.bevelDistanceField)
                                                             : farFieldTexture_);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, item.shadowDistanceField ? texture(item.shadowDistanceField)
                                                              : farFieldTexture_);
        p.setUniformValue("uBevelField", 1);
        p.setUniformValue("uShadowField", 2);
        // The shader divides by this size to get the step of one texel, so the fallback is 1
        // rather than 0.
        const float fw = item.bevelDistanceField ? float(item.bevelDistanceField->width) : 1.0f;
        const float fh = item.bevelDistanceField ? float(item.bevelDistanceField->height) : 1.0f;
        p.setUniformValue("uBevelFieldSize", QVector2D(fw, fh));
        // The axes turn the field's gradient into a world direction. They are normalised so that a
        // scaled model does not change how far the bevel leans.
        p.setUniformValue("uAxisX",
                          toQt(math::normalized(math::transformVector(item.model, {1, 0, 0}))));
        p.setUniformValue("uAxisY",
                          toQt(math::normalized(math::transformVector(item.model, {0, 1, 0}))));
        p.setUniformValue("uMainLight", toQt(v.mainLightDirection));
        p.setUniformValue("uFillLight", toQt(v.fillLightDirection));
        p.setUniformValue("uSpecular", QVector4D(v.mainSpecularStrength, v.mainSpecularExponent,
                                                 v.fillSpecularStrength, v.fillSpecularExponent));
        // The bevel field wins when both flags are set. The mode numbers must match the
        // comparisons in the lit shader.
        p.setUniformValue("uSpecularMode", item.textureBasedSpecular ? 2
                                           : item.meshBasedSpecular  ? 1
                                                                     : 0);
        p.setUniformValue("uBevelSize", GLfloat(v.bevelSize));
        p.setUniformValue(
            "uShadow",
            QVector3D(v.shadowRadius, v.shadowOpacity,
                      item.distanceFieldShadow && item.shadowDistanceField ? 1.0f : 0.0f));
        p.setUniformValue("uContentsSize",
                          QVector2D(v.contentsSizeInTexels.x, v.contentsSizeInTexels.y));
        p.setUniformValue("uShadowOffset",
                          QVector2D(v.shadowOffsetInTexels.x, v.shadowOffsetInTexels.y));
        p.setUniformValue("uCameraPosition", toQt(pass.cameraPosition));
        p.setUniformValue("uLight", GLfloat(pass.lightIntensity));
    }

    const Cached& m = mesh(item.mesh);
    glBindVertexArray(m.vao);
    glDrawElements(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
}

// A null pass still clears to transparent black and runs the encode step, so the target is
// overwritten rather than left with the previous picture. Before initialize() succeeds, or with an
// empty size, the target is not touched.
void GlRenderer::render(const FramePass* pass, QSize px, unsigned target, Shading shading) {
    if (!initialized_ || px.isEmpty())
        return;
    purge();
    ensureTargets(px);
    // Read after ensureTargets(), which may change samples_ and replace both framebuffers.
    const GLuint drawFbo = samples_ > 1 ? msaaFbo_ : resolveFbo_;
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
    glViewport(0, 0, px.width(), px.height());
    // The clear colour goes through the encode pass too, so it is taken as linear and
    // premultiplied: an opaque 0.5 grey arrives as about 0.735.
    const SvFloat4 clear = pass ? pass->clearColor : SvFloat4{0, 0, 0, 0};
    glClearColor(clear.x, clear.y, clear.z, clear.w);
    glClearDepthf(1.0f);
    // glClear() leaves the depth buffer alone while depth writes are masked off.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (pass && !pass->items.empty()) {
        // The empty-size check above keeps this aspect ratio from dividing by zero.
        const math::Mat4 projection = math::perspective(
            pass->verticalFov, float(px.width()) / float(px.height()), pass->nearZ, pass->farZ);
        const math::Mat4 viewProjection = projection * pass->view;
        glEnable(GL_DEPTH_TEST);
        // Lets an item drawn later cover an earlier one at exactly the same depth.
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        // The source is already multiplied by its alpha, so its factor is one. Colour 0.25 at
        // alpha 0.5 over 0.8 gives 0.25 + 0.8 * 0.5 = 0.65. This counts on items arriving back to
        // front.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        for (const DrawItem& item : pass->items)
            drawItem(*pass, item, viewProjection, shading);
        // The encode triangle must replace the target's pixels, so blending and the depth test are
        // switched off before it is drawn.
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
    }

    // Averages the samples into the texture that the encode pass reads. Source and destination
    // rectangles are the same, since a multisample resolve cannot scale.
    if (samples_ > 1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
        glBlitFramebuffer(0, 0, px.width(), px.height(), 0, 0, px.width(), px.height(),
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(0, 0, px.width(), px.height());
    encode_->bind();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, resolveColor_);
    encode_->setUniformValue("uFrame", 0);
    // The three vertices come from gl_VertexID, so this array has no attributes enabled.
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    encode_->release();
}

} // namespace skandor
