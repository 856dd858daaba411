// Binds a two-layer stack to a Quillary view and renders the view's layer tree offscreen:
// at rest the stack's flattened picture shows, focused its two layers. Prints what it saw
// and exits 0 when both look right.

#include "compositing/offscreenrender.h"
#include "stackedimage/quillary.h"

#include <QApplication>
#include <QColor>
#include <QImage>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Draws one fixed stack twice through a view and compares the colour at two points of each
// picture. Layer and Stack supply everything from memory: green for the flattened picture, red for
// the large layer and blue for the small one, so a pixel's colour tells which of them was drawn.
// main binds the stack, renders it at rest, then switches the focus on and renders again. Each
// check prints a line and feeds the flag that decides the exit status.
QImage solid(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

class Layer : public JrNamedLayerImage {
public:
    // One pixel per unit of the frame, so an 80 x 60 frame gets an 80 x 60 picture; fractions
    // would be cut off.
    Layer(foundation::Rect frame, QColor color)
        : frame_(frame), image_(solid(int(frame.width()), int(frame.height()), color)) {}
    QString name() const override { return QStringLiteral("layer"); }
    foundation::Rect frame() const override { return frame_; }
    double opacity() const override { return 1; }
    std::int32_t blendMode() const override { return 0; }
    foundation::Image imageObj() const override { return image_; }

private:
    foundation::Rect frame_;
    foundation::Image image_;
};

class Stack : public JrNamedLayerStack {
public:
    QString name() const override { return QStringLiteral("two layers"); }
    // Makes new Layer objects on each call. The order is back to front: blue, covering x 60 to 140
    // and y 30 to 90, lies over red.
    std::vector<std::shared_ptr<JrNamedLayerImage>> layers() const override {
        return {std::make_shared<Layer>(foundation::Rect{0, 0, 200, 120}, Qt::red),
                std::make_shared<Layer>(foundation::Rect{60, 30, 80, 60}, Qt::blue)};
    }
    foundation::Size size() const override { return {200, 120}; }
    double scale() const override { return 1; }
    foundation::DmImage flattenedImage() const override { return flat_; }

private:
    foundation::DmImage flat_{solid(200, 120, Qt::green)};
};

// The colour whose channel leads clearly, or "mixed".
const char* dominant(QRgb pixel) {
    // The gap between the limits leaves blends undecided: an even mix of red and blue, about (128,
    // 0, 128), is "mixed".
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    if (r > 150 && g < 100 && b < 100)
        return "red";
    if (g > 150 && r < 100 && b < 100)
        return "green";
    if (b > 150 && r < 100 && g < 100)
        return "blue";
    return "mixed";
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    HbStackedImageView view(QRect(0, 0, 200, 120));
    view.setConfig(JrStackedImageConfiguration::newStandardConfiguration());
    view.setStack(std::make_shared<Stack>());
    auto& root = *view.stackedImageLayer();
    root.setFrame({0, 0, 200, 120});

    struct Look {
        const char* state;
        QPoint at;
        const char* expected;
    };
    bool ok = true;
    auto check = [&](const QImage& picture, const Look& look) {
        // A null picture has no pixels to read; "nothing" equals no expected colour, so the check
        // fails.
        const char* seen = picture.isNull() ? "nothing" : dominant(picture.pixel(look.at));
        const bool right = std::string(seen) == look.expected;
        std::printf("%s at (%d, %d): %s, expected %s\n", look.state, look.at.x(), look.at.y(), seen,
                    look.expected);
        // One mismatch keeps ok false, yet the later checks still run and print.
        ok = ok && right;
    };

    // Drawn once what the binding posted has run and its fades have ended.
    auto render = [&] {
        // main never enters the event loop, so posted work is delivered here.
        QCoreApplication::processEvents();
        return compositing::renderLayerTreeToImage(root, {200, 120}, 1,
                                                   compositing::mediaTime() + 5);
    };
    const QImage rest = render();
    // Were the layers showing already, these two points would be blue and red.
    check(rest, {"at rest", {100, 60}, "green"});
    check(rest, {"at rest", {20, 20}, "green"});

    view.setStackFocused(true, false);
    const QImage focused = render();
    check(focused, {"focused", {100, 60}, "blue"});
    // x = 30 is left of the blue layer's edge at 60, so red is uncovered here.
    check(focused, {"focused", {30, 60}, "red"});

    // Comes before the return so that the pictures are also written when a check has failed.
    if (argc > 1) {
        rest.save(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/consumer-rest.png"));
        focused.save(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/consumer-focused.png"));
    }
    return ok ? 0 : 1;
}
