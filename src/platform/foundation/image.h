#pragma once

// Images shared between document values, records and views. Both handles are immutable
// and compared and hashed by object identity, as the layer and stack values compare their
// images: two decodes of one file are two images.

#include "foundation/geometry.h"

#include <QImage>
#include <QString>

#include <memory>

namespace foundation {

// An immutable bitmap (pixels with their colour space). Null when absent.
class DmImage {
public:
    DmImage() = default;
    explicit DmImage(QImage bitmap);

    bool isNull() const { return !d_; }
    explicit operator bool() const { return d_ != nullptr; }
    // The pixels; an empty QImage for a null handle.
    const QImage& bitmap() const;
    int width() const { return bitmap().width(); }
    int height() const { return bitmap().height(); }

    bool operator==(const DmImage& o) const { return d_ == o.d_; }
    const void* identity() const { return d_.get(); }
    // How many handles share the bitmap (0 for a null handle). A cache keyed by identity
    // that holds the only handle left knows the bitmap can never be asked for again.
    long useCount() const { return d_.use_count(); }

private:
    std::shared_ptr<const QImage> d_;
};

// The desktop image: a bitmap and its size in points. Null when absent.
class Image {
public:
    Image() = default;
    // An image of the bitmap; the point size defaults to the pixel size.
    explicit Image(QImage bitmap);
    Image(QImage bitmap, Size pointSize);

    bool isNull() const { return !d_; }
    explicit operator bool() const { return d_ != nullptr; }
    const QImage& bitmap() const;
    Size size() const;
    // The bitmap as an immutable bitmap handle (the same handle on every call).
    DmImage dmImage() const;

    bool operator==(const Image& o) const { return d_ == o.d_; }
    const void* identity() const { return d_.get(); }

private:
    struct Data;
    std::shared_ptr<const Data> d_;
};

// The largest decoded bitmap accepted from a file, in megabytes of pixel data.
inline constexpr int kImageAllocationLimitMB = 512;

struct DecodeResult {
    Image image;   // null on failure
    QString error; // why, when the image is null
};

// How many bits per channel a decoded image keeps.
enum class DecodeDepth {
    asStored,   // a 16-bit or floating-point file stays that deep
    atMost8Bits // a deeper file comes as 8-bit RGB(A), which takes half the memory or less
};

// Decodes an image file (EXIF orientation applied, size bounded by the allocation limit).
// Anything but a regular file (a folder, a named pipe, a device) is refused unread. The
// point size of a decoded image is its pixel size.
DecodeResult decodeImageFile(const QString& path, DecodeDepth depth = DecodeDepth::asStored);
DecodeResult decodeImageData(const QByteArray& data, DecodeDepth depth = DecodeDepth::asStored);
// The same, and when the bytes are no format that can be told from its content, tried as
// the named format (a file's extension, say "tga") too.
DecodeResult decodeImageData(const QByteArray& data, const QByteArray& formatHint,
                             DecodeDepth depth = DecodeDepth::asStored);

// The most pixel data that the images of one opened file may take once decoded, in
// megabytes. Each image stays within the allocation limit, but a small file can name one
// highly compressible image many times; a file whose images need more is refused.
inline constexpr qint64 kDecodedImagesLimitMB = 4096;

// The bytes that decoding would allocate for the image, learnt from its header alone: 0
// when the header gives no size, or a size the decoder refuses (over the allocation
// limit), or when the path is not a regular file.
qint64 decodedImageBytes(const QString& path);
qint64 decodedImageBytes(const QByteArray& data);

// Whether a colour space is an RGB space wider than sRGB (Display P3 and wider).
bool isWideGamut(const QColorSpace& space);

} // namespace foundation

template <> struct std::hash<foundation::Image> {
    std::size_t operator()(const foundation::Image& i) const noexcept {
        return std::hash<const void*>{}(i.identity());
    }
};
template <> struct std::hash<foundation::DmImage> {
    std::size_t operator()(const foundation::DmImage& i) const noexcept {
        return std::hash<const void*>{}(i.identity());
    }
};
