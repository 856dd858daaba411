// The flat preview in a real document window on a display: a KST document's stack shown
// flat at rest (its screen-blended sun drawn as screen in the flattened picture), then
// hovered, pressed and left by a synthetic pointer; the picture after the background is
// removed; and the frame-editing overlay drawn over the stack. Screenshots are kept only on
// request, in the folder KOLVANE_SCREENSHOT_DIR names.

#include "flatfixtures.h"
#include "shellfakes.h"
#include "testpictures.h"

#include "app/contentview.h"
#include "app/documentcontroller.h"
#include "app/documentwindow.h"
#include "app/layereditingoverlay.h"
#include "app/previewfactory.h"
#include "app/style.h"
#include "app/viewer.h"
#include "app/windowcontext.h"
#include "compositing/glrenderer.h"
#include "preview/bridgednamedlayerstack.h"
#include "preview/flatpreview.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace flattest;
using namespace shelltest;
using foundation::Point;

namespace {

const QColor kSky(30, 70, 190), kPanel(60, 190, 90), kSun(250, 160, 30), kTile(220, 40, 50);
// The sun is drawn with screen over the sky in the flattened picture.
const QColor kSunOverSky(251, 186, 198);

NamedLayerStack landscape() {
    const auto layer = [](const char* name, foundation::Rect frame, QColor color,
                          BlendMode blend = BlendMode::normal) {
        return solidLayer(QString::fromLatin1(name), frame, color, blend);
    };
    // One rendition each, at 1x: the 2x preview takes it as the largest there is.
    return stackOf({400, 240}, {layer("tile", {300, 150, 60, 60}, kTile),
                                layer("sun", {200, 60, 140, 140}, kSun, BlendMode::screen),
                                layer("panel", {40, 40, 180, 140}, kPanel),
                                layer("sky", {0, 0, 400, 240}, kSky)});
}

QImage screenshot(QWidget* widget) {
    return testing_support::screenPicture(widget);
}

// Written only on request (KOLVANE_SCREENSHOT_DIR), like the other window tests.
void keep(const QImage& image, const QString& name) {
    keepScreenshot(image, QStringLiteral("flat-preview-%1").arg(name));
}

QRgb at(const QImage& image, QPointF p) {
    const double dpr = image.devicePixelRatio();
    return image.pixel(int((p.x() + 0.5) * dpr), int((p.y() + 0.5) * dpr));
}

int distance(QRgb a, QColor b) {
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) +
           std::abs(qBlue(a) - b.blue());
}

QString str(QRgb p) {
    return QStringLiteral("(%1, %2, %3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

} // namespace

class TestFlatPreviewWindow : public QObject {
    Q_OBJECT

    FakeDialogs dialogs_;
    FakeDocumentIO io_;
    StandardPreviewFactory previews_;
    std::unique_ptr<DocumentController> controller_;

    // A KST window showing the stack, exposed; null when it could not be shown.
    DocumentWindow* windowShowing(NamedLayerStack stack) {
        // The display's own pointer stays out of the way of the synthetic one.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
        DocumentWindow* w = controller_->newDocument(LayeredFileFormat::kst);
        w->contentView()->setAnimationDuration(0);
        w->resize(1240, 860);
        w->move(0, 0);
        w->document()->setLayerStack(std::move(stack));
        QApplication::setActiveWindow(w);
        return QTest::qWaitForWindowExposed(w) ? w : nullptr;
    }
    DocumentWindow* landscapeWindow() { return windowShowing(landscape()); }
    static JrKitParallaxViewer* flatPreviewOf(DocumentWindow* w) {
        return qobject_cast<JrKitParallaxViewer*>(w->contentView()->viewer()->preview());
    }

private slots:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs a display");
        if (!compositing::openGLWidgetsAvailable())
            QSKIP("OpenGL cannot be shown in widgets here");
    }
    void init() {
        ShellServices services;
        services.dialogs = &dialogs_;
        services.io = &io_;
        services.previews = &previews_;
        controller_ = std::make_unique<DocumentController>(services);
    }
    void cleanup() { controller_.reset(); }

    void aDocumentWindowShowsItsStackFlatAndFollowsThePointer() {
        DocumentWindow* w = landscapeWindow();
        QVERIFY(w);
        auto* viewer = flatPreviewOf(w);
        QVERIFY(viewer);
        HbStackedImageView* view = viewer->stackedImageView();
        QVERIFY(view->isAccelerated());
        QTest::qWait(800); // the picture fades in over the placeholder

        // Where the stack lies, and a canvas point's place on the screenshot of the viewer.
        const QRect stack = viewer->stackRect();
        QVERIFY2(stack.width() > 300, qPrintable(QString::number(stack.width())));
        QCOMPARE(stack.center(), viewer->rect().center());
        const double k = stack.width() / 400.0;
        const auto canvas = [&](double x, double y) {
            return QPointF(stack.x() + x * k, stack.y() + y * k);
        };
        const QImage rest = screenshot(viewer);
        keep(rest, QStringLiteral("rest"));
        keep(screenshot(w), QStringLiteral("window"));
        const QRgb window = at(rest, {5, 5});
        const struct {
            const char* what;
            QPointF where;
            QColor expected;
        } flat[] = {{"sky", canvas(20, 220), kSky},
                    {"panel", canvas(100, 100), kPanel},
                    {"sun over the sky, screen", canvas(300, 100), kSunOverSky},
                    {"tile", canvas(340, 200), kTile}};
        for (const auto& p : flat)
            QVERIFY2(distance(at(rest, p.where), p.expected) < 24,
                     qPrintable(QString::fromLatin1(p.what) + QStringLiteral(": ") +
                                str(at(rest, p.where))));
        QVERIFY2(distance(at(rest, canvas(-30, 120)), QColor(window)) < 8, "nothing left of it");

        // Hovered in the middle: focused without tilt, grown past its rectangle, and the
        // sun is an image layer of its own, drawn normally.
        const QPoint middle = viewer->mapTo(w, stack.center());
        QTest::mouseMove(w, middle);
        QTRY_VERIFY(viewer->isFocused());
        QVERIFY(view->isStackFocused());
        QVERIFY(std::abs(viewer->offset().x) < 0.01 && std::abs(viewer->offset().y) < 0.01);
        QTest::qWait(600);
        const QImage focused = screenshot(viewer);
        keep(focused, QStringLiteral("focused"));
        QVERIFY2(distance(at(focused, canvas(-8, 120)), QColor(window)) > 40,
                 qPrintable(str(at(focused, canvas(-8, 120)))));
        const QRgb sun = at(focused, canvas(300, 100));
        QVERIFY2(qBlue(sun) < 150 && qRed(sun) > 200, qPrintable(str(sun)));

        // Toward the top right corner of the area: tilted.
        const QPoint corner =
            viewer->mapTo(w, QPoint(viewer->width() * 3 / 4, viewer->height() / 4));
        QTest::mouseMove(w, corner);
        QTRY_COMPARE(viewer->offset(), JrKitParallaxViewer::tiltForPointer(
                                           viewer->mapFrom(w, corner), viewer->size()));
        QVERIFY(view->stackOffset().x > 0.4 && view->stackOffset().y < -0.4);
        QTest::qWait(400);
        keep(screenshot(viewer), QStringLiteral("tilted"));

        // Pressed and released.
        // A press goes to the widget it is sent to: the viewer, as under the pointer.
        QTest::mousePress(viewer, Qt::LeftButton, {}, stack.center());
        QTRY_VERIFY(viewer->isPressed());
        QVERIFY(view->isPressed());
        QTest::qWait(400);
        keep(screenshot(viewer), QStringLiteral("pressed"));
        QTest::mouseRelease(viewer, Qt::LeftButton, {}, stack.center());
        QTRY_VERIFY(!view->isPressed());

        // Over the layer sidebar: unfocused, the tilt kept, and back to the flat picture.
        QTest::mouseMove(w, corner);
        const Point tilt = viewer->offset();
        QTest::mouseMove(w, viewer->mapTo(w, QPoint(-40, viewer->height() / 2)));
        QTRY_VERIFY(!viewer->isFocused());
        QCOMPARE(viewer->offset(), tilt);
        QTest::qWait(1500);
        const QImage after = screenshot(viewer);
        keep(after, QStringLiteral("after"));
        for (const auto& p : flat)
            QVERIFY2(distance(at(after, p.where), p.expected) < 24,
                     qPrintable(QString::fromLatin1(p.what) + QStringLiteral(": ") +
                                str(at(after, p.where))));
        w->close();
    }

    // Removing the background refits the canvas to the largest layer left, whose frame
    // keeps its origin: the layer now sticks out of the smaller canvas to the bottom right.
    // At rest the preview shows the new canvas only: the layer's part inside it, and the
    // resting shadow through the rest of it, which no layer covers any more; nothing of the
    // old canvas stays.
    void removingTheBackgroundShowsTheRefittedCanvas() {
        NamedLayerStack stack =
            stackOf({800, 500}, {solidLayer(QStringLiteral("card"), {100, 70, 300, 200}, kPanel),
                                 solidLayer(QStringLiteral("sky"), {0, 0, 800, 500}, kSky)});
        stack.canvasFittingStrategy = CanvasFittingStrategy::largest;
        DocumentWindow* w = windowShowing(stack);
        QVERIFY(w);
        auto* viewer = flatPreviewOf(w);
        QVERIFY(viewer);
        QTest::qWait(800);
        const QRect before = viewer->stackRect();
        const QPointF oldCorner = before.topLeft() + QPointF(20, 20);
        QVERIFY2(distance(at(screenshot(viewer), oldCorner), kSky) < 24, "the sky before");

        w->document()->removeLayer(stack.layers[1].id);
        QCOMPARE(w->document()->layerStack().size, (foundation::Size{300, 200}));
        QCOMPARE(w->document()->layerStack().layers.at(0).frame,
                 (foundation::Rect{100, 70, 300, 200}));
        QTRY_COMPARE(viewer->stackRect().size(), QSize(300, 200));
        QTest::qWait(300);
        const QRect now = viewer->stackRect();
        QVERIFY(!now.adjusted(-60, -60, 60, 60).contains(oldCorner.toPoint()));
        const auto canvas = [&](double x, double y) { return QPointF(now.x() + x, now.y() + y); };
        const QImage rest = screenshot(viewer);
        keep(rest, QStringLiteral("background-removed"));
        const QRgb window = at(rest, {5, 5});

        for (const QPointF p : {canvas(104, 74), canvas(200, 135), canvas(296, 196)})
            QVERIFY2(distance(at(rest, p), kPanel) < 24, qPrintable(str(at(rest, p))));
        const auto isShadow = [&](QRgb p) {
            return std::abs(qRed(p) - qGreen(p)) < 6 && std::abs(qGreen(p) - qBlue(p)) < 6 &&
                   qRed(p) < qRed(window) - 20 && qRed(p) > 120;
        };
        for (const QPointF p : {canvas(50, 35), canvas(200, 35), canvas(50, 150)})
            QVERIFY2(isShadow(at(rest, p)), qPrintable(str(at(rest, p))));
        // The card's part outside the canvas, and the old canvas, show the window.
        for (const QPointF p : {canvas(340, 100), canvas(200, 240), oldCorner})
            QVERIFY2(distance(at(rest, p), QColor(window)) < 8, qPrintable(str(at(rest, p))));
        w->close();
    }

    void frameHandlesOverTheStack() {
        DocumentWindow* w = landscapeWindow();
        QVERIFY(w);
        auto* viewer = flatPreviewOf(w);
        QVERIFY(viewer);
        QTest::qWait(800);
        const QPoint middle = viewer->mapTo(w, viewer->stackRect().center());
        QTest::mouseMove(w, middle);
        QTRY_VERIFY(viewer->isFocused());

        // The panel selected, frame editing on: the stack rests under the handles, which
        // take the pointer.
        UIState* ui = w->context()->uiState();
        const QUuid panel = w->document()->layerStack().layers[2].id;
        ui->setSelectedLayerID(panel);
        ui->setPncEditing(true);
        LayerEditingOverlay* overlay = w->contentView()->viewer()->editingOverlay();
        QVERIFY(overlay);
        QVERIFY(viewer->isAncestorOf(overlay));
        QVERIFY(!viewer->isFocused());
        QVERIFY(!viewer->stackedImageView()->isStackFocused());
        QCOMPARE(w->childAt(middle), overlay);
        QTest::qWait(800);
        const QImage editing = screenshot(viewer);
        keep(editing, QStringLiteral("frame-handles"));
        const QPointF handle = overlay->mapTo(viewer, overlay->toWidget({220, 180}));
        const QColor accent = style::accentColor(overlay->palette());
        QVERIFY2(distance(at(editing, handle), accent) < 30,
                 qPrintable(str(at(editing, handle)) + QStringLiteral(" / ") + str(accent.rgb())));

        // Dragging the bottom-right handle resizes the panel, keeping its proportions under
        // the aspect lock, in one undo step; the stack shows the new frame.
        const QPoint from = overlay->toWidget({220, 180}).toPoint();
        const QPoint to = overlay->toWidget({260, 200}).toPoint();
        QTest::mousePress(overlay, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(overlay, from + (to - from) * i / 4);
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
        const foundation::Rect frame = w->document()->layerStack().layers[2].frame;
        QVERIFY2(std::abs(frame.width() - 160 * 180 / 140.0) < 2 &&
                     std::abs(frame.height() - 160) < 2,
                 qPrintable(QStringLiteral("%1 x %2").arg(frame.width()).arg(frame.height())));
        QCOMPARE(w->context()->undoStack()->count(), 1);
        const auto adapter =
            std::dynamic_pointer_cast<BridgedNamedLayerStack>(viewer->stackedImageView()->stack());
        QCOMPARE(adapter->namedLayerStack().layers[2].frame, frame);
        QTest::qWait(300);
        keep(screenshot(viewer), QStringLiteral("frame-handles-resized"));

        ui->setContentMode(PreviewContentMode::fit); // also ends frame editing
        QVERIFY(!w->contentView()->viewer()->editingOverlay());
        QVERIFY(!viewer->isEditing());
        w->close();
    }

    void theEditingOverlayShowsOverTheStack() {
        // An overlay that paints a band across the middle of the area.
        class Band : public QWidget {
        public:
            QColor color = Qt::magenta;

        protected:
            void paintEvent(QPaintEvent*) override {
                QPainter(this).fillRect(QRect(0, height() / 2 - 10, width(), 20), color);
            }
        };
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
        JrKitParallaxViewer viewer(landscape(), RenditionContentScale::scale2x, false,
                                   FlatPreviewKind::image);
        Band* band = nullptr;
        viewer.setEditingOverlayFactory([&band] { return band = new Band; });
        viewer.resize(700, 500);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QTest::qWait(800);
        const QPointF middle = viewer.stackRect().center();
        QVERIFY2(distance(at(screenshot(&viewer), middle), QColor(Qt::magenta)) > 100,
                 "no band before editing");
        viewer.setEditing(true);
        QTest::qWait(300);
        const QImage editing = screenshot(&viewer);
        keep(editing, QStringLiteral("editing"));
        QVERIFY2(distance(at(editing, middle), QColor(Qt::magenta)) < 12,
                 qPrintable(str(at(editing, middle))));
        // What the overlay paints anew shows.
        band->color = Qt::cyan;
        band->update();
        QTest::qWait(300);
        QVERIFY2(distance(at(screenshot(&viewer), middle), QColor(Qt::cyan)) < 12,
                 qPrintable(str(at(screenshot(&viewer), middle))));
        viewer.setEditing(false);
        QTest::qWait(300);
        QVERIFY(distance(at(screenshot(&viewer), middle), QColor(Qt::magenta)) > 100);
    }
};

QTEST_MAIN(TestFlatPreviewWindow)
#include "tst_flatpreviewwindow.moc"
