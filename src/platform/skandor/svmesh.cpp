// The platter mesh: a rounded rectangle extruded with quarter-round bevels.

#include "skandor/svobjects.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skandor::detail {

namespace {

constexpr float kHalfPi = 1.57079632679489662f;

// Grows one vertex list and one index list for the whole mesh. Methods work in points around the
// rectangle's centre and pass rings on as first-vertex indices. The descriptor is only referenced,
// so it must outlive the builder.
struct Builder {
    const PlatterMeshDescriptor& d;
    float radius;  // corner radius, clamped
    int perCorner; // outline points of each corner
    MeshData mesh;

    std::uint32_t vertex(float x, float y, float z, math::Vec3 n) {
        // Only the position is scaled to metres; u and v come from x and y in points. At width
        // 100, x = -50 gives u = 0 and x = 25 gives 0.75. Width and height must not be zero.
        const float mpp = d.metersPerPoint;
        const math::Vec3 un = math::normalized(n);
        const float u = (x + d.width / 2) / d.width;
        const float v = (d.height / 2 - y) / d.height; // v runs down from the top edge
        const float p[MeshData::kFloatsPerVertex] = {x * mpp, y * mpp, z * mpp, un.x,
                                                     un.y,    un.z,    u,       v};
        mesh.vertices.insert(mesh.vertices.end(), std::begin(p), std::end(p));
        return std::uint32_t(mesh.vertices.size() / MeshData::kFloatsPerVertex - 1);
    }

    int ringSize() const { return 4 * perCorner; }

    // One outline ring inset from the edge, at depth z; its normals lean outward by
    // cos(tilt) and toward +z (or -z) by sin(tilt). Returns the first vertex index.
    std::uint32_t ring(float inset, float z, float outward, float axial) {
        // Below the radius, r shrinks with the inset and the corner centres stay put: radius 10
        // and inset 4 give r = 6. Beyond it r is 0 and each corner's points coincide, but the ring
        // keeps the vertex count that stitch relies on. The inset must not exceed half the width
        // or height.
        const float r = std::max(radius - inset, 0.0f);
        const float hx = d.width / 2 - inset, hy = d.height / 2 - inset;
        std::uint32_t first = 0;
        for (int corner = 0; corner < 4; ++corner) {
            const float sx = (corner == 0 || corner == 3) ? 1.0f : -1.0f;
            const float sy = (corner < 2) ? 1.0f : -1.0f;
            const float cx = sx * (hx - r), cy = sy * (hy - r);
            for (int k = 0; k < perCorner; ++k) {
                // Corner 1, at the top left, sweeps from 90 to 180 degrees. Both ends are
                // included, so neighbouring corners share a normal and the straight edge between
                // them shades flat. The division needs perCorner to be at least 2.
                const float a = (corner + float(k) / float(perCorner - 1)) * kHalfPi;
                const float ca = std::cos(a), sa = std::sin(a);
                const std::uint32_t i =
                    vertex(cx + r * ca, cy + r * sa, z, {ca * outward, sa * outward, axial});
                if (corner == 0 && k == 0)
                    first = i;
            }
        }
        return first;
    }

    // Quads between two rings of equal size; `lower` is the ring nearer -z.
    void stitch(std::uint32_t lower, std::uint32_t upper) {
        const int n = ringSize();
        for (int i = 0; i < n; ++i) {
            // The modulo closes the loop. Rings run counter-clockwise seen from +z, so this order
            // makes both triangles counter-clockwise seen from outside; swapping the rings would
            // turn them inward.
            const std::uint32_t a0 = lower + i, a1 = lower + (i + 1) % n;
            const std::uint32_t b0 = upper + i, b1 = upper + (i + 1) % n;
            mesh.indices.insert(mesh.indices.end(), {a0, a1, b1, a0, b1, b0});
        }
    }

    // A triangle fan, which works because the outline is convex. Its separate ring has normals
    // straight along z, so the edge stays sharp where no bevel adjoins it.
    void cap(float inset, float z, bool front) {
        const std::uint32_t centre = vertex(0, 0, z, {0, 0, front ? 1.0f : -1.0f});
        const std::uint32_t first = ring(inset, z, 0, front ? 1.0f : -1.0f);
        const int n = ringSize();
        for (int i = 0; i < n; ++i) {
            const std::uint32_t p0 = first + i, p1 = first + (i + 1) % n;
            if (front)
                mesh.indices.insert(mesh.indices.end(), {centre, p0, p1});
            else
                mesh.indices.insert(mesh.indices.end(), {centre, p1, p0});
        }
    }

    // Quarter-round bevel rings from the side (at zSide) to the cap (depth toward `sign`).
    // Returns the ring at the side and the one at the cap.
    std::pair<std::uint32_t, std::uint32_t> bevel(float depth, float zSide, float sign) {
        const std::uint32_t segments = d.bevelSegments;
        std::uint32_t previous = 0, side = 0;
        for (std::uint32_t j = 0; j <= segments; ++j) {
            // With depth 4, zSide 3, sign 1 and two segments, the rings have insets 0, 1.17 and 4
            // at z 3, 5.83 and 7. There must be at least one segment.
            const float phi = float(j) / float(segments) * kHalfPi;
            const float inset = depth * (1 - std::cos(phi));
            const float z = zSide + sign * depth * std::sin(phi);
            // On the back bevel each new ring lies nearer -z than the last, so it becomes the
            // lower one in stitch.
            const std::uint32_t r = ring(inset, z, std::cos(phi), sign * std::sin(phi));
            if (j == 0)
                side = r;
            else if (sign > 0)
                stitch(previous, r);
            else
                stitch(r, previous);
            previous = r;
        }
        return {side, previous};
    }
};

} // namespace

std::shared_ptr<const MeshData> buildPlatterMesh(const PlatterMeshDescriptor& d) {
    // A 100 by 40 platter asking for radius 30 gets 20, which turns its short sides into half
    // circles.
    const float radius = std::min(d.cornerRadius, std::min(d.width, d.height) / 2);
    Builder b{d, radius, int(d.cornerSegments) + 1, {}};

    const float front = d.frontBevel, flat = d.flatDepth, back = d.backBevel;
    const float zTop = flat / 2; // where the front bevel meets the side wall
    const float zBottom = -flat / 2;

    b.cap(front, zTop + front, true);
    // Without any depth the front cap is the whole mesh, a single sheet at z = 0.
    if (front + flat + back > 0) {
        if (front > 0)
            b.bevel(front, zTop, 1);
        if (flat > 0) {
            const std::uint32_t lower = b.ring(0, zBottom, 1, 0);
            const std::uint32_t upper = b.ring(0, zTop, 1, 0);
            b.stitch(lower, upper);
        }
        if (back > 0)
            b.bevel(back, zBottom, -1);
        b.cap(back, zBottom - back, false);
    }

    MeshData& m = b.mesh;
    SvPlatterMeshInfo& info = m.info;
    // These repeat the descriptor as given, so cornerRadius may exceed the clamped radius used
    // above.
    info.width = d.width;
    info.height = d.height;
    info.cornerRadius = d.cornerRadius;
    info.frontBevel = d.frontBevel;
    info.flatDepth = d.flatDepth;
    info.backBevel = d.backBevel;
    info.metersPerPoint = d.metersPerPoint;
    info.cornerRadiusSegmentCount = d.cornerSegments;
    info.bevelSegmentCount = d.bevelSegments;
    info.vertexCount = std::uint32_t(m.vertices.size() / MeshData::kFloatsPerVertex);
    info.triangleCount = std::uint32_t(m.indices.size() / 3);
    constexpr float inf = std::numeric_limits<float>::infinity();
    math::Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    // The bounds are in metres, since the stored positions are already scaled.
    for (std::size_t i = 0; i < m.vertices.size(); i += MeshData::kFloatsPerVertex) {
        lo = {std::min(lo.x, m.vertices[i]), std::min(lo.y, m.vertices[i + 1]),
              std::min(lo.z, m.vertices[i + 2])};
        hi = {std::max(hi.x, m.vertices[i]), std::max(hi.y, m.vertices[i + 1]),
              std::max(hi.z, m.vertices[i + 2])};
    }
    info.minimum = math::toSv3(lo);
    info.maximum = math::toSv3(hi);
    return std::make_shared<const MeshData>(std::move(m));
}

} // namespace skandor::detail
