#pragma once

// The KCT file: a zip archive holding "Catalog.json" and one PNG per layer plus the
// flattened image under "Images/" (standard PNGs, compressed in bands that decode side by
// side: catalogpng.h). The names and limits here are shared by the writer
// and the reader, so the two cannot drift apart.
//
// Catalog.json (UTF-8):
//   "format": "kct", "version": 1
//   "scale": 1 | 2, "gamut": "sRGB" | "P3"          the compile settings
//   "canvasSize": {"width", "height"}               points
//   "layers": [ ... ]                               BACK TO FRONT: index 0 is the background
//       "name"          string (optional)
//       "frame"         {"x", "y", "width", "height"}, points
//       "opacity"       number in 0...1
//       "blendMode"     integer 0...27
//       "scale"         the scale of the compiled image
//       "displayGamut"  1 P3, 0 sRGB
//       "size"          {"width", "height"}: the image's point size
//       "image"         "Images/<n>.png" (optional: a layer without a bitmap)
//   "flattened": "Images/flattened.png"

#include <QLatin1StringView>

#include <cmath>
#include <cstdint>

namespace glintra::kct {

inline constexpr QLatin1StringView kCatalogEntry{"Catalog.json"};
inline constexpr QLatin1StringView kImagesFolder{"Images/"};
inline constexpr QLatin1StringView kFlattenedEntry{"Images/flattened.png"};
inline constexpr QLatin1StringView kFormatName{"kct"};
inline constexpr int kVersion = 1;

inline constexpr QLatin1StringView kGamutSrgb{"sRGB"};
inline constexpr QLatin1StringView kGamutP3{"P3"};
// The catalog's own numbering of a layer's gamut.
inline constexpr std::int64_t kCatalogGamutSrgb = 0;
inline constexpr std::int64_t kCatalogGamutP3 = 1;

// Limits that keep a hostile file from exhausting memory. Real catalogs stay far below.
inline constexpr std::int64_t kMaxEntries = 1024;
inline constexpr std::int64_t kMaxLayers = 256;
inline constexpr std::int64_t kMaxCatalogBytes = 1 << 20;
inline constexpr std::int64_t kMaxImageEntryBytes = std::int64_t(512) << 20;
inline constexpr std::int64_t kMaxTotalImageBytes = std::int64_t(2) << 30;
// Coordinates and sizes, in points.
inline constexpr double kMaxPoints = 1e6;

// Whether a coordinate or size can be stored: finite and within kMaxPoints. The package
// reader, the compiler and the catalog reader all judge values by this one rule.
inline bool isStorablePoints(double v) {
    return std::isfinite(v) && std::fabs(v) <= kMaxPoints;
}

} // namespace glintra::kct
