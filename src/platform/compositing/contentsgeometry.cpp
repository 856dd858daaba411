/*
 * Turns a layer's contents settings into textured quads. The shown part of the bitmap is measured
 * in points, placed by gravity, and cut by four x and four y positions, with matching uv
 * positions, into a three by three grid. Empty cells are dropped, and the rest are trimmed to the
 * bounds on request. Unusable input, such as empty bounds or a bitmap without pixels, gives an
 * empty list.
 */
#include "compositing/contentsgeometry.h"

#include <algorithm>
#include <cmath>

namespace compositing {

using foundation::Rect;

namespace {
bool finiteRect(const Rect& r) {
    return r.isFinite();
}
} // namespace

std::vector<ContentsQuad> contentsQuads(const ContentsLayout& l) {
    std::vector<ContentsQuad> quads;
    const Rect& b = l.bounds;
    const Rect& cr = l.contentsRect;
    if (!finiteRect(b) || b.isEmpty() || !finiteRect(cr) || !(l.pixelSize.width > 0) ||
        !(l.pixelSize.height > 0))
        return quads;
    const double scale =
        l.contentsScale > 0 && std::isfinite(l.contentsScale) ? l.contentsScale : 1;
    // Size of the shown part in points: 200 pixels, a contentsRect width of 0.5 and a scale of 2
    // give 50. The absolute value keeps it positive for a negative width.
    const double w = std::abs(cr.width()) * l.pixelSize.width / scale;
    const double h = std::abs(cr.height()) * l.pixelSize.height / scale;
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return quads;

    Rect d = b;
    if (l.gravity == ContentsGravity::resizeAspectFill) {
        // The larger ratio covers both axes: a 50 by 25 part in 100 by 100 bounds takes k = 4 and
        // becomes 200 by 100, overhanging by 50 on the left and right.
        const double k = std::max(b.width() / w, b.height() / h);
        const double dw = w * k, dh = h * k;
        d = Rect{b.midX() - dw / 2, b.midY() - dh / 2, dw, dh};
    }

    Rect cc = l.contentsCenter;
    if (!finiteRect(cc))
        cc = Rect{0, 0, 1, 1};
    const double c0x = std::clamp(cc.x(), 0.0, 1.0);
    // The lower limit c0x keeps the two cuts in order, so no edge size below can be negative.
    const double c1x = std::clamp(cc.maxX(), c0x, 1.0);
    const double c0y = std::clamp(cc.y(), 0.0, 1.0);
    const double c1y = std::clamp(cc.maxY(), c0y, 1.0);

    // Edge sizes in points, scaled down together when the two edges do not fit.
    double left = c0x * w, right = (1 - c1x) * w;
    double top = c0y * h, bottom = (1 - c1y) * h;
    // With w = 50 and both cuts at 0.5 the edges want 25 each; in a width of 40 they shrink by 0.8
    // to 20 each, and the middle column vanishes.
    if (left + right > d.width()) {
        const double k = d.width() / (left + right);
        left *= k;
        right *= k;
    }
    if (top + bottom > d.height()) {
        const double k = d.height() / (top + bottom);
        top *= k;
        bottom *= k;
    }
    const double xs[4] = {d.minX(), d.minX() + left, d.maxX() - right, d.maxX()};
    const double ys[4] = {d.minY(), d.minY() + top, d.maxY() - bottom, d.maxY()};
    const double us[4] = {cr.minX(), cr.minX() + c0x * cr.width(), cr.minX() + c1x * cr.width(),
                          cr.maxX()};
    const double vs[4] = {cr.minY(), cr.minY() + c0y * cr.height(), cr.minY() + c1y * cr.height(),
                          cr.maxY()};

    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            double x0 = xs[col], x1 = xs[col + 1], y0 = ys[row], y1 = ys[row + 1];
            double u0 = us[col], u1 = us[col + 1], v0 = vs[row], v1 = vs[row + 1];
            // Drops slices without area. The default centre makes all edge sizes 0, so only the
            // middle cell survives.
            if (!(x1 > x0) || !(y1 > y0))
                continue;
            if (l.clipToBounds) {
                // Cut at the bounds and move the uv edges by the same fraction.
                const double cx0 = std::max(x0, b.minX()), cx1 = std::min(x1, b.maxX());
                const double cy0 = std::max(y0, b.minY()), cy1 = std::min(y1, b.maxY());
                if (!(cx1 > cx0) || !(cy1 > cy0))
                    continue;
                // A slice from -50 to 150 with u from 0 to 1, cut to bounds 0 to 100, has du =
                // 1/200 and keeps u from 0.25 to 0.75.
                const double du = (u1 - u0) / (x1 - x0), dv = (v1 - v0) / (y1 - y0);
                const double nu0 = u0 + (cx0 - x0) * du, nu1 = u0 + (cx1 - x0) * du;
                const double nv0 = v0 + (cy0 - y0) * dv, nv1 = v0 + (cy1 - y0) * dv;
                // The old edges are overwritten only now, because the new uv values are measured
                // from them.
                x0 = cx0, x1 = cx1, y0 = cy0, y1 = cy1;
                u0 = nu0, u1 = nu1, v0 = nv0, v1 = nv1;
            }
            quads.push_back({Rect{x0, y0, x1 - x0, y1 - y0}, Rect{u0, v0, u1 - u0, v1 - v0}});
        }
    }
    return quads;
}

} // namespace compositing
