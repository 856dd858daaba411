#pragma once

// Small image fixtures written at test time.

#include <QColorSpace>
#include <QImage>
#include <QString>

#include <atomic>
#include <thread>

namespace testing_support {

// Writes a PNG of the size filled with the colour; an optional colour space is embedded.
bool writePng(const QString& path, int width, int height, QColor color = Qt::red,
              const QColorSpace& space = QColorSpace());

// Writes a PNG whose header claims the size but that holds no pixel data: enough for a
// decoder to learn the size, and to refuse it when it is too large.
bool writePngHeaderOnly(const QString& path, quint32 width, quint32 height);

bool writeText(const QString& path, const QByteArray& content);

// A named pipe at the path, for hostile-file cases. Opening it for reading waits for a
// writer, so whoever opens it would hang a test: while the guard lives, a reader that
// opens the pipe is released at once (a writer opens and closes it), and readerBlocked()
// tells that it happened.
class FifoGuard {
public:
    explicit FifoGuard(const QString& path);
    ~FifoGuard();
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool isValid() const { return valid_; }
    bool readerBlocked() const { return blocked_; }

private:
    QByteArray path_;
    bool valid_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> blocked_{false};
    std::thread watcher_;
};

} // namespace testing_support
