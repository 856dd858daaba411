// The render list: flattening, painter's order, projection, groups for masks, filters,
// clipping, group opacity and multiply, and what is dropped.

#include "compositing/layer.h"
#include "compositing/mediaclock.h"
#include "compositing/renderlist.h"
#include "compositing/transaction.h"
#include "renderlistreading.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>

using namespace compositing;
using foundation::DmImage;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using foundation::Transform3D;
using namespace renderlistreading;

namespace {

std::shared_ptr<Layer> plane(const Rect& frame, Color background = Color::white(0.5)) {
    auto l = Layer::create();
    l->setFrame(frame);
    l->setBackgroundColor(background);
    return l;
}

std::shared_ptr<TransformLayer> stage(const Rect& frame) {
    auto l = TransformLayer::create();
    l->setFrame(frame);
    return l;
}

bool near(const Point& a, const Point& b, double eps = 1e-9) {
    return std::abs(a.x - b.x) <= eps && std::abs(a.y - b.y) <= eps;
}

DmImage bitmap(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    return DmImage(image);
}

} // namespace

class TestRenderList : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeMediaClock> clock_;

    // Builds the tree's frame after committing what is pending.
    RenderList frame(const Layer& root) {
        Transaction::flush();
        return buildRenderList(root, clock_->now());
    }

private slots:
    void init() {
        clock_ = std::make_shared<FakeMediaClock>();
        setMediaClock(clock_);
        // Trees are built without animations unless a test asks for them.
        Transaction::begin();
        Transaction::setDisableActions(true);
    }
    void cleanup() {
        while (Transaction::depth() > 0)
            Transaction::commit();
        QCoreApplication::processEvents();
        setMediaClock(nullptr);
    }

    void plainLayersOrderByZPositionStably() {
        auto root = plane({0, 0, 400, 300});
        auto a = plane({0, 0, 10, 10}), b = plane({0, 0, 10, 10}), c = plane({0, 0, 10, 10}),
             d = plane({0, 0, 10, 10});
        a->setZPosition(1);
        b->setZPosition(-1);
        // A z translation in the transform does not reorder a plain layer's sublayers.
        d->setTransform(Transform3D::translation(0, 0, 50));
        for (auto& l : {a, b, c, d})
            root->addSublayer(l);
        const RenderList list = frame(*root);
        QCOMPARE(order(list),
                 (std::vector<const Layer*>{root.get(), b.get(), c.get(), d.get(), a.get()}));
        // Flattened: no z reaches the target.
        for (const auto& p : list.planes)
            for (int i = 0; i < 4; ++i)
                QCOMPARE(p.matrix.m[i][2], 0.0);
    }

    void transformLayersOrderByDepthThenSiblingOrder() {
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto space = stage({0, 0, 400, 300});
        root->addSublayer(space);
        auto front = plane({100, 100, 200, 100});
        front->setTransform(Transform3D::translation(0, 0, 50)); // in front despite coming first
        std::vector<std::shared_ptr<Layer>> layers;
        for (int i = 0; i < 3; ++i) {
            layers.push_back(plane({100, 100, 200, 100}));
            layers.back()->setZPosition(0.001 * (2 - i)); // added front to back
        }
        auto tie = plane({100, 100, 200, 100}); // same depth as the backmost: drawn after it
        space->addSublayer(front);
        for (auto& l : layers)
            space->addSublayer(l);
        space->addSublayer(tie);
        // Under a tilt the depths change, but these planes stay parallel and in order.
        space->setTransform(
            Transform3D::rotation(0.1, 0, 1, 0).concat(Transform3D::perspective(900)));
        const RenderList list = frame(*root);
        QCOMPARE(order(list),
                 (std::vector<const Layer*>{layers[2].get(), tie.get(), layers[1].get(),
                                            layers[0].get(), front.get()}));
        QVERIFY(list.clips.empty());
    }

    void planesInOnePlaneKeepSiblingOrderUnderATurn_data() {
        QTest::addColumn<double>("angle");
        QTest::newRow("left forward") << 0.5;
        QTest::newRow("right forward") << -0.5;
    }
    void planesInOnePlaneKeepSiblingOrderUnderATurn() {
        // Two planes side by side under a strong turn about y: one comes forward, but they
        // lie in one plane and cannot cover each other, so sibling order stays.
        QFETCH(double, angle);
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto space = stage({0, 0, 400, 300});
        root->addSublayer(space);
        auto left = plane({0, 100, 100, 100}), right = plane({300, 100, 100, 100});
        space->addSublayer(left);
        space->addSublayer(right);
        space->setTransform(Transform3D::rotation(angle, 0, 1, 0));
        QCOMPARE(order(frame(*root)), (std::vector<const Layer*>{left.get(), right.get()}));
    }

    void smallPlaneInFrontOfALargeOneStaysInFront_data() {
        QTest::addColumn<double>("angle");
        QTest::addColumn<bool>("perspective");
        QTest::newRow("turned, flat") << 0.4 << false;
        QTest::newRow("turned back, flat") << -0.4 << false;
        QTest::newRow("turned, perspective") << 0.4 << true;
        QTest::newRow("turned back, perspective") << -0.4 << true;
    }
    void smallPlaneInFrontOfALargeOneStaysInFront() {
        // A small plane at the left edge, 20 points in front of a large one: turned so that
        // the left edge goes back, its centre lies behind the large plane's centre, yet it
        // is in front wherever they overlap.
        QFETCH(double, angle);
        QFETCH(bool, perspective);
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto space = stage({0, 0, 400, 300});
        root->addSublayer(space);
        auto large = plane({0, 0, 400, 300}), small = plane({0, 0, 60, 60});
        small->setZPosition(20);
        space->addSublayer(small); // first, so that only depth puts it in front
        space->addSublayer(large);
        Transform3D turn = Transform3D::rotation(angle, 0, 1, 0);
        if (perspective)
            turn = turn.concat(Transform3D::perspective(900));
        space->setTransform(turn);
        const RenderList list = frame(*root);
        QCOMPARE(order(list), (std::vector<const Layer*>{large.get(), small.get()}));
        QVERIFY(list.clips.empty()); // parallel planes are never cut
    }

    void crossingPlanesAreCutAlongTheirLine() {
        // Two planes turned opposite ways about the vertical axis through the middle cross
        // there. The first splits the space; the second is cut along the line, its piece
        // behind drawn before the first plane and its piece in front after.
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto space = stage({0, 0, 400, 300});
        root->addSublayer(space);
        auto a = plane({0, 0, 400, 300}), b = plane({0, 0, 400, 300});
        a->setTransform(Transform3D::rotation(0.3, 0, 1, 0));
        b->setTransform(Transform3D::rotation(-0.3, 0, 1, 0));
        space->addSublayer(a);
        space->addSublayer(b);
        space->setTransform(Transform3D::perspective(900));
        const RenderList list = frame(*root);
        QCOMPARE(order(list), (std::vector<const Layer*>{b.get(), a.get(), b.get()}));
        const auto& items = list.groups[0].items;
        QCOMPARE(items[1].clip, -1);
        // The pieces are the two sides of one line through the middle (x = 200 on screen).
        auto inside = [&](const RenderItem& item, double x, double y) {
            for (const HalfPlane& e : list.clips[std::size_t(item.clip)].edges)
                if (e.a * x + e.b * y + e.c < 0)
                    return false;
            return true;
        };
        for (const RenderItem& item : {items[0], items[2]}) {
            QVERIFY(item.clip >= 0);
            QCOMPARE(list.clips[std::size_t(item.clip)].edges.size(), std::size_t(1));
            for (double y : {0.0, 150.0, 300.0}) {
                QVERIFY(inside(item, 199, y) != inside(item, 201, y));
                QCOMPARE(inside(item, 199, y), inside(item, 0, y));
            }
        }
        // rotation about y maps x to z = -x sin a: b's right half is in front of a.
        QVERIFY(inside(items[0], 100, 150) && inside(items[2], 300, 150));
        QCOMPARE(list.clips[std::size_t(items[0].clip)].edges[0],
                 list.clips[std::size_t(items[2].clip)].edges[0].flipped());
    }

    void piecesOfANestedContextAreCutAgain() {
        // A plane of a 3D context holds a 3D context of its own, whose two planes cross and
        // are cut; the holding plane is cut too, by a plane crossing it. Each piece of the
        // holding plane draws the nested pieces inside both cuts.
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto space = stage({0, 0, 400, 300});
        root->addSublayer(space);
        auto crossing = plane({0, 0, 400, 300});
        crossing->setTransform(Transform3D::rotation(0.4, 1, 0, 0));
        auto holder = plane({0, 0, 400, 300});
        auto inner = stage({0, 0, 400, 300});
        auto a = plane({0, 0, 400, 300}), b = plane({0, 0, 400, 300});
        a->setTransform(Transform3D::rotation(0.3, 0, 1, 0));
        b->setTransform(Transform3D::rotation(-0.3, 0, 1, 0));
        inner->addSublayer(a);
        inner->addSublayer(b);
        holder->addSublayer(inner);
        space->addSublayer(crossing);
        space->addSublayer(holder);
        space->setTransform(Transform3D::perspective(900));
        const RenderList list = frame(*root);
        const std::vector<const Layer*> drawn = order(list);
        // The holder's two pieces, each with b cut in two and a whole: 2 x (1 + 3).
        QCOMPARE(drawn.size(), std::size_t(1 + 2 * 4));
        std::map<const Layer*, std::vector<std::size_t>> edges;
        for (const RenderItem& item : list.groups[0].items) {
            const Layer* l = list.planes[item.index].layer;
            edges[l].push_back(item.clip < 0 ? 0 : list.clips[std::size_t(item.clip)].edges.size());
        }
        QCOMPARE(edges[crossing.get()], std::vector<std::size_t>{0});
        QCOMPARE(edges[holder.get()], (std::vector<std::size_t>{1, 1}));
        QCOMPARE(edges[a.get()], (std::vector<std::size_t>{1, 1}));
        QCOMPARE(edges[b.get()], (std::vector<std::size_t>{2, 2, 2, 2}));
    }

    void tiltedPlaneLandsOnItsProjectedCorners_data() {
        QTest::addColumn<double>("angle");
        QTest::newRow("0.12 rad") << 0.12;
        QTest::newRow("-0.3 rad") << -0.3;
        QTest::newRow("1 rad") << 1.0;
    }
    void tiltedPlaneLandsOnItsProjectedCorners() {
        QFETCH(double, angle);
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto perspective = stage({0, 0, 400, 300});
        auto rotation = stage({0, 0, 400, 300});
        auto image = plane({100, 100, 200, 100});
        root->addSublayer(perspective);
        perspective->addSublayer(rotation);
        rotation->addSublayer(image);
        perspective->setTransform(Transform3D::perspective(900));
        rotation->setTransform(Transform3D::rotation(angle, 0, 1, 0));
        const RenderList list = frame(*root);
        const RenderPlane* p = planeOf(list, image.get());
        QVERIFY(p);
        // A corner (x, y) from the centre turns to (x cos a, y, -x sin a); the eye at
        // z = 900 divides by w = 1 + x sin a / 900.
        const double c = std::cos(angle), s = std::sin(angle);
        for (const Point corner : {Point{0, 0}, Point{200, 0}, Point{200, 100}, Point{0, 100}}) {
            const double x = corner.x - 100, y = corner.y - 50;
            const double w = 1 + x * s / 900;
            const Point expected{200 + x * c / w, 150 + y / w};
            const Point got = mapped(p->matrix, corner.x, corner.y);
            QVERIFY2(near(got, expected, 1e-9), qPrintable(QString("%1,%2 vs %3,%4")
                                                               .arg(got.x)
                                                               .arg(got.y)
                                                               .arg(expected.x)
                                                               .arg(expected.y)));
        }
    }

    void sublayerTransformActsAboutTheAnchor() {
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        root->setSublayerTransform(Transform3D::scale(2, 2, 1));
        auto child = plane({150, 100, 100, 100});
        root->addSublayer(child);
        const RenderList list = frame(*root);
        const RenderPlane* p = planeOf(list, child.get());
        // About the centre (200, 150): (150, 100) moves to (100, 50).
        QVERIFY(near(mapped(p->matrix, 0, 0), Point{100, 50}));
        QVERIFY(near(mapped(p->matrix, 100, 100), Point{300, 250}));
    }

    void masksAndFiltersMakeGroups() {
        // The framework's image chain: a container with filters, masked by a rounded rect
        // in a 3D chain, holding image planes in a 3D chain.
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto container = Layer::create();
        container->setFrame({0, 0, 400, 300});
        container->setFilters(
            {Filter::brightness("brightness", 0.05), Filter::hueRotation("hue", -0.1)});
        root->addSublayer(container);
        auto imagePerspective = stage({0, 0, 400, 300}), imageRotation = stage({0, 0, 400, 300});
        container->addSublayer(imagePerspective);
        imagePerspective->addSublayer(imageRotation);
        auto back = plane({0, 0, 400, 300}), front = plane({50, 50, 300, 200});
        front->setZPosition(0.001);
        front->setCompositingFilter(CompositingFilter::multiply);
        imageRotation->addSublayer(back);
        imageRotation->addSublayer(front);
        auto maskPerspective = stage({0, 0, 400, 300}), maskRotation = stage({0, 0, 400, 300});
        auto mask = plane({0, 0, 400, 300}, Color::rgba(0, 0, 0, 1));
        mask->setCornerRadius(30);
        mask->setCornerCurve(CornerCurve::continuous);
        mask->setTransform(Transform3D::scale(0.5, 0.5, 1)); // the mask shrinks the group
        maskPerspective->addSublayer(maskRotation);
        maskRotation->addSublayer(mask);
        QVERIFY(container->setMask(maskPerspective));
        for (auto& s : {imagePerspective, maskPerspective})
            s->setTransform(Transform3D::perspective(900));
        for (auto& s : {imageRotation, maskRotation})
            s->setTransform(Transform3D::rotation(0.05, 1, 0, 0));

        const RenderList list = frame(*root);
        QCOMPARE(order(list), std::vector<const Layer*>{container.get()});
        const RenderGroup* g = groupOf(list, container.get());
        QVERIFY(g);
        QCOMPARE(g->filters, container->filters());
        QCOMPARE(order(list, int(g - list.groups.data())),
                 (std::vector<const Layer*>{back.get(), front.get()}));
        QCOMPARE(planeOf(list, front.get())->compositingFilter, CompositingFilter::multiply);
        QVERIFY(g->mask > 0);
        const RenderGroup& m = list.groups[std::size_t(g->mask)];
        QCOMPARE(order(list, g->mask), std::vector<const Layer*>{mask.get()});
        QVERIFY(m.matrix.isIdentity());
        const RenderPlane* mp = planeOf(list, mask.get());
        QCOMPARE(mp->corners, (Corners{30, CornerCurve::continuous}));
        // The mask's geometry is in the container's space, tilted like the images.
        const Point projected = mapped(mp->matrix, 0, 0);
        QVERIFY(projected.x > 99 && projected.x < 101 && projected.y > 73 && projected.y < 76);
        // The group is no larger than the mask lets through.
        QVERIFY(g->extent.width() < 205 && g->extent.height() < 155);
        QVERIFY(g->matrix.isIdentity() || near(mapped(g->matrix, 10, 10), Point{10, 10}));

        // A mask that lets nothing through drops the layer; so does a hidden one.
        mask->setOpacity(0);
        QVERIFY(!groupOf(frame(*root), container.get()));
        mask->setOpacity(1);
        maskPerspective->setHidden(true);
        QVERIFY(!groupOf(frame(*root), container.get()));
    }

    void multiplyIsIsolatedInItsContext() {
        auto root = plane({0, 0, 400, 300});
        auto holder = Layer::create(); // no effects of its own
        holder->setFrame({0, 0, 400, 300});
        auto under = plane({0, 0, 100, 100}), over = plane({0, 0, 100, 100});
        over->setCompositingFilter(CompositingFilter::multiply);
        holder->addSublayer(under);
        holder->addSublayer(over);
        root->addSublayer(holder);
        const RenderList list = frame(*root);
        // The holder becomes a group, so 'over' multiplies with 'under' only, not with the
        // root's background; the root itself needs none.
        QCOMPARE(order(list), (std::vector<const Layer*>{root.get(), holder.get()}));
        const RenderGroup* g = groupOf(list, holder.get());
        QVERIFY(g);
        QCOMPARE(order(list, int(g - list.groups.data())),
                 (std::vector<const Layer*>{under.get(), over.get()}));
        // A multiply layer with sublayers multiplies its whole flattened drawing.
        over->addSublayer(plane({0, 0, 10, 10}));
        const RenderList nested = frame(*root);
        const RenderGroup* og = groupOf(nested, over.get());
        QVERIFY(og);
        QCOMPARE(og->compositingFilter, CompositingFilter::multiply);
        QCOMPARE(planeOf(nested, over.get())->compositingFilter, CompositingFilter::none);
    }

    void clippingAndGroupOpacity() {
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto flat = Layer::create();
        flat->setFrame({0, 0, 100, 100});
        flat->setContents(bitmap(200, 100));
        flat->setContentsGravity(ContentsGravity::resizeAspectFill);
        flat->setCornerRadius(30);
        root->addSublayer(flat);
        // Aspect fill overflows unless the layer masks to its bounds.
        RenderList list = frame(*root);
        const RenderPlane* open = planeOf(list, flat.get());
        QCOMPARE(open->contents.front().quads.front().rect, (Rect{-50, 0, 200, 100}));
        QCOMPARE(open->coverage, (Rect{-50, 0, 200, 100}));
        QVERIFY(!open->clipsContents);
        flat->setMasksToBounds(true);
        list = frame(*root);
        const RenderPlane* clipped = planeOf(list, flat.get());
        QCOMPARE(clipped->contents.front().quads.front().rect, (Rect{0, 0, 100, 100}));
        QVERIFY(clipped->clipsContents);
        QVERIFY(!groupOf(list, flat.get())); // without sublayers no group is needed

        // With sublayers the clip needs a group, cut to the bounds.
        auto child = plane({50, 50, 100, 100});
        flat->addSublayer(child);
        list = frame(*root);
        const RenderGroup* g = groupOf(list, flat.get());
        QVERIFY(g && g->clipsToBounds);
        QCOMPARE(g->clipRect, (Rect{0, 0, 100, 100}));
        QCOMPARE(g->clipCorners.radius, 30.0);
        QCOMPARE(g->extent, (Rect{0, 0, 100, 100}));

        // Group opacity: one opacity over the flattened group, or per plane without it.
        flat->setMasksToBounds(false);
        flat->setOpacity(0.5f);
        list = frame(*root);
        g = groupOf(list, flat.get());
        QVERIFY(g);
        QCOMPARE(g->opacity, 0.5f);
        QCOMPARE(planeOf(list, child.get())->opacity, 1.0f);
        flat->setAllowsGroupOpacity(false);
        child->setOpacity(0.5f);
        list = frame(*root);
        QVERIFY(!groupOf(list, flat.get()));
        QCOMPARE(planeOf(list, flat.get())->opacity, 0.5f);
        QCOMPARE(planeOf(list, child.get())->opacity, 0.25f);
    }

    void shadowsMakeGroupsThatReachPastTheirDrawing() {
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto caster = plane({100, 100, 100, 50});
        caster->setShadowColor(Color::rgba(0, 0, 1, 0.8));
        caster->setShadowRadius(4);
        caster->setShadowOffset({2, 3});
        root->addSublayer(caster);
        // Shadow opacity 0 (the default) casts nothing and needs no group.
        QVERIFY(!groupOf(frame(*root), caster.get()));

        caster->setShadowOpacity(0.5f);
        RenderList list = frame(*root);
        const RenderGroup* g = groupOf(list, caster.get());
        QVERIFY(g && g->castsShadow());
        QCOMPARE(g->shadowColor, Color::rgba(0, 0, 1, 0.4));
        QCOMPARE(g->shadowRadius, 4.0);
        QCOMPARE(g->shadowOffset, (Size{2, 3}));
        // The extent takes in the blur (3 sigma = 6) around the moved drawing.
        QCOMPARE(g->extent, (Rect{-4, -3, 112, 62}));
        // The root's extent, seen from outside, includes the shadow too.
        QCOMPARE(list.groups[0].extent, (Rect{96, 97, 112, 62}));

        // Masking to the bounds cuts the shadow away with everything else outside them.
        caster->setMasksToBounds(true);
        list = frame(*root);
        g = groupOf(list, caster.get());
        QVERIFY(g && g->castsShadow());
        QCOMPARE(g->extent, (Rect{0, 0, 100, 50}));
        caster->setMasksToBounds(false);

        // What casts no shadow: a clear colour, a radius or offset that is not finite.
        caster->setShadowColor(Color::rgba(0, 0, 0, 0));
        QVERIFY(!groupOf(frame(*root), caster.get()));
        caster->setShadowColor(Color::rgba(0, 0, 0, 1));
        caster->setShadowRadius(std::nan(""));
        QVERIFY(!groupOf(frame(*root), caster.get()));
        caster->setShadowRadius(0); // a sharp shadow still casts
        caster->setShadowOffset({INFINITY, 0});
        QVERIFY(!groupOf(frame(*root), caster.get()));
        caster->setShadowOffset({0, 0});
        list = frame(*root);
        g = groupOf(list, caster.get());
        QVERIFY(g && g->castsShadow());
        QCOMPARE(g->extent, (Rect{0, 0, 100, 50}));
    }

    void droppedGeometry() {
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto hidden = plane({0, 0, 10, 10});
        hidden->addSublayer(plane({0, 0, 10, 10}));
        hidden->setHidden(true);
        auto clear = plane({0, 0, 10, 10});
        clear->setOpacity(0);
        auto empty = plane({0, 0, 0, 10}); // draws nothing itself, its sublayer does
        auto inEmpty = plane({0, 0, 10, 10});
        empty->addSublayer(inEmpty);
        auto nan = plane({0, 0, 10, 10});
        nan->setPosition({std::nan(""), 0});
        nan->addSublayer(plane({0, 0, 10, 10}));
        auto edgeOn = plane({0, 0, 10, 10});
        edgeOn->setTransform(Transform3D::rotation(M_PI / 2, 0, 1, 0));
        auto behind = plane({0, 0, 10, 10});
        behind->setTransform(
            Transform3D::translation(0, 0, 1000).concat(Transform3D::perspective(900)));
        auto infinite = plane({0, 0, 10, 10});
        infinite->setTransform(Transform3D::scale(INFINITY, 1, 1));
        auto bare = Layer::create(); // nothing to draw at all
        bare->setFrame({0, 0, 10, 10});
        for (auto& l : {hidden, clear, empty, nan, edgeOn, behind, infinite, bare})
            root->addSublayer(l);
        const RenderList list = frame(*root);
        QCOMPARE(order(list), std::vector<const Layer*>{inEmpty.get()});
        QCOMPARE(list.planes.size(), std::size_t(1));
        QCOMPARE(list.groups[0].extent, (Rect{0, 0, 10, 10}));
    }

    void transformLayersDrawNothingOfTheirOwn() {
        auto root = stage({0, 0, 100, 100});
        root->setBackgroundColor(Color::white(1));
        root->setOpacity(0.5f);
        root->setFilters({Filter::brightness("brightness", 0.1)});
        auto child = plane({0, 0, 50, 50});
        root->addSublayer(child);
        const RenderList list = frame(*root);
        QCOMPARE(order(list), std::vector<const Layer*>{child.get()});
        QCOMPARE(list.groups.size(), std::size_t(1));
        QCOMPARE(planeOf(list, child.get())->opacity, 0.5f);
    }

    void framesFollowThePresentation() {
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto moving = plane({0, 0, 100, 100});
        const DmImage a = bitmap(10, 10), b = bitmap(20, 10);
        moving->setContents(a);
        root->addSublayer(moving);
        Transaction::commit();
        Transaction::flush();

        Transaction::begin();
        Transaction::setAnimationDuration(1);
        Transaction::setTimingFunction(TimingFunction::linear());
        moving->setPosition({150, 50});
        moving->setContents(b);
        Transaction::commit();
        Transaction::flush();
        const double t0 = clock_->now();
        const RenderList mid = buildRenderList(*root, t0 + 0.5);
        QVERIFY(mid.animating);
        const RenderPlane* p = planeOf(mid, moving.get());
        QVERIFY(near(mapped(p->matrix, 0, 0), Point{50, 0}));
        // The cross-fade: both bitmaps, half each.
        QCOMPARE(p->contents.size(), std::size_t(2));
        QCOMPARE(p->contents[0].image, a);
        QCOMPARE(p->contents[0].weight, 0.5f);
        QCOMPARE(p->contents[1].image, b);
        QCOMPARE(p->contents[1].weight, 0.5f);
        const RenderList end = buildRenderList(*root, t0 + 1);
        QVERIFY(!end.animating);
        QCOMPARE(planeOf(end, moving.get())->contents.size(), std::size_t(1));
        QVERIFY(near(mapped(planeOf(end, moving.get())->matrix, 0, 0), Point{100, 0}));
        Transaction::begin(); // for cleanup's balance
    }

    void fadesInFromNothingAskForFrames() {
        // At the first frame of a fade-in nothing shows yet, but the list must still ask
        // for the next frame, or a host that draws only while something animates never
        // shows the fade. The same for a mask that fades in.
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto glow = plane({0, 0, 100, 100});
        glow->setOpacity(0);
        auto masked = plane({200, 0, 100, 100});
        auto mask = plane({0, 0, 100, 100}, Color::rgba(0, 0, 0, 1));
        mask->setOpacity(0);
        masked->setMask(mask);
        root->addSublayer(glow);
        root->addSublayer(masked);
        Transaction::commit();
        Transaction::flush();
        QVERIFY(order(buildRenderList(*root, clock_->now())).empty());

        for (auto& fading : {glow, mask}) {
            Transaction::begin();
            Transaction::setAnimationDuration(1);
            fading->setOpacity(1);
            Transaction::commit();
            Transaction::flush();
            const double t0 = clock_->now();
            const RenderList first = buildRenderList(*root, t0);
            QVERIFY(first.animating);
            QVERIFY(!planeOf(first, fading.get()));
            const RenderList later = buildRenderList(*root, t0 + 0.5);
            QVERIFY(later.animating);
            QVERIFY(!later.planes.empty());
            QVERIFY(!buildRenderList(*root, t0 + 1).animating);
            clock_->advance(1);
        }
        Transaction::begin(); // for cleanup's balance
    }
};

QTEST_GUILESS_MAIN(TestRenderList)
#include "tst_renderlist.moc"
