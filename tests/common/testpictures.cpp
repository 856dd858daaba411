/*
 * Keeps pictures in a folder whose name is read from the environment at each call, cuts a widget's
 * area out of a grab of the whole screen, and counts the pixels in which two pictures differ.
 */
#include "testpictures.h"

#include <QDir>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace testing_support {

namespace {
QString pictureFolder() {
    return qEnvironmentVariable("KOLVANE_SCREENSHOT_DIR");
}
} // namespace

bool keepingPictures() {
    return !pictureFolder().isEmpty();
}

bool keepPicture(const QImage& picture, const QString& name) {
    const QString dir = pictureFolder();
    if (dir.isEmpty())
        return true;
    QDir().mkpath(dir);
    return picture.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

QImage screenPicture(const QWidget* widget) {
    const QImage screen = widget->screen()->grabWindow(0).toImage();
    QImage shot = screen.copy(
        QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size() * widget->devicePixelRatioF()));
    shot.setDevicePixelRatio(widget->devicePixelRatioF());
    return shot;
}

int colourDifference(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

int changedPixels(const QImage& a, const QImage& b) {
    int n = 0;
    // The loops stop at the smaller height and width, so differing sizes never read outside a
    // picture. Reds of 255,0,0 and 240,10,5 differ by 15 + 10 + 5 = 30, which is not counted yet.
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (colourDifference(a.pixel(x, y), b.pixel(x, y)) > 30)
                ++n;
    return n;
}

} // namespace testing_support
