#pragma once

// The render list: one frame of a layer tree, flattened, sorted and ready to draw. A
// renderer walks it without looking at the layers.
//
// Spaces. Every group has a space: the root group's is the root layer's superlayer space
// (where the root's position lies; a host maps it to its viewport, y down), any other
// group's is its layer's own space. Planes and nested groups carry a matrix into the space
// of the group that holds them (row vectors, p * M, with the perspective divide). Those
// matrices have a zero z column: everything is already projected onto the group's plane,
// so draw in list order without depth testing.
//
// How the tree flattens. A plain layer flattens its subtree: its own plane first, then its
// sublayers sorted by z position (stable), each projected into its plane. A transform
// layer's plain descendants (reached through transform layers only) are planes in the 3D
// space of the nearest plain ancestor (its 3D rendering context); each such plane flattens
// its own subtree, and the planes are drawn in an order that is right for every pixel, a
// larger z / w being nearer the eye (see planeorder.h). Where planes cross, the one cut
// draws in pieces: its items several times, each time with a clip (the same for all
// items of the piece). Planes in one plane keep sibling order. The matrix from a layer
// into its superlayer is
//   M = Tr(-A) * transform * Tr(position, zPosition) * [Tr(-As) * sublayerTransform * Tr(As)]
// with A = bounds.origin + anchorPoint * bounds.size and As the superlayer's.
//
// Groups. A plain layer is drawn through an offscreen group when it has a mask, filters,
// masks to bounds with sublayers, group opacity below 1 over sublayers, a compositing filter
// over sublayers, a shadow, or when a plane of its flattening context uses multiply (the
// group then isolates the backdrop multiply blends with). The renderer draws a group like
// this:
//   1. a transparent target covering `extent` of the group's space;
//   2. its items in order;
//   3. its filters in order (colour matrices, see filter.h);
//   4. when it casts a shadow, put the shadow beneath: the alpha drawn so far, blurred by a
//      Gaussian of standard deviation shadowRadius / 2, moved by shadowOffset, times
//      shadowColor (whose alpha includes the layer's shadow opacity);
//   5. when clipsToBounds, multiply by the rounded clip shape;
//   6. when it has a mask, multiply by the alpha of the mask group (drawn the same way, in
//      the same space);
//   7. composite into the enclosing target through `matrix`, times `opacity`, with its
//      compositing filter.
// So masks and clips cut the shadow too, as they cut the drawing that casts it.
// A plane draws background (within the rounded bounds), then its contents (the weighted
// sum of its contents entries; cut by the rounded bounds when clipsContents), then its
// border (inside the rounded bounds), all times `opacity`, composited source-over or
// multiplied against what its target already holds. An item with a clip draws exactly as
// it would without, but only inside the clip: its edges are hard, so that the pieces of a
// plane join without a seam, while the plane's own edges keep their antialiasing.
//
// Dropped: hidden layers and their subtrees, layers with opacity 0, layers whose mask draws
// nothing, empty bounds (their sublayers still draw), and any plane or group whose matrix is
// not finite, whose projection is degenerate or that reaches behind the eye (w <= 0).

#include "compositing/contentsgeometry.h"
#include "compositing/corners.h"
#include "compositing/filter.h"
#include "compositing/layerproperties.h"
#include "compositing/planeorder.h"
#include "foundation/geometry.h"
#include "foundation/image.h"
#include "foundation/transform3d.h"

#include <cstdint>
#include <vector>

namespace compositing {

class Layer;

struct RenderItem {
    enum class Kind : std::uint8_t { plane, group };
    Kind kind = Kind::plane;
    std::uint32_t index = 0; // into RenderList::planes or RenderList::groups
    std::int32_t clip = -1;  // into RenderList::clips; -1: drawn whole
    bool operator==(const RenderItem&) const = default;
};

// Where a piece of a plane is drawn: the points of the enclosing group's space inside
// every edge, in homogeneous coordinates (x, y, 1) of that space.
struct RenderClip {
    std::vector<HalfPlane> edges;
    bool operator==(const RenderClip&) const = default;
};

struct RenderContents {
    foundation::DmImage image;
    std::vector<ContentsQuad> quads; // in the layer's space
    float weight = 1;                // 1, or the share in a cross-fade
    bool operator==(const RenderContents&) const = default;
};

struct RenderPlane {
    const Layer* layer = nullptr;   // identifies the layer; valid while the tree lives
    foundation::Transform3D matrix; // layer space -> the enclosing group's space
    foundation::Rect bounds;        // the layer's bounds, in its space
    foundation::Rect coverage;      // all it may touch, in its space (bounds and contents)
    Corners corners;
    float opacity = 1;     // the layer's, times that of its non-group ancestors in the group
    Color backgroundColor; // straight alpha; clear draws nothing
    Color borderColor;
    double borderWidth = 0;               // 0: no border
    std::vector<RenderContents> contents; // none, one, or two while cross-fading
    bool clipsContents = false;           // masks to bounds
    CompositingFilter compositingFilter = CompositingFilter::none;
    bool edgeAntialiasing = false;
    bool operator==(const RenderPlane&) const = default;
};

struct RenderGroup {
    const Layer* layer = nullptr;   // null for the root group
    foundation::Transform3D matrix; // group space -> enclosing space (identity for root, masks)
    foundation::Rect extent;        // where the group has content, in its space
    std::vector<RenderItem> items;  // in drawing order
    std::vector<Filter> filters;
    int mask = -1; // index of the mask group, or -1
    bool clipsToBounds = false;
    foundation::Rect clipRect;
    Corners clipCorners;
    float opacity = 1;
    CompositingFilter compositingFilter = CompositingFilter::none;
    bool edgeAntialiasing = false;
    Color shadowColor; // straight alpha, times the shadow opacity; clear: no shadow
    double shadowRadius = 0;
    foundation::Size shadowOffset;

    bool castsShadow() const { return !shadowColor.isClear(); }
    bool operator==(const RenderGroup&) const = default;
};

// How far a shadow of the radius reaches past the drawing that casts it (three standard
// deviations of its blur).
inline double shadowReach(double radius) {
    return radius > 0 ? 1.5 * radius : 0;
}

struct RenderList {
    double time = 0;
    // Some layer in a shown subtree has an animation that is not over at `time` (also one
    // that draws nothing yet, as at the start of a fade-in): draw another frame.
    bool animating = false;
    std::vector<RenderPlane> planes;
    std::vector<RenderGroup> groups; // groups[0] is the root; masks are groups too
    std::vector<RenderClip> clips;

    // Whether both lists draw the same picture (their times aside).
    bool drawsSameAs(const RenderList& other) const {
        return planes == other.planes && groups == other.groups && clips == other.clips;
    }
};

// The frame of the tree under root at the media time, from its presentation values.
RenderList buildRenderList(const Layer& root, double mediaTime);

} // namespace compositing
