#pragma once

// Small image fixtures written at test time.

#include <QColorSpace>
#include <QImage>
#include <QString>

namespace testing_support {

// Writes a PNG of the size filled with the colour; an optional colour space is embedded.
bool writePng(const QString& path, int width, int height, QColor color = Qt::red,
              const QColorSpace& space = QColorSpace());

// Writes a PNG whose header claims the size but that holds no pixel data: enough for a
// decoder to learn the size, and to refuse it when it is too large.
bool writePngHeaderOnly(const QString& path, quint32 width, quint32 height);

bool writeText(const QString& path, const QByteArray& content);

} // namespace testing_support
