#pragma once

// The alpha kind of a decoded bitmap, numbered as the package writer and the framework
// expect: 0 none, 1 premultiplied last, 2 premultiplied first, 3 last, 4 first,
// 5 none (skip last), 6 none (skip first), 7 alpha only. Kinds 1 to 4 carry alpha.

#include <QImage>

namespace glintra {

enum class AlphaKind : int {
    none = 0,
    premultipliedLast = 1,
    premultipliedFirst = 2,
    last = 3,
    first = 4,
    noneSkipLast = 5,
    noneSkipFirst = 6,
    only = 7,
};

AlphaKind alphaInfo(const QImage& bitmap);

// Whether the kind is one of 1 to 4.
inline bool hasAlpha(AlphaKind kind) {
    return int(kind) >= 1 && int(kind) <= 4;
}

} // namespace glintra
