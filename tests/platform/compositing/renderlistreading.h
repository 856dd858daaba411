#pragma once

// Reading render lists in tests: which layers a group draws in what order, where a layer's
// plane or group is, and where a point of a plane lands.

#include "compositing/renderlist.h"
#include "foundation/geometry.h"
#include "foundation/transform3d.h"

#include <vector>

namespace renderlistreading {

// The layers of a group's items in drawing order (nested groups as their layer).
inline std::vector<const compositing::Layer*> order(const compositing::RenderList& list,
                                                    const compositing::RenderGroup& group) {
    std::vector<const compositing::Layer*> out;
    for (const auto& item : group.items)
        out.push_back(item.kind == compositing::RenderItem::Kind::plane
                          ? list.planes[item.index].layer
                          : list.groups[item.index].layer);
    return out;
}
inline std::vector<const compositing::Layer*> order(const compositing::RenderList& list,
                                                    int group = 0) {
    return order(list, list.groups[std::size_t(group)]);
}

inline const compositing::RenderPlane* planeOf(const compositing::RenderList& list,
                                               const compositing::Layer* layer) {
    for (const auto& p : list.planes)
        if (p.layer == layer)
            return &p;
    return nullptr;
}

inline const compositing::RenderGroup* groupOf(const compositing::RenderList& list,
                                               const compositing::Layer* layer) {
    for (const auto& g : list.groups)
        if (g.layer == layer)
            return &g;
    return nullptr;
}

// The point through the matrix, with the perspective divide.
inline foundation::Point mapped(const foundation::Transform3D& m, double x, double y) {
    const double X = x * m.m[0][0] + y * m.m[1][0] + m.m[3][0];
    const double Y = x * m.m[0][1] + y * m.m[1][1] + m.m[3][1];
    const double W = x * m.m[0][3] + y * m.m[1][3] + m.m[3][3];
    return {X / W, Y / W};
}

} // namespace renderlistreading
