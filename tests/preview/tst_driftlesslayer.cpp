// The 3D layer objects without an engine: defaults, the frame setter, the tree, setting by
// key path, and the derived values with their bindings to the superlayer.

#include "preview/driftlesslayer.h"

#include "ombrix/testing.h"

#include <QTest>

#include <cmath>

using foundation::DmImage;
using foundation::Image;
using foundation::Point;
using foundation::Rect;
using kolvane::BevelAndDepth;
using kolvane::DriftlessLayer;
using kolvane::DriftlessMetrics;
using kolvane::Float2;
using kolvane::Subscription;

// Lets these types travel in a QVariant, which the test data columns and the key path values rely
// on.
Q_DECLARE_METATYPE(Rect)
Q_DECLARE_METATYPE(Point)
Q_DECLARE_METATYPE(Float2)

namespace {

// The tests use the size and identity of the picture, not its pixels.
Image imageOfSize(int w, int h) {
    QImage bitmap(w, h, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::white);
    return Image(bitmap);
}

// Counts the announcements of a published value, and keeps the last.
template <typename T> struct Announcements {
    // The handler captures this, so the object must stay where it was built. Subscribing calls the
    // handler at once, which also leaves the current value in last.
    template <typename P> explicit Announcements(const P& property) {
        subscription = property.publisher().sink([this](const T& v) {
            ++count;
            last = v;
        });
        count = 0; // the current value handed on subscription is not counted
    }
    int count = 0;
    T last{};
    // Declared last and so destroyed first, before the fields that the handler writes to.
    Subscription subscription;
};

} // namespace

namespace kolvane {
// For the failure messages.
char* toString(const Float2& v) {
    // QCOMPARE finds this overload through the namespace of Float2. Nine significant digits are
    // enough to tell any two different floats apart in a message.
    return QTest::toString(
        QStringLiteral("(%1, %2)").arg(double(v.x), 0, 'g', 9).arg(double(v.y), 0, 'g', 9));
}
} // namespace kolvane

class TestDriftlessLayer : public QObject {
    Q_OBJECT

private slots:
    void defaults();
    void frameSetsBoundsSizeThenPosition_data();
    void frameSetsBoundsSizeThenPosition();
    void publishedPropertiesAnnounceEqualValues();
    void sublayers();
    void addingALayerTwiceStops();
    void keyPaths_data();
    void keyPaths();
    void keyPathsRefuseWhatTheyCannotSet_data();
    void keyPathsRefuseWhatTheyCannotSet();
    void contentsDeriveTexelValues_data();
    void contentsDeriveTexelValues();
    void clearingContentsKeepsTheLastSizes();
    void receivedShadowOffsetInTexels();
    void effectiveBevelAndThickness_data();
    void effectiveBevelAndThickness();
    void zOffsetStacksOnTheSuperlayersPlatter_data();
    void zOffsetStacksOnTheSuperlayersPlatter();
    void edgeShadowIsHandedToTheSuperlayer();
    void bindingsStayWithTheOptionsTheyWereMadeWith();
};

void TestDriftlessLayer::defaults() {
    QCOMPARE(DriftlessMetrics::pointsPerMeter, 2000.0);
    // The reciprocal of the value above: 1 / 2000 = 0.0005.
    QCOMPARE(DriftlessMetrics::metersPerPoint(), 0.0005);

    const auto layer = DriftlessLayer::create();
    QVERIFY(layer->contents.get().isNull());
    QCOMPARE(layer->textureBasedSpecularEnabled.get(), true);
    QCOMPARE(layer->cornerRadius.get(), 0.0);
    QCOMPARE(layer->bounds.get(), Rect());
    QCOMPARE(layer->anchorPoint.get(), (Point{0.5, 0.5}));
    QCOMPARE(layer->anchorPointZ.get(), 0.0);
    QVERIFY(layer->transform.get().isIdentity());
    QCOMPARE(layer->position.get(), Point());
    QCOMPARE(layer->zPosition.get(), 0.0);
    QCOMPARE(layer->offsetWhenHovered, 0.0);
    QVERIFY(!layer->backgroundColor);
    QCOMPARE(layer->minificationFilter, DriftlessLayer::ContentsFilter::linear);
    QCOMPARE(layer->masksToBounds, false);
    QCOMPARE(layer->allowsHitTesting, true);
    QVERIFY(!layer->name);
    QCOMPARE(layer->isSeparated, false);
    QCOMPARE(layer->opacity, 1.0f);
    QCOMPARE(layer->shadowColor, compositing::Color::rgba(0, 0, 0, 1));
    QCOMPARE(layer->shadowRadius, 3.0);
    QCOMPARE(layer->shadowOpacity, 0.0f);
    QVERIFY(!layer->currentRenderer());
    QVERIFY(!layer->superlayer());
    QVERIFY(layer->sublayers().empty());

    QCOMPARE(layer->zOffset().get(), 0.0);
    QVERIFY(layer->contentsImage().get().isNull());
    QCOMPARE(layer->contentsSizeInTexels().get(), Float2());
    QCOMPARE(layer->texelsPerPixel().get(), Float2());
    QCOMPARE(layer->texelsPerPoint().get(), Float2());
    QCOMPARE(layer->shadowOffsetInTexels().get(), Float2());
    QCOMPARE(layer->effectiveFrontBevelAndFlatDepth().get(), BevelAndDepth());
    QCOMPARE(layer->platterThickness().get(), 0.0);

    const auto& o = *layer->separatedOptions();
    QCOMPARE(o.separatedThickness, 5.0);
    QCOMPARE(o.zAnchor.get(), 0.5);
    QCOMPARE(o.thicknessAnchor.get(), 0.5);
    QCOMPARE(o.platter->isSpecularEnabled, false);
    QCOMPARE(o.platter->mainSpecularStrength.get(), 0.6);
    QCOMPARE(o.platter->fillSpecularStrength.get(), 0.4);
    QCOMPARE(o.platter->mainSpecularExponent.get(), 20.0);
    QCOMPARE(o.platter->fillSpecularExponent.get(), 30.0);
    QCOMPARE(o.platter->frontDepthForNormals.get(), 0.0);
    QCOMPARE(o.geometry->majorSegmentCount.get(), std::uint16_t(24));
    QCOMPARE(o.geometry->frontBevel.get(), 0.0);
    QCOMPARE(o.geometry->flatDepth.get(), 0.0);
    // The shadow a layer casts and the one it receives are held in the same type, so both must
    // start from the same defaults.
    for (const auto* bevel : {o.edgeBevel.get(), layer->shadowReceiver().get()}) {
        QCOMPARE(bevel->shadowEnabled.get(), false);
        QCOMPARE(bevel->bevelSize.get(), 0.0);
        QCOMPARE(bevel->shadowRadius.get(), 0.0);
        QCOMPARE(bevel->shadowOpacity.get(), 0.0);
        QCOMPARE(bevel->shadowOffsetX.get(), 0.0);
        QCOMPARE(bevel->shadowOffsetY.get(), 0.0);
        QVERIFY(bevel->alphaMask.isNull());
    }
    // Two layers do not share their options.
    const auto other = DriftlessLayer::create();
    QVERIFY(other->separatedOptions() != layer->separatedOptions());
    QVERIFY(other->shadowReceiver() != layer->shadowReceiver());
    // The cast and the received shadow must be separate objects even within one layer; sharing one
    // would mix a layer's own shadow with those of its sublayers.
    QVERIFY(layer->shadowReceiver() != layer->separatedOptions()->edgeBevel);
}

// The expected position is the frame's origin plus the anchor times its size. In the first row
// that is 10 + 0.5 * 100 = 60 and 20 + 0.5 * 50 = 45; the bounds' own origin (5, 5) plays no part
// in it and must survive.
void TestDriftlessLayer::frameSetsBoundsSizeThenPosition_data() {
    QTest::addColumn<Rect>("bounds");
    QTest::addColumn<Point>("anchor");
    QTest::addColumn<Rect>("frame");
    QTest::addColumn<Rect>("expectedBounds");
    QTest::addColumn<Point>("expectedPosition");
    QTest::newRow("bounds origin kept")
        << Rect(5, 5, 1, 1) << Point{0.5, 0.5} << Rect(10, 20, 100, 50) << Rect(5, 5, 100, 50)
        << Point{60, 45};
    QTest::newRow("anchor at the origin")
        << Rect() << Point{0, 0} << Rect(10, 20, 100, 50) << Rect(0, 0, 100, 50) << Point{10, 20};
    // -4 + 1 * 8 = 4 and 2 + 1 * 6 = 8: a negative frame origin is handled like any other.
    QTest::newRow("anchor at the far corner")
        << Rect() << Point{1, 1} << Rect(-4, 2, 8, 6) << Rect(0, 0, 8, 6) << Point{4, 8};
    QTest::newRow("icon container")
        << Rect() << Point{0.5, 0.5} << Rect(0, 0, 96, 96) << Rect(0, 0, 96, 96) << Point{48, 48};
}

void TestDriftlessLayer::frameSetsBoundsSizeThenPosition() {
    QFETCH(Rect, bounds);
    QFETCH(Point, anchor);
    QFETCH(Rect, frame);
    const auto layer = DriftlessLayer::create();
    layer->bounds.set(bounds);
    layer->anchorPoint.set(anchor);
    std::vector<QString> order;
    Subscription b =
        layer->bounds.publisher().sink([&](const Rect&) { order.push_back("bounds"); });
    Subscription p =
        layer->position.publisher().sink([&](const Point&) { order.push_back("position"); });
    // Both subscriptions have already reported their current value, and those two entries must not
    // count.
    order.clear();
    layer->setFrame(frame);
    QTEST(layer->bounds.get(), "expectedBounds");
    QTEST(layer->position.get(), "expectedPosition");
    // Checks the order and also that each property is announced exactly once. An observer of the
    // position can therefore rely on the bounds being up to date.
    QCOMPARE(order, (std::vector<QString>{"bounds", "position"}));
}

// Setting a value equal to the current one is still announced. Code that observes these properties
// must cope with repeats, and adding a filter for equal values would break this test.
void TestDriftlessLayer::publishedPropertiesAnnounceEqualValues() {
    const auto layer = DriftlessLayer::create();
    Announcements<double> radius(layer->cornerRadius);
    Announcements<Rect> bounds(layer->bounds);
    // A derived value is watched as well, to show that repeats pass through a binding and do not
    // stop at the property that was set.
    Announcements<DmImage> bitmap(layer->contentsImage());
    layer->cornerRadius.set(0);
    layer->cornerRadius.set(0);
    layer->bounds.set(Rect());
    const Image image = imageOfSize(4, 4);
    layer->contents.set(image);
    layer->contents.set(image);
    QCOMPARE(radius.count, 2);
    QCOMPARE(bounds.count, 1);
    // Every announcement of the contents makes one of the bitmap.
    QCOMPARE(bitmap.count, 2);
    QVERIFY(bitmap.last == image.dmImage());
}

void TestDriftlessLayer::sublayers() {
    auto root = DriftlessLayer::create();
    std::vector<std::shared_ptr<DriftlessLayer>> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(DriftlessLayer::create());
        root->addSublayer(children.back());
        QCOMPARE(children.back()->superlayer(), root);
    }
    // Sublayers are kept in the order they were added, and removing one from the middle leaves the
    // order of the others alone.
    QCOMPARE(root->sublayers(), children);

    children[1]->removeFromSuperlayer();
    QVERIFY(!children[1]->superlayer());
    QCOMPARE(root->sublayers(), (std::vector{children[0], children[2]}));
    // Once removed, it can join another layer.
    children[0]->addSublayer(children[1]);
    QCOMPARE(children[1]->superlayer(), children[0]);

    // Without a superlayer, removing does nothing.
    const auto loose = DriftlessLayer::create();
    loose->removeFromSuperlayer();
    QVERIFY(!loose->superlayer());

    // A sublayer whose only holder is its superlayer survives its own removal call.
    std::weak_ptr<DriftlessLayer> weak;
    {
        auto only = DriftlessLayer::create();
        // Once the block ends, root holds the only strong reference to this layer.
        weak = only;
        root->addSublayer(only);
    }
    QVERIFY(!weak.expired());
    // The temporary from lock() keeps the layer alive until the end of the statement. After that
    // nothing holds it, so the weak pointer has expired on the next line.
    weak.lock()->removeFromSuperlayer();
    QVERIFY(weak.expired());

    // A superlayer that goes releases its sublayers; they do not keep it.
    std::weak_ptr<DriftlessLayer> weakRoot = root;
    std::weak_ptr<DriftlessLayer> weakChild = children[2];
    // Drops the test's own references, which leaves children[2] held by root alone.
    children.clear();
    QVERIFY(!weakChild.expired());
    // The root can be destroyed here only because the link from a sublayer back to its superlayer
    // does not own it; an owning link would form a cycle and leak both.
    root.reset();
    QVERIFY(weakRoot.expired());
    QVERIFY(weakChild.expired());
}

void TestDriftlessLayer::addingALayerTwiceStops() {
    // While this object lives, a fatal error is thrown as an exception the test can catch, instead
    // of ending the process.
    ombrix::testing::ScopedThrowingFatalHandler throwing;
    const auto a = DriftlessLayer::create();
    const auto b = DriftlessLayer::create();
    const auto child = DriftlessLayer::create();
    a->addSublayer(child);
    // Tries the layer that already holds the child and an unrelated one. Both are refused with the
    // same message, although for the first the superlayer is not a different one.
    for (const auto& target : {a, b}) {
        // An expected message is used up when it appears, so it must be announced anew for each
        // attempt.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("already a sublayer"));
        try {
            target->addSublayer(child);
            QFAIL("a second superlayer was accepted");
        } catch (const ombrix::testing::FatalAssertionError& e) {
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("Layer is already a sublayer of a different superlayer!"));
            QCOMPARE(QString::fromStdString(e.source), QStringLiteral("DriftlessLayer"));
        }
    }
    // The refusal comes before any change to the tree: the child is listed once, under its first
    // superlayer.
    QCOMPARE(a->sublayers().size(), std::size_t(1));
    QVERIFY(b->sublayers().empty());
    QCOMPARE(child->superlayer(), a);
}

void TestDriftlessLayer::keyPaths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("stored");
    // The path serves as the row's name unless a tag is given. A path that is tested twice needs
    // the tag to keep the names apart.
    auto row = [](const char* path, QVariant in, QVariant out, const char* tag = nullptr) {
        QTest::newRow(tag ? tag : path) << QString::fromLatin1(path) << in << out;
    };
    // An integer is accepted for a property of type double and read back as 1.0.
    row("separatedOptions.zAnchor", 1, 1.0);
    row("separatedOptions.thicknessAnchor", 0, 0.0);
    row("separatedOptions.separatedThickness", 0.0, 0.0);
    row("separatedOptions.edgeBevel.shadowEnabled", true, true);
    row("separatedOptions.edgeBevel.bevelSize", 7.0, 7.0);
    row("separatedOptions.edgeBevel.shadowRadius", 16, 16.0);
    row("separatedOptions.edgeBevel.shadowOpacity", 0.125, 0.125);
    row("separatedOptions.edgeBevel.shadowOffsetX", 2.0, 2.0);
    row("separatedOptions.edgeBevel.shadowOffsetY", -2.5, -2.5);
    // A number is accepted for a flag; 1 becomes true.
    row("separatedOptions.platter.isSpecularEnabled", 1, true);
    row("separatedOptions.platter.mainSpecularStrength", 0.5, 0.5);
    // Widening 0.3f gives about 0.300000012 and not 0.3, so the expected value has to take the
    // same route.
    row("separatedOptions.platter.fillSpecularStrength", 0.3f, double(0.3f));
    row("separatedOptions.platter.mainSpecularExponent", 6, 6.0);
    row("separatedOptions.platter.fillSpecularExponent", qint64(8), 8.0);
    row("separatedOptions.platter.frontDepthForNormals", 1.25, 1.25);
    row("separatedOptions.geometry.majorSegmentCount", 12, QVariant::fromValue(std::uint16_t(12)));
    // 65535 is the largest value of the 16-bit count. A double is accepted for it as long as it is
    // whole and in range.
    row("separatedOptions.geometry.majorSegmentCount", 65535.0,
        QVariant::fromValue(std::uint16_t(65535)), "largest segment count, as a double");
    row("separatedOptions.geometry.frontBevel", 0.01, 0.01);
    row("separatedOptions.geometry.flatDepth", 1, 1.0);
    row("bounds", QVariant::fromValue(Rect(1, 2, 3, 4)), QVariant::fromValue(Rect(1, 2, 3, 4)));
}

void TestDriftlessLayer::keyPaths() {
    QFETCH(QString, path);
    QFETCH(QVariant, value);
    QFETCH(QVariant, stored);
    const auto layer = DriftlessLayer::create();
    QVERIFY(layer->setValueForKeyPath(path, value));
    // Reading back by the same path checks the getter and the setter together.
    QCOMPARE(layer->valueForKeyPath(path), stored);
}

void TestDriftlessLayer::keyPathsRefuseWhatTheyCannotSet_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("unknown member") << "separatedOptions.depth" << QVariant(1);
    QTest::newRow("unknown object") << "separatedOptions.shadow.bevelSize" << QVariant(1);
    // The layer does have this property, but key paths do not reach it, unlike bounds, which they
    // can set.
    QTest::newRow("hidden layer member") << "cornerRadius" << QVariant(1);
    QTest::newRow("empty path") << "" << QVariant(1);
    // Text is not parsed, even when it spells a number.
    QTest::newRow("a text for a number") << "separatedOptions.zAnchor" << QVariant("1");
    QTest::newRow("no value") << "separatedOptions.zAnchor" << QVariant();
    QTest::newRow("count below zero")
        << "separatedOptions.geometry.majorSegmentCount" << QVariant(-1);
    // One above the largest count. A plain conversion to 16 bits would wrap it to 0 without a
    // word, so it has to be refused.
    QTest::newRow("count too large")
        << "separatedOptions.geometry.majorSegmentCount" << QVariant(65536);
    QTest::newRow("count with a fraction")
        << "separatedOptions.geometry.majorSegmentCount" << QVariant(2.5);
    // NaN compares false with every limit, so a check that looks only for values too small or too
    // large would let it through.
    QTest::newRow("count not a number")
        << "separatedOptions.geometry.majorSegmentCount" << QVariant(std::nan(""));
    QTest::newRow("a number for an object") << "separatedOptions.platter" << QVariant(1);
    // The type is right but the pointer is null. Accepting it would leave the options without an
    // edge bevel, which other code dereferences.
    QTest::newRow("none for an object")
        << "separatedOptions.edgeBevel"
        << QVariant::fromValue(std::shared_ptr<DriftlessLayer::EdgeBevel>());
    QTest::newRow("a number for the bounds") << "bounds" << QVariant(1);
}

void TestDriftlessLayer::keyPathsRefuseWhatTheyCannotSet() {
    QFETCH(QString, path);
    QFETCH(QVariant, value);
    const auto layer = DriftlessLayer::create();
    // Keeps the objects from before the attempt, so that the checks below can tell whether one was
    // swapped for another.
    const auto options = layer->separatedOptions();
    const auto platter = options->platter;
    Announcements<double> zAnchor(options->zAnchor);
    Announcements<std::uint16_t> segments(options->geometry->majorSegmentCount);
    // Also requires the warning: Qt Test fails the function if an expected message does not
    // appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot set"));
    QVERIFY(!layer->setValueForKeyPath(path, value));
    // A refused value must not be announced at all, not even as a repeat of the old one.
    QCOMPARE(zAnchor.count, 0);
    QCOMPARE(segments.count, 0);
    QCOMPARE(layer->separatedOptions(), options);
    QCOMPARE(options->platter, platter);
    QVERIFY(options->edgeBevel);
}

void TestDriftlessLayer::contentsDeriveTexelValues_data() {
    QTest::addColumn<int>("pixels");
    QTest::addColumn<Float2>("size");
    QTest::addColumn<Float2>("perPixel");
    QTest::addColumn<Float2>("perPoint");
    // The expected values divide the width in texels by 1024 for the pixel scale and by 96 for the
    // point scale: 1024 / 1024 = 1 and 1024 / 96 = 10.667.
    QTest::newRow("icon canvas") << 1024 << Float2{1024, 1024} << Float2{1, 1}
                                 << Float2{10.666667f, 10.666667f};
    QTest::newRow("half canvas") << 512 << Float2{512, 512} << Float2{0.5f, 0.5f}
                                 << Float2{5.3333335f, 5.3333335f};
}

void TestDriftlessLayer::contentsDeriveTexelValues() {
    QFETCH(int, pixels);
    const auto layer = DriftlessLayer::create();
    // The whole chain has run when the assignment returns.
    layer->contents.set(imageOfSize(pixels, pixels));
    // The derived bitmap is read straight after the assignment, with no event loop in between, so
    // the bindings have to run synchronously.
    QVERIFY(layer->contentsImage().get() == layer->contents.get().dmImage());
    QTEST(layer->contentsSizeInTexels().get(), "size");
    QTEST(layer->texelsPerPixel().get(), "perPixel");
    QTEST(layer->texelsPerPoint().get(), "perPoint");
}

void TestDriftlessLayer::clearingContentsKeepsTheLastSizes() {
    const auto layer = DriftlessLayer::create();
    // Width and height differ so that mixing up the axes would show.
    layer->contents.set(imageOfSize(1024, 512));
    Announcements<Float2> sizes(layer->contentsSizeInTexels());
    layer->contents.set(Image());
    QVERIFY(layer->contentsImage().get().isNull());
    // The null bitmap is passed on, but the chain stops before the size: no announcement is made,
    // and both scales keep their last values instead of falling to zero.
    QCOMPARE(sizes.count, 0);
    QCOMPARE(layer->contentsSizeInTexels().get(), (Float2{1024, 512}));
    QCOMPARE(layer->texelsPerPixel().get(), (Float2{1, 0.5f}));
    QCOMPARE(layer->texelsPerPoint().get(), (Float2{1024.0f / 96, 512.0f / 96}));
}

void TestDriftlessLayer::receivedShadowOffsetInTexels() {
    const auto layer = DriftlessLayer::create();
    layer->shadowReceiver()->shadowOffsetX.set(2);
    layer->shadowReceiver()->shadowOffsetY.set(-1);
    // The offset is multiplied by texels per point, which is still zero without contents.
    QCOMPARE(layer->shadowOffsetInTexels().get(), Float2()); // no texel scale yet
    layer->contents.set(imageOfSize(1024, 1024));
    // 1024 / 96 = 10.667 texels per point, so 2 points become 21.333 texels and -1 becomes
    // -10.667. The sign is kept.
    QCOMPARE(layer->shadowOffsetInTexels().get(), (Float2{21.333334f, -10.666667f}));
    // Now the offset changes while the contents stay, which shows that the derived value follows
    // both of its inputs.
    layer->shadowReceiver()->shadowOffsetY.set(2);
    QCOMPARE(layer->shadowOffsetInTexels().get(), (Float2{21.333334f, 21.333334f}));
}

// In these rows the front is the larger of normals and bevel. The flat part is flat - (normals -
// bevel), but not below zero, and the thickness is twice the front plus that flat part.
void TestDriftlessLayer::effectiveBevelAndThickness_data() {
    QTest::addColumn<double>("normals");
    QTest::addColumn<double>("bevel");
    QTest::addColumn<double>("flat");
    QTest::addColumn<double>("front");
    QTest::addColumn<double>("effectiveFlat");
    QTest::addColumn<double>("thickness");
    // The flat part would be 1 - (1.25 - 0.01) = -0.24 and is held at 0, so the thickness is 2 *
    // 1.25 = 2.5.
    QTest::newRow("background platter") << 1.25 << 0.01 << 1.0 << 1.25 << 0.0 << 2.5;
    QTest::newRow("all zero") << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    // The normals' depth below the bevel: the flat part grows by the difference.
    QTest::newRow("bevel deeper than the normals") << 0.0 << 0.5 << 1.0 << 0.5 << 1.5 << 2.5;
    // 2 - (1 - 0.5) = 1.5 is left of the flat part, and 2 * 1 + 1.5 = 3.5 is the thickness.
    QTest::newRow("part of the flat depth") << 1.0 << 0.5 << 2.0 << 1.0 << 1.5 << 3.5;
    QTest::newRow("equal") << 0.5 << 0.5 << 1.0 << 0.5 << 1.0 << 2.0;
}

void TestDriftlessLayer::effectiveBevelAndThickness() {
    QFETCH(double, normals);
    QFETCH(double, bevel);
    QFETCH(double, flat);
    const auto layer = DriftlessLayer::create();
    layer->separatedOptions()->platter->frontDepthForNormals.set(normals);
    layer->separatedOptions()->geometry->frontBevel.set(bevel);
    layer->separatedOptions()->geometry->flatDepth.set(flat);
    const BevelAndDepth effective = layer->effectiveFrontBevelAndFlatDepth().get();
    QTEST(effective.frontBevel, "front");
    QTEST(effective.flatDepth, "effectiveFlat");
    QTEST(layer->platterThickness().get(), "thickness");
}

// The expected offset is the superlayer's thickness times (zAnchor - 0.5) plus the layer's own
// thickness times (thicknessAnchor - 0.5). The superlayer is 2.5 thick in each row.
void TestDriftlessLayer::zOffsetStacksOnTheSuperlayersPlatter_data() {
    QTest::addColumn<double>("zAnchor");
    QTest::addColumn<double>("thicknessAnchor");
    QTest::addColumn<double>("ownNormals"); // gives a thickness of twice this
    QTest::addColumn<double>("zOffset");
    QTest::newRow("on the front face") << 1.0 << 0.0 << 0.0 << 1.25;
    QTest::newRow("middles") << 0.5 << 0.5 << 3.0 << 0.0;
    QTest::newRow("own back on the front face") << 1.0 << 0.0 << 0.5 << 1.25 - 0.5;
    // 2.5 * (0 - 0.5) + 2 * (1 - 0.5) = -1.25 + 1 = -0.25.
    QTest::newRow("behind") << 0.0 << 1.0 << 1.0 << -1.25 + 1.0;
}

void TestDriftlessLayer::zOffsetStacksOnTheSuperlayersPlatter() {
    QFETCH(double, zAnchor);
    QFETCH(double, thicknessAnchor);
    QFETCH(double, ownNormals);
    const auto super = DriftlessLayer::create();
    super->separatedOptions()->platter->frontDepthForNormals.set(1.25); // thickness 2.5
    const auto layer = DriftlessLayer::create();
    layer->separatedOptions()->zAnchor.set(zAnchor);
    layer->separatedOptions()->thicknessAnchor.set(thicknessAnchor);
    layer->separatedOptions()->platter->frontDepthForNormals.set(ownNormals);
    // The anchors and the thickness are already set here, yet the offset stays at zero until there
    // is a superlayer to measure from.
    QCOMPARE(layer->zOffset().get(), 0.0); // never had a superlayer
    super->addSublayer(layer);
    QTEST(layer->zOffset().get(), "zOffset");

    // Later changes of either thickness follow.
    super->separatedOptions()->platter->frontDepthForNormals.set(0);
    layer->separatedOptions()->platter->frontDepthForNormals.set(0);
    // With both thicknesses at zero the anchors have nothing to scale, so the offset is zero in
    // each row. A binding that missed either change would leave a remainder in rows where that
    // thickness counted.
    QCOMPARE(layer->zOffset().get(), 0.0);
}

void TestDriftlessLayer::edgeShadowIsHandedToTheSuperlayer() {
    const auto super = DriftlessLayer::create();
    auto layer = DriftlessLayer::create();
    // A reference into the layer's options, valid only while the layer lives; it is not used after
    // the layer is released below.
    auto& cast = *layer->separatedOptions()->edgeBevel;
    cast.shadowEnabled.set(true);
    cast.shadowRadius.set(16);
    cast.bevelSize.set(7);
    // The values were set before the layer joined, so joining has to hand over the current state
    // and not just later changes.
    super->addSublayer(layer);
    auto& received = *super->shadowReceiver();
    QCOMPARE(received.shadowEnabled.get(), true);
    QCOMPARE(received.shadowRadius.get(), 16.0);
    QCOMPARE(received.bevelSize.get(), 0.0); // the bevel stays with its own layer

    Announcements<double> opacity(received.shadowOpacity);
    cast.shadowOpacity.set(0.125);
    cast.shadowOpacity.set(0.125); // repeated values are copied too
    cast.shadowOffsetX.set(2);
    cast.shadowOffsetY.set(3);
    // Counting starts after the join, so the two assignments of 0.125 are the only announcements
    // expected.
    QCOMPARE(opacity.count, 2);
    QCOMPARE(received.shadowOpacity.get(), 0.125);
    QCOMPARE(received.shadowOffsetX.get(), 2.0);
    QCOMPARE(received.shadowOffsetY.get(), 3.0);
    // And on into the superlayer's own derived offset.
    super->contents.set(imageOfSize(96, 96));
    // 96 texels on 96 points give one texel per point, so the offset arrives unscaled.
    QCOMPARE(super->shadowOffsetInTexels().get(), (Float2{2, 3}));

    // The superlayer's receiver outlives the sublayer's options harmlessly.
    layer->removeFromSuperlayer();
    std::weak_ptr<DriftlessLayer> weak = layer;
    layer.reset();
    // Shows that the bindings made on joining hold no strong reference to the sublayer; otherwise
    // it would still be alive here.
    QVERIFY(weak.expired());
    // The receiver keeps the last values it was handed; removing the sublayer does not reset them.
    QCOMPARE(received.shadowRadius.get(), 16.0);
}

void TestDriftlessLayer::bindingsStayWithTheOptionsTheyWereMadeWith() {
    const auto layer = DriftlessLayer::create();
    // Holds on to the first options, which the layer itself gives up when they are replaced.
    const auto original = layer->separatedOptions();
    auto replacement = std::make_shared<DriftlessLayer::SeparatedOptions>();
    QVERIFY(layer->setValueForKeyPath("separatedOptions", QVariant::fromValue(replacement)));
    QCOMPARE(layer->separatedOptions(), replacement);
    replacement->platter->frontDepthForNormals.set(2);
    // Had the bindings moved to the replacement, the thickness would now be 2 * 2 = 4.
    QCOMPARE(layer->platterThickness().get(), 0.0);
    original->platter->frontDepthForNormals.set(1);
    // The first options still drive the derived value: 2 * 1 = 2. Whoever replaces the options
    // must therefore not expect the derived values to follow.
    QCOMPARE(layer->platterThickness().get(), 2.0);
    // A key path goes to the replacement.
    QVERIFY(layer->setValueForKeyPath("separatedOptions.zAnchor", 0.25));
    QCOMPARE(replacement->zAnchor.get(), 0.25);
    QCOMPARE(original->zAnchor.get(), 0.5);
}

// These tests open no window, and QImage works without a GUI application, so a core application is
// enough and no display is needed.
QTEST_GUILESS_MAIN(TestDriftlessLayer)
#include "tst_driftlesslayer.moc"
