// The container's control states (press, focus, selection, the deferred unfocus, the
// return to the flat image) and its focus motion (grown sizes, transforms, the specular
// window, filters), on a fake media clock.

#include "stackfixtures.h"

#include "compositing/renderlist.h"

#include <QTest>

#include <cmath>

using namespace stackfixtures;
using compositing::Filter;
using compositing::Layer;
using compositing::Transaction;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using foundation::Transform3D;
using foundation::Vector3;
using Config = JrStackedImageConfiguration;
using Container = JrStackedImageContainerLayer;
using Probe = JrStackedImageContainerLayerProbe;

// These let the geometry types serve as columns of the data-driven tests.
Q_DECLARE_METATYPE(Size)
Q_DECLARE_METATYPE(Point)

namespace {

const Rect kBounds{0, 0, 400, 240};
// The states are bits and combine with |: a focused layer under a press has both kFocused and
// kPressed set.
constexpr std::uint64_t kFocused = Container::kControlStateFocused;
constexpr std::uint64_t kIdle = Container::kControlStateFocusedIdle;
constexpr std::uint64_t kPressed = Container::kControlStateHighlighted;

double animationDuration(const Layer& l, const char* key) {
    const auto a = l.animationForKey(QString::fromLatin1(key));
    // The result of -1 marks a missing animation or one without a duration, so it cannot be
    // confused with an animation of length zero, which animatedFocusDirectionTakesATenth()
    // expects.
    return a && a->duration ? *a->duration : -1;
}

Vector3 mapped(const Transform3D& t, double x, double y, double z = 0) {
    // A point that cannot be mapped becomes not-a-number, and comparisons with that are false. A
    // broken transform therefore fails the test instead of passing by accident.
    return t.map(Vector3{x, y, z}).value_or(Vector3{NAN, NAN, NAN});
}

} // namespace

// Tests start from stacked(), change the state, and then step the fake clock to chosen moments on
// either side of a duration. What happens at a given time is thereby exact and does not depend on
// how fast the test runs.
class TestStates : public QObject {
    Q_OBJECT

    std::unique_ptr<ClockFixture> fx_;

    // A container showing a three-layer stack at the bounds, committed and at rest.
    std::shared_ptr<Container> stacked(std::shared_ptr<Config> config = nullptr,
                                       Size canvas = {400, 240}, int layers = 3) {
        // The stack comes first, so the size-dependent motion values follow it.
        auto c = makeContainer({}, std::move(config));
        c->setLayerStack(makeStack(canvas, layers));
        Transaction::begin();
        // Placing the container without implicit animations keeps the first focus from overlapping
        // with a move of its own.
        Transaction::setDisableActions(true);
        c->setBounds(kBounds);
        c->setPosition(kBounds.center());
        Transaction::commit();
        fx_->settle();
        return c;
    }
    // Focuses and settles but does not advance the clock past the focus animation, so animations
    // are still in place when this returns. Tests that need them finished advance by more than
    // 0.06 seconds.
    void focus(Container& c, bool animated = true) {
        c.setSelected(true, animated);
        fx_->settle();
    }

private slots:
    void init() { fx_ = std::make_unique<ClockFixture>(); }
    void cleanup() {
        fx_.reset();
        // A transaction left open by a test would swallow the changes of the next one.
        QCOMPARE(Transaction::depth(), 0);
    }

    // --- States

    void focusShowsTheImageLayersAndGrows() {
        auto c = stacked();
        Probe p(*c);
        c->setSelected(true, true);
        // State, visibility and scale are checked before anything is settled: they change within
        // the call itself, and only the drawing follows over time.
        QCOMPARE(c->controlState(), kFocused);
        QVERIFY(c->isSelected());
        QVERIFY(p.flat()->isHidden());
        QVERIFY(!p.imageContainer()->isHidden());
        // The longer side grows by 70 points, 400 to 470, and the factor 1.175 applies to both
        // axes.
        QCOMPARE(p.scale(), 470.0 / 400);
        // The start time and duration recorded here are what a later unfocus is measured against
        // when it comes too soon.
        QCOMPARE(p.selectionStartTime(), fx_->now());
        QCOMPARE(p.selectionDuration(), 0.06);
        fx_->settle();
        QCOMPARE(animationDuration(*p.mask(), "transform"), 0.06);
        QVERIFY(p.animatingStateChange());
        fx_->advance(0.1);
        QVERIFY(!p.animatingStateChange());
        QVERIFY(nearlyEqual(p.mask()->transform(), Transform3D::scale(1.175, 1.175, 1)));
        QCOMPARE(p.specular()->opacity(), 0.2f);
    }

    void pressAndRelease() {
        auto c = stacked();
        Probe p(*c);
        focus(*c);
        fx_->advance(0.1);
        bool pressedDone = false;
        c->setPressed(true, false, [&] { pressedDone = true; });
        QCOMPARE(c->controlState(), kFocused | kPressed);
        QVERIFY(c->isPressed());
        // 70 * (1 - 0.5) = 35 more: 435 x 261.
        QCOMPARE(p.scale(), 435.0 / 400);
        QCOMPARE(animationDuration(*p.mask(), "transform"), 0.06);
        // The two steps bracket the press duration: after 0.05 seconds the completion must still
        // be waiting, and after 0.07 it must have run.
        fx_->advance(0.05);
        QVERIFY(!pressedDone);
        fx_->advance(0.02);
        QVERIFY(pressedDone);
        // A press removes the tilt and ignores new directions.
        c->setFocusDirection({1, 1});
        QCOMPARE(c->focusDirection(), Point(0, 0));
        c->setPressed(false);
        QCOMPARE(c->controlState(), kFocused);
        // The release goes back to the focused size, not to the resting one, and takes 0.25
        // seconds where the press took 0.06.
        QCOMPARE(p.scale(), 470.0 / 400);
        QCOMPARE(animationDuration(*p.mask(), "transform"), 0.25);
    }

    // A press needs a focused layer. Without one the state stays normal and the flat image stays
    // visible, yet the caller's completion must still run.
    void pressOnAnUnfocusedLayerStoresNothing() {
        auto c = stacked();
        Probe p(*c);
        bool done = false;
        c->setPressed(true, true, [&] { done = true; });
        QCOMPARE(c->controlState(), Container::kControlStateNormal);
        QVERIFY(!c->isPressed());
        QVERIFY(!p.flat()->isHidden());
        fx_->advance(0.24);
        QVERIFY(!done);
        // Once the press transaction's animations have ended (the stack's position at rest
        // is set again, over the slower reposition duration).
        fx_->advance(0.7);
        // By now 0.94 seconds have passed, just beyond the 0.9 of the reposition animation that
        // the completion waits for.
        QVERIFY(done);
    }

    // Asking for the state the layer already has does nothing at all: the completion given with
    // such a call is dropped, and selecting again does not restart the recorded selection time.
    void theCurrentStateIsIgnored() {
        auto c = stacked();
        bool done = false;
        c->setPressed(false, true, [&] { done = true; });
        fx_->advance(1);
        QVERIFY(!done);
        focus(*c);
        const double start = Probe(*c).selectionStartTime();
        fx_->advance(0.1);
        c->setSelected(true, true);
        QCOMPARE(Probe(*c).selectionStartTime(), start);
    }

    // Times are measured from the start of the focus. The unfocus is asked for at 0.01 and held,
    // is still held at 0.034, and takes effect at 0.035.
    void aShortHoverUnfocusesOnceTheMinimumHasPassed() {
        auto c = stacked();
        Probe p(*c);
        focus(*c);
        const double start = fx_->now();
        fx_->advance(0.01);
        c->setSelected(false, true);
        QCOMPARE(c->controlState(), kFocused);
        QVERIFY(p.deselectPending());
        fx_->advance(0.024);
        QCOMPARE(c->controlState(), kFocused);
        // The clock is set to an absolute time, so rounding from the earlier steps cannot leave it
        // a fraction short of the deadline.
        fx_->clock().setNow(start + 0.035);
        fx_->pump();
        QCOMPARE(c->controlState(), Container::kControlStateNormal);
        QVERIFY(!p.deselectPending());
        // It then shrinks like any unfocus and comes back to the flat image.
        fx_->advance(1);
        QVERIFY(!p.flat()->isHidden());
        QVERIFY(p.imageContainer()->isHidden());
    }

    void aRefocusCancelsTheDeferredUnfocus() {
        auto c = stacked();
        focus(*c);
        fx_->advance(0.01);
        c->setSelected(false, true);
        // The request is only remembered: the layer reports itself as focused and, at the same
        // time, as waiting to lose the focus.
        QVERIFY(c->isUnfocusPending());
        QVERIFY(c->isSelected()); // still focused meanwhile
        // The state is unchanged, yet the waiting unfocus must not run.
        c->setSelected(true, true);
        QVERIFY(!c->isUnfocusPending());
        // One second is far past the deadline, so a waiting unfocus that had not been cancelled
        // would have run by now.
        fx_->advance(1);
        QCOMPARE(c->controlState(), kFocused);
    }

    void anUnanimatedUnfocusIsNotDeferred() {
        auto c = stacked();
        Probe p(*c);
        focus(*c);
        fx_->advance(0.01); // sooner than the minimum focus duration
        c->setSelected(false, false);
        // The same timing defers an animated unfocus. Without animation the state, the scale and
        // the transforms go back inside the call.
        QCOMPARE(c->controlState(), Container::kControlStateNormal);
        QVERIFY(!c->isUnfocusPending());
        QCOMPARE(p.scale(), 1.0);
        QVERIFY(nearlyEqual(p.mask()->transform(), Transform3D()));
        fx_->settle();
        // The flat image is back at the end of the transaction.
        QVERIFY(!p.flat()->isHidden());
    }

    void unfocusShrinksThenShowsTheFlatImage() {
        auto c = stacked();
        Probe p(*c);
        focus(*c);
        // After 0.2 seconds the minimum focus time is over, so the unfocus starts at once.
        fx_->advance(0.2);
        c->setSelected(false, true);
        fx_->settle();
        QCOMPARE(animationDuration(*p.mask(), "transform"), 0.5);
        // The stack glides home over the slower reposition duration.
        QCOMPARE(animationDuration(*p.imageContainer(), "position"), 0.9);
        QVERIFY(p.flat()->isHidden());
        fx_->advance(0.6);
        // At 0.6 seconds the shrinking of 0.5 has ended but the move home of 0.9 has not. Showing
        // the flat image now would make the picture jump, so the swap waits until both are done,
        // as the check at 1.0 second shows.
        QVERIFY(p.flat()->isHidden());
        fx_->advance(0.4);
        QVERIFY(!p.flat()->isHidden());
        QVERIFY(p.imageContainer()->isHidden());
        QVERIFY(!p.animatingToNormalState());
    }

    void aRefocusBeforeTheReturnKeepsTheImageLayers() {
        auto c = stacked();
        Probe p(*c);
        focus(*c);
        fx_->advance(0.2);
        c->setSelected(false, true);
        // The return is under way but not finished. When its end comes, during the two seconds
        // below, the layer is focused again, so the pending swap to the flat image must not
        // happen.
        fx_->advance(0.1);
        focus(*c);
        fx_->advance(2);
        QCOMPARE(c->controlState(), kFocused);
        QVERIFY(p.flat()->isHidden());
        QVERIFY(!p.imageContainer()->isHidden());
    }

    void losingFocusWhilePressedReturnsToTheFlatImage() {
        auto c = stacked();
        Probe p(*c);
        focus(*c);
        fx_->advance(0.2);
        c->setPressed(true);
        fx_->advance(0.1);
        c->setSelected(false, true);
        // One call clears both the focus and the press, because a press cannot exist without
        // focus.
        QCOMPARE(c->controlState(), Container::kControlStateNormal);
        QCOMPARE(p.scale(), 1.0);
        QVERIFY(nearlyEqual(p.mask()->transform(), Transform3D()));
        for (const auto& l : p.imageLayers())
            QVERIFY(nearlyEqual(l->transform(), Transform3D()));
        // The release that follows finds the layer in the normal state already. It must not start
        // anything that keeps the flat image from coming back.
        c->setPressed(false);
        fx_->advance(2);
        QVERIFY(!p.flat()->isHidden());
        QVERIFY(p.imageContainer()->isHidden());
    }

    void clearingTheFocusClearsIdleToo_data() {
        QTest::addColumn<std::uint64_t>("state");
        QTest::newRow("focused and idle") << (kFocused | kIdle);
        // Idle on its own still draws the layer enlarged, so clearing the focus has to clear this
        // bit even though the focus bit was not set.
        QTest::newRow("idle alone") << kIdle;
    }
    void clearingTheFocusClearsIdleToo() {
        QFETCH(std::uint64_t, state);
        auto c = stacked();
        Probe p(*c);
        // Sets the bits directly, since setSelected() and setPressed() give no way to reach the
        // idle state.
        c->setControlState(state, false);
        fx_->settle();
        QVERIFY(p.scale() > 1.175); // idle grows by 20 more
        c->setSelected(false);
        QCOMPARE(c->controlState(), Container::kControlStateNormal);
        QCOMPARE(p.scale(), 1.0);
        fx_->settle();
        QVERIFY(!p.flat()->isHidden());
    }

    void selectedStateIsDrawnLarger() {
        auto c = stacked();
        Probe p(*c);
        c->setControlState(Container::kControlStateSelected);
        // This state has a fixed increase of its own: 1.13 x 400 = 452 points.
        QCOMPARE(p.scale(), 1.13);
        QVERIFY(!p.imageContainer()->isHidden());
        // The front layer gets the plain scale without being moved forward. The parallax of the
        // focused state does not apply here.
        QVERIFY(nearlyEqual(p.imageLayers()[2]->transform(), Transform3D::scale(1.13, 1.13, 1)));
        // No tilt in the selected state.
        c->setFocusDirection({1, 1});
        QVERIFY(nearlyEqual(p.rotationTransform(), Transform3D()));
    }

    // Two things are waiting when the container is destroyed: a deferred unfocus and a press
    // animation with a completion. The first must not touch the destroyed layer, and the second
    // still owes the caller an answer.
    void callbacksOutliveNothing() {
        auto c = stacked();
        focus(*c);
        fx_->advance(0.01);
        c->setSelected(false, true); // deferred
        bool done = false;
        c->setPressed(true, false, [&] { done = true; });
        c.reset();
        fx_->advance(1);
        QVERIFY(done); // the caller's completion still runs
    }

    // --- Focus direction

    void focusDirectionIsClampedAndIgnoredAtRest_data() {
        QTest::addColumn<Point>("given");
        QTest::addColumn<Point>("stored");
        QTest::newRow("inside") << Point{0.25, -0.5} << Point{0.25, -0.5};
        QTest::newRow("clamped") << Point{3, -7} << Point{1, -1};
        // A component that is not a number ends up at the upper limit of 1, so it cannot spread
        // into the transforms. The other component is kept.
        QTest::newRow("not a number") << Point{NAN, 0.5} << Point{1, 0.5};
        QTest::newRow("below the epsilon") << Point{1e-8, 0} << Point{0, 0};
    }
    void focusDirectionIsClampedAndIgnoredAtRest() {
        QFETCH(Point, given);
        QFETCH(Point, stored);
        auto c = stacked();
        c->setFocusDirection(given);
        // The same value is given twice. At rest it is dropped and not saved up for later; only
        // the second call, with the layer focused, stores it.
        QCOMPARE(c->focusDirection(), Point(0, 0));
        focus(*c);
        c->setFocusDirection(given);
        QCOMPARE(c->focusDirection(), stored);
    }

    void animatedFocusDirectionTakesATenth() {
        auto c = stacked();
        Probe p(*c);
        focus(*c);
        fx_->advance(0.2);
        // Here a second argument of false yields an animation of 0.1 seconds, while the call
        // below, which leaves the argument out, follows the pointer at once.
        c->setFocusDirection({0.5, 0}, false);
        fx_->settle();
        QCOMPARE(animationDuration(*p.imageRotation(), "transform"), 0.1);
        c->setFocusDirection({0.7, 0});
        fx_->settle();
        // The expected 0.0 means that an animation is present with no length. A missing one would
        // read as -1.
        QCOMPARE(animationDuration(*p.imageRotation(), "transform"), 0.0);
    }

    // --- Geometry

    void grownSize_data() {
        // The longer side grows by the increase and the other side follows the aspect: 240 x 470 /
        // 400 = 282. Results are rounded up, as 1080 x 1990 / 1920 = 1119.4 becomes 1120. Style 1
        // instead adds the increase to the height and leaves the width alone.
        QTest::addColumn<Size>("size");
        QTest::addColumn<double>("increase");
        QTest::addColumn<qint64>("style");
        QTest::addColumn<Size>("grown");
        QTest::newRow("landscape") << Size{400, 240} << 70.0 << qint64(0) << Size{470, 282};
        QTest::newRow("portrait") << Size{240, 400} << 70.0 << qint64(0) << Size{282, 470};
        QTest::newRow("square") << Size{300, 300} << 70.0 << qint64(0) << Size{370, 370};
        QTest::newRow("rounded up") << Size{1920, 1080} << 70.0 << qint64(0) << Size{1990, 1120};
        QTest::newRow("no increase") << Size{400, 240} << 0.0 << qint64(0) << Size{400, 240};
        QTest::newRow("full bleed grows the height")
            << Size{400, 240} << 70.0 << qint64(1) << Size{400, 310};
        // With no size there is no ratio to follow, so the aspect counts as 1 and no division by
        // zero takes place.
        QTest::newRow("degenerate keeps aspect 1")
            << Size{0, 0} << 10.0 << qint64(0) << Size{10, 10};
    }
    void grownSize() {
        QFETCH(Size, size);
        QFETCH(double, increase);
        QFETCH(qint64, style);
        QFETCH(Size, grown);
        QCOMPARE(Container::scaledSizeForSize(size, increase, style), grown);
    }

    void focusCursorInset_data() {
        QTest::addColumn<Size>("size");
        QTest::addColumn<Size>("inset");
        // i = min(4 x 8, shorter side)
        QTest::newRow("landscape") << Size{470, 282} << Size{470 - 470 * 32.0 / 282, 250};
        QTest::newRow("portrait") << Size{282, 470} << Size{250, 470 - 470 * 32.0 / 282};
        QTest::newRow("tiny") << Size{20, 10} << Size{0, 0};
        QTest::newRow("empty") << Size{0, 10} << Size{0, 0};
    }
    void focusCursorInset() {
        QFETCH(Size, size);
        QFETCH(Size, inset);
        auto config = Config::newStandardConfiguration();
        auto c = stacked(config);
        QCOMPARE(Probe(*c).focusCursorInset(size), size); // without a cursor: unchanged
        // The change reaches a container that is already bound, so the inset must be read from the
        // configuration when it is asked for.
        config->setFocusCursorEnabled(true);
        const Size got = Probe(*c).focusCursorInset(size);
        QVERIFY2(nearlyEqual(got.width, inset.width) && nearlyEqual(got.height, inset.height),
                 qPrintable(QStringLiteral("%1 x %2").arg(got.width).arg(got.height)));
    }

    void scalesOfTheStates() {
        auto c = stacked();
        Probe p(*c);
        QVERIFY(nearlyEqual(p.scaleTransform(), Transform3D()));
        focus(*c);
        QVERIFY(nearlyEqual(p.scaleTransform(), Transform3D::scale(1.175, 1.175, 1)));
        // The entry -1/900 places the eye 900 points in front of the plane. The image and mask
        // chains need the same perspective, or the mask would not line up with the layers that it
        // clips.
        QCOMPARE(p.imagePerspective()->transform().m[2][3], -1.0 / 900);
        QCOMPARE(p.maskPerspective()->transform().m[2][3], -1.0 / 900);
        // The specular floats 1.3 times the deepest layer above the stack.
        QVERIFY(nearlyEqual(
            p.specular()->transform(),
            Transform3D::translation(0, 0, 60 * 1.3).concat(Transform3D::scale(1.175, 1.175, 1))));
        c->setSelected(false, false);
        // At rest the perspective is gone as well, so the layers are drawn flat like the single
        // image that replaces them.
        QVERIFY(nearlyEqual(p.imagePerspective()->transform(), Transform3D()));
        QVERIFY(nearlyEqual(p.specular()->transform(), Transform3D()));
        QCOMPARE(p.specular()->opacity(), 0.0f);
    }

    void imageLayersScaleAboutTheBackLayerAndMoveForward() {
        auto c = makeContainer({});
        auto stack = makeStack({400, 240}, 3);
        // Moves the front layer off the centre. A centred layer would give the same result whether
        // it was scaled about itself or about the back layer.
        static_cast<TestLayer&>(*stack->stackLayers[2]).layerFrame = {300, 40, 80, 40};
        c->setLayerStack(stack);
        Transaction::begin();
        Transaction::setDisableActions(true);
        c->setBounds(kBounds);
        Transaction::commit();
        fx_->settle();
        Probe p(*c);
        for (const auto& l : p.imageLayers())
            QVERIFY(nearlyEqual(l->transform(), Transform3D()));
        focus(*c);
        const double s = 1.175;
        QVERIFY(nearlyEqual(p.imageLayers()[0]->transform(), Transform3D::scale(s, s, 1)));
        // The front layer at (340, 60), depth 60: its centre maps to where scaling the
        // back layer's plane about (200, 120) puts it, 60 points forward.
        const Layer& front = *p.imageLayers()[2];
        // The layer's own transform works from its centre, so mapping the origin gives the shift
        // of that centre: 140 x 1.175 - 140 = 24.5 to the right and -60 x 1.175 + 60 = -10.5 up.
        const Vector3 centre = mapped(front.transform(), 0, 0);
        QVERIFY(nearlyEqual(centre.x, (340 - 200) * s - 140));
        QVERIFY(nearlyEqual(centre.y, (60 - 120) * s + 60));
        QVERIFY(nearlyEqual(centre.z, 60));
        // At rest again: identity.
        c->setSelected(false, false);
        for (const auto& l : p.imageLayers())
            QVERIFY(nearlyEqual(l->transform(), Transform3D()));
    }

    void tiltLiftsTheEdgeUnderThePointer_data() {
        QTest::addColumn<Point>("direction");
        QTest::addColumn<Point>("edge");
        // The edges are offsets from the centre, at half of the 400 x 240 bounds, and y points
        // down.
        QTest::newRow("right") << Point{1, 0} << Point{200, 0};
        QTest::newRow("left") << Point{-1, 0} << Point{-200, 0};
        QTest::newRow("bottom") << Point{0, 1} << Point{0, 120};
        QTest::newRow("top") << Point{0, -1} << Point{0, -120};
    }
    void tiltLiftsTheEdgeUnderThePointer() {
        QFETCH(Point, direction);
        QFETCH(Point, edge);
        auto c = stacked();
        Probe p(*c);
        focus(*c);
        c->setFocusDirection(direction);
        const Transform3D r = p.imageRotation()->transform();
        // A positive z is towards the viewer. The edge the pointer leans to comes forward while
        // the opposite edge goes back by the same rotation.
        QVERIFY(mapped(r, edge.x, edge.y).z > 0);
        QVERIFY(mapped(r, -edge.x, -edge.y).z < 0);
        // The mask has to tilt together with the images, or the rounded outline would stay behind
        // while the picture turns.
        QVERIFY(nearlyEqual(p.maskRotation()->transform(), r));
        // In the picture: the edge under the pointer comes out larger.
        fx_->advance(1);
        // The signs above prove the rotation only. This part goes through the finished render
        // list, where rotation, perspective and layer order have been combined into one matrix.
        const auto list = compositing::buildRenderList(*c, fx_->now());
        const compositing::RenderPlane* back = nullptr;
        for (const auto& plane : list.planes)
            if (plane.layer == p.imageLayers()[0].get())
                back = &plane;
        QVERIFY(back);
        auto project = [&](double x, double y) {
            return back->matrix.map(Point{x, y}).value_or(Point{NAN, NAN});
        };
        const Rect b = back->bounds;
        // A tilt to the side is judged by the heights of the left and right edges, a tilt up or
        // down by the widths of the top and bottom edges. With perspective the nearer edge must
        // project longer.
        if (edge.x != 0) {
            const double near = std::abs(project(edge.x > 0 ? b.maxX() : b.minX(), b.maxY()).y -
                                         project(edge.x > 0 ? b.maxX() : b.minX(), b.minY()).y);
            const double far = std::abs(project(edge.x > 0 ? b.minX() : b.maxX(), b.maxY()).y -
                                        project(edge.x > 0 ? b.minX() : b.maxX(), b.minY()).y);
            QVERIFY2(near > far, qPrintable(QStringLiteral("%1 %2").arg(near).arg(far)));
        } else {
            const double near = std::abs(project(b.maxX(), edge.y > 0 ? b.maxY() : b.minY()).x -
                                         project(b.minX(), edge.y > 0 ? b.maxY() : b.minY()).x);
            const double far = std::abs(project(b.maxX(), edge.y > 0 ? b.minY() : b.maxY()).x -
                                        project(b.minX(), edge.y > 0 ? b.minY() : b.maxY()).x);
            QVERIFY2(near > far, qPrintable(QStringLiteral("%1 %2").arg(near).arg(far)));
        }
    }

    void motionValuesOfThePresets() {
        // Standard: size-dependent (a 400-point stack: 0.12 - 0.25 * 400 / 1920, offset 10).
        auto c = stacked();
        Probe p(*c);
        focus(*c);
        c->setFocusDirection({1, 0});
        // For 400 points this is 0.12 - 0.0521 = 0.0679, so wider stacks tilt less.
        const double a = 0.12 - 0.25 * 400 / 1920;
        QVERIFY(nearlyEqual(p.rotationTransform(), Transform3D().rotated(-a, 0, 1, 0)));
        // The stack moves by the full 10 points and the shadow half again as far, 15, so the two
        // drift apart as the layer leans.
        QCOMPARE(p.imageContainer()->position(), Point(210, 120));
        QCOMPARE(p.shadow()->position(), Point(215, 120));
        // App icon: the configuration's fixed values.
        auto icon = stacked(Config::newAppIconConfiguration());
        Probe q(*icon);
        focus(*icon);
        icon->setFocusDirection({0.5, -1});
        QVERIFY(
            nearlyEqual(q.rotationTransform(),
                        Transform3D().rotated(-0.08 * 0.5, 0, 1, 0).rotated(0.08 * -1, 1, 0, 0)));
        // With a travel of 12 points the direction (0.5, -1) moves the stack by (6, -12) and the
        // shadow by (9, -18), again one and a half times as far.
        QCOMPARE(q.imageContainer()->position(), Point(206, 108));
        QCOMPARE(q.shadow()->position(), Point(209, 102));
        // Straight on: centred, shadows without lateral offset.
        icon->setFocusDirection({0, 0});
        QCOMPARE(q.imageContainer()->position(), Point(200, 120));
        QCOMPARE(q.shadow()->position(), Point(200, 120));
    }

    void specularWindow_data() {
        QTest::addColumn<Point>("direction");
        QTest::addColumn<Point>("centre");
        // L = 700, the window is 400/700 x 240/700, k = max(1.175, 1.3) = 1.3.
        QTest::newRow("straight on") << Point{0, 0} << Point{0.5, 0.5 + 0.4 / 1.3};
        QTest::newRow("right") << Point{1, 0}
                               << Point{0.5 - 1.3 * 400 / 1.3 / 700, 0.5 + 0.4 / 1.3};
        QTest::newRow("down") << Point{0, 1}
                              << Point{0.5, 0.5 + (700 * 0.4 - 1.3 * 240) / 1.3 / 700};
    }
    void specularWindow() {
        QFETCH(Point, direction);
        QFETCH(Point, centre);
        auto c = stacked();
        Probe p(*c);
        focus(*c);
        c->setFocusDirection(direction);
        const Rect r = p.specular()->contentsRect();
        // The window keeps its size in each direction. Tilting only slides it over the highlight,
        // and that makes the light seem to move.
        QVERIFY(nearlyEqual(r.width(), 400.0 / 700));
        QVERIFY(nearlyEqual(r.height(), 240.0 / 700));
        QVERIFY2(nearlyEqual(r.midX(), centre.x) && nearlyEqual(r.midY(), centre.y),
                 qPrintable(QStringLiteral("%1 %2").arg(r.midX()).arg(r.midY())));
    }

    void filtersFollowTheTilt() {
        auto c = stacked();
        Probe p(*c);
        QVERIFY(p.imageContainer()->filters().empty());
        focus(*c);
        // The brightness filter is added on focus with an amount of 0, so a later tilt changes the
        // input of an existing filter.
        QCOMPARE(p.imageContainer()->filters(),
                 std::vector<Filter>{Filter::brightness(QStringLiteral("brightness"), 0)});
        c->setFocusDirection({0.5, -0.5});
        // The amount is 0.05 times the vertical direction: -0.5 gives -0.025.
        QVERIFY(nearlyEqual(
            *p.imageContainer()->modelValues().filter("brightness")->input("inputAmount"), -0.025));
        c->setFocusDirection({0.5, 0.1}); // 0.005 lies in the dead zone
        // A small amount is set to exactly 0, not merely near it, hence the exact comparison.
        QCOMPARE(*p.imageContainer()->modelValues().filter("brightness")->input("inputAmount"),
                 0.0);
        c->setSelected(false, false);
        QVERIFY(p.imageContainer()->filters().empty());

        auto icon = stacked(Config::newAppIconConfiguration());
        Probe q(*icon);
        focus(*icon);
        icon->setFocusDirection({1, 0});
        const auto* hue = q.imageContainer()->modelValues().filter("hue");
        QVERIFY(hue);
        QVERIFY(nearlyEqual(*hue->input("inputAngle"), -0.15));
    }

    void whatIsDrawnAtRestAndFocused() {
        auto c = stacked(nullptr, {400, 240}, 3);
        Probe p(*c);
        // Both helpers return a pointer into the list they are given, so each list is kept in a
        // named variable while its planes and groups are inspected. A null result means that the
        // layer is not drawn.
        auto planeOf = [](const compositing::RenderList& list, const Layer* l) {
            for (const auto& plane : list.planes)
                if (plane.layer == l)
                    return &plane;
            return static_cast<const compositing::RenderPlane*>(nullptr);
        };
        auto groupOf = [](const compositing::RenderList& list, const Layer* l) {
            for (const auto& group : list.groups)
                if (group.layer == l)
                    return &group;
            return static_cast<const compositing::RenderGroup*>(nullptr);
        };
        // Just bound, the picture fades in over the grey placeholder.
        auto fading = compositing::buildRenderList(*c, fx_->now() + 0.175);
        const auto& halfway = planeOf(fading, p.flat())->contents;
        // The list is built for a time ahead of the clock, which itself has not moved. Partway
        // through the fade there is still a single image, drawn with a partial weight over the
        // background.
        QCOMPARE(halfway.size(), std::size_t(1));
        QVERIFY(halfway[0].weight > 0.2f && halfway[0].weight < 0.9f);
        fx_->advance(0.4);
        auto rest = compositing::buildRenderList(*c, fx_->now());
        const auto* flat = planeOf(rest, p.flat());
        QVERIFY(flat);
        QCOMPARE(flat->contents.size(), std::size_t(1));
        // Once the fade is over, the flat layer shows the stack's own flattened picture and
        // nothing else.
        QCOMPARE(flat->contents[0].image, c->layerStack()->flattenedImage());
        QVERIFY(planeOf(rest, p.unfocusedShadow()));
        QVERIFY(!planeOf(rest, p.shadow())); // faded out
        for (const auto& l : p.imageLayers())
            QVERIFY(!planeOf(rest, l.get()));

        focus(*c);
        fx_->advance(1);
        auto focused = compositing::buildRenderList(*c, fx_->now());
        // Hidden layers and those faded to zero opacity are left out of the list entirely, so the
        // flat image and the resting shadow cost nothing while the layer is focused.
        QVERIFY(!planeOf(focused, p.flat()));
        for (const auto& l : p.imageLayers())
            QVERIFY(planeOf(focused, l.get()));
        QVERIFY(planeOf(focused, p.specular()));
        QVERIFY(planeOf(focused, p.shadow()));
        QVERIFY(!planeOf(focused, p.unfocusedShadow()));
        const auto* chain = groupOf(focused, p.imageContainer());
        QVERIFY(chain);
        // A negative index would mean that the group has no mask.
        QVERIFY(chain->mask >= 0);
        QCOMPARE(chain->filters.size(), std::size_t(1));
        // Back to front: the specular highlight floats above the front layer.
        std::vector<const Layer*> order;
        // Only the planes are collected. Other kinds of items in the group have no place in this
        // order.
        for (const auto& item : chain->items)
            if (item.kind == compositing::RenderItem::Kind::plane)
                order.push_back(focused.planes[item.index].layer);
        // Three image layers and the highlight. The highlight comes last because it floats at 1.3
        // x 60 = 78 points, above the front layer at 60.
        QCOMPARE(order.size(), std::size_t(4));
        QCOMPARE(order.front(), p.imageLayers()[0].get());
        QCOMPARE(order.back(), p.specular());
    }

    void newImageLayersJoinAnAnimationInFlight() {
        auto c = stacked();
        Probe p(*c);
        c->setSelected(true, true);
        fx_->settle();
        const auto running = p.imagePerspective()->animationForKey(QStringLiteral("transform"));
        QVERIFY(running);
        // A third of the 0.06 second focus animation has passed, so the new stack arrives while it
        // is running.
        fx_->advance(0.02);
        c->setLayerStack(makeStack({400, 240}, 2)); // bound with actions disabled
        fx_->settle();
        for (const auto& l : p.imageLayers()) {
            const auto joined = l->animationForKey(QStringLiteral("transform"));
            QVERIFY(joined);
            // The new layers take over the begin time as well as the duration, so they end
            // together with the rest. Started afresh, they would lag behind by the 0.02 seconds
            // already gone.
            QCOMPARE(joined->beginTime, running->beginTime);
            QCOMPARE(*joined->duration, *running->duration);
            // The animation has to end at the layer's model value, or the layer would jump when
            // the animation is removed.
            QVERIFY(nearlyEqual(std::get<Transform3D>(*joined->to), l->transform()));
        }
    }
};

// Time comes from the fake clock and the picture is checked through render lists, so no window
// system is needed.
QTEST_GUILESS_MAIN(TestStates)
#include "tst_states.moc"
