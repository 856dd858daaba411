/*
 * Draws disc bitmaps, wraps them in the engine's bitmap record and pins loaded GL drivers in
 * memory. A caller passes the image from discImage to bitmapOf, which borrows its pixels, so the
 * image has to outlive the record. keepGlDriversLoaded stands apart and acts on drivers already
 * mapped when it is called.
 */
#include "svtesthelpers.h"

#include <algorithm>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>

namespace svtest {

QImage discImage(int size, double cx, double cy, double radius, QColor color) {
    QImage image(size, size, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    // Hard-edged, so the shape's boundary is exactly where the test expects it.
    const uchar rgba[4] = {uchar(color.red()), uchar(color.green()), uchar(color.blue()),
                           uchar(color.alpha())};
    for (int y = 0; y < size; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < size; ++x) {
            // Measures from the texel's centre: texel 128 lies at 128.5.
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= radius * radius)
                std::copy(rgba, rgba + 4, row + 4 * x);
        }
    }
    return image;
}

void keepGlDriversLoaded() {
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            if (path.find("/dri/") != std::string::npos)
                static_cast<std::vector<std::string>*>(out)->push_back(path);
            return 0;
        },
        &drivers);
    // The libraries are opened after the walk, so the loader is not re-entered from its own
    // callback.
    for (const std::string& path : drivers)
        dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); // a reference for good
}

SvBitmap bitmapOf(const QImage& image) {
    Q_ASSERT(image.format() == QImage::Format_RGBA8888);
    return {image.width(), image.height(), int32_t(image.bytesPerLine()), SvPixelFormatRGBA8,
            image.constBits()};
}

} // namespace svtest
