#pragma once

#include <cstdint>

namespace foundation {

// The 2D compositing blend modes. The numbering is stored in files and passed across the
// layer protocols as a plain 32-bit value, so the order is fixed.
enum class BlendMode : std::int32_t {
    normal = 0,
    multiply,
    screen,
    overlay,
    darken,
    lighten,
    colorDodge,
    colorBurn,
    softLight,
    hardLight,
    difference,
    exclusion,
    hue,
    saturation,
    color,
    luminosity,
    clear,
    copy,
    sourceIn,
    sourceOut,
    sourceAtop,
    destinationOver,
    destinationIn,
    destinationOut,
    destinationAtop,
    exclusiveOr,
    plusDarker,
    plusLighter,
};
inline constexpr std::int32_t kBlendModeCount = 28;

// Display gamut of an image. Only 1 and 2 are named; other values can arrive from files
// and are kept as they are.
enum class DisplayGamut : std::int64_t {
    sRGB = 1,
    P3 = 2,
};

} // namespace foundation
