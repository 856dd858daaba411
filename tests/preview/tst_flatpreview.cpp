// The flat preview without a display (the layer host paints its placeholder): the bridge's
// update order and when it hands the view a new stack or preset, the sizing rules, the
// pointer's focus, tilt and press, frame editing, and the preview as the application
// wires it to a window's document and view state.

#include "flatfixtures.h"
#include "stackfixtures.h"

#include "app/previewfactory.h"
#include "app/windowcontext.h"
#include "preview/bridgednamedlayerstack.h"
#include "preview/flatpreview.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <cmath>
#include <limits>

using namespace flattest;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using Probe = JrStackedImageContainerLayerProbe;

// Lets the kind travel through a QVariant in a test table. The name is qualified because the macro
// stands at global scope.
Q_DECLARE_METATYPE(kolvane::FlatPreviewKind)

namespace {

// An unspecified proposed dimension in the tables.
constexpr double kUnspecified = -1;
// An unlimited proposal, which is a different case from an unspecified one.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Front first: the sun is layers[0] of the value, and the sky fills the canvas behind it. Both
// carry a 1x and a 2x rendition, so a change of the preview scale has another image to pick. The
// sun's frame stays the same whatever canvas is passed.
NamedLayerStack landscape(Size canvas = {400, 240}) {
    return stackOf(canvas, {solidLayer(QStringLiteral("sun"), {200, 60, 140, 140},
                                       QColor(250, 160, 30), BlendMode::normal, 1, {1, 2}),
                            solidLayer(QStringLiteral("sky"), {0, 0, canvas.width, canvas.height},
                                       QColor(30, 70, 190), BlendMode::normal, 1, {1, 2})});
}

// Null before the first update, when the view has no stack yet, and for a stack of another type.
// Callers may dereference the result only after an update.
std::shared_ptr<BridgedNamedLayerStack> adapterOf(const HbStackedImageView& view) {
    return std::dynamic_pointer_cast<BridgedNamedLayerStack>(view.stack());
}

// The sentinel is the same constant on both sides, so comparing exactly is enough. Zero stays a
// real proposal of no space and is not turned into an absent one.
std::optional<double> proposal(double v) {
    return v == kUnspecified ? std::nullopt : std::optional<double>(v);
}

// The events are sent straight to the widget and handled before sendEvent returns, so a test can
// check the result on the next line, with no real pointer and no visible window.
void hover(QWidget& w, QPointF at) {
    QEnterEvent enter(at, at, w.mapToGlobal(at));
    QApplication::sendEvent(&w, &enter);
}

// A move has no button of its own; buttons names those held down meanwhile, as in a drag.
void moveTo(QWidget& w, QPointF at, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent move(QEvent::MouseMove, at, w.mapToGlobal(at), Qt::NoButton, buttons, {});
    QApplication::sendEvent(&w, &move);
}

void leave(QWidget& w) {
    QEvent leaveEvent(QEvent::Leave);
    QApplication::sendEvent(&w, &leaveEvent);
}

// As in Qt's own events, the held buttons include the one just pressed but no longer the one just
// released.
void button(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton which = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? which : Qt::NoButton;
    QMouseEvent e(type, at, w.mapToGlobal(at), which, held, {});
    QApplication::sendEvent(&w, &e);
}

} // namespace

// Every test, and every row of a table, runs with a clock fixture of its own, through which the
// tests move time on by hand.
class TestFlatPreview : public QObject {
    Q_OBJECT

    std::unique_ptr<stackfixtures::ClockFixture> fx_;

private slots:
    // QTest calls init before and cleanup after each test function or row. Dropping the fixture in
    // cleanup matters: assigning a new one over a living one would build the second before the
    // first is gone.
    void init() { fx_ = std::make_unique<stackfixtures::ClockFixture>(); }
    void cleanup() { fx_.reset(); }

    void makeTakesThePresetOfTheKind_data() {
        QTest::addColumn<FlatPreviewKind>("kind");
        QTest::addColumn<double>("cornerRadius");
        QTest::newRow("image") << FlatPreviewKind::image << 0.0;
        QTest::newRow("icon") << FlatPreviewKind::icon << 30.0;
    }
    // The kind is set before make, which picks the preset from it. The view is a child of the
    // parent widget and goes with it, so no test deletes a view.
    void makeTakesThePresetOfTheKind() {
        QFETCH(FlatPreviewKind, kind);
        QFETCH(double, cornerRadius);
        QWidget parent;
        StackedImageView bridge;
        bridge.previewKind = kind;
        HbStackedImageView* view = bridge.make(&parent);
        QCOMPARE(view->parentWidget(), &parent);
        QCOMPARE(view->config()->cornerRadius(), cornerRadius);
        QVERIFY2(!view->stack(), "the first stack comes with the first update");
    }

    // Two updates each change several values at once, so the order in which the bridge hands them
    // to the view decides the outcome.
    void oneUpdateFocusesAndTiltsOrPresses() {
        QWidget parent;
        StackedImageView bridge;
        bridge.stack = landscape();
        HbStackedImageView* view = bridge.make(&parent);
        // Focus is handed over before the tilt, which an unfocused stack would drop.
        bridge.focused = true;
        bridge.offset = {0.5, -0.5};
        bridge.update(*view);
        QVERIFY(adapterOf(*view));
        QCOMPARE(adapterOf(*view)->namedLayerStack(), bridge.stack);
        QVERIFY(view->isStackFocused());
        QCOMPARE(view->stackOffset(), Point(0.5, -0.5));
        fx_->settle();

        // Unfocused, then focused and pressed in one update: the press is kept.
        bridge.focused = false;
        // The offset stays at (0.5, -0.5) in the bridge; only the focus is taken away.
        bridge.update(*view);
        QVERIFY(!view->isStackFocused());
        fx_->advance(2);
        bridge.focused = true;
        bridge.pressed = true;
        bridge.update(*view);
        QVERIFY(view->isStackFocused());
        QVERIFY(view->isPressed());
        // Ending the press must not end the focus with it.
        bridge.pressed = false;
        bridge.update(*view);
        QVERIFY(!view->isPressed());
        QVERIFY(view->isStackFocused());
    }

    // Each row is a function that changes the bridge between two updates, along with whether the
    // view must then get another adapter.
    void aNewAdapterOnlyForAnotherStackOrScale_data() {
        QTest::addColumn<std::function<void(StackedImageView&)>>("change");
        QTest::addColumn<bool>("newAdapter");
        using Change = std::function<void(StackedImageView&)>;
        QTest::newRow("nothing") << Change([](StackedImageView&) {}) << false;
        // The stack is compared by value, so a copy with equal contents does not cause a rebuild.
        QTest::newRow("an equal copy of the stack")
            << Change([](StackedImageView& b) { b.stack = NamedLayerStack(b.stack); }) << false;
        // Focus and tilt go to the view directly and leave the adapter alone.
        QTest::newRow("the tilt and the focus") << Change([](StackedImageView& b) {
            b.focused = true;
            b.offset = {0.2, 0.3};
        }) << false;
        QTest::newRow("the sizing")
            << Change([](StackedImageView& b) { b.actualSize = true; }) << false;
        // The smallest kind of edit, one unit in one layer, already makes the stack another value.
        QTest::newRow("a layer's frame")
            << Change([](StackedImageView& b) { b.stack.layers[0].frame.origin.x += 1; }) << true;
        QTest::newRow("the stack's name")
            << Change([](StackedImageView& b) { b.stack.name = QStringLiteral("other"); }) << true;
        // Counts as a change only because the bridge starts with a scale other than 1x.
        QTest::newRow("the preview scale")
            << Change([](StackedImageView& b) { b.scale = RenditionContentScale::scale1x; })
            << true;
    }
    void aNewAdapterOnlyForAnotherStackOrScale() {
        QFETCH(std::function<void(StackedImageView&)>, change);
        QFETCH(bool, newAdapter);
        QWidget parent;
        StackedImageView bridge;
        bridge.stack = landscape();
        HbStackedImageView* view = bridge.make(&parent);
        bridge.update(*view);
        // Holding the first adapter keeps its address taken, so a new one cannot be mistaken for
        // it in the comparison below.
        const auto first = adapterOf(*view);
        const auto config = view->config();
        change(bridge);
        bridge.update(*view);
        QCOMPARE(adapterOf(*view) != first, newAdapter);
        // Holds for every row: kept or new, the adapter matches the bridge's current stack and
        // scale.
        QCOMPARE(adapterOf(*view)->namedLayerStack(), bridge.stack);
        QCOMPARE(adapterOf(*view)->previewScale(), bridge.scale);
        QVERIFY2(view->config() == config, "the preset stays");
    }

    // A change of kind alone must reach the image layers, even though the stack is the same and
    // its adapter is kept.
    void switchingTheKindRebuildsWithItsPreset() {
        QWidget parent;
        StackedImageView bridge;
        bridge.stack = landscape();
        HbStackedImageView* view = bridge.make(&parent);
        bridge.update(*view);
        fx_->settle();
        const auto stack = view->stack();
        // The probe reads the image layers inside the view's stacked layer; they serve to tell a
        // rebuild from a mere change of settings.
        const auto before = Probe(*view->stackedImageLayer()).imageLayers();
        QCOMPARE(before.size(), std::size_t(2));

        bridge.previewKind = FlatPreviewKind::icon;
        bridge.update(*view);
        QCOMPARE(view->config()->cornerRadius(), 30.0);
        QVERIFY2(view->stack() == stack, "the same adapter, bound again");
        const auto rebuilt = Probe(*view->stackedImageLayer()).imageLayers();
        QCOMPARE(rebuilt.size(), std::size_t(2));
        // Both layers are new, since binding the stack again reads fresh layers from the adapter.
        QVERIFY(rebuilt[0] != before[0] && rebuilt[1] != before[1]);

        // A second update for the same kind keeps the preset.
        const auto icon = view->config();
        bridge.update(*view);
        QVERIFY(view->config() == icon);
        // Without a change of kind nothing is bound again, so repeated updates do not throw the
        // image layers away.
        QVERIFY(Probe(*view->stackedImageLayer()).imageLayers() == rebuilt);

        bridge.previewKind = FlatPreviewKind::image;
        bridge.update(*view);
        QCOMPARE(view->config()->cornerRadius(), 0.0);
    }

    // In fit mode the factor is the smaller of the two ratios of proposed to canvas size, and
    // never above 1.
    void sizeThatFits_data() {
        QTest::addColumn<Size>("stack");
        QTest::addColumn<bool>("actualSize");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<Size>("expected");
        const Size hd{1920, 1080};
        // The ratios are 960 / 1920 = 0.5 and 960 / 1080 = 0.89; the smaller gives 960 x 540.
        QTest::newRow("fit, scaled down") << hd << false << 960.0 << 960.0 << Size{960, 540};
        // Both ratios are above 1, so the canvas keeps its own size.
        QTest::newRow("fit, never up") << hd << false << 3000.0 << 3000.0 << hd;
        QTest::newRow("fit, narrow") << hd << false << 480.0 << 3000.0 << Size{480, 270};
        // Only the height counts: 540 / 1080 = 0.5, and the width follows as 960.
        QTest::newRow("fit, width unspecified")
            << hd << false << kUnspecified << 540.0 << Size{960, 540};
        // One side without space gives a factor of 0 and so an empty size, unlike the next rows
        // with zero on both sides.
        QTest::newRow("fit, no width") << hd << false << 0.0 << 500.0 << Size{0, 0};
        QTest::newRow("actual") << hd << true << 960.0 << 960.0 << hd;
        QTest::newRow("actual, small") << hd << true << 10.0 << 10.0 << hd;
        // A proposal of zero by zero is a case of its own: it answers 1 x 1, at actual size as
        // well.
        QTest::newRow("zero") << hd << false << 0.0 << 0.0 << Size{1, 1};
        QTest::newRow("zero, actual") << hd << true << 0.0 << 0.0 << Size{1, 1};
        QTest::newRow("unspecified") << hd << false << kUnspecified << kUnspecified << hd;
        // Infinity is capped like any large proposal and must not reach the result.
        QTest::newRow("infinite") << hd << false << kInfinity << kInfinity << hd;
        // Both ratios would divide by zero here; the answer has to be an empty size and not NaN.
        QTest::newRow("canvas without area") << Size{0, 0} << false << 100.0 << 100.0 << Size{0, 0};
    }
    // No view is made: the answer comes from the bridge's values alone, and a stack without layers
    // is enough because the canvas alone sets the size.
    void sizeThatFits() {
        QFETCH(Size, stack);
        QFETCH(bool, actualSize);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(Size, expected);
        StackedImageView bridge;
        bridge.stack = stackOf(stack, {});
        bridge.actualSize = actualSize;
        const Size got = bridge.sizeThatFits(proposal(width), proposal(height));
        QVERIFY2(std::abs(got.width - expected.width) < 1e-9 &&
                     std::abs(got.height - expected.height) < 1e-9,
                 qPrintable(QStringLiteral("%1 x %2").arg(got.width).arg(got.height)));
    }

    // The area is 600 x 400, and each axis runs from -1 to 1 with 0 at the centre. (450, 100)
    // gives 450 / 300 - 1 = 0.5 and 100 / 200 - 1 = -0.5; up is negative.
    void tiltForPointer_data() {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<Point>("tilt");
        QTest::newRow("right of the centre, up") << QPointF(450, 100) << Point{0.5, -0.5};
        QTest::newRow("centre") << QPointF(300, 200) << Point{0, 0};
        QTest::newRow("top left") << QPointF(0, 0) << Point{-1, -1};
        QTest::newRow("bottom right") << QPointF(600, 400) << Point{1, 1};
    }
    // Checks the bare calculation first and then the whole way from the pointer event through the
    // viewer and its bridge to the view.
    void tiltForPointer() {
        QFETCH(QPointF, pointer);
        QFETCH(Point, tilt);
        QCOMPARE(JrKitParallaxViewer::tiltForPointer(pointer, QSizeF(600, 400)), tilt);
        // Through the viewer itself, hovered at that place.
        JrKitParallaxViewer viewer(landscape(), RenditionContentScale::scale2x, false,
                                   FlatPreviewKind::image);
        // The viewer is never shown. The new size holds at once all the same, and only the resize
        // event waits for a show.
        viewer.resize(600, 400);
        hover(viewer, pointer);
        QVERIFY(viewer.isFocused());
        QCOMPARE(viewer.offset(), tilt);
        QVERIFY(viewer.stackedImageView()->isStackFocused());
        QCOMPARE(viewer.stackedImageView()->stackOffset(), tilt);
    }

    void hoverPressAndLeave() {
        JrKitParallaxViewer viewer(landscape(), RenditionContentScale::scale2x, false,
                                   FlatPreviewKind::image);
        viewer.resize(600, 400);
        HbStackedImageView* view = viewer.stackedImageView();
        QVERIFY(!viewer.isFocused() && !view->isStackFocused());

        hover(viewer, {300, 200});
        // Entering at the centre gives no tilt, so the offset checked next can only come from this
        // move.
        moveTo(viewer, {450, 100});
        QCOMPARE(view->stackOffset(), Point(0.5, -0.5));

        // The mouse button presses the hovered stack; another button does not.
        button(viewer, QEvent::MouseButtonPress, {450, 100}, Qt::RightButton);
        QVERIFY(!viewer.isPressed());
        button(viewer, QEvent::MouseButtonPress, {450, 100});
        QVERIFY(viewer.isPressed());
        QVERIFY(view->isPressed());
        // Held and dragged out of the area: still pressed, the tilt as it was.
        moveTo(viewer, {700, 100}, Qt::LeftButton);
        QVERIFY(viewer.isPressed());
        // Followed further, the pointer at x = 700 would give 700 / 300 - 1 = 1.33, beyond the
        // tilt's range.
        QCOMPARE(viewer.offset(), Point(0.5, -0.5));
        button(viewer, QEvent::MouseButtonRelease, {450, 100});
        QVERIFY(!viewer.isPressed());
        QVERIFY(!view->isPressed());
        // The release ends just the press; the pointer still hovers.
        QVERIFY(view->isStackFocused());
        fx_->advance(2);

        // Leaving unfocuses the stack and keeps the last tilt.
        leave(viewer);
        QVERIFY(!viewer.isFocused());
        QVERIFY(!view->isStackFocused());
        // The tilt is kept in the viewer's own state, while the focus is gone from both the viewer
        // and the view.
        QCOMPARE(viewer.offset(), Point(0.5, -0.5));
        fx_->advance(2);
        // Coming back at another place focuses and tilts toward it.
        hover(viewer, {150, 300});
        QVERIFY(view->isStackFocused());
        // 150 / 300 - 1 = -0.5 and 300 / 200 - 1 = 0.5.
        QCOMPARE(view->stackOffset(), Point(-0.5, 0.5));
    }

    // Fit mode takes 75 off each side of the viewer before it sizes the stack; actual size ignores
    // the padding and may reach past the viewer's edges.
    void paddedInFitModeCentredAtActualSize() {
        JrKitParallaxViewer viewer(landscape({1920, 1080}), RenditionContentScale::scale2x, false,
                                   FlatPreviewKind::image);
        viewer.resize(600, 400);
        viewer.show(); // delivers the resize
        HbStackedImageView* view = viewer.stackedImageView();
        // 450 x 250 inside the padding: the stack fits at 444 x 250, centred.
        QCOMPARE(viewer.stackRect(), QRect(78, 75, 444, 250));
        // The view widget is larger than the stack by its overflow margin on each side; without
        // the margin it must cover exactly the stack's rectangle.
        QCOMPARE(view->geometry().marginsRemoved(view->overflowMargin()), viewer.stackRect());
        viewer.setActualSize(true);
        // Centring a canvas larger than the viewer gives a negative origin: (600 - 1920) / 2 =
        // -660 and (400 - 1080) / 2 = -340.
        QCOMPARE(viewer.stackRect(), QRect(-660, -340, 1920, 1080));
        QCOMPARE(view->geometry().marginsRemoved(view->overflowMargin()), viewer.stackRect());
        // Smaller than the padding: nothing to show, and nothing breaks.
        viewer.setActualSize(false);
        viewer.resize(100, 100);
        // The padding alone needs 150 in each direction, so no space is left of 100, and the stack
        // gets the 1 x 1 that a zero proposal gives.
        QCOMPARE(viewer.stackRect().size(), QSize(1, 1));
    }

    void frameEditingRestsTheStackAndShowsTheOverlay() {
        JrKitParallaxViewer viewer(landscape(), RenditionContentScale::scale2x, false,
                                   FlatPreviewKind::image);
        viewer.resize(600, 400);
        HbStackedImageView* view = viewer.stackedImageView();
        int made = 0;
        // The viewer calls the factory each time editing starts and becomes the owner of the
        // widget; the counter shows how often.
        viewer.setEditingOverlayFactory([&made] {
            ++made;
            return new QWidget; // the viewer takes it
        });
        hover(viewer, {450, 100});
        button(viewer, QEvent::MouseButtonPress, {450, 100});
        QVERIFY(view->isPressed());

        // Started in the middle of a hover and a press, so all three pieces of pointer state have
        // something to give up.
        viewer.setEditing(true);
        QVERIFY(!viewer.isFocused() && !viewer.isPressed());
        // Unlike leaving, which keeps the last tilt, editing sets it back to zero.
        QCOMPARE(viewer.offset(), Point(0, 0));
        QVERIFY(!view->isStackFocused() && !view->isPressed());
        // A QPointer turns null once its widget is destroyed, which is how the end of editing is
        // checked below.
        QPointer<QWidget> overlay = viewer.editingOverlay();
        QVERIFY(overlay);
        QCOMPARE(made, 1);
        QVERIFY(viewer.isAncestorOf(overlay));
        QCOMPARE(overlay->mapTo(&viewer, QPoint(0, 0)), QPoint(0, 0));
        QCOMPARE(overlay->size(), viewer.size());
        // isHidden and not isVisible: the viewer itself is never shown, so isVisible would be
        // false for any child.
        QVERIFY(!overlay->isHidden());
        fx_->advance(2);

        // The pointer does not reach the stack meanwhile.
        button(viewer, QEvent::MouseButtonRelease, {450, 100});
        hover(viewer, {100, 100});
        moveTo(viewer, {200, 300});
        button(viewer, QEvent::MouseButtonPress, {200, 300});
        QVERIFY(!viewer.isFocused() && !viewer.isPressed());
        QCOMPARE(viewer.offset(), Point(0, 0));
        QVERIFY(!view->isStackFocused());

        viewer.setEditing(false);
        // The overlay must be gone as soon as setEditing returns, because no event loop runs here
        // that could delete it later.
        QVERIFY(!overlay);
        QVERIFY(!viewer.editingOverlay());
        hover(viewer, {450, 100});
        QVERIFY(view->isStackFocused());
        viewer.setEditing(true);
        // A second round of editing asks the factory for a new overlay and does not bring the old
        // one back.
        QCOMPARE(made, 2);
    }

    // Nothing here calls update: each change to the document or the state objects must reach the
    // view by itself before the setter returns.
    void followsTheWindowsDocumentAndViewState() {
        auto document = std::make_shared<KSTDocument>(LayeredFileFormat::kst);
        document->setLayerStack(landscape());
        WindowContext context(document);
        StandardPreviewFactory factory;
        // The preview has no parent, so the pointer owns it. Declared after the document and the
        // context, it is destroyed before them.
        std::unique_ptr<QWidget> preview(
            factory.createPreview(PreviewFactory::Kind::flat, &context));
        auto* viewer = qobject_cast<JrKitParallaxViewer*>(preview.get());
        QVERIFY(viewer);
        viewer->resize(600, 400);
        HbStackedImageView* view = viewer->stackedImageView();
        // The first update has already run inside createPreview, so an adapter is there without
        // any change.
        const auto first = adapterOf(*view);
        QCOMPARE(first->namedLayerStack(), document->layerStack());
        QCOMPARE(first->previewScale(), RenditionContentScale::scale2x);
        QCOMPARE(view->config()->cornerRadius(), 0.0);

        // The selection and the background change nothing the view shows.
        const QUuid sun = document->layerStack().layers[0].id;
        context.uiState()->setSelectedLayerID(sun);
        context.tvState()->setBackground(TVVisualizationState::Background::black);
        QVERIFY(adapterOf(*view) == first);

        // A frame edit brings a new adapter.
        document->setFrame(Rect(10, 10, 140, 140), sun, context.undoStack());
        const auto moved = adapterOf(*view);
        QVERIFY(moved != first);
        QCOMPARE(moved->namedLayerStack(), document->layerStack());

        // From 2x to 1x: a new adapter whose layers answer the 1x images.
        context.uiState()->setPreviewScale(RenditionContentScale::scale1x);
        const auto oneX = adapterOf(*view);
        QVERIFY(oneX != moved);
        const auto layers = oneX->layers();
        // The adapter lists back to front, so its layers[1] is the sun, which the document keeps
        // as layers[0].
        QVERIFY(layers[1]->imageObj() == document->layerStack().layers[0].renditions[0].image);
        // Makes sure that the image compared above really was the 1x one.
        QCOMPARE(document->layerStack().layers[0].renditions[0].scale, 1.0);

        // The app icon presentation, and the content mode.
        context.tvState()->setPreviewKind(TVVisualizationState::PreviewKind::icon);
        QCOMPARE(view->config()->cornerRadius(), 30.0);
        // The kind changes the preset but neither the stack nor the scale, so the adapter stays.
        QVERIFY(adapterOf(*view) == oneX);
        context.uiState()->setContentMode(PreviewContentMode::actual);
        QVERIFY(viewer->bridge().actualSize);
        // At actual size the canvas is centred: (600 - 400) / 2 = 100 and (400 - 240) / 2 = 80.
        // Fit mode would give the same rectangle, as 400 x 240 also fits within the padding, so
        // the flag above is what tells the modes apart.
        QCOMPARE(viewer->stackRect(), QRect(100, 80, 400, 240));

        // Frame editing follows the window's flag.
        hover(*viewer, {450, 100});
        QVERIFY(viewer->isFocused());
        context.uiState()->setPncEditing(true);
        QVERIFY(viewer->isEditing());
        // The flag ends the hover as well, just as a direct setEditing does.
        QVERIFY(!viewer->isFocused());
        context.uiState()->setContentMode(PreviewContentMode::fit); // also ends editing
        QVERIFY(!viewer->isEditing());
    }
};

// The main made here creates a QApplication, which the widgets need. The moc file is included
// after it because a class with Q_OBJECT in a .cpp file has its generated code compiled along with
// it.
QTEST_MAIN(TestFlatPreview)
#include "tst_flatpreview.moc"
