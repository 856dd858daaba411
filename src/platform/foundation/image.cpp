#include "foundation/image.h"

#include <QBuffer>
#include <QColorSpace>
#include <QColorTransform>
#include <QFileInfo>
#include <QImageReader>
#include <QRgbaFloat32>

#include <condition_variable>
#include <mutex>

namespace foundation {

namespace {
// bitmap() returns a reference, so a null handle needs an empty image that outlives the call.
const QImage& emptyImage() {
    static const QImage empty;
    return empty;
}
} // namespace

// Each construction makes a new identity, and even a null QImage gives a handle that is not null.
DmImage::DmImage(QImage bitmap) : d_(std::make_shared<const QImage>(std::move(bitmap))) {}

const QImage& DmImage::bitmap() const {
    return d_ ? *d_ : emptyImage();
}

// Copies of an Image share this one object, which is why dmImage() keeps returning the same
// identity.
struct Image::Data {
    DmImage bitmap;
    Size size;
};

Image::Image(QImage bitmap) {
    // Read before the move below, which empties bitmap.
    const Size size{double(bitmap.width()), double(bitmap.height())};
    d_ = std::make_shared<const Data>(Data{DmImage(std::move(bitmap)), size});
}

Image::Image(QImage bitmap, Size pointSize)
    : d_(std::make_shared<const Data>(Data{DmImage(std::move(bitmap)), pointSize})) {}

const QImage& Image::bitmap() const {
    return d_ ? d_->bitmap.bitmap() : emptyImage();
}

Size Image::size() const {
    return d_ ? d_->size : Size{};
}

DmImage Image::dmImage() const {
    return d_ ? d_->bitmap : DmImage{};
}

namespace {

// Deep images decoded for 8 bits are held at full depth until they are converted; several
// decoded at once on the pool would together take more than all the converted images. At
// most this much of deep pixels is decoded at a time (always at least one image).
constexpr qint64 kDeepDecodesInFlightBytes = qint64(160) << 20;

class DeepDecodeGate {
public:
    void enter(qint64 bytes) {
        std::unique_lock lock(mutex_);
        free_.wait(
            lock, [&] { return inFlight_ == 0 || inFlight_ + bytes <= kDeepDecodesInFlightBytes; });
        inFlight_ += bytes;
    }
    void leave(qint64 bytes) {
        {
            std::lock_guard lock(mutex_);
            inFlight_ -= bytes;
        }
        free_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable free_;
    qint64 inFlight_ = 0;
};

DeepDecodeGate& deepDecodeGate() {
    static DeepDecodeGate gate;
    return gate;
}

qint64 decodedBytes(QImageReader& reader);

DecodeResult decode(QImageReader& reader, DecodeDepth depth) {
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kImageAllocationLimitMB);
    qint64 deepBytes = 0;
    if (depth == DecodeDepth::atMost8Bits) {
        const QImage::Format format = reader.imageFormat();
        if (format != QImage::Format_Invalid && QImage::toPixelFormat(format).bitsPerPixel() > 32)
            deepBytes = decodedBytes(reader);
    }
    if (deepBytes > 0)
        deepDecodeGate().enter(deepBytes);
    QImage bitmap;
    const bool read = reader.read(&bitmap) && !bitmap.isNull();
    // Converted in place: the deep pixels are given back at once.
    if (read && depth == DecodeDepth::atMost8Bits && bitmap.depth() > 32)
        bitmap.convertTo(bitmap.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (deepBytes > 0)
        deepDecodeGate().leave(deepBytes);
    if (!read)
        return {Image{}, reader.errorString()};
    return {Image(std::move(bitmap)), {}};
}
} // namespace

DecodeResult decodeImageFile(const QString& path, DecodeDepth depth) {
    // Regular files only: opening a named pipe waits for a writer that may never come (on
    // the main thread, when a layer is added), and a device can stream without end.
    const QFileInfo info(path);
    if (!info.isFile())
        return {Image{}, info.exists() ? QStringLiteral("not a regular file")
                                       : QStringLiteral("no such file")};
    QImageReader reader(path);
    return decode(reader, depth);
}

namespace {
// Hands f a reader over the bytes, which stay in memory: no file is involved.
template <typename F>
auto withReaderOver(const QByteArray& data, F f, const QByteArray& format = {}) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return f(reader);
}
} // namespace

DecodeResult decodeImageData(const QByteArray& data, DecodeDepth depth) {
    return withReaderOver(data, [depth](QImageReader& reader) { return decode(reader, depth); });
}

DecodeResult decodeImageData(const QByteArray& data, const QByteArray& formatHint,
                             DecodeDepth depth) {
    // The content decides first (a JPEG named .png is a JPEG); the name helps only where
    // the content tells nothing.
    DecodeResult result = decodeImageData(data, depth);
    if (!result.image.isNull() || formatHint.isEmpty())
        return result;
    DecodeResult hinted = withReaderOver(
        data, [depth](QImageReader& reader) { return decode(reader, depth); },
        formatHint.toLower());
    return hinted.image.isNull() ? result : hinted;
}

namespace {
// What decoding the reader's image would allocate, from its header.
qint64 decodedBytes(QImageReader& reader) {
    const QSize size = reader.size();
    if (size.width() <= 0 || size.height() <= 0)
        return 0;
    const QImage::Format format = reader.imageFormat();
    // An unknown format is counted at 32 bits per pixel.
    const qint64 depth =
        format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 3 words or 12
    // bytes. Widening to qint64 first keeps large sizes from overflowing int.
    const qint64 lineBytes = (qint64(size.width()) * depth + 31) / 32 * 4;
    const qint64 bytes = lineBytes * size.height();
    return bytes > qint64(kImageAllocationLimitMB) * 1024 * 1024 ? 0 : bytes;
}
} // namespace

qint64 decodedImageBytes(const QString& path) {
    if (!QFileInfo(path).isFile())
        return 0;
    QImageReader reader(path);
    return decodedBytes(reader);
}

qint64 decodedImageBytes(const QByteArray& data) {
    return withReaderOver(data, [](QImageReader& reader) { return decodedBytes(reader); });
}

bool isWideGamut(const QColorSpace& space) {
    if (!space.isValid())
        return false;
    switch (space.primaries()) {
    case QColorSpace::Primaries::SRgb:
        return false;
    case QColorSpace::Primaries::AdobeRgb:
    case QColorSpace::Primaries::DciP3D65:
    case QColorSpace::Primaries::ProPhotoRgb:
        return true;
    // Custom primaries, like any value not listed here, go on to the measurement below.
    case QColorSpace::Primaries::Custom:
        break;
    }
    // Custom primaries: map the space's pure primaries into linear sRGB. A wider space
    // gives components outside 0..1 there (the float path does not clamp).
    const QColorSpace linearSrgb(QColorSpace::SRgbLinear);
    const QColorTransform toSrgb = space.transformationToColorSpace(linearSrgb);
    // Absorbs rounding of about 0.002, so primaries equal to sRGB's are not taken for wider ones.
    // Display P3 red lands near (1.22, -0.04, -0.02), well outside.
    constexpr float kTolerance = 1.0f / 512;
    for (int channel = 0; channel < 3; ++channel) {
        QRgbaFloat32 primary{channel == 0 ? 1.f : 0.f, channel == 1 ? 1.f : 0.f,
                             channel == 2 ? 1.f : 0.f, 1.f};
        const QRgbaFloat32 mapped = toSrgb.map(primary);
        for (float c : {mapped.r, mapped.g, mapped.b})
            if (c < -kTolerance || c > 1 + kTolerance)
                return true;
    }
    return false;
}

} // namespace foundation
