#include "compositing/glrenderer.h"

#include "compositing/compositinglog.h"
#include "compositing/glprograms_p.h"
#include "compositing/gltextures_p.h"
#include "compositing/homography_p.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace compositing {

using foundation::Point;
using foundation::Rect;
using foundation::Transform3D;
using namespace compositing::gl;

namespace {

// Transparent pixels kept around a group's drawing, so that antialiased edges and
// bilinear sampling at its border have room.
constexpr double kGroupMarginPixels = 2;
// The largest side of a group target, whatever the context allows.
constexpr int kMaxTargetSide = 8192;
// How far an antialiased plane's quad reaches past its coverage, in target pixels.
constexpr double kFringePixels = 1.5;
// Blurs run at a reduced resolution once their deviation exceeds this many pixels.
constexpr double kMaxBlurSigmaPixels = 8;

Homography homography(const Transform3D& t) {
    return Homography::of(t);
}

std::optional<Homography> inverted(const Homography& h) {
    return h.inverted();
}

// Maps a point; none when it lies at or behind the eye.
std::optional<Point> apply(const Homography& h, double x, double y) {
    return h.map(x, y);
}

// Rectangles that merely touch, or have a NaN edge, give the default rectangle, which drawGroup
// then detects with isEmpty.
Rect intersect(const Rect& a, const Rect& b) {
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (!(x1 > x0) || !(y1 > y0))
        return Rect{};
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// A negative distance shrinks the rectangle. Nothing stops it from turning inside out, so
// compositePieces compares the size with twice the inset before it uses such a result.
Rect grown(const Rect& r, double d) {
    return Rect{r.minX() - d, r.minY() - d, r.width() + 2 * d, r.height() + 2 * d};
}

// Space -> pixels of a target that covers rect at scale pixels per unit.
Transform3D rectToPixels(const Rect& r, double scale) {
    // The scale acts first, so the translation is in pixels: with an origin of 10 and a scale of
    // 2, x = 10 gives 20 - 20 = 0.
    Transform3D t = Transform3D::scale(scale, scale, 1);
    t.m[3][0] = -r.x() * scale;
    t.m[3][1] = -r.y() * scale;
    return t;
}

// Pixels (y down) -> clip space of a viewport of the size; z is flattened to 0.
Transform3D pixelsToClip(int width, int height) {
    // For 800 by 600 pixels, (0, 0) goes to (-1, 1) and (800, 600) to (1, -1). The zero z scale
    // keeps tilted planes from being cut by the near and far clip planes.
    Transform3D t;
    t.m[0][0] = 2.0 / width;
    t.m[1][1] = -2.0 / height;
    t.m[2][2] = 0;
    t.m[3][0] = -1;
    t.m[3][1] = 1;
    return t;
}

// The unit square onto the whole viewport, texture rows as they are stored.
Transform3D unitSquareToClip() {
    // Unlike pixelsToClip this has no flip: (0, 0) goes to (-1, -1), the first stored row, so a
    // copy between textures keeps its row order.
    Transform3D t = Transform3D::scale(2, 2, 0);
    t.m[3][0] = -1;
    t.m[3][1] = -1;
    return t;
}

// A map that only scales, alike along both axes, and moves: pixel = point * scale + offset.
struct PlainScale {
    double scale = 1;
    Point offset;
};

std::optional<PlainScale> plainScale(const Transform3D& t) {
    const auto& m = t.m;
    const double s = m[0][0];
    const double tiny = 1e-12 * std::abs(s);
    if (!(s > 0) || !std::isfinite(s) || std::abs(m[1][1] - s) > tiny || std::abs(m[0][1]) > tiny ||
        std::abs(m[1][0]) > tiny || m[0][3] != 0 || m[1][3] != 0 || m[3][3] != 1 ||
        !std::isfinite(m[3][0]) || !std::isfinite(m[3][1]))
        return std::nullopt;
    return PlainScale{s, {m[3][0], m[3][1]}};
}

// How much the projection stretches around the rectangle's corners and centre: its
// least and largest stretch there, in target pixels per unit (the nearest part of a tilted
// plane stretches most, the farthest least), and whether every sample lies in front.
struct Stretch {
    // Starts at infinity and stays there if no sample can be mapped, which is why compositePieces
    // tests it for being finite.
    double least = INFINITY;
    double most = 0;
    bool everywhere = true;
};

// Estimates the projection's Jacobian at each sample by finite differences and takes its two
// singular values. A scale of 2 by 3 gives a trace of 4 + 9 = 13 and a determinant of 6, so disc
// is sqrt(169 - 144) = 5, the largest stretch sqrt(9) = 3 and the least sqrt(4) = 2.
Stretch stretchOver(const Homography& h, const Rect& r) {
    // The step follows the rectangle's size but is at least 1e-4 units, so that an empty rectangle
    // does not lead to a division by zero.
    const double eps = std::max({r.width(), r.height(), 1.0}) * 1e-4;
    Stretch s;
    const Point samples[5] = {{r.minX(), r.minY()},
                              {r.maxX(), r.minY()},
                              {r.maxX(), r.maxY()},
                              {r.minX(), r.maxY()},
                              {r.midX(), r.midY()}};
    for (const Point& p : samples) {
        const auto a = apply(h, p.x, p.y), bx = apply(h, p.x + eps, p.y),
                   by = apply(h, p.x, p.y + eps);
        // A sample at or behind the eye is left out, and the flag tells callers that the extremes
        // do not cover the whole rectangle.
        if (!a || !bx || !by) {
            s.everywhere = false;
            continue;
        }
        const double ux = (bx->x - a->x) / eps, uy = (bx->y - a->y) / eps;
        const double vx = (by->x - a->x) / eps, vy = (by->y - a->y) / eps;
        const double trace = ux * ux + uy * uy + vx * vx + vy * vy;
        const double det = ux * vy - uy * vx;
        // For equal stretches the two terms cancel, and rounding may leave a tiny negative value
        // that would make the root NaN.
        const double disc = std::sqrt(std::max(0.0, trace * trace - 4 * det * det));
        s.most = std::max(s.most, std::sqrt((trace + disc) / 2));
        s.least = std::min(s.least, std::sqrt(std::max(0.0, (trace - disc) / 2)));
    }
    return s;
}

// The largest stretch of the projection over the rectangle, in target pixels per unit.
double pixelScale(const Homography& h, const Rect& r) {
    // Falls back to one pixel per unit when no sample was usable or the stretch came out as zero
    // or infinite.
    const double best = stretchOver(h, r).most;
    return best > 0 && std::isfinite(best) ? best : 1;
}

// The fewest bitmap pixels per target pixel anywhere the contents are drawn, along either
// axis of the bitmap (1 where that cannot be told).
double texelsPerPixel(const RenderContents& c, const Homography& toPixels) {
    double least = INFINITY;
    for (const ContentsQuad& q : c.quads) {
        if (q.uv.width() == 0 || q.uv.height() == 0 || q.rect.isEmpty())
            continue; // one point of the bitmap, drawn without a texture
        const Stretch s = stretchOver(toPixels, q.rect);
        if (!s.everywhere || !(s.most > 0) || !std::isfinite(s.most))
            return 1;
        const double across = c.image.width() * std::abs(q.uv.width()) / q.rect.width();
        const double down = c.image.height() * std::abs(q.uv.height()) / q.rect.height();
        least = std::min(least, std::min(across, down) / s.most);
    }
    return std::isfinite(least) ? least : 1;
}

// A convex polygon, corners in order.
struct Polygon {
    std::array<Point, kMaxPolygonCorners> corners;
    int count = 0;
};

// The corners go around the outline from the minimum corner, as a triangle fan and the
// side-by-side pairing in compositePieces need them.
Polygon polygonOf(const Rect& r) {
    return Polygon{{Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.maxX(), r.maxY()},
                    Point{r.minX(), r.maxY()}},
                   4};
}

// The convex quadrilateral cut to the rectangle: at most eight corners, none left when
// they do not meet; nothing when rounding made it too far from convex to fit. Where an
// edge crosses a side, the crossing is computed from the edge's ends in a fixed order, so
// that polygons sharing the edge share the corner.
std::optional<Polygon> clipped(const std::array<Point, 4>& quad, const Rect& r) {
    // Cuts the polygon by one side of the rectangle after another, each pass reading the result of
    // the previous one. A convex polygon gains at most one corner per side, so four corners become
    // at most 4 + 4 = 8, the capacity of the array.
    Polygon in;
    std::copy(quad.begin(), quad.end(), in.corners.begin());
    in.count = 4;
    auto coordinate = [](const Point& p, bool y) { return y ? p.y : p.x; };
    for (int side = 0; side < 4 && in.count > 0; ++side) {
        // The passes run minimum x, minimum y, maximum x, maximum y: odd ones cut along y, and the
        // first two keep what lies above the limit.
        const bool y = side % 2 == 1, low = side < 2;
        const double limit = y ? (low ? r.minY() : r.maxY()) : (low ? r.minX() : r.maxX());
        // Points exactly on the side count as inside, so a polygon that already ends there is
        // passed on without new corners.
        auto inside = [&](const Point& p) {
            return low ? coordinate(p, y) >= limit : coordinate(p, y) <= limit;
        };
        Polygon out;
        for (int i = 0; i < in.count; ++i) {
            Point a = in.corners[std::size_t(i)];
            Point b = in.corners[std::size_t((i + 1) % in.count)];
            const bool aIn = inside(a), bIn = inside(b);
            // Counts the corners this edge is about to add, its start and its crossing, before
            // writing either, so the fixed array is not overrun.
            if (out.count + (aIn ? 1 : 0) + (aIn != bIn ? 1 : 0) > kMaxPolygonCorners)
                return std::nullopt;
            if (aIn)
                out.corners[std::size_t(out.count++)] = a;
            if (aIn != bIn) {
                // Orders the ends by x, then y. Neighbouring polygons walk their shared edge in
                // opposite directions, and without this the rounding of the crossing could differ
                // between them and open a crack.
                if (std::pair(b.x, b.y) < std::pair(a.x, a.y))
                    std::swap(a, b);
                // The divisor is not zero here: one end is inside the limit and the other outside,
                // so their coordinates differ.
                const double t = (limit - coordinate(a, y)) / (coordinate(b, y) - coordinate(a, y));
                // The coordinate across the side is then set to the limit itself, so rounding in
                // the interpolation cannot leave the corner slightly off the side.
                Point c{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
                (y ? c.y : c.x) = limit;
                out.corners[std::size_t(out.count++)] = c;
            }
        }
        in = out;
    }
    // One or two remaining corners enclose no area; they are reported as an empty polygon, which
    // callers skip, and not as a failure.
    if (in.count < 3)
        in.count = 0;
    return in;
}

// The part of the space that lands inside a viewport of the size, as a bounding box; none
// when the whole space may land there (the horizon crosses the viewport).
std::optional<Rect> visibleRegion(const Homography& toScreen, const QSize& screen) {
    // Maps the four viewport corners back into the space and bounds them. Callers treat an empty
    // result as no limit on what must be drawn, which costs time but loses nothing.
    const auto inverse = inverted(toScreen);
    if (!inverse)
        return std::nullopt;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const double w = screen.width(), h = screen.height();
    for (const Point& c : {Point{0, 0}, Point{w, 0}, Point{w, h}, Point{0, h}}) {
        const auto p = apply(*inverse, c.x, c.y);
        // If one viewport corner has no point in front of the eye, the visible part is unbounded
        // and a box around the other corners would cut off content.
        if (!p)
            return std::nullopt;
        x0 = std::min(x0, p->x);
        y0 = std::min(y0, p->y);
        x1 = std::max(x1, p->x);
        y1 = std::max(y1, p->y);
    }
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Uploads a row-vector matrix so that GLSL's `M * v` applies it.
void setMatrix(Functions* gl, int location, const Transform3D& t) {
    // Filled row by row and uploaded without transposing: OpenGL reads the array as columns, which
    // gives the transposed matrix, just what turns a row-vector product into M * v.
    GLfloat f[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            f[r * 4 + c] = GLfloat(t.m[r][c]);
    gl->glUniformMatrix4fv(location, 1, GL_FALSE, f);
}

void setRect(Functions* gl, int location, const Rect& r) {
    gl->glUniform4f(location, GLfloat(r.x()), GLfloat(r.y()), GLfloat(r.width()),
                    GLfloat(r.height()));
}

// The components are clamped before the multiplication, so no channel exceeds alpha, as the
// premultiplied blend factors expect.
std::array<GLfloat, 4> premultiplied(const Color& c) {
    const double a = std::clamp(c.alpha, 0.0, 1.0);
    auto ch = [a](double v) { return GLfloat(std::clamp(v, 0.0, 1.0) * a); };
    return {ch(c.red), ch(c.green), ch(c.blue), GLfloat(a)};
}

// The bitmap's colour at a point of unit coordinates as the texture sampler sees it
// there: bilinear between the four nearest pixels, edges clamped, premultiplied, in sRGB.
std::array<GLfloat, 4> sampleAt(const QImage& image, double u, double v) {
    const int w = image.width(), h = image.height();
    // Pixel centres lie at half coordinates, hence the 0.5. For a width of 4, u = 0.5 gives x =
    // 1.5: pixels 1 and 2 with equal weight.
    const double x = u * w - 0.5, y = v * h - 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const QColorSpace space = image.colorSpace();
    // Only a valid colour space other than sRGB needs converting; an image without one is taken as
    // sRGB.
    const bool convert = space.isValid() && space != QColorSpace(QColorSpace::SRgb);
    const QColorTransform toSrgb =
        convert ? space.transformationToColorSpace(QColorSpace::SRgb) : QColorTransform();
    std::array<double, 4> sum{};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            // The neighbour may lie one pixel outside at the borders: u = 0 gives x = -0.5 and so
            // column -1, which is clamped to column 0.
            QColor c = image.pixelColor(std::clamp(x0 + i, 0, w - 1), std::clamp(y0 + j, 0, h - 1));
            if (convert)
                c = toSrgb.map(c);
            const double weight = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
            // Colours are multiplied by alpha before they are averaged, otherwise the hidden
            // colour of transparent pixels would bleed into the result.
            const double a = c.alphaF();
            sum[0] += weight * c.redF() * a;
            sum[1] += weight * c.greenF() * a;
            sum[2] += weight * c.blueF() * a;
            sum[3] += weight * a;
        }
    return {GLfloat(sum[0]), GLfloat(sum[1]), GLfloat(sum[2]), GLfloat(sum[3])};
}

double cornerExponent(const Corners& c) {
    return c.curve == CornerCurve::continuous ? kContinuousCornerExponent : 2.0;
}

} // namespace

struct GlRenderer::Impl {
    // Where items land: a framebuffer's viewport, and maps from the items' space to its
    // pixels and to the frame's final pixels.
    struct Target {
        unsigned framebuffer = 0;
        int width = 0;
        int height = 0;
        // The first map places the items in this framebuffer; the second skips any offscreen
        // stages between and is used for choosing resolution and culling. They are equal for the
        // root target.
        Transform3D toPixels;
        Transform3D toScreen;
        Transform3D toClip() const { return toPixels.concat(pixelsToClip(width, height)); }
    };
    // A group's drawing in an offscreen target covering rect at scale.
    struct Drawing {
        // The pooled texture may be larger than the drawing; width and height are the pixels in
        // use, starting at texture coordinate (0, 0).
        PooledTarget target;
        Rect rect;
        int width = 0;
        int height = 0;
        // The used share of the texture's width: 300 pixels in a texture 400 wide give 0.75. The
        // shaders scale their coordinates by it to stay within the part that was drawn.
        GLfloat usedU() const { return GLfloat(double(width) / target->width); }
        GLfloat usedV() const { return GLfloat(double(height) / target->height); }
    };

    Functions* gl = nullptr;
    bool valid = false;
    int maxTexture = 0;
    std::unique_ptr<Programs> programs;
    std::unique_ptr<TextureCache> textures;
    std::unique_ptr<TargetPool> targets;
    GLuint vao = 0;
    GLuint nearestSampler = 0; // unfiltered sampling of a group that lands texel for pixel
    RendererShortcuts shortcuts;
    std::uint64_t frame = 0;
    std::size_t errors = 0;
    // Set only while render runs. Items refer to planes and groups by index into this list, so
    // drawing functions must not be called outside a frame.
    const RenderList* list = nullptr;
    QSize screen;

    void check(const char* where) {
#ifndef NDEBUG
        // OpenGL can hold several error flags at once, so they are read until none is left;
        // otherwise a later check would blame the wrong step. Builds with NDEBUG skip the query,
        // and the error count stays at zero.
        for (GLenum e = gl->glGetError(); e != GL_NO_ERROR; e = gl->glGetError()) {
            ++errors;
            qCWarning(lcCompositing) << "OpenGL error" << Qt::hex << e << "after" << where;
        }
#else
        Q_UNUSED(where);
#endif
    }

    // Framebuffer and viewport go together: the clip matrix from toClip is right only for a
    // viewport of exactly this size.
    void bind(const Target& t) {
        gl->glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
        gl->glViewport(0, 0, t.width, t.height);
    }

    // Source-over or multiply; none over a target still transparent, where both give the
    // source itself.
    void setBlend(CompositingFilter f, bool overCleared = false) {
        if (overCleared) {
            gl->glDisable(GL_BLEND);
            return;
        }
        gl->glEnable(GL_BLEND);
        if (f == CompositingFilter::multiply)
            gl->glBlendFuncSeparate(GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_SRC1_COLOR,
                                    GL_ONE_MINUS_DST_ALPHA, GL_ONE);
        else
            gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }

    // No vertex buffer is involved: the vertex shaders derive the corner from gl_VertexID, and the
    // core profile only needs some vertex array bound, which render takes care of.
    void drawQuad() {
        gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // The edges of a piece's clip in the space of an item drawn through the matrix.
    using Cuts = std::vector<HalfPlane>;
    static std::optional<Cuts> cutsOf(const RenderClip* clip, const Transform3D& matrix) {
        if (!clip)
            return std::nullopt;
        const Homography h = homography(matrix);
        Cuts cuts;
        for (const HalfPlane& e : clip->edges)
            cuts.push_back({h.m[0][0] * e.a + h.m[0][1] * e.b + h.m[0][2] * e.c,
                            h.m[1][0] * e.a + h.m[1][1] * e.b + h.m[1][2] * e.c,
                            h.m[2][0] * e.a + h.m[2][1] * e.b + h.m[2][2] * e.c});
        return cuts;
    }

    // A convex polygon with the bound polygon program: fans of at most kMaxPolygonCorners
    // corners around the first.
    void drawPolygon(int cornersLocation, const std::vector<Point>& polygon) {
        GLfloat corners[kMaxPolygonCorners * 2];
        for (std::size_t first = 1; first + 1 < polygon.size(); first += kMaxPolygonCorners - 2) {
            const std::size_t n =
                std::min(std::size_t(kMaxPolygonCorners - 1), polygon.size() - first);
            corners[0] = GLfloat(polygon[0].x), corners[1] = GLfloat(polygon[0].y);
            for (std::size_t i = 0; i < n; ++i) {
                corners[2 * i + 2] = GLfloat(polygon[first + i].x);
                corners[2 * i + 3] = GLfloat(polygon[first + i].y);
            }
            gl->glUniform2fv(cornersLocation, GLsizei(n + 1), corners);
            gl->glDrawArrays(GL_TRIANGLE_FAN, 0, GLsizei(n + 1));
        }
    }

    // The rectangle with the bound program: whole, or its part inside the cuts.
    void drawRect(int cornersLocation, const Rect& r, const std::optional<Cuts>& cuts) {
        if (!cuts) {
            drawQuad();
            return;
        }
        std::vector<Point> polygon{Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()},
                                   Point{r.maxX(), r.maxY()}, Point{r.minX(), r.maxY()}};
        for (const HalfPlane& cut : *cuts)
            polygon = cutPolygon(polygon, cut);
        drawPolygon(cornersLocation, polygon);
    }

    // The piece of a cut plane or group that the item draws; none for a whole one.
    const RenderClip* clipOf(const RenderItem& item) const {
        return item.clip >= 0 && std::size_t(item.clip) < list->clips.size()
                   ? &list->clips[std::size_t(item.clip)]
                   : nullptr;
    }

    // cleared: the target is transparent and nothing is drawn into it yet.
    void drawItems(const RenderGroup& group, const Target& t, bool cleared) {
        bool first = cleared && shortcuts.unblendedFirstDraw;
        const std::vector<std::optional<PixelBox>> covered =
            shortcuts.coveredPartsSkipped ? coveredBoxes(group, t)
                                          : std::vector<std::optional<PixelBox>>();
        for (std::size_t i = 0; i < group.items.size(); ++i) {
            const RenderItem& item = group.items[i];
            const RenderClip* clip = clipOf(item);
            if (item.kind == RenderItem::Kind::plane) {
                if (item.index >= list->planes.size())
                    continue;
                const RenderPlane& plane = list->planes[item.index];
                if (i < covered.size() && covered[i])
                    drawPlaneAround(plane, t, first, *covered[i], clip);
                else
                    drawPlane(plane, t, first, clip);
            } else if (item.index < list->groups.size() && item.index != 0) {
                drawGroup(list->groups[item.index], t, first, clip);
            }
            first = false;
        }
    }

    // Whole target pixels [x0, x1) x [y0, y1), y down.
    struct PixelBox {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
        long long area() const { return isEmpty() ? 0 : (long long)(x1 - x0) * (y1 - y0); }
    };

    // For each plane item, a box of the target that a later plane writes over without
    // blending: what the plane draws there is overwritten, whatever lies between.
    std::vector<std::optional<PixelBox>> coveredBoxes(const RenderGroup& group, const Target& t) {
        const std::size_t n = group.items.size();
        std::vector<std::optional<PixelBox>> covered(n);
        std::optional<PixelBox> best; // the largest box of the planes after the item
        for (std::size_t i = n; i-- > 0;) {
            const RenderItem& item = group.items[i];
            if (item.kind != RenderItem::Kind::plane || item.index >= list->planes.size())
                continue;
            const RenderPlane& plane = list->planes[item.index];
            if (best) {
                // Worth drawing around only where the box hides much of the plane.
                const std::optional<PixelBox> reach = footprint(plane, t);
                if (reach && overlap(*reach, *best) * 2 > reach->area())
                    covered[i] = best;
            }
            // A piece of a cut plane writes only its part of the plane.
            if (const auto box = clipOf(item) ? std::nullopt : overwrittenBox(plane, t);
                box && (!best || box->area() > best->area()))
                best = box;
        }
        return covered;
    }

    static long long overlap(const PixelBox& a, const PixelBox& b) {
        return PixelBox{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                        std::min(a.y1, b.y1)}
            .area();
    }

    // The corners in target pixels of a rectangle of a plane's space; none when one lies at
    // or behind the eye.
    static std::optional<std::array<Point, 4>> projected(const Rect& r, const Homography& h) {
        const Polygon local = polygonOf(r);
        std::array<Point, 4> q;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto p = apply(h, local.corners[i].x, local.corners[i].y);
            if (!p)
                return std::nullopt;
            q[i] = *p;
        }
        return q;
    }

    // Whether the point lies inside the convex quadrilateral, at least d from its edges.
    static bool insideBy(const std::array<Point, 4>& q, double x, double y, double d) {
        double area = 0; // twice the signed area: the corners' orientation
        for (std::size_t i = 0; i < 4; ++i)
            area += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
        for (std::size_t i = 0; i < 4; ++i) {
            const Point& a = q[i];
            const Point& b = q[(i + 1) % 4];
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            const double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
            if (!(length > 0) || (area > 0 ? cross : -cross) / length < d)
                return false;
        }
        return true;
    }

    // The whole target pixels a plane may touch, its fringe included.
    std::optional<PixelBox> footprint(const RenderPlane& plane, const Target& t) const {
        const Homography toPixels = homography(plane.matrix.concat(t.toPixels));
        Rect r = plane.coverage;
        if (plane.edgeAntialiasing)
            r = grown(r, 2 * fringeWidth(r, toPixels));
        const auto q = projected(r, toPixels);
        if (!q)
            return std::nullopt;
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const Point& p : *q) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        auto clampTo = [](double v, int limit) { return int(std::clamp(v, 0.0, double(limit))); };
        return PixelBox{clampTo(std::floor(x0) - 1, t.width), clampTo(std::floor(y0) - 1, t.height),
                        clampTo(std::ceil(x1) + 1, t.width), clampTo(std::ceil(y1) + 1, t.height)};
    }

    // A box of whole target pixels that the plane writes without blending (drawQuads'
    // inside of one opaque contents quad at full alpha), a pixel clear of that inside's
    // edges; none when it has none.
    std::optional<PixelBox> overwrittenBox(const RenderPlane& plane, const Target& t) {
        if (!drawsQuadsOnly(plane) || plane.contents[0].quads.size() != 1 ||
            plane.compositingFilter != CompositingFilter::none ||
            GLfloat(plane.contents[0].weight * plane.opacity) != 1.0f)
            return std::nullopt;
        const ContentsQuad& c = plane.contents[0].quads[0];
        if (c.uv.width() == 0 || c.uv.height() == 0 ||
            !textures->existing(plane.contents[0].image, frame).opaque)
            return std::nullopt;
        const Homography toPixels = homography(plane.matrix.concat(t.toPixels));
        const Rect inside =
            plane.edgeAntialiasing ? grown(c.rect, -fringeWidth(c.rect, toPixels)) : c.rect;
        const auto q = inside.isEmpty() ? std::nullopt : projected(inside, toPixels);
        if (!q)
            return std::nullopt;
        // Between the second smallest and second largest corner coordinates: inside a
        // quadrilateral close to a rectangle, which is what this is for.
        std::array<double, 4> xs, ys;
        for (std::size_t i = 0; i < 4; ++i)
            xs[i] = (*q)[i].x, ys[i] = (*q)[i].y;
        std::sort(xs.begin(), xs.end());
        std::sort(ys.begin(), ys.end());
        PixelBox box{int(std::max(0.0, std::ceil(xs[1] + 1))),
                     int(std::max(0.0, std::ceil(ys[1] + 1))),
                     int(std::min(double(t.width), std::floor(xs[2] - 1))),
                     int(std::min(double(t.height), std::floor(ys[2] - 1)))};
        if (box.isEmpty())
            return std::nullopt;
        for (const auto& [x, y] : {std::pair{box.x0, box.y0}, std::pair{box.x1, box.y0},
                                   std::pair{box.x1, box.y1}, std::pair{box.x0, box.y1}})
            if (!insideBy(*q, x, y, 1))
                return std::nullopt;
        return box;
    }

    // Draws the plane only outside the box: in the bands of its footprint around it, each
    // cut by the scissor, so that every pixel it draws gets what it would get anyway.
    void drawPlaneAround(const RenderPlane& plane, const Target& t, bool overCleared,
                         const PixelBox& box, const RenderClip* clip) {
        const std::optional<PixelBox> reach = footprint(plane, t);
        if (!reach) {
            drawPlane(plane, t, overCleared, clip);
            return;
        }
        const PixelBox& r = *reach;
        const int y0 = std::clamp(box.y0, r.y0, r.y1), y1 = std::clamp(box.y1, y0, r.y1);
        const PixelBox bands[4] = {{r.x0, r.y0, r.x1, y0},
                                   {r.x0, y1, r.x1, r.y1},
                                   {r.x0, y0, std::clamp(box.x0, r.x0, r.x1), y1},
                                   {std::clamp(box.x1, r.x0, r.x1), y0, r.x1, y1}};
        GLint kept[4] = {}; // the scissor box is the context's owner's
        gl->glGetIntegerv(GL_SCISSOR_BOX, kept);
        gl->glEnable(GL_SCISSOR_TEST);
        for (const PixelBox& b : bands) {
            if (b.isEmpty())
                continue;
            gl->glScissor(b.x0, t.height - b.y1, b.x1 - b.x0, b.y1 - b.y0); // rows bottom-up
            drawPlane(plane, t, overCleared, clip);
        }
        gl->glDisable(GL_SCISSOR_TEST);
        gl->glScissor(kept[0], kept[1], kept[2], kept[3]);
    }

    // Draws nothing with each texture the frame samples. On llvmpipe, the first draw of a
    // frame that samples a texture still held by an earlier frame's passes ends the pass
    // being recorded (a clear alone, at the start of a frame) and waits: done before the
    // frame's first clear, that ends an empty pass.
    void bindTexturesOnce(const RenderList& l) {
        const QuadProgram* q = programs->quad({false, false});
        if (!q)
            return;
        q->program->bind();
        gl->glUniform4f(q->quad, 0, 0, 0, 0);
        gl->glActiveTexture(GL_TEXTURE0);
        std::vector<unsigned> bound;
        for (const RenderPlane& p : l.planes)
            for (const RenderContents& c : p.contents) {
                // Only textures already made: no earlier frame holds a new one, and the
                // drawing decides how large a new one must be.
                const Texture texture = textures->existing(c.image, frame);
                if (!texture || std::find(bound.begin(), bound.end(), texture.id) != bound.end())
                    continue;
                bound.push_back(texture.id);
                gl->glBindTexture(GL_TEXTURE_2D, texture.id);
                drawQuad();
            }
    }

    // How far an antialiased edge of the rectangle must reach past it to fade out over
    // about kFringePixels target pixels, in its own units; 0 when it cannot (edge-on).
    static double fringeWidth(const Rect& r, const Homography& h) {
        // Compares each side's length in local units with its length on the target and takes the
        // largest ratio. A side of 100 units seen as 50 pixels has 2 units per pixel, so the
        // fringe is 1.5 * 2 = 3 units.
        const Point corners[4] = {
            {r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}};
        std::optional<Point> p[4];
        for (int i = 0; i < 4; ++i)
            if (!(p[i] = apply(h, corners[i].x, corners[i].y)))
                return 0;
        double unitsPerPixel = 0;
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            const double local =
                std::hypot(corners[j].x - corners[i].x, corners[j].y - corners[i].y);
            const double seen = std::hypot(p[j]->x - p[i]->x, p[j]->y - p[i]->y);
            // A side that collapses to a point on the target would give an enormous ratio, so it
            // has no say.
            if (seen > 1e-6)
                unitsPerPixel = std::max(unitsPerPixel, local / seen);
        }
        // At most a quarter of the longer side, so that a nearly edge-on rectangle, with its very
        // large ratio, does not grow out of proportion.
        const double d =
            std::min(kFringePixels * unitsPerPixel, 0.25 * std::max(r.width(), r.height()));
        return d > 0 && std::isfinite(d) ? d : 0;
    }

    // The rectangle with the chosen edges (left, top, right, bottom) moved out by d; the
    // rectangle itself when that would reach behind the eye.
    static Rect grownEdges(const Rect& r, double d, const std::array<bool, 4>& edges,
                           const Homography& h) {
        const double x0 = r.minX() - (edges[0] ? d : 0), y0 = r.minY() - (edges[1] ? d : 0);
        const double x1 = r.maxX() + (edges[2] ? d : 0), y1 = r.maxY() + (edges[3] ? d : 0);
        // All four new corners must lie in front of the eye; moving an edge outwards on a steeply
        // tilted plane can carry it past the horizon, where its projection would be meaningless.
        for (const Point& c : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}})
            if (!apply(h, c.x, c.y))
                return r;
        return Rect{x0, y0, x1 - x0, y1 - y0};
    }

    // A plane that draws one contents entry and nothing else, its contents not cut by
    // rounded corners, is drawn quad by quad with the lean quad shader.
    static bool drawsQuadsOnly(const RenderPlane& p) {
        // The clip only matters when the corners are really round, since the quad shader knows
        // nothing of the bounds. A transparent border or one without width counts as no border.
        return p.contents.size() == 1 && p.backgroundColor.isClear() &&
               !(p.borderWidth > 0 && !p.borderColor.isClear()) &&
               !(p.clipsContents && cornerExtent(p.corners, p.bounds.size) > 0) &&
               p.contents[0].quads.size() <= std::size_t(kMaxQuads);
    }

    void drawQuads(const RenderPlane& plane, const Texture& texture, const Target& t,
                   bool overCleared, const std::optional<Cuts>& cuts) {
        const RenderContents& c = plane.contents[0];
        const bool multiply = plane.compositingFilter == CompositingFilter::multiply;
        const bool cut = cuts.has_value();
        const QuadProgram* hard = programs->quad({false, multiply, cut});
        const QuadProgram* smooth =
            plane.edgeAntialiasing ? programs->quad({true, multiply, cut}) : hard;
        if (!hard || !smooth)
            return;
        // Where an opaque bitmap is drawn at full alpha (not on its smoothed edges),
        // source-over leaves nothing of the backdrop: writing without blending gives the
        // same pixels, costs less and lets the rasterizer drop what the quad hides.
        const bool opaque =
            texture.opaque && !multiply && GLfloat(c.weight * plane.opacity) == 1.0f;
        bool blending = true;
        auto blend = [&](bool on) {
            if (on == blending)
                return;
            blending = on;
            if (on)
                gl->glEnable(GL_BLEND);
            else
                gl->glDisable(GL_BLEND);
        };
        setBlend(plane.compositingFilter);
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, texture.id);
        const Transform3D toClip = plane.matrix.concat(t.toClip());
        const QuadProgram* bound = nullptr;
        auto use = [&](const QuadProgram* p) {
            if (p == bound)
                return;
            bound = p;
            p->program->bind();
            setMatrix(gl, p->matrix, toClip);
            gl->glUniform1f(p->alpha, GLfloat(c.weight * plane.opacity));
        };
        // Only the outer edges of the contents are antialiased, by a fringe sized on the
        // whole contents area.
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const ContentsQuad& q : c.quads) {
            x0 = std::min(x0, q.rect.minX()), y0 = std::min(y0, q.rect.minY());
            x1 = std::max(x1, q.rect.maxX()), y1 = std::max(y1, q.rect.maxY());
        }
        const Homography toPixels = homography(plane.matrix.concat(t.toPixels));
        const double fringe =
            plane.edgeAntialiasing ? fringeWidth(Rect{x0, y0, x1 - x0, y1 - y0}, toPixels) : 0;
        for (const ContentsQuad& q : c.quads) {
            const std::array<bool, 4> outer{
                fringe > 0 && q.rect.minX() == x0, fringe > 0 && q.rect.minY() == y0,
                fringe > 0 && q.rect.maxX() == x1, fringe > 0 && q.rect.maxY() == y1};
            const Rect e = grownEdges(q.rect, fringe, outer, toPixels);
            auto draw = [&](const QuadProgram* p, double ax, double ay, double bx, double by) {
                if (!(bx > ax) || !(by > ay))
                    return;
                use(p);
                blend(!overCleared && !(opaque && p == hard));
                gl->glUniform4f(p->quad, GLfloat(ax), GLfloat(ay), GLfloat(bx), GLfloat(by));
                setRect(gl, p->rect, q.rect);
                setRect(gl, p->uv, q.uv);
                if (p == smooth && smooth != hard) {
                    gl->glUniform4f(p->smoothEdges, outer[0], outer[1], outer[2], outer[3]);
                    const Rect& uv = q.uv;
                    gl->glUniform4f(p->uvBox, GLfloat(std::min(uv.minX(), uv.maxX())),
                                    GLfloat(std::min(uv.minY(), uv.maxY())),
                                    GLfloat(std::max(uv.minX(), uv.maxX())),
                                    GLfloat(std::max(uv.minY(), uv.maxY())));
                }
                drawRect(p->corners, Rect{ax, ay, bx - ax, by - ay}, cuts);
            };
            const bool any = outer[0] || outer[1] || outer[2] || outer[3];
            const Rect& r = q.rect;
            if (!any && q.uv.width() == 0 && q.uv.height() == 0) {
                // A quad that shows one point of the bitmap (the stretched middle of a
                // nine-slice with a zero-size centre) is one colour: no texture needed.
                if (const FlatProgram* f = programs->flat(multiply, cut)) {
                    bound = nullptr;
                    blend(!overCleared && !opaque);
                    f->program->bind();
                    setMatrix(gl, f->matrix, toClip);
                    gl->glUniform4f(f->quad, GLfloat(r.minX()), GLfloat(r.minY()),
                                    GLfloat(r.maxX()), GLfloat(r.maxY()));
                    std::array<GLfloat, 4> colour = sampleAt(c.image.bitmap(), q.uv.x(), q.uv.y());
                    for (GLfloat& ch : colour)
                        ch *= GLfloat(c.weight * plane.opacity);
                    gl->glUniform4fv(f->color, 1, colour.data());
                    drawRect(f->corners, r, cuts);
                }
                continue;
            }
            if (!any || e == r) {
                draw(hard, r.minX(), r.minY(), r.maxX(), r.maxY());
                continue;
            }
            // The fading band along each smoothed edge takes the smooth shader; the inside,
            // most of the quad, the hard one. The pieces tile the grown quad exactly.
            const double ix0 = r.minX() + (outer[0] ? fringe : 0);
            const double iy0 = r.minY() + (outer[1] ? fringe : 0);
            const double ix1 = r.maxX() - (outer[2] ? fringe : 0);
            const double iy1 = r.maxY() - (outer[3] ? fringe : 0);
            if (!(ix1 > ix0) || !(iy1 > iy0)) {
                draw(smooth, e.minX(), e.minY(), e.maxX(), e.maxY());
                continue;
            }
            draw(smooth, e.minX(), e.minY(), e.maxX(), iy0);
            draw(smooth, e.minX(), iy1, e.maxX(), e.maxY());
            draw(smooth, e.minX(), iy0, ix0, iy1);
            draw(smooth, ix1, iy0, e.maxX(), iy1);
            draw(hard, ix0, iy0, ix1, iy1);
        }
        blend(true);
        check("drawing contents quads");
    }

    // overCleared: the plane is the first thing drawn into a cleared target.
    void drawPlane(const RenderPlane& plane, const Target& t, bool overCleared,
                   const RenderClip* clip = nullptr) {
        // Contents whose texture cannot be made are left out.
        struct Entry {
            const RenderContents* contents;
            Texture texture;
        };
        Entry entries[kMaxContents];
        int count = 0;
        for (const RenderContents& c : plane.contents) {
            if (count == kMaxContents || c.quads.empty())
                continue;
            const double density = texelsPerPixel(c, homography(plane.matrix.concat(t.toPixels)));
            if (const Texture texture = textures->texture(c.image, frame, density))
                entries[count++] = {&c, texture};
        }
        const bool border = plane.borderWidth > 0 && !plane.borderColor.isClear();
        const bool background = !plane.backgroundColor.isClear();
        if (count == 0 && !border && !background)
            return;
        const std::optional<Cuts> cuts = cutsOf(clip, plane.matrix);
        if (count == 1 && drawsQuadsOnly(plane)) {
            drawQuads(plane, entries[0].texture, t, overCleared, cuts);
            return;
        }
        const bool multiply = plane.compositingFilter == CompositingFilter::multiply;
        const PlaneProgram* p = programs->plane({count, background, border, multiply, bool(cuts)});
        if (!p)
            return;

        p->program->bind();
        setBlend(plane.compositingFilter, overCleared);
        setMatrix(gl, p->matrix, plane.matrix.concat(t.toClip()));
        Rect quad = plane.coverage;
        if (plane.edgeAntialiasing) {
            const Homography toPixels = homography(plane.matrix.concat(t.toPixels));
            quad =
                grownEdges(quad, fringeWidth(quad, toPixels), {true, true, true, true}, toPixels);
        }
        setRect(gl, p->quad, quad);
        setRect(gl, p->bounds, plane.bounds);
        const double extent = cornerExtent(plane.corners, plane.bounds.size);
        const double exponent = cornerExponent(plane.corners);
        gl->glUniform2f(p->corner, GLfloat(extent), GLfloat(exponent));
        gl->glUniform1i(p->smoothEdges, plane.edgeAntialiasing);
        gl->glUniform1f(p->opacity, plane.opacity);
        if (background)
            gl->glUniform4fv(p->background, 1, premultiplied(plane.backgroundColor).data());
        if (border) {
            const double w = plane.borderWidth;
            const Rect& b = plane.bounds;
            gl->glUniform4fv(p->borderColor, 1, premultiplied(plane.borderColor).data());
            setRect(gl, p->inner,
                    Rect{b.x() + w, b.y() + w, b.width() - 2 * w, b.height() - 2 * w});
            gl->glUniform1f(p->innerCorner, GLfloat(std::max(0.0, extent - w)));
        }
        if (count > 0) {
            GLint quadCount[kMaxContents] = {0, 0};
            GLfloat rects[kMaxContents * kMaxQuads * 4] = {};
            GLfloat uvs[kMaxContents * kMaxQuads * 4] = {};
            GLfloat areas[kMaxContents * 4] = {};
            GLfloat weights[kMaxContents] = {0, 0};
            for (int e = 0; e < count; ++e) {
                const RenderContents& c = *entries[e].contents;
                const int n = std::min(int(c.quads.size()), kMaxQuads);
                quadCount[e] = n;
                weights[e] = c.weight;
                double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
                for (int q = 0; q < n; ++q) {
                    const ContentsQuad& cq = c.quads[std::size_t(q)];
                    GLfloat* r = rects + (e * kMaxQuads + q) * 4;
                    GLfloat* u = uvs + (e * kMaxQuads + q) * 4;
                    r[0] = GLfloat(cq.rect.x()), r[1] = GLfloat(cq.rect.y());
                    r[2] = GLfloat(cq.rect.width()), r[3] = GLfloat(cq.rect.height());
                    u[0] = GLfloat(cq.uv.x()), u[1] = GLfloat(cq.uv.y());
                    u[2] = GLfloat(cq.uv.width()), u[3] = GLfloat(cq.uv.height());
                    x0 = std::min(x0, cq.rect.minX()), y0 = std::min(y0, cq.rect.minY());
                    x1 = std::max(x1, cq.rect.maxX()), y1 = std::max(y1, cq.rect.maxY());
                }
                areas[e * 4 + 0] = GLfloat(x0), areas[e * 4 + 1] = GLfloat(y0);
                areas[e * 4 + 2] = GLfloat(x1 - x0), areas[e * 4 + 3] = GLfloat(y1 - y0);
                gl->glActiveTexture(GL_TEXTURE0 + e);
                gl->glBindTexture(GL_TEXTURE_2D, entries[e].texture.id);
            }
            gl->glUniform1i(p->clipContents, plane.clipsContents);
            gl->glUniform1iv(p->quadCount, kMaxContents, quadCount);
            gl->glUniform4fv(p->quadRect, kMaxContents * kMaxQuads, rects);
            gl->glUniform4fv(p->quadUv, kMaxContents * kMaxQuads, uvs);
            gl->glUniform4fv(p->area, kMaxContents, areas);
            gl->glUniform1fv(p->weight, kMaxContents, weights);
        }
        drawRect(p->corners, quad, cuts);
        check("drawing a plane");
    }

    // A group target covering rect (grown by the margin and snapped to whole pixels at the
    // scale), cleared; none when no target can be made.
    std::optional<Drawing> makeDrawing(const Rect& rect, double scale) {
        // The margin is given in pixels and divided by the scale to get units. At a scale of 2, a
        // side of 100 units grows by 1 on each side to 102 and takes 204 pixels.
        Rect r = grown(rect, kGroupMarginPixels / scale);
        // The small subtraction keeps a rounding error such as 204.0000001 from adding a whole
        // pixel.
        const int w = std::max(1, int(std::ceil(r.width() * scale - 1e-6)));
        const int h = std::max(1, int(std::ceil(r.height() * scale - 1e-6)));
        // Recomputed from the whole pixel counts, so that the rectangle and the used pixels
        // correspond exactly at this scale; the composite's texture coordinates depend on it.
        r.size = {w / scale, h / scale};
        const OffscreenTarget* t = targets->acquire(w, h, frame);
        if (!t)
            return std::nullopt;
        Drawing d{PooledTarget(targets.get(), t), r, w, h};
        gl->glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
        // The clear reaches the whole texture and not only the used part, because viewports do not
        // limit it and render has switched the scissor test off.
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return d;
    }

    Target targetOf(const Drawing& d, double scale, const Transform3D& toScreen) const {
        return Target{d.target->framebuffer, d.width, d.height, rectToPixels(d.rect, scale),
                      toScreen};
    }

    // Whether a group does anything beyond drawing its items where it lies.
    static bool hasEffects(const RenderGroup& g) {
        // Decides whether a mask group can be drawn item by item into the mask target. Anything
        // that acts on the finished drawing, its own matrix included, needs the full path through
        // drawGroup.
        return !g.filters.empty() || g.mask >= 0 || g.clipsToBounds || g.castsShadow() ||
               g.opacity < 1 || g.compositingFilter != CompositingFilter::none ||
               !g.matrix.isIdentity();
    }

    // A mask that is one plane of plain colour: its alpha is computed from the shape.
    const RenderPlane* analyticMask(const RenderGroup& mask) const {
        // Accepts a mask only if the composite shader can reproduce it from bounds, corners and
        // one alpha value. Contents, a border or a compositing filter rule that out and lead to a
        // mask texture.
        if (hasEffects(mask) || mask.items.size() != 1 ||
            mask.items[0].kind != RenderItem::Kind::plane ||
            mask.items[0].index >= list->planes.size())
            return nullptr;
        const RenderPlane& p = list->planes[mask.items[0].index];
        if (!p.contents.empty() || p.backgroundColor.isClear() ||
            (p.borderWidth > 0 && !p.borderColor.isClear()) ||
            p.compositingFilter != CompositingFilter::none)
            return nullptr;
        // The shader maps each pixel back into the mask plane, so the projection must be
        // invertible; drawGroup relies on this check when it dereferences the inverse.
        return inverted(homography(p.matrix)) ? &p : nullptr;
    }

    // The shadow: the drawing's alpha blurred by a Gaussian of sigma pixels, in a target at
    // a resolution reduced for wide blurs. Its used part covers the drawing's rect.
    std::optional<Drawing> blurred(const Drawing& source, double sigma) {
        const BlurProgram* b = programs->blur();
        if (!b)
            return std::nullopt;
        // A sigma of 20 gives k = 3 and a deviation of 6.67 reduced pixels, so 20 taps on each
        // side. The deviation never exceeds 8 here, and 3 * 8 = 24 taps just fits the kernel.
        const int k = std::max(1, int(std::ceil(sigma / kMaxBlurSigmaPixels)));
        const double s = sigma / k;
        const int taps = std::clamp(int(std::ceil(3 * s)), 1, kMaxBlurTaps);
        GLfloat weights[kMaxBlurTaps + 1] = {};
        double total = 0;
        for (int i = 0; i <= taps; ++i) {
            weights[i] = GLfloat(std::exp(-0.5 * i * i / (s * s)));
            // The shader reads the centre once and each other weight on both sides. Dividing by
            // this total makes the weights add up to 1, so solid areas keep their alpha.
            total += (i == 0 ? 1 : 2) * weights[i];
        }
        for (int i = 0; i <= taps; ++i)
            weights[i] = GLfloat(weights[i] / total);
        // Rounded up so that the last partial group of pixels gets its own: 100 pixels at k = 3
        // become 34.
        const int w = std::max(1, (source.width + k - 1) / k);
        const int h = std::max(1, (source.height + k - 1) / k);
        const OffscreenTarget* across = targets->acquire(w, h, frame);
        PooledTarget acrossHold(targets.get(), across);
        const OffscreenTarget* down = targets->acquire(w, h, frame);
        if (!across || !down) {
            // The first target is already held by acrossHold, while the second has no holder yet
            // and must be given back by hand.
            if (down)
                targets->release(down);
            return std::nullopt;
        }
        Drawing out{PooledTarget(targets.get(), down), source.rect, w, h};

        b->program->bind();
        // Each pass must store the plain weighted sum; blending would mix it with the cleared
        // target.
        gl->glDisable(GL_BLEND);
        setMatrix(gl, b->matrix, unitSquareToClip());
        gl->glUniform4f(b->quad, 0, 0, 1, 1);
        gl->glUniform1i(b->taps, taps);
        gl->glUniform1fv(b->weights, kMaxBlurTaps + 1, weights);
        gl->glActiveTexture(GL_TEXTURE0);
        // The first pass blurs horizontally from the source while reducing its size, the second
        // vertically from the first result. The order matters, as the second reads what the first
        // has written.
        for (const OffscreenTarget* t : {across, down}) {
            gl->glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
            gl->glClearColor(0, 0, 0, 0);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            gl->glViewport(0, 0, w, h);
            if (t == across) {
                gl->glBindTexture(GL_TEXTURE_2D, source.target->texture);
                gl->glUniform2f(b->sourceUv, source.usedU(), source.usedV());
                // One step is k source pixels, the width of one reduced pixel, so both passes blur
                // by the same distance. The second pass already reads reduced pixels and steps by
                // one.
                gl->glUniform2f(b->step, GLfloat(double(k) / source.target->width), 0);
            } else {
                gl->glBindTexture(GL_TEXTURE_2D, across->texture);
                gl->glUniform2f(b->sourceUv, GLfloat(double(w) / across->width),
                                GLfloat(double(h) / across->height));
                gl->glUniform2f(b->step, 0, GLfloat(1.0 / across->height));
            }
            drawQuad();
        }
        check("blurring a shadow");
        return out;
    }

    // overCleared: the group is the first thing drawn into a cleared target.
    void drawGroup(const RenderGroup& g, const Target& t, bool overCleared,
                   const RenderClip* clip = nullptr) {
        const Transform3D toScreen = g.matrix.concat(t.toScreen);
        const Homography screenMap = homography(toScreen);
        Rect rect = g.extent;
        // Only what can land on screen is drawn; a shadow is cast from a little further out.
        if (const auto visible = visibleRegion(screenMap, screen)) {
            const double reach = g.castsShadow() ? shadowReach(g.shadowRadius) +
                                                       std::abs(g.shadowOffset.width) +
                                                       std::abs(g.shadowOffset.height)
                                                 : 0;
            rect = intersect(rect, grown(*visible, reach + 1));
        }
        if (rect.isEmpty())
            return;
        double scale = pixelScale(screenMap, rect);
        const int cap = std::min(kMaxTargetSide, maxTexture);
        const double longest =
            std::max(rect.width(), rect.height()) + 2 * kGroupMarginPixels / scale;
        if (longest * scale > cap - 1)
            scale = (cap - 1 - 2 * kGroupMarginPixels) / std::max(rect.width(), rect.height());
        if (!(scale > 0) || !std::isfinite(scale))
            return;
        std::optional<Drawing> content = makeDrawing(rect, scale);
        if (!content)
            return;
        // Whether the target shows the drawing unturned, at the scale it is drawn at and
        // with its pixels on the target's: texel for pixel.
        bool onGrid = false;
        if (const auto plain = plainScale(g.matrix.concat(t.toPixels));
            plain && std::abs(plain->scale - scale) <= 1e-9 * scale) {
            const double x = content->rect.x() * plain->scale + plain->offset.x;
            const double y = content->rect.y() * plain->scale + plain->offset.y;
            onGrid = std::abs(x - std::round(x)) < 1e-6 && std::abs(y - std::round(y)) < 1e-6;
        }
        const Target inner = targetOf(*content, scale, toScreen);
        bind(inner);
        drawItems(g, inner, true);

        // The mask, drawn the same way in the same space, unless its alpha follows from a
        // plain rounded plane.
        const RenderPlane* maskPlane = nullptr;
        std::optional<Drawing> mask;
        if (g.mask > 0 && std::size_t(g.mask) < list->groups.size()) {
            const RenderGroup& m = list->groups[std::size_t(g.mask)];
            maskPlane = analyticMask(m);
            if (!maskPlane) {
                const Rect maskRect = intersect(m.extent, content->rect);
                if (maskRect.isEmpty())
                    return; // nothing of the group shows through its mask
                mask = makeDrawing(maskRect, scale);
                if (!mask)
                    return;
                const Target maskTarget = targetOf(*mask, scale, toScreen);
                bind(maskTarget);
                if (hasEffects(m))
                    drawGroup(m, maskTarget, shortcuts.unblendedFirstDraw);
                else
                    drawItems(m, maskTarget, true);
            }
        }

        std::optional<Drawing> shadow;
        const double sigma = g.shadowRadius / 2 * scale;
        if (g.castsShadow() && sigma >= 0.5)
            shadow = blurred(*content, sigma);

        const ColorMatrix colors = colorMatrix(g.filters);
        CompositeVariant v;
        const bool keepsAlpha = colors.m[3] == std::array<double, 5>{0, 0, 0, 1, 0};
        v.filters = colors.isIdentity() ? 0 : keepsAlpha ? 1 : 2;
        v.shadow = g.castsShadow();
        v.clip = g.clipsToBounds;
        v.mask = maskPlane ? MaskKind::roundedRect : mask ? MaskKind::texture : MaskKind::none;
        v.multiply = g.compositingFilter == CompositingFilter::multiply;
        // Inside a rounded mask plane's shape the mask lets everything through times its
        // alpha: that part needs no shape, only the opacity.
        CompositeVariant whole = v;
        whole.mask = MaskKind::none;
        const CompositeProgram* shaped = programs->composite(v);
        const CompositeProgram* inside = maskPlane ? programs->composite(whole) : shaped;
        if (!shaped || !inside)
            return;
        const GLfloat maskAlpha =
            maskPlane ? GLfloat(std::clamp(maskPlane->backgroundColor.alpha, 0.0, 1.0) *
                                maskPlane->opacity)
                      : 1.0f;

        bind(t);
        setBlend(g.compositingFilter, overCleared);
        const Transform3D toClip = g.matrix.concat(t.toClip());
        const auto fromPixels = inverted(homography(g.matrix.concat(t.toPixels)));
        if (!fromPixels)
            return;
        // Window pixels count rows from the bottom: (x, y, 1) -> (x, height - y, 1) first.
        GLfloat fromWindow[9];
        for (int c = 0; c < 3; ++c) {
            const auto& m = fromPixels->m;
            fromWindow[0 * 3 + c] = GLfloat(m[0][c]);
            fromWindow[1 * 3 + c] = GLfloat(-m[1][c]);
            fromWindow[2 * 3 + c] = GLfloat(t.height * m[1][c] + m[2][c]);
        }
        auto use = [&](const CompositeProgram* p) {
            p->program->bind();
            setMatrix(gl, p->matrix, toClip);
            gl->glUniformMatrix3fv(p->fromWindow, 1, GL_FALSE, fromWindow);
            setRect(gl, p->contentRect, content->rect);
            gl->glUniform2f(p->contentUv, content->usedU(), content->usedV());
            gl->glUniform1f(p->opacity, g.opacity * maskAlpha);
            gl->glActiveTexture(GL_TEXTURE0);
            gl->glBindTexture(GL_TEXTURE_2D, content->target->texture);
            if (v.filters) {
                GLfloat m[16];
                GLfloat offset[4];
                for (int r = 0; r < 4; ++r) {
                    for (int c = 0; c < 4; ++c)
                        m[r * 4 + c] = GLfloat(colors.m[r][c]);
                    offset[r] = GLfloat(colors.m[r][4]);
                }
                gl->glUniformMatrix4fv(p->colorMatrix, 1, GL_TRUE, m);
                gl->glUniform4fv(p->colorOffset, 1, offset);
            }
            if (v.shadow) {
                // A blur too small to see casts the drawing's own alpha.
                const Drawing& cast = shadow ? *shadow : *content;
                gl->glActiveTexture(GL_TEXTURE1);
                gl->glBindTexture(GL_TEXTURE_2D, cast.target->texture);
                gl->glUniform2f(p->shadowUv, cast.usedU(), cast.usedV());
                gl->glUniform2f(p->shadowOffset, GLfloat(g.shadowOffset.width),
                                GLfloat(g.shadowOffset.height));
                gl->glUniform4fv(p->shadowColor, 1, premultiplied(g.shadowColor).data());
            }
            if (v.clip) {
                setRect(gl, p->clipRect, g.clipRect);
                gl->glUniform2f(p->clipCorner,
                                GLfloat(cornerExtent(g.clipCorners, g.clipRect.size)),
                                GLfloat(cornerExponent(g.clipCorners)));
                gl->glUniform1i(p->smoothEdges, g.edgeAntialiasing);
            }
            if (maskPlane && p == shaped) {
                const Homography inverse = *inverted(homography(maskPlane->matrix));
                GLfloat m[9];
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        m[r * 3 + c] = GLfloat(inverse.m[r][c]);
                gl->glUniformMatrix3fv(p->maskInverse, 1, GL_FALSE, m);
                setRect(gl, p->maskBounds, maskPlane->bounds);
                gl->glUniform2f(p->maskCorner,
                                GLfloat(cornerExtent(maskPlane->corners, maskPlane->bounds.size)),
                                GLfloat(cornerExponent(maskPlane->corners)));
                gl->glUniform1i(p->maskSmooth, maskPlane->edgeAntialiasing);
            } else if (mask) {
                gl->glActiveTexture(GL_TEXTURE2);
                gl->glBindTexture(GL_TEXTURE_2D, mask->target->texture);
                setRect(gl, p->maskRect, mask->rect);
                gl->glUniform2f(p->maskUv, mask->usedU(), mask->usedV());
            }
        };
        // Texel for pixel, filtering gives each texel as it is: sampling it directly is the
        // same and cheaper.
        const bool nearest = onGrid && shortcuts.nearestTexelForPixel && nearestSampler;
        if (nearest)
            gl->glBindSampler(0, nearestSampler);
        const CompositeProgram* bound = nullptr;
        const std::optional<Cuts> cuts = cutsOf(clip, g.matrix);
        for (const CompositePiece& piece : compositePieces(content->rect, maskPlane, g, t)) {
            const CompositeProgram* p = piece.whole ? inside : shaped;
            if (p != bound)
                use(bound = p);
            if (cuts) {
                std::vector<Point> polygon(piece.polygon.corners.begin(),
                                           piece.polygon.corners.begin() + piece.polygon.count);
                for (const HalfPlane& cut : *cuts)
                    polygon = cutPolygon(polygon, cut);
                drawPolygon(p->corners, polygon);
                continue;
            }
            GLfloat corners[kMaxPolygonCorners * 2];
            for (int i = 0; i < piece.polygon.count; ++i) {
                corners[2 * i] = GLfloat(piece.polygon.corners[std::size_t(i)].x);
                corners[2 * i + 1] = GLfloat(piece.polygon.corners[std::size_t(i)].y);
            }
            gl->glUniform2fv(p->corners, piece.polygon.count, corners);
            gl->glDrawArrays(GL_TRIANGLE_FAN, 0, piece.polygon.count);
        }
        if (nearest)
            gl->glBindSampler(0, 0);
        gl->glActiveTexture(GL_TEXTURE0);
        check("compositing a group");
    }

    struct CompositePiece {
        Polygon polygon;
        bool whole = false; // lies where the mask lets everything through
    };

    // Where a group's drawing is composited: the drawing's rectangle; under a rounded mask
    // plane only the part of it the mask reaches, as the inside of the mask's shape (two
    // target pixels in from its straight edges and clear of its corners) and the band
    // around it, reaching two target pixels out (a band of two-pixel strips along the edges
    // and the corner squares; without that shortcut, a band as wide as the corners all
    // round). Outside the band the mask lets nothing through, so what is not drawn there
    // would not change the target.
    std::vector<CompositePiece> compositePieces(const Rect& content, const RenderPlane* mask,
                                                const RenderGroup& g, const Target& t) const {
        const std::vector<CompositePiece> everything{{polygonOf(content), false}};
        if (!mask)
            return everything;
        const Homography toGroup = homography(mask->matrix);
        const Stretch stretch =
            stretchOver(homography(mask->matrix.concat(g.matrix).concat(t.toPixels)), mask->bounds);
        if (!stretch.everywhere || !(stretch.least > 0) || !std::isfinite(stretch.least))
            return everything;
        const double margin = 2 / stretch.least; // two pixels where the mask is smallest
        const Rect& b = mask->bounds;
        const double extent = cornerExtent(mask->corners, b.size);
        const double inset = extent + margin;
        auto mapped = [&](const Rect& r) -> std::optional<std::array<Point, 4>> {
            const Polygon local = polygonOf(r);
            std::array<Point, 4> q;
            for (std::size_t i = 0; i < 4; ++i) {
                const auto p = apply(toGroup, local.corners[i].x, local.corners[i].y);
                if (!p)
                    return std::nullopt;
                q[i] = *p;
            }
            return q;
        };
        std::vector<std::array<Point, 4>> quads;
        std::vector<bool> whole;
        if (shortcuts.thinMaskBands && b.width() > 2 * inset && b.height() > 2 * inset) {
            // A grid of 5 x 5 cells: the outer ring and the four corner cells take the
            // shape, the cross between them lies inside it. Neighbouring cells share their
            // corners, so that they meet without a gap.
            const double xs[6] = {b.minX() - margin,          b.minX() + margin,
                                  b.minX() + extent + margin, b.maxX() - extent - margin,
                                  b.maxX() - margin,          b.maxX() + margin};
            const double ys[6] = {b.minY() - margin,          b.minY() + margin,
                                  b.minY() + extent + margin, b.maxY() - extent - margin,
                                  b.maxY() - margin,          b.maxY() + margin};
            std::array<std::array<Point, 6>, 6> grid;
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j) {
                    const auto p = apply(toGroup, xs[i], ys[j]);
                    if (!p)
                        return everything;
                    grid[std::size_t(i)][std::size_t(j)] = *p;
                }
            for (int pass = 0; pass < 2; ++pass) // the inside first: one program switch
                for (std::size_t i = 0; i < 5; ++i)
                    for (std::size_t j = 0; j < 5; ++j) {
                        const bool inner = i >= 1 && i <= 3 && j >= 1 && j <= 3;
                        const bool in = inner && (i == 2 || j == 2);
                        if (in != (pass == 0) || !(xs[i + 1] > xs[i]) || !(ys[j + 1] > ys[j]))
                            continue;
                        quads.push_back(
                            {grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j + 1]});
                        whole.push_back(in);
                    }
        } else {
            const auto outer = mapped(grown(b, margin));
            if (!outer)
                return everything;
            const auto inner = b.width() > 2 * inset && b.height() > 2 * inset
                                   ? mapped(grown(b, -inset))
                                   : std::optional<std::array<Point, 4>>{};
            if (inner) {
                quads.push_back(*inner);
                whole.push_back(true);
                for (std::size_t i = 0; i < 4; ++i) {
                    const std::size_t j = (i + 1) % 4;
                    quads.push_back({(*outer)[i], (*outer)[j], (*inner)[j], (*inner)[i]});
                    whole.push_back(false);
                }
            } else {
                quads.push_back(*outer);
                whole.push_back(false);
            }
        }
        std::vector<CompositePiece> pieces;
        for (std::size_t i = 0; i < quads.size(); ++i) {
            const std::optional<Polygon> cut = clipped(quads[i], content);
            if (!cut)
                return everything;
            if (cut->count > 0)
                pieces.push_back({*cut, whole[i]});
        }
        return pieces;
    }

    void render(const RenderList& l, const RenderTarget& target) {
        ++frame;
        list = &l;
        screen = target.pixelSize;
        gl->glBindVertexArray(vao);
        gl->glDisable(GL_DEPTH_TEST);
        gl->glDisable(GL_STENCIL_TEST);
        gl->glDisable(GL_SCISSOR_TEST);
        gl->glDisable(GL_CULL_FACE);
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        Transform3D toPixels = Transform3D::scale(target.scale, target.scale, 1);
        toPixels.m[3][0] = target.offset.x();
        toPixels.m[3][1] = target.offset.y();
        const bool drawable =
            !l.groups.empty() && screen.width() > 0 && screen.height() > 0 && target.scale > 0;
        const ResolveProgram* resolve = target.straightAlpha ? programs->resolve() : nullptr;
        const OffscreenTarget* staging =
            resolve && drawable ? targets->acquire(screen.width(), screen.height(), frame)
                                : nullptr;
        PooledTarget stagingHold(targets.get(), staging);
        const Target root{staging ? staging->framebuffer : target.framebuffer, screen.width(),
                          screen.height(), toPixels, toPixels};
        bind(root);
        if (drawable && shortcuts.texturesBeforeClear)
            bindTexturesOnce(l);
        if (target.clear || staging || target.straightAlpha) {
            gl->glClearColor(0, 0, 0, 0);
            gl->glClear(GL_COLOR_BUFFER_BIT);
        }
        if (drawable)
            drawItems(l.groups[0], root, target.clear || staging || target.straightAlpha);
        if (staging) {
            gl->glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
            gl->glViewport(0, 0, screen.width(), screen.height());
            gl->glDisable(GL_BLEND);
            resolve->program->bind();
            setMatrix(gl, resolve->matrix, unitSquareToClip());
            gl->glUniform4f(resolve->quad, 0, 0, 1, 1);
            gl->glUniform2f(resolve->sourceUv, GLfloat(double(screen.width()) / staging->width),
                            GLfloat(double(screen.height()) / staging->height));
            gl->glActiveTexture(GL_TEXTURE0);
            gl->glBindTexture(GL_TEXTURE_2D, staging->texture);
            drawQuad();
            check("converting a frame to straight colour");
        }
        list = nullptr;
        textures->endFrame(frame);
        targets->endFrame(frame);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        gl->glDisable(GL_BLEND);
        gl->glUseProgram(0);
        for (int unit : {2, 1, 0}) {
            gl->glActiveTexture(GL_TEXTURE0 + unit);
            gl->glBindTexture(GL_TEXTURE_2D, 0);
        }
        gl->glBindVertexArray(0);
        check("drawing a frame");
    }
};

GlRenderer::GlRenderer() : d_(std::make_unique<Impl>()) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) {
        qCWarning(lcCompositing) << "OpenGL: no current context for the renderer";
        return;
    }
    const QSurfaceFormat format = context->format();
    if (context->isOpenGLES() ||
        std::pair(format.majorVersion(), format.minorVersion()) < std::pair(3, 3)) {
        qCWarning(lcCompositing) << "OpenGL: the renderer needs OpenGL 3.3, the context has"
                                 << format.majorVersion() << "." << format.minorVersion();
        return;
    }
    d_->gl = QOpenGLVersionFunctionsFactory::get<Functions>(context);
    if (!d_->gl || !d_->gl->initializeOpenGLFunctions()) {
        qCWarning(lcCompositing) << "OpenGL: the 3.3 functions are not available";
        d_->gl = nullptr;
        return;
    }
    GLint maxTexture = 0;
    d_->gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    d_->maxTexture = std::max(64, int(maxTexture));
    d_->programs = std::make_unique<Programs>();
    d_->textures = std::make_unique<TextureCache>(d_->gl, d_->maxTexture);
    d_->targets = std::make_unique<TargetPool>(d_->gl);
    d_->gl->glGenVertexArrays(1, &d_->vao);
    d_->gl->glGenSamplers(1, &d_->nearestSampler);
    for (GLenum filter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
        d_->gl->glSamplerParameteri(d_->nearestSampler, filter, GL_NEAREST);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T})
        d_->gl->glSamplerParameteri(d_->nearestSampler, wrap, GL_CLAMP_TO_EDGE);
    d_->valid = d_->programs->prepare();
    d_->check("setting up the renderer");
}

GlRenderer::~GlRenderer() {
    if (!d_->gl)
        return;
    d_->programs.reset();
    d_->textures.reset();
    d_->targets.reset();
    d_->gl->glDeleteVertexArrays(1, &d_->vao);
    d_->gl->glDeleteSamplers(1, &d_->nearestSampler);
}

bool GlRenderer::isValid() const {
    return d_->valid;
}

void GlRenderer::render(const RenderList& list, const RenderTarget& target) {
    if (d_->valid)
        d_->render(list, target);
}

void GlRenderer::setShortcuts(const RendererShortcuts& shortcuts) {
    d_->shortcuts = shortcuts;
}

void GlRenderer::setTextureBudget(std::size_t bytes) {
    // On a renderer whose setup stopped early there is no cache, and the budget is dropped.
    if (d_->textures)
        d_->textures->setBudget(bytes);
}

RendererStats GlRenderer::stats() const {
    // Counts of parts that were not created keep the defaults of RendererStats.
    RendererStats s;
    if (d_->textures) {
        s.textures = d_->textures->count();
        s.textureBytes = d_->textures->bytes();
        s.textureUploads = d_->textures->uploads();
    }
    if (d_->targets)
        s.offscreenTargets = d_->targets->count();
    s.glErrors = d_->errors;
    return s;
}

namespace {

// Depth and stencil buffers are not requested: items are painted in order, and clips and masks are
// computed in the shaders.
QSurfaceFormat rendererFormat() {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CoreProfile);
    f.setAlphaBufferSize(8);
    f.setDepthBufferSize(0);
    f.setStencilBufferSize(0);
    return f;
}

} // namespace

bool openGLAvailable() {
    // The probe creates a real context, so it runs once and its answer holds for the process. The
    // first call must therefore come after the application object exists.
    static const bool available = [] {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return false;
        QOpenGLContext context;
        context.setFormat(rendererFormat());
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface))
            return false;
        const QSurfaceFormat f = context.format();
        // Checks the format of the created context, not the requested one, because a driver may
        // hand out a different version from the one asked for.
        const bool ok = !context.isOpenGLES() &&
                        std::pair(f.majorVersion(), f.minorVersion()) >= std::pair(3, 3);
        context.doneCurrent();
        return ok;
    }();
    return available;
}

bool openGLWidgetsAvailable() {
    // Platforms that composite OpenGL widgets into their windows. Others (offscreen,
    // minimal, vnc, linuxfb) cannot show them, and some crash when one is shown.
    const QString platform = QGuiApplication::platformName();
    const bool composites = platform == QLatin1String("xcb") ||
                            platform.startsWith(QLatin1String("wayland")) ||
                            platform == QLatin1String("eglfs");
    // The platform name is tested first, so no trial context is created where the widgets could
    // not be shown anyway.
    return composites && openGLAvailable();
}

// Gives surfaces the same format as the probe in openGLAvailable, so a positive answer there
// speaks for contexts made with this one.
QSurfaceFormat compositingSurfaceFormat() {
    return rendererFormat();
}

} // namespace compositing
