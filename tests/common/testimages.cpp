#include "testimages.h"

#include <QFile>
#include <QtEndian>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // An image data chunk that holds no rows: decoders learn the size only once they reach it.
    png += chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    png += chunk("IEND", {});
    return writeText(path, png);
}

bool writeText(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

FifoGuard::FifoGuard(const QString& path) : path_(QFile::encodeName(path)) {
    valid_ = ::mkfifo(path_.constData(), 0600) == 0;
    if (!valid_)
        return;
    watcher_ = std::thread([this] {
        while (!stop_) {
            // A write-only open that does not wait succeeds only while a reader has the
            // pipe open, which for a reader means it is waiting in its open() call.
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                blocked_ = true;
                ::close(fd); // the reader sees an empty pipe and goes on
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

FifoGuard::~FifoGuard() {
    stop_ = true;
    if (watcher_.joinable())
        watcher_.join();
}

} // namespace testing_support
