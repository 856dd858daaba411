// What a person sees: the view in a real window with a four-layer stack, driven by a
// synthetic pointer the way the flat preview drives it (hover focuses, the pointer's place
// tilts, the button presses), read back from the screen of a virtual display of its own.
// KOLVANE_SCREENSHOT_DIR names a folder to keep the screenshots in.

#include "compositing/glrenderer.h"
#include "compositing/transaction.h"
#include "stackedimage/hbstackedimageview.h"
#include "testpictures.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <cmath>

using compositing::Transaction;
using foundation::Image;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

const QColor kBackground(40, 40, 40);
// The stack is drawn at 320 x 192 points; the window fits the virtual screen at 2x.
const QRect kStackRect(150, 130, 320, 192);
constexpr int kPadding = 75; // the hover area around the stack, as in the flat preview

class Layer : public JrNamedLayerImage {
public:
    Layer(Rect frame, Image image) : frame_(frame), image_(std::move(image)) {}
    QString name() const override { return QStringLiteral("layer"); }
    Rect frame() const override { return frame_; }
    double opacity() const override { return 1; }
    std::int32_t blendMode() const override { return 0; }
    Image imageObj() const override { return image_; }

private:
    Rect frame_;
    Image image_;
};

class Stack : public JrNamedLayerStack {
public:
    Stack() {
        // A sky, a green panel, an orange sun and a red tile, back to front.
        QImage sky(400, 240, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&sky);
            QLinearGradient g(0, 0, 0, 240);
            g.setColorAt(0, QColor(30, 70, 190));
            g.setColorAt(1, QColor(40, 170, 200));
            p.fillRect(sky.rect(), g);
        }
        QImage panel(180, 140, QImage::Format_ARGB32_Premultiplied);
        panel.fill(QColor(60, 190, 90));
        QImage sun(140, 140, QImage::Format_ARGB32_Premultiplied);
        sun.fill(Qt::transparent);
        {
            QPainter p(&sun);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(250, 160, 30));
            p.drawEllipse(QRectF(0, 0, 140, 140));
        }
        QImage tile(60, 60, QImage::Format_ARGB32_Premultiplied);
        tile.fill(QColor(220, 40, 50));
        const std::pair<Rect, QImage> parts[] = {{{0, 0, 400, 240}, sky},
                                                 {{40, 40, 180, 140}, panel},
                                                 {{200, 60, 140, 140}, sun},
                                                 {{300, 150, 60, 60}, tile}};
        QImage flat(400, 240, QImage::Format_ARGB32_Premultiplied);
        flat.fill(Qt::transparent);
        QPainter p(&flat);
        for (const auto& [frame, image] : parts) {
            layers_.push_back(std::make_shared<Layer>(frame, Image(image)));
            p.drawImage(frame.toQt(), image);
        }
        p.end();
        flat_ = foundation::DmImage(flat);
    }
    QString name() const override { return QStringLiteral("landscape"); }
    std::vector<std::shared_ptr<JrNamedLayerImage>> layers() const override { return layers_; }
    Size size() const override { return {400, 240}; }
    double scale() const override { return 1; }
    foundation::DmImage flattenedImage() const override { return flat_; }

private:
    std::vector<std::shared_ptr<JrNamedLayerImage>> layers_;
    foundation::DmImage flat_;
};

// Turns the pointer into the view's inputs, as the flat preview does: over the area the
// stack is focused and tilts toward the pointer ((-1, -1) at the area's top left, (1, 1)
// at its bottom right); the mouse button presses it.
class PointerDriver : public QObject {
public:
    PointerDriver(QWidget& window, HbStackedImageView& view, QRect area)
        : window_(window), view_(view), area_(area) {
        qApp->installEventFilter(this);
    }
    ~PointerDriver() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
            type != QEvent::MouseButtonRelease)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF p = window_.mapFromGlobal(mouse->globalPosition());
        const bool inside = QRectF(area_).contains(p);
        if (view_.isStackFocused() != inside)
            view_.setStackFocused(inside, true);
        if (type == QEvent::MouseButtonPress && inside && !view_.isPressed())
            view_.setPressed(true);
        if (type == QEvent::MouseButtonRelease && view_.isPressed())
            view_.setPressed(false);
        if (inside) {
            const Point offset{2 * (p.x() - area_.x()) / area_.width() - 1,
                               2 * (p.y() - area_.y()) / area_.height() - 1};
            if (view_.stackOffset() != offset)
                view_.setStackOffset(offset);
        }
        return false;
    }

private:
    QWidget& window_;
    HbStackedImageView& view_;
    QRect area_;
};

void keep(const QImage& image, const QString& name) {
    testing_support::keepPicture(
        image, QStringLiteral("view-%1-%2x").arg(name).arg(qRound(image.devicePixelRatio())));
}

int brightness(QRgb p) {
    return qRed(p) + qGreen(p) + qBlue(p);
}

bool isBackground(QRgb p, int tolerance = 4) {
    return std::abs(qRed(p) - kBackground.red()) <= tolerance &&
           std::abs(qGreen(p) - kBackground.green()) <= tolerance &&
           std::abs(qBlue(p) - kBackground.blue()) <= tolerance;
}

QString str(QRgb p) {
    return QStringLiteral("(%1, %2, %3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

} // namespace

class TestViewWindow : public QObject {
    Q_OBJECT

    QImage grab(QWidget& window) {
        QTest::qWait(50);
        QImage image = window.screen()->grabWindow(window.winId()).toImage();
        image.setDevicePixelRatio(window.devicePixelRatioF());
        return image;
    }
    static QRgb at(const QImage& image, double x, double y) {
        const double dpr = image.devicePixelRatio();
        return image.pixel(int((x + 0.5) * dpr), int((y + 0.5) * dpr));
    }
    // Rows covered by the stack's picture (not background, not the darker shadow) in a
    // column of the window.
    static int pictureHeight(const QImage& image, int x) {
        int rows = 0;
        for (int y = 0; y < int(image.height() / image.devicePixelRatio()); ++y)
            if (brightness(at(image, x, y)) > 200)
                ++rows;
        return rows;
    }
    void moveTo(QWidget& window, QPoint p) {
        QTest::mouseMove(&window, p);
        QTest::qWait(20);
    }

private slots:
    void initTestCase() {
        if (!compositing::openGLWidgetsAvailable())
            QSKIP("OpenGL cannot be shown in widgets here");
    }
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("OpenGL error"))); }

    void aPointerFocusesTiltsAndPressesTheStack() {
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, kBackground);
        window.setPalette(palette);
        window.resize(620, 500);
        auto* view = new HbStackedImageView(kStackRect, &window); // owned by the window
        auto stack = std::make_shared<Stack>();
        view->setStack(stack);
        const QRect area =
            kStackRect.marginsAdded(QMargins(kPadding, kPadding, kPadding, kPadding));
        PointerDriver driver(window, *view, area);
        QTest::mouseMove(&window, QPoint(10, 10));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(view->isAccelerated());
        QTest::qWait(600); // the picture fades in over the placeholder

        const QImage rest = grab(window);
        keep(rest, QStringLiteral("rest"));
        const int left = kStackRect.left(), right = kStackRect.right() + 1;
        const int top = kStackRect.top(), bottom = kStackRect.bottom() + 1;
        const int midX = kStackRect.center().x(), midY = kStackRect.center().y();
        // The flat picture fills the stack's rectangle: the sky at the top left, the tile.
        QVERIFY2(qBlue(at(rest, left + 10, top + 10)) > 150,
                 qPrintable(str(at(rest, left + 10, top + 10))));
        QVERIFY2(qRed(at(rest, left + 264, top + 144)) > 180,
                 qPrintable(str(at(rest, left + 264, top + 144))));
        // Around it only the window, save for a faint resting shadow just below.
        QVERIFY(isBackground(at(rest, left - 20, midY)));
        QVERIFY(isBackground(at(rest, midX, top - 20)));
        QVERIFY(isBackground(at(rest, midX, bottom + 30)));
        QVERIFY(brightness(at(rest, midX, bottom + 4)) < brightness(kBackground.rgb()));

        // Over the middle: focused, grown by 35 points on each side, a deep shadow below.
        moveTo(window, kStackRect.center());
        QVERIFY(view->isStackFocused());
        QTest::qWait(500);
        const QImage focused = grab(window);
        keep(focused, QStringLiteral("focused"));
        QVERIFY2(!isBackground(at(focused, left - 20, midY)),
                 qPrintable(str(at(focused, left - 20, midY))));
        QVERIFY2(brightness(at(focused, left - 20, midY)) > 200,
                 qPrintable(str(at(focused, left - 20, midY))));
        QVERIFY2(brightness(at(focused, midX, bottom + 40)) < brightness(kBackground.rgb()) - 30,
                 qPrintable(str(at(focused, midX, bottom + 40))));
        QVERIFY(isBackground(at(focused, midX, top - 60)));

        // Toward the right edge of the area: the stack tilts, its right side comes closer
        // (taller on screen) and it shifts right.
        moveTo(window, QPoint(area.right() - 2, midY));
        QTest::qWait(500);
        const QImage tiltedRight = grab(window);
        keep(tiltedRight, QStringLiteral("tilted-right"));
        const int nearSide = pictureHeight(tiltedRight, right + 20);
        const int farSide = pictureHeight(tiltedRight, left - 10);
        QVERIFY2(nearSide > farSide + 4,
                 qPrintable(QStringLiteral("%1 %2").arg(nearSide).arg(farSide)));
        QVERIFY2(pictureHeight(tiltedRight, right + 40) > 0, "shifted right");

        // Toward the top left corner: the top left comes closer.
        moveTo(window, area.topLeft() + QPoint(3, 3));
        QTest::qWait(500);
        const QImage tiltedTopLeft = grab(window);
        keep(tiltedTopLeft, QStringLiteral("tilted-top-left"));
        QVERIFY(pictureHeight(tiltedTopLeft, left - 20) > pictureHeight(tiltedTopLeft, right + 20));

        // Pressed in the middle: upright again, grown only half as much.
        moveTo(window, kStackRect.center());
        QTest::mousePress(&window, Qt::LeftButton, {}, kStackRect.center());
        QTest::qWait(400);
        QVERIFY(view->isPressed());
        const QImage pressed = grab(window);
        keep(pressed, QStringLiteral("pressed"));
        QVERIFY2(brightness(at(pressed, left - 25, midY)) < 200,
                 qPrintable(str(at(pressed, left - 25, midY))));
        QVERIFY2(brightness(at(pressed, left - 10, midY)) > 200,
                 qPrintable(str(at(pressed, left - 10, midY))));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, kStackRect.center());
        QTest::qWait(400);
        QVERIFY(!view->isPressed());

        // Leaving the area: back to the flat picture at rest.
        moveTo(window, QPoint(10, 10));
        QVERIFY(!view->isStackFocused());
        QTest::qWait(1500);
        const QImage after = grab(window);
        keep(after, QStringLiteral("after"));
        for (const QPoint p : {QPoint(left + 10, top + 10), QPoint(midX, midY),
                               QPoint(left - 20, midY), QPoint(midX, bottom + 40)}) {
            const QRgb a = at(rest, p.x(), p.y()), b = at(after, p.x(), p.y());
            QVERIFY2(std::abs(brightness(a) - brightness(b)) <= 6,
                     qPrintable(str(a) + QStringLiteral(" / ") + str(b)));
        }
        QVERIFY(view->stackedImageLayer()->controlState() == 0);
    }

    void theAppIconPresetRoundsTheStack() {
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, kBackground);
        window.setPalette(palette);
        window.resize(620, 500);
        auto* view = new HbStackedImageView(kStackRect, &window); // owned by the window
        view->setConfig(JrStackedImageConfiguration::newAppIconConfiguration());
        view->setStack(std::make_shared<Stack>());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(600);
        const QImage icon = grab(window);
        keep(icon, QStringLiteral("app-icon"));
        // The corners are cut at radius 30; the middle of the edges is not.
        QVERIFY(!isBackground(at(icon, kStackRect.left() + 3, kStackRect.center().y())));
        const QRgb corner = at(icon, kStackRect.left() + 2, kStackRect.top() + 2);
        QVERIFY2(brightness(corner) < 200, qPrintable(str(corner)));
    }
};

QTEST_MAIN(TestViewWindow)
#include "tst_view_window.moc"
