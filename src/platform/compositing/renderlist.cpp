/*
 * Turns a layer tree into the flat list a renderer draws, in two passes. The first walks the
 * layers, takes their presentation values at one time, drops what cannot show and stores the rest
 * as index-linked nodes. The second walks those nodes and appends planes, groups and clips to the
 * list, either straight into the enclosing group or through a new group. Children of transform
 * layers are gathered as units first, then ordered and, if they cross, cut into pieces. Entries
 * refer to one another by index into vectors that grow during the walk, so a group's slot is taken
 * before its content and filled in afterwards.
 */
#include "compositing/renderlist.h"

#include "compositing/homography_p.h"
#include "compositing/layer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace compositing {

using foundation::Point;
using foundation::Rect;
using foundation::Transform3D;

namespace {

// Below this w a point is taken to lie at or behind the eye.
constexpr double kMinW = 1e-9;
// Planes whose projected area is below this (in target units squared) are edge-on.
constexpr double kMinArea = 1e-9;

// A layer kept by the first pass. Children and mask are indices into nodes_, which stay valid when
// that vector reallocates; a mask of -1 means none.
struct Node {
    const Layer* layer = nullptr;
    Presentation p;
    bool transformLayer = false;
    Transform3D local;         // node space -> parent space (masks: -> the masked layer's space)
    std::vector<int> children; // drawing order
    int mask = -1;
    // Plain: a plane of its flattening context blends multiply. Transform layer: one of
    // the plain layers it hands to its context does.
    bool multiplyReach = false;
};

// Drops the z a matrix yields but keeps w: a point that maps to z = 50, w = 0.9 then maps to z =
// 0, w = 0.9, so the perspective divide still foreshortens it.
Transform3D flatten(Transform3D m) {
    for (auto& row : m.m)
        row[2] = 0;
    return m;
}

// A mapped point before the divide, so that callers can test w before dividing by it.
struct Homogeneous {
    double x, y, z, w;
};
// Maps the point (x, y, 0, 1) as a row vector. Its z is 0, so the matrix's third row contributes
// nothing and is left out.
Homogeneous mapH(const Transform3D& m, double x, double y) {
    return {x * m.m[0][0] + y * m.m[1][0] + m.m[3][0], x * m.m[0][1] + y * m.m[1][1] + m.m[3][1],
            x * m.m[0][2] + y * m.m[1][2] + m.m[3][2], x * m.m[0][3] + y * m.m[1][3] + m.m[3][3]};
}

// The projected corners of a rectangle, or none when one is not finite or not in front.
std::optional<std::array<Point, 4>> project(const Transform3D& m, const Rect& r) {
    std::array<Point, 4> out;
    // The corners run around the perimeter, not row by row; area() depends on that order.
    const double xs[4] = {r.minX(), r.maxX(), r.maxX(), r.minX()};
    const double ys[4] = {r.minY(), r.minY(), r.maxY(), r.maxY()};
    for (int i = 0; i < 4; ++i) {
        const Homogeneous h = mapH(m, xs[i], ys[i]);
        // Written as a negation so that a NaN w fails too. One bad corner rejects the whole
        // rectangle; it is not cut at the eye.
        if (!(h.w > kMinW) || !std::isfinite(h.x) || !std::isfinite(h.y))
            return std::nullopt;
        out[i] = {h.x / h.w, h.y / h.w};
    }
    return out;
}

// The shoelace formula: a 10 by 4 rectangle sums to 80 and gives 40. The absolute value is needed
// because a mirrored or turned-away plane runs its corners the other way round and sums to a
// negative number.
double area(const std::array<Point, 4>& q) {
    double a = 0;
    for (int i = 0; i < 4; ++i) {
        const Point& p = q[i];
        const Point& n = q[(i + 1) % 4];
        a += p.x * n.y - n.x * p.y;
    }
    return std::abs(a) / 2;
}

Rect box(const std::array<Point, 4>& q) {
    double minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
    for (const Point& p : q) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

// An empty rectangle adds nothing, not even its origin. That lets extentOf() start from a default
// Rect without pulling (0, 0) into the result.
Rect unite(const Rect& a, const Rect& b) {
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    const double minX = std::min(a.minX(), b.minX()), minY = std::min(a.minY(), b.minY());
    const double maxX = std::max(a.maxX(), b.maxX()), maxY = std::max(a.maxY(), b.maxY());
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

// Rectangles that merely touch have no common area: spans 0 to 10 and 10 to 20 give maxX = minX =
// 10, hence the empty Rect.
Rect intersect(const Rect& a, const Rect& b) {
    const double minX = std::max(a.minX(), b.minX()), minY = std::max(a.minY(), b.minY());
    const double maxX = std::min(a.maxX(), b.maxX()), maxY = std::min(a.maxY(), b.maxY());
    if (!(maxX > minX) || !(maxY > minY))
        return Rect{};
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

// Clamps to 0..1. NaN fails the comparison and becomes 0.
float unitOpacity(float o) {
    return o > 0 ? std::min(o, 1.0f) : 0.0f;
}

// The colour of the layer's shadow with the shadow opacity folded into its alpha; clear
// when the layer casts none.
Color shadowColorOf(const LayerProperties& v) {
    const float opacity = unitOpacity(v.shadowOpacity);
    // A radius or offset that is not finite counts as no shadow, which keeps it out of the group's
    // extent.
    if (!(opacity > 0) || v.shadowColor.isClear() || !std::isfinite(v.shadowRadius) ||
        !v.shadowOffset.isFinite())
        return Color{};
    Color c = v.shadowColor;
    // A colour alpha of 0.5 under a shadow opacity of 0.5 gives 0.25.
    c.alpha = std::min(c.alpha, 1.0) * opacity;
    return c;
}

// The rectangle grown by d on every side.
Rect grown(const Rect& r, double d) {
    return Rect{r.minX() - d, r.minY() - d, r.width() + 2 * d, r.height() + 2 * d};
}

// The half-plane l of a space seen through the inverse H^-1 of the map out of it: H^-1 * l.
HalfPlane lineThrough(const Homography& inverse, const HalfPlane& l) {
    // Points are row vectors and lines are columns. With p' = p * H, p * l equals p' * (H^-1 * l),
    // so a point keeps its sign, and thus its side of the cut, in the new space.
    const auto& m = inverse.m;
    return {m[0][0] * l.a + m[0][1] * l.b + m[0][2] * l.c,
            m[1][0] * l.a + m[1][1] * l.b + m[1][2] * l.c,
            m[2][0] * l.a + m[2][1] * l.b + m[2][2] * l.c};
}

// The smallest convex polygon around the points, corners in order.
std::vector<Point> convexHull(std::vector<Point> points) {
    // Sorting by x, then y, lets the two chains below be built in one sweep each; equal points end
    // up adjacent, so unique() removes them all.
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
        return std::pair(a.x, a.y) < std::pair(b.x, b.y);
    });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3)
        return {};
    // Positive when o, a, b turn towards increasing angle, zero when they lie on a line. The loops
    // drop a point at <= 0, so points along an edge do not become corners.
    auto turn = [](const Point& o, const Point& a, const Point& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Point> hull(2 * points.size());
    std::size_t k = 0;
    for (const Point& p : points) { // lower chain
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    // The last point already ends the lower chain, so this sweep starts at the one before it. The
    // bound `lower` stops it from popping the finished lower chain.
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) { // upper chain
        while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    // The upper chain ends on the first point again, so the final entry is a duplicate. Points all
    // on one line leave two entries here, and the result is empty.
    hull.resize(k - 1);
    return hull.size() >= 3 ? hull : std::vector<Point>{};
}

// collect() has to finish before buildRoot() starts: the emitting methods hold references into
// nodes_ while they recurse, which is sound because nothing adds nodes by then.
class Builder {
public:
    Builder(RenderList& out, double t) : out_(out), t_(t) {}

    // Returns the index of the layer's node, or -1 when the layer and its subtree are dropped.
    // parentSublayer is the superlayer's sublayer transform, already taken about its anchor.
    int collect(const Layer& layer, const Transform3D& parentSublayer) {
        if (layer.isHidden()) // not animatable, so the model decides
            return -1;
        // Asked before anything is dropped: a layer fading in from nothing shows nothing in
        // its first frame, yet needs the next.
        if (layer.hasRunningAnimations(t_))
            out_.animating = true;
        Presentation p = layer.presentation(t_);
        // The presentation values can hide a layer that the model shows. The negated test drops a
        // NaN opacity as well.
        if (p.values.hidden || !(p.values.opacity > 0))
            return -1;
        const Transform3D local = layerToSuperlayer(p.values).concat(parentSublayer);
        if (!local.isFinite())
            return -1;
        // The node takes its slot before the recursion, which may reallocate nodes_. From here on
        // it is reached by index, and no reference is held across collect().
        const int index = int(nodes_.size());
        nodes_.push_back(
            Node{&layer, std::move(p), layer.isTransformLayer(), local, {}, -1, false});
        const Transform3D childSublayer = sublayerTransformAboutAnchor(nodes_[index].p.values);

        std::vector<int> children;
        for (const auto& s : layer.sublayers())
            if (const int c = collect(*s, childSublayer); c >= 0)
                children.push_back(c);
        // A transform layer's children keep sibling order here, since emitContext() orders them by
        // depth. For a plain layer, z positions 5, 0, 5 draw as second, first, third.
        const bool plain = !nodes_[index].transformLayer;
        if (plain)
            std::stable_sort(children.begin(), children.end(), [this](int a, int b) {
                return nodes_[a].p.values.zPosition < nodes_[b].p.values.zPosition;
            });
        bool multiply = false;
        // A plain child counts by its own filter alone, as its subtree is flattened into it. A
        // transform layer has no plane, so it passes on what its children reported.
        for (int c : children) {
            const Node& n = nodes_[c];
            multiply = multiply || (n.transformLayer ? n.multiplyReach
                                                     : n.p.values.compositingFilter ==
                                                           CompositingFilter::multiply);
        }
        int mask = -1;
        // A transform layer's mask is not collected. The mask takes an identity sublayer transform
        // because it is placed directly in the masked layer's space.
        if (plain && layer.mask()) {
            mask = collect(*layer.mask(), Transform3D{});
            // The nodes collected so far stay in nodes_, but no index leads to them.
            // out_.animating also stays set, so a mask that is fading in still asks for the next
            // frame.
            if (mask < 0) // the mask lets nothing through
                return -1;
        }
        Node& node = nodes_[index];
        node.children = std::move(children);
        node.multiplyReach = multiply;
        node.mask = mask;
        return index;
    }

    void buildRoot(int root) {
        // The root group is pushed first so that it is groups[0], even when the whole tree was
        // dropped and it stays empty.
        out_.groups.push_back(RenderGroup{});
        std::vector<RenderItem> items;
        if (root >= 0)
            emitBlock(root, nodes_[root].local, Transform3D{}, 1, items, true);
        // Taken after emitBlock(), which may grow groups and would leave an earlier reference
        // dangling.
        RenderGroup& g = out_.groups[0];
        g.extent = extentOf(items);
        g.items = std::move(items);
    }

private:
    // A plane of a 3D rendering context with what it draws.
    struct Unit {
        // Leaves out the topmost transform layer's own matrix, so toContext is toRoot followed by
        // that matrix. The parallel test needs the two apart.
        Transform3D toRoot;    // its space -> the space of the context's topmost transform layer
        Transform3D toContext; // -> the context's space
        Transform3D toTarget;  // its plane -> the enclosing group's space
        std::vector<RenderItem> items;
    };

    // m leads from the node's space into its context's space, toTarget from the context's plane
    // into the enclosing group's space. opacity is what non-group ancestors have accumulated.
    void emitBlock(int n, const Transform3D& m, const Transform3D& toTarget, float opacity,
                   std::vector<RenderItem>& sink, bool isRoot = false) {
        if (!nodes_[n].transformLayer) {
            emitPlain(n, m, toTarget, opacity, sink, isRoot);
            return;
        }
        std::vector<Unit> units;
        // A transform layer has no plane to carry its opacity, so it is multiplied into its
        // descendants: 0.5 over a child at 0.5 draws the child at 0.25. The root-space matrix
        // starts as identity here.
        collect3D(n, m, Transform3D{}, toTarget, opacity * unitOpacity(nodes_[n].p.values.opacity),
                  units);
        emitContext(units, m, sink);
    }

    // Gathers one unit for each plain layer reached through transform layers only. mT and rootT
    // grow in step, one towards the context and one towards the topmost transform layer.
    void collect3D(int t, const Transform3D& mT, const Transform3D& rootT,
                   const Transform3D& toTarget, float opacity, std::vector<Unit>& units) {
        for (int c : nodes_[t].children) {
            const Transform3D mc = nodes_[c].local.concat(mT);
            const Transform3D rc = nodes_[c].local.concat(rootT);
            if (nodes_[c].transformLayer) {
                collect3D(c, mc, rc, toTarget, opacity * unitOpacity(nodes_[c].p.values.opacity),
                          units);
                continue;
            }
            const Rect& b = nodes_[c].p.values.bounds;
            const Homogeneous centre = mapH(mc, b.midX(), b.midY());
            // A plane whose centre is at or behind the eye is left out together with its
            // sublayers.
            if (!(centre.w > kMinW) || !std::isfinite(centre.z))
                continue;
            Unit u{rc, mc, flatten(mc).concat(toTarget), {}};
            // mc is passed unflattened because emitPlain() flattens it itself, arriving at the
            // same matrix as u.toTarget. The items land in the unit, not in the sink, as their
            // order is not known yet.
            emitPlain(c, mc, toTarget, opacity, u.items, false);
            if (!u.items.empty())
                units.push_back(std::move(u));
        }
    }

    // The planes of one context into the sink, back to front; parallel ones (the common
    // case) by their distance, any others through the partition that cuts them apart.
    void emitContext(const std::vector<Unit>& units, const Transform3D& rootToContext,
                     std::vector<RenderItem>& sink) {
        auto whole = [&](const Unit& u) {
            sink.insert(sink.end(), u.items.begin(), u.items.end());
        };
        if (units.size() == 1) {
            whole(units[0]);
            return;
        }
        std::vector<Transform3D> toRoot;
        toRoot.reserve(units.size());
        for (const Unit& u : units)
            toRoot.push_back(u.toRoot);
        if (const auto order = parallelPlaneOrder(toRoot, rootToContext)) {
            for (int i : *order)
                whole(units[std::size_t(i)]);
            return;
        }
        std::vector<ContextPlane> planes;
        planes.reserve(units.size());
        // Planes go in by unit order, so piece.plane is also an index into units.
        for (const Unit& u : units)
            planes.push_back({u.toContext, outlineOf(u)});
        for (const PlanePiece& piece : partitionPlanes(planes)) {
            const Unit& u = units[std::size_t(piece.plane)];
            if (piece.cuts.empty()) {
                whole(u);
                continue;
            }
            // The cuts, from the plane's space into the group's: (X, Y, W) = (x, y, 1) * H,
            // so a line l of the plane is H^-1 * l there.
            const auto inverse = Homography::of(u.toTarget).inverted();
            if (!inverse)
                continue; // edge-on: nothing of it shows
            RenderClip clip;
            for (const HalfPlane& cut : piece.cuts)
                clip.edges.push_back(lineThrough(*inverse, cut));
            // All items of a piece that have no clip yet share this one entry.
            const std::int32_t index = std::int32_t(out_.clips.size());
            out_.clips.push_back(clip);
            // Copied by value: a cut unit is emitted once per piece, and each time its items need
            // a different clip.
            for (RenderItem item : u.items) {
                if (item.clip >= 0) { // a piece of a context nested in this plane
                    // The existing clip may be shared by other items, so it is copied and extended
                    // as a new entry. Both sets of edges are in the same group's space and simply
                    // add up: two edges cut by one more give three.
                    RenderClip both = out_.clips[std::size_t(item.clip)];
                    both.edges.insert(both.edges.end(), clip.edges.begin(), clip.edges.end());
                    item.clip = std::int32_t(out_.clips.size());
                    out_.clips.push_back(std::move(both));
                } else {
                    item.clip = index;
                }
                sink.push_back(item);
            }
        }
    }

    // All a unit draws, as a convex polygon in its own space.
    std::vector<Point> outlineOf(const Unit& u) const {
        // Items may reach past the layer's bounds through sublayers or contents, so the outline
        // comes from their projected corners, mapped back into the plane's space. An edge-on unit
        // gets an empty outline.
        const auto inverse = Homography::of(u.toTarget).inverted();
        if (!inverse)
            return {};
        std::vector<Point> points;
        for (const auto& item : u.items) {
            const auto q = projected(item);
            if (!q)
                continue;
            for (const Point& p : *q)
                if (const auto local = inverse->map(p.x, p.y))
                    points.push_back(*local);
        }
        return convexHull(std::move(points));
    }

    // Draws a plain layer and its subtree, either directly into the sink or as a single group
    // item. ctxToTarget applies after the layer has been flattened onto the context's plane.
    void emitPlain(int n, const Transform3D& m, const Transform3D& ctxToTarget, float inherited,
                   std::vector<RenderItem>& sink, bool isRoot) {
        const Transform3D toTarget = flatten(m).concat(ctxToTarget);
        if (!toTarget.isFinite())
            return;
        const Node& node = nodes_[n];
        const LayerProperties& v = node.p.values;
        const float opacity = inherited * unitOpacity(v.opacity);
        const bool hasChildren = !node.children.empty();
        const Color shadow = shadowColorOf(v);
        // Without sublayers, opacity and compositing filter can sit on the layer's single plane,
        // so they need no group. The root is exempt from the multiply rule because the root group
        // already isolates its backdrop.
        const bool needsGroup = node.mask >= 0 || !v.filters.empty() || !shadow.isClear() ||
                                (v.masksToBounds && hasChildren) ||
                                (v.allowsGroupOpacity && v.opacity < 1 && hasChildren) ||
                                (v.compositingFilter != CompositingFilter::none && hasChildren) ||
                                (node.multiplyReach && !isRoot);
        if (!needsGroup) {
            // The layer's own plane goes first, so its sublayers draw over it. They inherit the
            // opacity, since no group will apply it.
            emitOwnPlane(n, toTarget, opacity, v.compositingFilter, sink);
            for (int c : nodes_[n].children)
                emitBlock(c, nodes_[c].local, toTarget, opacity, sink);
            return;
        }

        // Taken before the slot is pushed, so that drop() removes the group itself with every
        // plane and nested group its subtree added.
        const std::size_t savedPlanes = out_.planes.size();
        const std::size_t groupIndex = out_.groups.size();
        out_.groups.push_back(RenderGroup{}); // its slot; filled in below
        auto drop = [&] {
            out_.planes.resize(savedPlanes);
            out_.groups.resize(groupIndex);
        };
        std::vector<RenderItem> items;
        // Inside the group the matrix is identity, opacity 1 and the filter none, as these apply
        // once when the group is composited. Using them here too would turn an opacity of 0.5 into
        // 0.25.
        emitOwnPlane(n, Transform3D{}, 1, CompositingFilter::none, items);
        for (int c : nodes_[n].children)
            emitBlock(c, nodes_[c].local, Transform3D{}, 1, items);
        Rect extent = extentOf(items);
        const double shadowRadius = std::max(0.0, v.shadowRadius);
        // The shadow has to widen the extent before mask and bounds narrow it, because both cut
        // the shadow too. A 100 by 50 extent at the origin with radius 10 and offset (0, 5) casts
        // into x -15 to 115, y -10 to 70.
        if (!shadow.isClear() && !extent.isEmpty()) {
            Rect cast = grown(extent, shadowReach(shadowRadius));
            cast.origin.x += v.shadowOffset.width;
            cast.origin.y += v.shadowOffset.height;
            extent = unite(extent, cast);
        }
        int mask = -1;
        if (node.mask >= 0) {
            mask = emitMask(node.mask);
            if (mask < 0) {
                drop();
                return;
            }
            // The mask group's extent is already in this layer's space, so the two intersect
            // without mapping.
            extent = intersect(extent, out_.groups[std::size_t(mask)].extent);
        }
        if (v.masksToBounds)
            extent = intersect(extent, v.bounds);
        if (extent.isEmpty()) {
            drop();
            return;
        }
        RenderGroup g;
        g.layer = node.layer;
        g.matrix = toTarget;
        g.extent = extent;
        g.items = std::move(items);
        g.filters = v.filters;
        g.mask = mask;
        g.clipsToBounds = v.masksToBounds;
        g.clipRect = v.bounds;
        g.clipCorners = Corners{v.cornerRadius, v.cornerCurve};
        g.opacity = opacity;
        g.compositingFilter = v.compositingFilter;
        g.edgeAntialiasing = v.allowsEdgeAntialiasing;
        g.shadowColor = shadow;
        g.shadowRadius = shadow.isClear() ? 0 : shadowRadius;
        g.shadowOffset = shadow.isClear() ? foundation::Size{} : v.shadowOffset;
        // Stored by index only now: nested groups and the mask were pushed in the meantime, which
        // may have moved the slot.
        out_.groups[groupIndex] = std::move(g);
        sink.push_back({RenderItem::Kind::group, std::uint32_t(groupIndex), -1});
    }

    // Builds the mask's drawing as a group of its own and returns its index. When it draws
    // nothing, it takes back its own planes and groups and returns -1, on which the caller drops
    // the masked layer.
    int emitMask(int m) {
        const std::size_t savedPlanes = out_.planes.size();
        const std::size_t index = out_.groups.size();
        out_.groups.push_back(RenderGroup{});
        std::vector<RenderItem> items;
        emitBlock(m, nodes_[m].local, Transform3D{}, 1, items);
        const Rect extent = extentOf(items);
        if (items.empty() || extent.isEmpty()) {
            out_.planes.resize(savedPlanes);
            out_.groups.resize(index);
            return -1;
        }
        RenderGroup& g = out_.groups[index];
        g.layer = nodes_[m].layer;
        g.extent = extent;
        g.items = std::move(items);
        return int(index);
    }

    // Adds at most one plane, and its item, for the layer's background, border and contents;
    // sublayers are the caller's concern.
    void emitOwnPlane(int n, const Transform3D& toTarget, float opacity,
                      CompositingFilter compositing, std::vector<RenderItem>& sink) {
        const Node& node = nodes_[n];
        if (node.transformLayer)
            return;
        const LayerProperties& v = node.p.values;
        const Rect& b = v.bounds;
        if (!b.isFinite() || b.isEmpty())
            return;
        RenderPlane plane;
        // Clear colours are stored as one value, so two that differ only invisibly do not make
        // drawsSameAs() report a change.
        plane.backgroundColor = v.backgroundColor.isClear() ? Color{} : v.backgroundColor;
        if (v.borderWidth > 0 && !v.borderColor.isClear() && std::isfinite(v.borderWidth)) {
            plane.borderColor = v.borderColor;
            // Borders from opposite sides meet at half the shorter side: on 100 by 20 bounds a
            // width of 15 becomes 10.
            plane.borderWidth = std::min(v.borderWidth, std::min(b.width(), b.height()) / 2);
        }
        ContentsLayout layout{
            b,  v.contentsGravity, v.contentsRect, v.contentsCenter, v.contentsScale,
            {}, v.masksToBounds};
        // The layout is shared between calls and only its pixel size changes per image. An image
        // with no weight or no quads leaves no entry.
        auto addContents = [&](const foundation::DmImage& image, float weight) {
            if (image.isNull() || !(weight > 0))
                return;
            layout.pixelSize = {double(image.width()), double(image.height())};
            auto quads = contentsQuads(layout);
            if (!quads.empty())
                plane.contents.push_back({image, std::move(quads), weight});
        };
        if (node.p.contentsFade) {
            // The weights add up to 1: at progress 0.25 the old image gets 0.75 and the new one
            // 0.25. At progress 0 the new image is left out altogether.
            const double f = node.p.contentsFade->progress;
            addContents(node.p.contentsFade->from, float(1 - f));
            addContents(v.contents, float(f));
        } else {
            addContents(v.contents, 1);
        }
        if (plane.backgroundColor.isClear() && plane.borderWidth == 0 && plane.contents.empty())
            return;
        // Contents may lie outside the bounds, so the projection test below and the group extents
        // work from this union.
        Rect coverage = b;
        for (const auto& c : plane.contents)
            for (const auto& q : c.quads)
                coverage = unite(coverage, q.rect);
        const auto corners = project(toTarget, coverage);
        if (!corners || !(area(*corners) > kMinArea))
            return;
        plane.layer = node.layer;
        plane.matrix = toTarget;
        plane.bounds = b;
        plane.coverage = coverage;
        plane.corners = Corners{v.cornerRadius, v.cornerCurve};
        plane.opacity = opacity;
        plane.clipsContents = v.masksToBounds;
        plane.compositingFilter = compositing;
        plane.edgeAntialiasing = v.allowsEdgeAntialiasing;
        // The item is pushed first because planes.size() is the index the plane is about to take;
        // in the other order it would point one too far.
        sink.push_back({RenderItem::Kind::plane, std::uint32_t(out_.planes.size()), -1});
        out_.planes.push_back(std::move(plane));
    }

    // Where an item draws in its target: the projected corners of what it covers.
    std::optional<std::array<Point, 4>> projected(const RenderItem& item) const {
        if (item.kind == RenderItem::Kind::plane) {
            const auto& p = out_.planes[item.index];
            return project(p.matrix, p.coverage);
        }
        const auto& g = out_.groups[item.index];
        return project(g.matrix, g.extent);
    }

    // Items that cannot be projected add nothing. Clips are not looked at, so a cut piece counts
    // with its whole plane and the extent may be larger than what is drawn.
    Rect extentOf(const std::vector<RenderItem>& items) const {
        Rect extent;
        for (const auto& item : items)
            if (const auto q = projected(item))
                extent = unite(extent, box(*q));
        return extent;
    }

    RenderList& out_;
    double t_;
    // Grows in collect() alone; emission only reads it.
    std::vector<Node> nodes_;
};

} // namespace

// The root has no superlayer here, so its sublayer transform is identity. If the root is dropped,
// the index is -1 and the frame is a single empty group, though animating may still be set.
RenderList buildRenderList(const Layer& root, double mediaTime) {
    RenderList list;
    list.time = mediaTime;
    Builder builder(list, mediaTime);
    const int rootNode = builder.collect(root, Transform3D{});
    builder.buildRoot(rootNode);
    return list;
}

} // namespace compositing
