// The frame handles over the flat preview: where the canvas lies in the preview area, the
// drag arithmetic in canvas points, and the overlay itself: shown only while frame editing
// is on over a flat preview, writing through the document with one undo step per drag.

#include "app/contentview.h"
#include "app/documentwindow.h"
#include "app/layereditingoverlay.h"
#include "app/viewer.h"
#include "app/windowcontext.h"
#include "shellfakes.h"

#include <QApplication>
#include <QTest>

using namespace kolvane;
using namespace shelltest;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {
// One step of a gesture, as the overlay reports them to the controller.
struct Step {
    // A move uses both points, the press position in `a` and the pointer in `b`. `origin` and
    // `resize` use only `a`, and the three end kinds use neither.
    enum Kind { move, moveEnd, origin, originEnd, resize, resizeEnd } kind;
    Point a{};
    Point b{};
};
using Steps = std::vector<Step>;
using Frames = std::vector<Rect>;

// The start is repeated with each move because `moveChanged` takes the press point and the current
// point together. The distance is their difference, so {150, 100} to {180, 90} means 30 right and
// 10 up.
Step moveTo(Point start, Point at) {
    return {Step::move, start, at};
}
Step originTo(Point at) {
    return {Step::origin, at};
}
Step resizeTo(Point at) {
    return {Step::resize, at};
}
} // namespace

// QTest keeps table cells in QVariants, so the custom types used in `addColumn` and `QFETCH` must
// be registered. The macro specialises a template in Qt's global scope and therefore stands
// outside the namespaces.
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Frames)
Q_DECLARE_METATYPE(foundation::Rect)
Q_DECLARE_METATYPE(foundation::Size)
Q_DECLARE_METATYPE(kolvane::PreviewContentMode)
Q_DECLARE_METATYPE(kolvane::LayeredFileFormat)

class TestFrameEditor : public QObject {
    Q_OBJECT

    // A window-sized viewer over a document with the given layers (front first).
    struct Editor {
        // Member order matters. The viewer is given pointers to `context` and `previews`, so both
        // are declared before it: they are built first and destroyed last.
        FakePreviewFactory previews;
        std::shared_ptr<KSTDocument> document;
        WindowContext context;
        Viewer viewer;
        Editor(LayeredFileFormat format, const std::vector<Rect>& frames)
            : document(withLayers(format, frames)), context(document), viewer(&context, &previews) {
            // With the 75 point inset on both sides, 1110 x 690 leaves 960 x 540. A 1920 x 1080
            // canvas is then shown at exactly half size, and one widget pixel stands for two
            // canvas points. The pointer offsets in the drag tests rely on this.
            viewer.resize(1110, 690);
        }
        static std::shared_ptr<KSTDocument> withLayers(LayeredFileFormat format,
                                                       const std::vector<Rect>& frames) {
            auto d = std::make_shared<KSTDocument>(format);
            // This is a copy, so the layers reach the document only through `setLayerStack` below.
            // No undo stack is involved, which lets the tests count undo steps from zero.
            NamedLayerStack stack = d->layerStack();
            for (const Rect& f : frames)
                stack.layers.push_back(makeLayer(QStringLiteral("L"), f));
            // The canvas size comes from the layers. Tests that need a 1920 x 1080 canvas add a
            // second layer of that size behind the one they drag.
            stack.fitCanvasToLayers();
            d->setLayerStack(stack);
            return d;
        }
        Rect frame(int index) const { return document->layerStack().layers.at(index).frame; }
        // Picks the layer the handles act on and then turns frame editing on. Call it before
        // `overlay()` or `at()`: the viewer has no overlay until editing is on, and `at()` uses
        // the pointer without checking it.
        void edit(int index) {
            context.uiState()->setSelectedLayerID(document->layerStack().layers.at(index).id);
            context.uiState()->setPncEditing(true);
        }
        LayerEditingOverlay* overlay() const { return viewer.editingOverlay(); }
        // Rounds to whole pixels. At half size, even canvas coordinates map exactly: (200, 100)
        // becomes (75 + 100, 75 + 50) = (175, 125). The result holds only for the present canvas
        // placement, which changes when the canvas refits.
        QPoint at(Point canvas) const { return overlay()->toWidget(canvas).toPoint(); }
    };

private slots:
    void canvasPlacement_data() {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<Size>("canvas");
        QTest::addColumn<PreviewContentMode>("mode");
        QTest::addColumn<QRectF>("placed");
        const auto fit = PreviewContentMode::fit;
        // 1110 - 150 = 960 and 690 - 150 = 540, so both sides give a scale of 0.5.
        QTest::newRow("fit: inset by 75 and scaled down")
            << QSizeF(1110, 690) << Size{1920, 1080} << fit << QRectF(75, 75, 960, 540);
        // The height would allow 850 / 1080, but the width allows only 960 / 1920 = 0.5. The spare
        // height is split evenly: (1000 - 540) / 2 = 230.
        QTest::newRow("fit: the tighter side decides")
            << QSizeF(1110, 1000) << Size{1920, 1080} << fit << QRectF(75, 230, 960, 540);
        // The room of 450 x 250 would allow a scale of 2.25, but it is capped at 1, and the canvas
        // is centred at its own size.
        QTest::newRow("fit: never scaled up")
            << QSizeF(600, 400) << Size{200, 100} << fit << QRectF(200, 150, 200, 100);
        // The insets take 150 of 100 points. The scale stops at zero instead of turning negative,
        // which leaves an empty rectangle at the centre of the area.
        QTest::newRow("fit: no room left")
            << QSizeF(100, 100) << Size{200, 100} << fit << QRectF(50, 50, 0, 0);
        // No inset and no scaling here. The origin may be negative, (600 - 1920) / 2 = -660, when
        // the canvas is larger than the area.
        QTest::newRow("actual: own size, centred")
            << QSizeF(600, 400) << Size{1920, 1080} << PreviewContentMode::actual
            << QRectF(-660, -340, 1920, 1080);
        // Gives a default rectangle at (0, 0), not an empty one at the centre (300, 200).
        QTest::newRow("empty canvas") << QSizeF(600, 400) << Size{0, 0} << fit << QRectF();
    }
    void canvasPlacement() {
        QFETCH(QSizeF, area);
        QFETCH(Size, canvas);
        QFETCH(PreviewContentMode, mode);
        QFETCH(QRectF, placed);
        QCOMPARE(flatPreviewCanvasRect(area, canvas, mode), placed);
    }

    // The frames each gesture writes, in canvas points, from a layer at `frame`.
    void drags_data() {
        QTest::addColumn<Rect>("frame");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<Frames>("written");
        const Rect badge(100, 50, 200, 100);
        QTest::newRow("move in one change")
            << badge << true << Steps{moveTo({150, 100}, {180, 90})} << Frames{{130, 40, 200, 100}};
        // Movement counts from the frame at the first change, not from the last one written. The
        // third step is 30 points from the start and gives x = 130; adding it to the 110 already
        // written would give 140. The first step has no movement and still writes the frame.
        QTest::newRow("move follows the pointer")
            << badge << true
            << Steps{moveTo({150, 100}, {150, 100}), moveTo({150, 100}, {160, 100}),
                     moveTo({150, 100}, {180, 90})}
            << Frames{badge, {110, 50, 200, 100}, {130, 40, 200, 100}};
        QTest::newRow("origin jumps to the pointer, then follows")
            << badge << true << Steps{originTo({130, 70}), originTo({140, 75})}
            << Frames{{130, 70, 200, 100}, {140, 75, 200, 100}};
        QTest::newRow("a new drag starts from its own start")
            << badge << true
            << Steps{moveTo({150, 100}, {160, 100}), {Step::moveEnd}, originTo({0, 0})}
            << Frames{{110, 50, 200, 100}, {0, 0, 200, 100}};
        // The aspect is height divided by width, and the result is the largest such rectangle
        // inside the spanned one. A width of 300 would need a height of 300, but only 100 is
        // spanned, so both sides become 100.
        QTest::newRow("resize locked at 1")
            << Rect(0, 0, 50, 50) << true << Steps{resizeTo({300, 100})}
            << Frames{{0, 0, 100, 100}};
        QTest::newRow("resize unlocked") << Rect(0, 0, 50, 50) << false
                                         << Steps{resizeTo({300, 100})} << Frames{{0, 0, 300, 100}};
        // The anchor is the top-left corner (100, 100). With the pointer to its left, that corner
        // becomes the top-right one: the frame runs from x = 40 to x = 100 and grows 60 down.
        QTest::newRow("resize across the anchor keeps its corner")
            << Rect(100, 100, 50, 50) << true << Steps{resizeTo({40, 160})}
            << Frames{{40, 100, 60, 60}};
        QTest::newRow("resize keeps the anchor of its first change")
            << Rect(0, 0, 50, 50) << false << Steps{resizeTo({60, 60}), resizeTo({80, 40})}
            << Frames{{0, 0, 60, 60}, {0, 0, 80, 40}};
        // Through the anchor the sizes are empty: nothing is written until they are not.
        QTest::newRow("resize through the anchor")
            << Rect(10, 10, 50, 50) << false
            << Steps{resizeTo({10, 80}), resizeTo({10.5, 80}), resizeTo({30, 30})}
            << Frames{{10, 10, 20, 20}};
        // A width of 0 at aspect 1 makes the height 0 as well, although the pointer is 70 points
        // below the anchor, so no frame is written.
        QTest::newRow("locked resize to a zero width")
            << Rect(10, 10, 50, 50) << true << Steps{resizeTo({10, 80})} << Frames{};
    }
    void drags() {
        QFETCH(Rect, frame);
        QFETCH(bool, locked);
        QFETCH(Steps, steps);
        QFETCH(Frames, written);
        Frames writes;
        // The controller holds no layer itself: it reads the frame, writes it and asks for the
        // lock through these three callbacks. The writer also updates `frame`, so later reads see
        // the changed value, as they would with a document. A controller that measured from the
        // current frame would fail the rows with several steps.
        FrameDragController c([&] { return std::optional(frame); },
                              [&](const Rect& f) {
                                  writes.push_back(f);
                                  frame = f;
                              },
                              [&] {
                                  return AspectLocking{locked, 1.0};
                              });
        for (const Step& s : steps) {
            switch (s.kind) {
            case Step::move:
                c.moveChanged(s.a, s.b);
                break;
            case Step::moveEnd:
                c.moveEnded();
                break;
            case Step::origin:
                c.originChanged(s.a);
                break;
            case Step::originEnd:
                c.originEnded();
                break;
            case Step::resize:
                c.resizeChanged(s.a);
                break;
            case Step::resizeEnd:
                c.resizeEnded();
                break;
            }
        }
        // Comparing the whole list also catches writes that should not happen. In the row through
        // the anchor, widths of 0 and 0.5 must leave no entry.
        QCOMPARE(writes, written);
    }

    // The frame written and the one reported during the drag differ under a lock. `editingFrame()`
    // is the rectangle from anchor to pointer, 300 x 100, while the locked frame for the same
    // pointer is 100 x 100.
    void resizeShowsTheSpannedRectangle() {
        Rect frame(0, 0, 50, 50);
        FrameDragController c([&] { return std::optional(frame); },
                              [&](const Rect& f) { frame = f; },
                              [] {
                                  return AspectLocking{true, 1.0};
                              });
        c.resizeChanged({300, 100});
        QCOMPARE(c.editingFrame(), std::optional(Rect(0, 0, 300, 100)));
        QVERIFY(c.isDragging());
        c.resizeEnded();
        QVERIFY(!c.editingFrame());
        QVERIFY(!c.isDragging());
    }

    // An empty optional from the frame callback means there is no layer to edit. All three kinds
    // of change must then be dropped without calling the writer.
    void aLayerNotInTheStackIsNeverWritten() {
        int writes = 0;
        FrameDragController c([] { return std::optional<Rect>(); }, [&](const Rect&) { ++writes; },
                              [] { return AspectLocking{}; });
        c.moveChanged({0, 0}, {10, 10});
        c.originChanged({5, 5});
        c.resizeChanged({50, 50});
        QCOMPARE(writes, 0);
    }

    void overlayOnlyWhileEditingAFlatPreview_data() {
        QTest::addColumn<LayeredFileFormat>("format");
        QTest::addColumn<bool>("layers");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("shown");
        QTest::newRow("KST, editing") << LayeredFileFormat::kst << true << true << true;
        QTest::newRow("KCT, editing") << LayeredFileFormat::kct << true << true << true;
        QTest::newRow("KST, not editing") << LayeredFileFormat::kst << true << false << false;
        QTest::newRow("HKST: spatial preview") << LayeredFileFormat::hkst << true << true << false;
        QTest::newRow("empty stack") << LayeredFileFormat::kst << false << true << false;
    }
    void overlayOnlyWhileEditingAFlatPreview() {
        QFETCH(LayeredFileFormat, format);
        QFETCH(bool, layers);
        QFETCH(bool, editing);
        QFETCH(bool, shown);
        Editor e(format, layers ? std::vector<Rect>{{0, 0, 100, 100}} : std::vector<Rect>{});
        // No layer is selected here, so the overlay depends on editing, format and layers, not on
        // a selection.
        e.context.uiState()->setPncEditing(editing);
        QCOMPARE(e.overlay() != nullptr, shown);
        if (shown) {
            QCOMPARE(e.overlay()->geometry(), e.viewer.rect());
            // Choosing a content mode ends frame editing, and the handles go.
            e.context.uiState()->setContentMode(PreviewContentMode::actual);
            QVERIFY(!e.overlay());
        }
    }

    void overlayFollowsTheStack() {
        Editor e(LayeredFileFormat::kst, {{0, 0, 100, 100}});
        e.context.uiState()->setPncEditing(true);
        QVERIFY(e.overlay());
        e.document->removeLayer(e.document->layerStack().layers.front().id);
        // Editing is not switched off here. The overlay goes because the stack is empty, and it
        // returns with the next layer without `setPncEditing` being called again.
        QVERIFY(!e.overlay());
        appendLayers(*e.document, {QStringLiteral("again")});
        QVERIFY(e.overlay());
    }

    // A drag on the shaded frame moves the layer by the pointer's movement in canvas
    // points; the whole drag is one undo step, which undoes and redoes.
    void dragMovesTheLayerInOneUndoStep() {
        Editor e(LayeredFileFormat::kst, {{100, 50, 200, 100}, {0, 0, 1920, 1080}});
        e.edit(0);
        LayerEditingOverlay* o = e.overlay();
        QVERIFY(o);
        QCOMPARE(o->canvasRect(), QRectF(75, 75, 960, 540)); // half size
        // The middle of the frame, well away from the corner handles, so the press starts a move.
        const QPoint start = e.at({200, 100});
        QTest::mousePress(o, Qt::LeftButton, {}, start);
        QCOMPARE(e.frame(0), Rect(100, 50, 200, 100)); // pressing alone moves nothing
        QTest::mouseMove(o, start + QPoint(10, 0));
        // Offsets count from the press, not from the previous event: (15, -5) pixels are (30, -10)
        // canvas points, which takes the origin from (100, 50) to (130, 40).
        QTest::mouseMove(o, start + QPoint(15, -5));
        QCOMPARE(e.frame(0), Rect(130, 40, 200, 100));
        QTest::mouseRelease(o, Qt::LeftButton, {}, start + QPoint(15, -5));
        QCOMPARE(e.context.undoStack()->count(), 1);
        e.context.undoStack()->undo();
        QCOMPARE(e.frame(0), Rect(100, 50, 200, 100));
        e.context.undoStack()->redo();
        QCOMPARE(e.frame(0), Rect(130, 40, 200, 100));
        e.context.undoStack()->undo();
        QCOMPARE(e.frame(0), Rect(100, 50, 200, 100));
        // A click that moves nothing leaves no step behind.
        QTest::mouseClick(o, Qt::LeftButton, {}, start);
        QCOMPARE(e.context.undoStack()->count(), 1);
        // The count alone could not show a stray step: a push onto a QUndoStack first deletes the
        // undone commands, so the count would be 1 again. The index would then be 1 instead of 0.
        QCOMPARE(e.context.undoStack()->index(), 0);
    }

    // The top-left handle waits for 10 points of movement, then puts the origin under the
    // pointer.
    void originHandleWaitsForItsDistance() {
        Editor e(LayeredFileFormat::kst, {{100, 50, 200, 100}, {0, 0, 1920, 1080}});
        e.edit(0);
        LayerEditingOverlay* o = e.overlay();
        const QPoint handle = e.at({100, 50});
        QTest::mousePress(o, Qt::LeftButton, {}, handle);
        // (6, 6) is about 8.5 pixels in a straight line but 12 when the axes are added, so this
        // also rules out a threshold on the sum.
        QTest::mouseMove(o, handle + QPoint(6, 6));
        QCOMPARE(e.frame(0), Rect(100, 50, 200, 100));
        // About 11.2 pixels, past the threshold. The whole offset counts, including the part made
        // while waiting: (10, 5) pixels put the origin at (100 + 20, 50 + 10).
        QTest::mouseMove(o, handle + QPoint(10, 5));
        QCOMPARE(e.frame(0), Rect(120, 60, 200, 100));
        QTest::mouseRelease(o, Qt::LeftButton, {}, handle + QPoint(10, 5));
        QCOMPARE(e.context.undoStack()->count(), 1);
    }

    // The bottom-right handle resizes under the window's lock.
    void resizeHandleKeepsTheLock() {
        Editor e(LayeredFileFormat::kst, {{0, 0, 200, 100}, {0, 0, 1920, 1080}});
        e.edit(0);
        e.context.uiState()->setAspectLocking({true, 0.5});
        LayerEditingOverlay* o = e.overlay();
        QTest::mousePress(o, Qt::LeftButton, {}, e.at({200, 100}));
        // The pointer spans 600 x 400. At aspect 0.5 a width of 600 needs a height of 300, which
        // fits, so the width decides.
        QTest::mouseMove(o, e.at({600, 400}));
        QCOMPARE(e.frame(0), Rect(0, 0, 600, 300));
        QVERIFY(o->controller().editingFrame());
        QTest::mouseRelease(o, Qt::LeftButton, {}, e.at({600, 400}));
        QVERIFY(!o->controller().editingFrame());
        QCOMPARE(e.context.undoStack()->count(), 1);
        e.context.undoStack()->undo();
        QCOMPARE(e.frame(0), Rect(0, 0, 200, 100));
    }

    // The resize handle's corner keeps its place under the pointer: a press a little off
    // the corner writes nothing, and the corner then moves as far as the pointer does, in
    // the canvas points of the preview as it was when the drag began, also when the canvas
    // refits to the layer growing past it.
    void resizeFollowsThePointerFromWhereItTookHold_data() {
        QTest::addColumn<int>("layer");
        QTest::addColumn<QPoint>("pressOffset");
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<Frames>("expected");
        // The zero move must leave the frame alone although the press was off the corner. Then
        // (50, 25) pixels add (100, 50) points to 200 x 100.
        QTest::newRow("pressed off the corner")
            << 0 << QPoint(3, -2) << QList<QPoint>{{0, 0}, {50, 25}}
            << Frames{{100, 50, 200, 100}, {100, 50, 300, 150}};
        // After the first move the canvas has grown to 1960 x 1100 and would be shown smaller. The
        // second move must still count two points per pixel: 1920 + 80 = 2000 and 1080 + 40 =
        // 1120. Returning to the press point restores the first size.
        QTest::newRow("past the canvas")
            << 1 << QPoint(-2, -2) << QList<QPoint>{{20, 10}, {40, 20}, {0, 0}}
            << Frames{{0, 0, 1960, 1100}, {0, 0, 2000, 1120}, {0, 0, 1920, 1080}};
    }
    void resizeFollowsThePointerFromWhereItTookHold() {
        QFETCH(int, layer);
        QFETCH(QPoint, pressOffset);
        QFETCH(QList<QPoint>, moves);
        QFETCH(Frames, expected);
        Editor e(LayeredFileFormat::kst, {{100, 50, 200, 100}, {0, 0, 1920, 1080}});
        e.edit(layer);
        e.context.uiState()->setAspectLocking({false, 1});
        LayerEditingOverlay* o = e.overlay();
        const Rect before = e.frame(layer);
        // Worked out once, before the drag. Calling `at()` again later would use the refitted
        // canvas and give a different pixel.
        const QPoint press = e.at({before.maxX(), before.maxY()}) + pressOffset;
        QTest::mousePress(o, Qt::LeftButton, {}, press);
        QCOMPARE(e.frame(layer), before);
        for (qsizetype i = 0; i < moves.size(); ++i) {
            QTest::mouseMove(o, press + moves[i]);
            QCOMPARE(e.frame(layer), expected[i]);
        }
        QTest::mouseRelease(o, Qt::LeftButton, {}, press + moves.back());
        // The second row ends at the size it began with and still leaves one step, because the
        // frame changed along the way.
        QCOMPARE(e.context.undoStack()->count(), 1);
    }

    // A new selection ends the drag in progress: its step is closed and later pointer
    // movement writes nothing; pressing outside the selected frame writes nothing either.
    void selectionChangeEndsTheDrag() {
        Editor e(LayeredFileFormat::kst, {{100, 50, 200, 100}, {0, 0, 1920, 1080}});
        e.edit(0);
        LayerEditingOverlay* o = e.overlay();
        const QPoint start = e.at({200, 100});
        QTest::mousePress(o, Qt::LeftButton, {}, start);
        QTest::mouseMove(o, start + QPoint(10, 0));
        // A random id that names no layer. The drag has written x = 120 by now; were it still
        // running, the next move would write 160.
        e.context.uiState()->setSelectedLayerID(QUuid::createUuid());
        QTest::mouseMove(o, start + QPoint(30, 0));
        QTest::mouseRelease(o, Qt::LeftButton, {}, start + QPoint(30, 0));
        QCOMPARE(e.frame(0), Rect(120, 50, 200, 100));
        QCOMPARE(e.context.undoStack()->count(), 1);
        // QUndoStack's `canUndo()` is false while a macro is open, so this checks more than the
        // count does.
        QVERIFY(e.context.undoStack()->canUndo());
        QTest::mouseClick(o, Qt::LeftButton, {}, start);
        QCOMPARE(e.context.undoStack()->count(), 1);
        e.edit(0);
        // This point lies inside layer 1 but outside the selected layer 0. Neither may move: a
        // press does not pick up the layer under the pointer.
        QTest::mousePress(o, Qt::LeftButton, {}, e.at({1500, 900}));
        QTest::mouseMove(o, e.at({1600, 950}));
        QTest::mouseRelease(o, Qt::LeftButton, {}, e.at({1600, 950}));
        QCOMPARE(e.frame(0), Rect(120, 50, 200, 100));
        QCOMPARE(e.frame(1), Rect(0, 0, 1920, 1080));
    }

    // Frame editing switched off in the middle of a drag closes its undo step.
    void overlayGoingAwayClosesTheStep() {
        Editor e(LayeredFileFormat::kst, {{100, 50, 200, 100}, {0, 0, 1920, 1080}});
        e.edit(0);
        const QPoint start = e.at({200, 100});
        QTest::mousePress(e.overlay(), Qt::LeftButton, {}, start);
        QTest::mouseMove(e.overlay(), start + QPoint(10, 0));
        // No release event is sent, so the overlay's removal alone has to close the step. Without
        // that, the undo below would not bring back the old frame.
        e.context.uiState()->setPncEditing(false);
        QVERIFY(!e.overlay());
        QVERIFY(e.context.undoStack()->canUndo());
        e.context.undoStack()->undo();
        QCOMPARE(e.frame(0), Rect(100, 50, 200, 100));
    }

    // A window closed in the middle of a drag takes its undo stack down before the
    // overlay; the drag's frame changes stay in the document.
    void windowClosedDuringADrag() {
        // The services are passed by pointer, so they are declared before the window and outlive
        // it. The test's own reference to the document allows the check after the window is gone.
        FakeDialogs dialogs;
        FakeDocumentIO io;
        FakePreviewFactory previews;
        auto document = Editor::withLayers(LayeredFileFormat::kst, {{100, 50, 200, 100}});
        auto window = std::make_unique<DocumentWindow>(
            document, QString(), ShellServices{&dialogs, &io, nullptr, &previews});
        UIState* ui = window->context()->uiState();
        ui->setSelectedLayerID(document->layerStack().layers.front().id);
        ui->setPncEditing(true);
        LayerEditingOverlay* o = window->contentView()->viewer()->editingOverlay();
        QVERIFY(o);
        // The window is never shown, so the overlay gets its size by hand; `toWidget` needs a real
        // area to place the canvas in.
        o->resize(1110, 690);
        const QPoint start = o->toWidget({150, 100}).toPoint();
        QTest::mousePress(o, Qt::LeftButton, {}, start);
        QTest::mouseMove(o, start + QPoint(20, 0));
        const Rect moved = document->layerStack().layers.front().frame;
        // Makes sure the drag took hold. Otherwise the last comparison would pass without a drag
        // in progress.
        QVERIFY(moved != Rect(100, 50, 200, 100));
        // The button is still down here, so the window is destroyed with the drag unfinished.
        window.reset();
        QCOMPARE(document->layerStack().layers.front().frame, moved);
    }
};

// Supplies `main()` with an application object. The test class is declared in a .cpp file, so the
// moc output has to be included after it.
QTEST_MAIN(TestFrameEditor)
#include "tst_frameeditor.moc"
