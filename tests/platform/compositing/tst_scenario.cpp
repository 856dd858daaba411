// A tree shaped like the stacked-image framework's, driven the way the framework drives it
// (trees built with actions off, focus animated through the implicit transaction with a
// completion, the tilt following the pointer with duration 0), and the render list it gives
// at a few media times.

#include "compositing/layer.h"
#include "compositing/mediaclock.h"
#include "compositing/renderlist.h"
#include "compositing/transaction.h"
#include "renderlistreading.h"

#include <QCoreApplication>
#include <QTest>

#include <array>
#include <cmath>

using namespace compositing;
using foundation::DmImage;
using foundation::Point;
using foundation::Rect;
using foundation::Transform3D;
using namespace renderlistreading;

namespace {

constexpr double kDepthStep = 15; // parallax depth between neighbouring image layers
constexpr double kScale = 1.175;  // focused growth of 400 x 240 by 70 points
constexpr double kTilt = 0.12;    // radians at full pointer deflection
constexpr double kEye = 900;      // perspective distance

DmImage bitmap(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    return DmImage(image);
}

// A plane's bounds corners in its group's space: top left, top right, bottom right,
// bottom left.
std::array<Point, 4> corners(const RenderPlane& p) {
    const Rect& b = p.bounds;
    return {mapped(p.matrix, b.minX(), b.minY()), mapped(p.matrix, b.maxX(), b.minY()),
            mapped(p.matrix, b.maxX(), b.maxY()), mapped(p.matrix, b.minX(), b.maxY())};
}

double distance(const Point& a, const Point& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

Transform3D tilt(double dx, double dy) {
    return Transform3D::rotation(-kTilt * dx, 0, 1, 0).rotated(kTilt * dy, 1, 0, 0);
}

const Rect kBounds{0, 0, 400, 240};

struct Scene {
    std::shared_ptr<Layer> container, unfocusedShadow, shadow, flat, imageContainer, mask, specular;
    std::shared_ptr<TransformLayer> imagePerspective, imageRotation, maskPerspective, maskRotation;
    std::vector<std::shared_ptr<Layer>> images;

    Scene() {
        Transaction::begin();
        Transaction::setDisableActions(true);
        auto make = [](const Rect& frame) {
            auto l = Layer::create();
            l->setFrame(frame);
            return l;
        };
        auto stage = [](const Rect& frame) {
            auto l = TransformLayer::create();
            l->setFrame(frame);
            return l;
        };
        container = make(kBounds);
        const DmImage shadowBitmap = bitmap(80, 80);
        unfocusedShadow = make({-10, -10, 420, 260});
        shadow = make({-35, -35, 470, 310});
        for (auto& [layer, z, opacity] :
             {std::tuple{unfocusedShadow, -52.0, 0.2f}, std::tuple{shadow, -51.0, 0.0f}}) {
            layer->setZPosition(z);
            layer->setContents(shadowBitmap);
            layer->setContentsCenter({0.5, 0.5, 0, 0});
            layer->setContentsScale(2);
            layer->setOpacity(opacity);
        }
        flat = make(kBounds);
        flat->setContents(bitmap(800, 480));
        flat->setContentsGravity(ContentsGravity::resizeAspectFill);
        flat->setMasksToBounds(true);
        imageContainer = make(kBounds);
        imageContainer->setHidden(true);
        imagePerspective = stage(kBounds);
        imageRotation = stage(kBounds);
        // Added above the rest with z 0: sibling order alone puts it in front of layer 0 at rest.
        specular = make(kBounds);
        specular->setContents(bitmap(256, 256));
        specular->setOpacity(0);
        for (int i = 0; i < 5; ++i) {
            auto image = make(kBounds);
            image->setContents(bitmap(800, 480));
            image->setContentsGravity(ContentsGravity::resizeAspectFill);
            image->setZPosition(0.001 * i);
            image->setAllowsEdgeAntialiasing(true);
            if (i == 3)
                image->setCompositingFilter(CompositingFilter::multiply);
            images.push_back(image);
        }
        maskPerspective = stage(kBounds);
        maskRotation = stage(kBounds);
        mask = make(kBounds);
        mask->setBackgroundColor(Color::rgba(0, 0, 0, 1));
        mask->setCornerRadius(30);
        mask->setCornerCurve(CornerCurve::continuous);
        mask->setAllowsEdgeAntialiasing(true);

        for (auto& l : {unfocusedShadow, shadow, flat, imageContainer})
            container->addSublayer(l);
        imageContainer->addSublayer(imagePerspective);
        imagePerspective->addSublayer(imageRotation);
        imageRotation->addSublayer(specular);
        for (auto& image : images)
            imageRotation->insertSublayerBelow(image, specular.get());
        maskPerspective->addSublayer(maskRotation);
        maskRotation->addSublayer(mask);
        imageContainer->setMask(maskPerspective);
        Transaction::commit();
    }

    // The focused state, set in the current transaction with its duration.
    void focus(double dx, double dy) {
        const Transform3D scale = Transform3D::scale(kScale, kScale, 1);
        for (auto& p : {imagePerspective, maskPerspective})
            p->setTransform(Transform3D::perspective(kEye));
        setTilt(dx, dy);
        for (std::size_t i = 0; i < images.size(); ++i)
            images[i]->setTransform(
                Transform3D::translation(0, 0, kDepthStep * double(i)).concat(scale));
        mask->setTransform(scale);
        specular->setTransform(Transform3D::translation(0, 0, 4 * kDepthStep * 1.3).concat(scale));
        specular->setOpacity(0.5f);
        shadow->setOpacity(0.5f);
        unfocusedShadow->setOpacity(0);
    }
    void setTilt(double dx, double dy) {
        for (auto& r : {imageRotation, maskRotation})
            r->setTransform(tilt(dx, dy));
        imageContainer->setValueForKeyPath("filters.brightness.inputAmount", dy * 0.05);
        imageContainer->setValueForKeyPath("filters.hue.inputAngle", dx * -0.15);
    }
    void rest() {
        for (auto& l : {std::static_pointer_cast<Layer>(imagePerspective),
                        std::static_pointer_cast<Layer>(maskPerspective),
                        std::static_pointer_cast<Layer>(imageRotation),
                        std::static_pointer_cast<Layer>(maskRotation), mask, specular})
            l->setTransform({});
        for (auto& image : images)
            image->setTransform({});
        specular->setOpacity(0);
        shadow->setOpacity(0);
        unfocusedShadow->setOpacity(0.2f);
    }
};

bool inside(const Rect& outer, const Rect& inner, double slack = 1e-6) {
    return inner.minX() >= outer.minX() - slack && inner.minY() >= outer.minY() - slack &&
           inner.maxX() <= outer.maxX() + slack && inner.maxY() <= outer.maxY() + slack;
}

} // namespace

class TestScenario : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeMediaClock> clock_;

    static void pump() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void advanceTo(double t) {
        clock_->setNow(t);
        pump();
    }

private slots:
    void init() {
        clock_ = std::make_shared<FakeMediaClock>();
        setMediaClock(clock_);
    }
    void cleanup() {
        Transaction::flush();
        pump();
        QCOMPARE(Transaction::depth(), 0);
        setMediaClock(nullptr);
    }

    void focusTiltAndReturn() {
        Scene s;
        const RenderList atRest = buildRenderList(*s.container, clock_->now());
        QVERIFY(!atRest.animating);
        QCOMPARE(order(atRest, atRest.groups[0]),
                 (std::vector<const Layer*>{s.unfocusedShadow.get(), s.flat.get()}));

        // Hover: one event-loop turn, the framework's focus path.
        int focusDone = 0;
        const bool actionsWere = Transaction::disableActions();
        Transaction::setDisableActions(true);
        s.flat->setHidden(true);
        s.imageContainer->setHidden(false);
        s.imageContainer->setFilters(
            {Filter::brightness("brightness"), Filter::hueRotation("hue")});
        Transaction::setDisableActions(actionsWere);
        Transaction::setCompletionBlock([&] { ++focusDone; });
        Transaction::setAnimationDuration(0.5);
        s.focus(1, 0.5);
        pump(); // the implicit transaction commits when the turn ends
        QCOMPARE(Transaction::depth(), 0);
        const double t0 = clock_->now();

        // Halfway: everything in flight, drawn back to front inside the masked, filtered
        // container; the multiply layer blends inside that container only.
        const RenderList mid = buildRenderList(*s.container, t0 + 0.25);
        QVERIFY(mid.animating);
        QCOMPARE(order(mid, mid.groups[0]),
                 (std::vector<const Layer*>{s.unfocusedShadow.get(), s.shadow.get(),
                                            s.imageContainer.get()}));
        const RenderGroup* group = groupOf(mid, s.imageContainer.get());
        QVERIFY(group);
        std::vector<const Layer*> backToFront;
        for (auto& image : s.images)
            backToFront.push_back(image.get());
        backToFront.push_back(s.specular.get());
        QCOMPARE(order(mid, *group), backToFront);
        QCOMPARE(planeOf(mid, s.images[3].get())->compositingFilter, CompositingFilter::multiply);
        QCOMPARE(group->filters.size(), std::size_t(2));
        const double brightness = *group->filters[0].input(kInputAmount);
        QVERIFY(brightness > 0 && brightness < 0.025);

        // The mask chain tilts with the image chain: the mask plane lies on the backmost
        // image layer, which has no depth, at every moment of the animation.
        QVERIFY(group->mask > 0);
        const RenderGroup& maskGroup = mid.groups[std::size_t(group->mask)];
        QCOMPARE(order(mid, maskGroup), std::vector<const Layer*>{s.mask.get()});
        auto maskOnBackLayer = [&](const RenderList& list) {
            const auto m = corners(*planeOf(list, s.mask.get()));
            const auto b = corners(*planeOf(list, s.images[0].get()));
            for (std::size_t i = 0; i < 4; ++i)
                if (!(distance(m[i], b[i]) < 1e-9))
                    return false;
            return true;
        };
        QVERIFY(maskOnBackLayer(mid));
        QVERIFY(inside(maskGroup.extent, group->extent));

        // The edge under the pointer (right, and lower) is lifted toward the viewer: the
        // right edge is taller than the left and the bottom wider than the top, less so
        // halfway than at the end.
        auto lift = [](const RenderPlane& p) {
            const auto c = corners(p);
            return std::pair{distance(c[1], c[2]) / distance(c[0], c[3]),
                             distance(c[2], c[3]) / distance(c[0], c[1])};
        };
        const auto [midX, midY] = lift(*planeOf(mid, s.images[4].get()));
        QVERIFY(midX > 1 && midY > 1);

        // Just before the end the completion has not run; at the end it has, the
        // animations are gone and the planes sit where the model says.
        advanceTo(t0 + 0.499);
        QCOMPARE(focusDone, 0);
        advanceTo(t0 + 0.5);
        QCOMPARE(focusDone, 1);
        for (auto& image : s.images)
            QVERIFY(image->animationKeys().empty());
        const RenderList end = buildRenderList(*s.container, clock_->now());
        QVERIFY(!end.animating);
        const auto [endX, endY] = lift(*planeOf(end, s.images[4].get()));
        QVERIFY(endX > midX && endY > midY);
        QCOMPARE(planeOf(end, s.specular.get())->opacity, 0.5f);
        QVERIFY(maskOnBackLayer(end));

        // Worked by hand: the front layer's top-left corner, (-200, -120) from the centre,
        // grows by 1.175, moves forward by its depth and its z position, turns with the
        // tilt and is seen from 900 points in front of the centre.
        const Transform3D turn = tilt(1, 0.5);
        const auto turned =
            turn.map(foundation::Vector3{-200 * kScale, -120 * kScale, 4 * kDepthStep + 0.004});
        QVERIFY(turned);
        const double w = 1 - turned->z / kEye;
        const Point expected{200 + turned->x / w, 120 + turned->y / w};
        const Point got = corners(*planeOf(end, s.images[4].get()))[0];
        QVERIFY2(
            distance(got, expected) < 1e-9,
            qPrintable(
                QString("%1, %2 vs %3, %4").arg(got.x).arg(got.y).arg(expected.x).arg(expected.y)));

        // The pointer moves: the tilt follows at once (duration 0) and replaces what is
        // running; the list is still for the next frame.
        Transaction::begin();
        Transaction::setAnimationDuration(0);
        s.setTilt(-1, 0);
        Transaction::commit();
        const RenderList moved = buildRenderList(*s.container, clock_->now());
        const auto [movedX, movedY] = lift(*planeOf(moved, s.images[4].get()));
        QVERIFY(movedX < 1 && std::abs(movedY - 1) < 1e-9);
        advanceTo(clock_->now());
        QVERIFY(!buildRenderList(*s.container, clock_->now()).animating);

        // Leaving: back to rest over 0.5 s, with a completion that swaps in the flat layer.
        // A refocus 0.2 s in replaces every animation the completion waits for, so it runs
        // then, not at 0.5 s (the framework then sees the layer focused and keeps the tree).
        int restDone = 0;
        Transaction::setAnimationDuration(0.5);
        Transaction::setCompletionBlock([&] { ++restDone; });
        s.rest();
        pump();
        const double t1 = clock_->now();
        const RenderList leaving = buildRenderList(*s.container, t1 + 0.1);
        QVERIFY(leaving.animating);
        QVERIFY(groupOf(leaving, s.imageContainer.get()));
        advanceTo(t1 + 0.2);
        QCOMPARE(restDone, 0);
        Transaction::setAnimationDuration(0.06);
        s.focus(1, 0);
        pump();
        QCOMPARE(restDone, 1);
        // The refocus starts from where the screen was, not from the rest or the focus values.
        const RenderList refocus = buildRenderList(*s.container, clock_->now());
        const RenderPlane* specular = planeOf(refocus, s.specular.get());
        QVERIFY(specular && specular->opacity > 0 && specular->opacity < 0.5f);
        advanceTo(clock_->now() + 0.06);
        QVERIFY(!buildRenderList(*s.container, clock_->now()).animating);
    }
};

QTEST_GUILESS_MAIN(TestScenario)
#include "tst_scenario.moc"
