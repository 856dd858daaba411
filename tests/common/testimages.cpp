#include "testimages.h"

#include <QFile>
#include <QtEndian>

namespace testing_support {

bool writePng(const QString& path, int width, int height, QColor color, const QColorSpace& space) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    if (space.isValid())
        image.setColorSpace(space);
    return image.save(path, "PNG");
}

namespace {
quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xffffffffu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

QByteArray chunk(const char* type, const QByteArray& payload) {
    QByteArray out;
    quint32 len = qToBigEndian(quint32(payload.size()));
    out.append(reinterpret_cast<const char*>(&len), 4);
    const QByteArray body = QByteArray(type, 4) + payload;
    out.append(body);
    quint32 crc = qToBigEndian(crc32(body));
    out.append(reinterpret_cast<const char*>(&crc), 4);
    return out;
}
} // namespace

bool writePngHeaderOnly(const QString& path, quint32 width, quint32 height) {
    QByteArray ihdr;
    quint32 w = qToBigEndian(width), h = qToBigEndian(height);
    ihdr.append(reinterpret_cast<const char*>(&w), 4);
    ihdr.append(reinterpret_cast<const char*>(&h), 4);
    ihdr.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += chunk("IHDR", ihdr);
    png += chunk("IEND", {});
    return writeText(path, png);
}

bool writeText(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace testing_support
