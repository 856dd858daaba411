/*
 * Reads the picture folder from the environment on each call and, when one is set, saves images
 * there as PNG; widget pictures are cut out of a grab of the whole screen.
 */
#include "testpictures.h"

#include <QDir>
#include <QScreen>
#include <QWidget>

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
    // At ratio 2 a widget 100 wide gives 200 pixels, which then count as 100 again.
    shot.setDevicePixelRatio(widget->devicePixelRatioF());
    return shot;
}

} // namespace testing_support
