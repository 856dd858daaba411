// The icon renderer: the layer tree it builds from an icon, the hover curve and what it sets
// on the foreground layers, icon changes, and the values that reach a bound engine.

#include "preview/applicationiconrenderer.h"
#include "preview/driftlessrenderer.h"

#include "compositing/transaction.h"
#include "skandor/skandor_inspect.h"

#include <QTest>

#include <cmath>

using foundation::BlendMode;
using foundation::Image;
using foundation::Point;
using foundation::Rect;
using kolvane::ApplicationIconRenderer;
using kolvane::DriftlessLayer;
using kolvane::NativeApplicationIcon;
using kolvane::Subscription;
using Layer = kolvane::WrenJrNamedLayerStackLayer_Halvari;

namespace {

// At 1024 by 1024 pixels the bitmap has the icon canvas size, so Layer keeps it without a redraw
// and does not mix the opacity into its pixels. The opacity then reaches the renderer's layers as
// a value of its own.
Image canvasImage(QColor color) {
    QImage bitmap(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(color);
    return Image(bitmap);
}

// An icon of a background and the number of foreground layers, all canvas-sized.
std::shared_ptr<const NativeApplicationIcon> icon(int foregrounds) {
    std::vector<NativeApplicationIcon::StackLayer> layers;
    layers.push_back(std::make_shared<const Layer>("Background", canvasImage(Qt::darkBlue),
                                                   Rect(0, 0, 512, 512), 1, BlendMode::normal));
    // The opacities run 0.5, 0.6, 0.7 from back to front. All fronts have equally white pictures,
    // so name and opacity are what tells them apart.
    for (int i = 0; i < foregrounds; ++i)
        layers.push_back(std::make_shared<const Layer>(QStringLiteral("Front %1").arg(i),
                                                       canvasImage(Qt::white), Rect(0, 0, 512, 512),
                                                       0.5 + 0.1 * i, BlendMode::normal));
    // The list holds at least the background, so creation does not meet the refusal of an empty
    // list.
    return NativeApplicationIcon::create(layers);
}

} // namespace

// Most tests read the layer properties left by the constructor or an update, without an engine.
// Only the last one binds the tree and reads the values back on the engine's side.
class TestIconRenderer : public QObject {
    Q_OBJECT

private slots:
    void containerAndBackground();
    void foregroundLayersNestAndShowAtMostTwo_data();
    void foregroundLayersNestAndShowAtMostTwo();
    void hoverCurve_data();
    void hoverCurve();
    void containerStaysUnchanged();
    void unseparatedLayersKeepTheirValues();
    void sameIconRebuildsNothing();
    void newIconAddsAndRemovesFromTheFront();
    void hoverReachesABoundEngine();
};

void TestIconRenderer::containerAndBackground() {
    const auto model = icon(0);
    // The constructor alone builds and configures the tree; no update call is needed before the
    // layers can be read.
    ApplicationIconRenderer renderer(model);
    QCOMPARE(ApplicationIconRenderer::size, (foundation::Size{96, 96}));
    QCOMPARE(ApplicationIconRenderer::outset, (foundation::Size{0, 0}));
    QCOMPARE(renderer.icon(), model);
    QCOMPARE(renderer.fractionSeparated(), 1.0);
    // A new renderer starts slightly hovered, at 0.05 rather than 0. Tests that need the resting
    // values therefore set the fraction themselves.
    QCOMPARE(renderer.fractionHovered(), 0.05);
    QVERIFY(renderer.separateForegroundLayers());

    const DriftlessLayer& container = *renderer.layer();
    QCOMPARE(container.bounds.get(), Rect(0, 0, 96, 96));
    QCOMPARE(container.position.get(), (Point{48, 48}));
    // A radius of 48 on a 96-point square rounds it to a full circle. The position is the middle
    // of the square, 96 / 2 = 48.
    QCOMPARE(container.cornerRadius.get(), 48.0);
    QCOMPARE(container.backgroundColor, compositing::Color::clear());
    QCOMPARE(container.minificationFilter, DriftlessLayer::ContentsFilter::trilinear);
    // The container has the background as its one sublayer. Foreground layers hang below the
    // background, not beside it.
    QCOMPARE(container.sublayers(), std::vector{renderer.backgroundLayer()});
    // The container draws no picture of its own; the images sit on the layers inside it.
    QVERIFY(container.contents.get().isNull());

    const DriftlessLayer& bg = *renderer.backgroundLayer();
    QCOMPARE(bg.superlayer(), renderer.layer());
    QCOMPARE(bg.bounds.get(), Rect(0, 0, 96, 96));
    QCOMPARE(bg.position.get(), (Point{48, 48}));
    QCOMPARE(bg.cornerRadius.get(), 48.0);
    QVERIFY(bg.masksToBounds);
    QCOMPARE(bg.backgroundColor, compositing::Color::rgba(0, 0, 0, 1));
    QVERIFY(bg.contents.get() == model->backgroundImage());
    QCOMPARE(bg.name, std::optional<QString>("Background"));
    const auto& platter = *bg.separatedOptions()->platter;
    QVERIFY(platter.isSpecularEnabled);
    QCOMPARE(platter.mainSpecularStrength.get(), 0.35);
    QCOMPARE(platter.fillSpecularStrength.get(), 0.3);
    QCOMPARE(platter.mainSpecularExponent.get(), 6.0);
    QCOMPARE(platter.fillSpecularExponent.get(), 14.0);
    QCOMPARE(platter.frontDepthForNormals.get(), 1.25);
    // QCOMPARE needs the same type on both sides, hence the explicit 16-bit value.
    QCOMPARE(bg.separatedOptions()->geometry->majorSegmentCount.get(), std::uint16_t(24));
    QCOMPARE(bg.separatedOptions()->geometry->frontBevel.get(), 0.01);
    QCOMPARE(bg.separatedOptions()->geometry->flatDepth.get(), 1.0);
    QVERIFY(!bg.textureBasedSpecularEnabled.get());
    QCOMPARE(bg.offsetWhenHovered, 10.0);
    // Half of this thickness, 1.25, is what the first foreground layer gets as its zOffset.
    // Changing it moves the expected depths in the nesting and engine tests too.
    QCOMPARE(bg.platterThickness().get(), 2.5);
    QVERIFY(bg.sublayers().empty());
    QVERIFY(renderer.foregroundLayers().empty());
    // The changes ran with actions disabled; the setting is back as it was.
    QVERIFY(!compositing::Transaction::disableActions());
}

void TestIconRenderer::foregroundLayersNestAndShowAtMostTwo_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shown");
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("two") << 2 << 2;
    // The model hands over all three foreground layers and the renderer stops at two, taking those
    // nearest the background.
    QTest::newRow("three") << 3 << 2;
}

void TestIconRenderer::foregroundLayersNestAndShowAtMostTwo() {
    QFETCH(int, count);
    QFETCH(int, shown);
    const auto model = icon(count);
    ApplicationIconRenderer renderer(model);
    const auto& fg = renderer.foregroundLayers();
    QCOMPARE(int(fg.size()), shown);
    // The loop climbs a chain: beneath is first the background and then each layer just checked,
    // so every layer must be the sole child of the one before it.
    auto beneath = renderer.backgroundLayer();
    for (int i = 0; i < shown; ++i) {
        const DriftlessLayer& l = *fg[i];
        QCOMPARE(l.superlayer(), beneath);
        QCOMPARE(beneath->sublayers(), std::vector{fg[i]});
        QCOMPARE(l.name, model->foregroundLayers()[i].name);
        // The model holds the opacity as a double and the layer as a float. Without the cast a
        // value such as 0.6 would differ in type and in its last digits.
        QCOMPARE(l.opacity, float(model->foregroundLayers()[i].opacity));
        QVERIFY(l.contents.get() == model->foregroundLayers()[i].image);
        QCOMPARE(l.bounds.get(), Rect(0, 0, 96, 96));
        QCOMPARE(l.position.get(), (Point{48, 48}));
        QCOMPARE(l.cornerRadius.get(), 48.0);
        QCOMPARE(l.minificationFilter, DriftlessLayer::ContentsFilter::trilinear);
        QVERIFY(!l.allowsHitTesting);
        QCOMPARE(l.separatedOptions()->zAnchor.get(), 1.0);
        QCOMPARE(l.separatedOptions()->thicknessAnchor.get(), 0.0);
        QVERIFY(l.textureBasedSpecularEnabled.get());
        beneath = fg[i];
    }
    // After the loop beneath is the frontmost layer shown, so a third one nested in it would be
    // caught here.
    QVERIFY(beneath->sublayers().empty());
    // Stacked on the background's front face (half of its 2.5 points), the next one on
    // the first, which is flat.
    QCOMPARE(fg[0]->zOffset().get(), 1.25);
    if (shown > 1)
        QCOMPARE(fg[1]->zOffset().get(), 0.0);
}

// The rows fit straight lines in the hover fraction h: bevel 7h, radius 16h, opacity 0.125h and
// offset 2h. The first depth is 0.025(1 - h) + 13h - 10h, and the second is 0.027(1 - h) + 14h
// less the first one's 0.025(1 - h) + 13h.
void TestIconRenderer::hoverCurve_data() {
    QTest::addColumn<double>("hover");
    QTest::addColumn<double>("zPosition0");
    QTest::addColumn<double>("zPosition1");
    QTest::addColumn<double>("bevel");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<double>("offset");
    // At rest the layers are almost flat: 0.025 for the first, and 0.027 - 0.025 = 0.002 for the
    // second, which is measured from the layer it sits on.
    QTest::newRow("away") << 0.0 << 0.025 << 0.002 << 0.0 << 0.0 << 0.0 << 0.0;
    // Fully hovered, the first depth is 13 - 10 = 3 and the second 14 - 13 = 1.
    QTest::newRow("centre") << 1.0 << 3.0 << 1.0 << 7.0 << 16.0 << 0.125 << 2.0;
    // (0.025 * 0.5 + 6.5) - 5 and (0.027 * 0.5 + 7) - that.
    QTest::newRow("half") << 0.5 << 1.5125 << 0.501 << 3.5 << 8.0 << 0.0625 << 1.0;
    // Outside the range it is applied as given.
    QTest::newRow("beyond") << 2.0 << 5.975 << 1.998 << 14.0 << 32.0 << 0.25 << 4.0;
}

void TestIconRenderer::hoverCurve() {
    QFETCH(double, hover);
    ApplicationIconRenderer renderer(icon(2));
    renderer.updateWithFractionHovered(hover);
    QCOMPARE(renderer.fractionHovered(), hover);
    const auto o = renderer.foregroundLayersSeparatedOptions();
    QVERIFY(o);
    QCOMPARE(o->offsets.size(), std::size_t(2));
    // Both foreground layers get the same bevel, shadow and specular values; only their depths
    // differ, so those are checked after the loop.
    for (const auto& layer : renderer.foregroundLayers()) {
        QVERIFY(layer->isSeparated);
        const auto& options = *layer->separatedOptions();
        const auto& bevel = *options.edgeBevel;
        QVERIFY(bevel.shadowEnabled.get());
        QCOMPARE(options.separatedThickness, 0.0);
        // QTEST compares with the column of the given name in the current row, so these names must
        // match the table's.
        QTEST(bevel.bevelSize.get(), "bevel");
        QTEST(bevel.shadowRadius.get(), "radius");
        QTEST(bevel.shadowOpacity.get(), "opacity");
        QTEST(bevel.shadowOffsetX.get(), "offset");
        QTEST(bevel.shadowOffsetY.get(), "offset");
        QVERIFY(options.platter->isSpecularEnabled);
        QCOMPARE(options.platter->mainSpecularStrength.get(), 0.5);
        QCOMPARE(options.platter->fillSpecularStrength.get(), 0.3);
        QCOMPARE(options.platter->mainSpecularExponent.get(), 6.0);
        QCOMPARE(options.platter->fillSpecularExponent.get(), 8.0);
    }
    QFETCH(double, zPosition0);
    QFETCH(double, zPosition1);
    // The depths come from subtractions such as 0.027 - 0.025, which are not exact in binary.
    // qFuzzyCompare is relative and does not work against zero; the smallest depth expected here
    // is 0.002.
    QVERIFY(qFuzzyCompare(renderer.foregroundLayers()[0]->zPosition.get(), zPosition0));
    QVERIFY(qFuzzyCompare(renderer.foregroundLayers()[1]->zPosition.get(), zPosition1));
    // The background receives the edge shadow of the layer on it.
    QTEST(renderer.backgroundLayer()->shadowReceiver()->shadowRadius.get(), "radius");
    QCOMPARE(renderer.backgroundLayer()->shadowReceiver()->shadowEnabled.get(), true);
}

void TestIconRenderer::containerStaysUnchanged() {
    ApplicationIconRenderer renderer(icon(0));
    int transforms = 0;
    Subscription s = renderer.layer()->transform.publisher().sink(
        [&](const foundation::Transform3D&) { ++transforms; });
    // Hovering acts on the foreground and background layers. The container keeps an identity
    // transform and a default shadow at every fraction, from rest to fully hovered.
    for (double hover : {0.0, 0.3, 1.0}) {
        renderer.updateWithFractionHovered(hover);
        const auto c = renderer.containerLayerSeparatedOptions();
        QVERIFY(c);
        QVERIFY(c->transform.isIdentity());
        QCOMPARE(c->shadow, kolvane::ShadowAttributes());
        QVERIFY(renderer.layer()->transform.get().isIdentity());
        QCOMPARE(renderer.layer()->shadowRadius, 0.0);
        QCOMPARE(renderer.layer()->shadowOpacity, 0.0f);
    }
    // Applied all the same on every update.
    QCOMPARE(transforms, 1 + 3);
}

void TestIconRenderer::unseparatedLayersKeepTheirValues() {
    const auto model = icon(2);
    ApplicationIconRenderer renderer(model);
    renderer.updateWithFractionHovered(1);
    // The model is the same, but separation is switched off and the fraction changes to 0.2. The
    // new fraction must not reach the separated values.
    renderer.updateWithIcon(model, 0.2, false);
    QVERIFY(!renderer.foregroundLayersSeparatedOptions());
    QVERIFY(!renderer.separateForegroundLayers());
    for (const auto& layer : renderer.foregroundLayers()) {
        QVERIFY(!layer->isSeparated);
        // 7 is the bevel of the earlier full hover. Had 0.2 been applied it would be 7 * 0.2 =
        // 1.4.
        QCOMPARE(layer->separatedOptions()->edgeBevel->bevelSize.get(), 7.0);
    }
    // The depth stays as well: 3 from the full hover, where 0.2 would give 0.025 * 0.8 + 3 * 0.2 =
    // 0.62.
    QCOMPARE(renderer.foregroundLayers()[0]->zPosition.get(), 3.0);
    renderer.updateWithIcon(model, 1, true);
    QVERIFY(renderer.foregroundLayers()[1]->isSeparated);
}

void TestIconRenderer::sameIconRebuildsNothing() {
    const auto model = icon(2);
    ApplicationIconRenderer renderer(model);
    // This is a copy of the list, not a reference, so it still holds the old layers when it is
    // compared after the update.
    const auto layers = renderer.foregroundLayers();
    int contents = 0;
    Subscription s =
        renderer.backgroundLayer()->contents.publisher().sink([&](const Image&) { ++contents; });
    // Passing the same icon again changes just the hover fraction. The contents are not set anew,
    // which the counter would show as a second call.
    renderer.updateWithIcon(model, 0.7, true);
    QCOMPARE(contents, 1); // only the current value, on subscription
    QCOMPARE(renderer.foregroundLayers(), layers);
    QCOMPARE(renderer.fractionHovered(), 0.7);
}

void TestIconRenderer::newIconAddsAndRemovesFromTheFront() {
    ApplicationIconRenderer renderer(icon(2));
    // The copy keeps the removed layer alive. Its superlayer can then still be asked for, and a
    // layer created later cannot reuse its address and pass for it.
    const auto first = renderer.foregroundLayers();
    const auto background = renderer.backgroundLayer();

    // Going from two foreground layers to one takes off the front layer and keeps the back one,
    // although the icon itself is a new object.
    renderer.updateWithIcon(icon(1), 1, true);
    QCOMPARE(renderer.foregroundLayers(), std::vector{first[0]});
    QVERIFY(!first[1]->superlayer());
    QVERIFY(first[0]->sublayers().empty());
    QCOMPARE(renderer.backgroundLayer(), background); // configured again, not replaced
    QVERIFY(background->contents.get() == renderer.icon()->backgroundImage());

    renderer.updateWithIcon(icon(3), 1, true);
    // This is a reference into the renderer and holds the current list, so it must be read before
    // the next update empties it.
    const auto& now = renderer.foregroundLayers();
    QCOMPARE(now.size(), std::size_t(2));
    QCOMPARE(now[0], first[0]);
    // The second place is filled with a newly made layer; the one removed earlier does not come
    // back.
    QVERIFY(now[1] != first[1]);
    QCOMPARE(now[1]->superlayer(), now[0]);
    QVERIFY(now[1]->contents.get() == renderer.icon()->foregroundLayers()[1].image);

    // With no foreground left the background stays in place and merely loses its child.
    renderer.updateWithIcon(icon(0), 1, true);
    QVERIFY(renderer.foregroundLayers().empty());
    QVERIFY(background->sublayers().empty());
}

// The renderer never calls the engine; its values get there through the layers' bindings.
void TestIconRenderer::hoverReachesABoundEngine() {
    SvEngineRef engine = SvEngineCreate();
    SvEngineConfigEx config{};
    config.size = sizeof config;
    config.version = 1;
    SvEngineDefaultConfigEx(&config);
    // The flags are cleared after the call for the defaults, so the zero stands whatever that call
    // writes.
    config.diagnosticFlags = 0;
    SvEngineInitEx(engine, &config);
    {
        // The inner block makes sure the renderer and its layers are destroyed before the engine
        // is shut down below.
        ApplicationIconRenderer renderer(icon(2));
        // The fraction is set before binding, so the first values the engine sees are those at
        // rest and not the starting 0.05.
        renderer.updateWithFractionHovered(0);
        const SvEntityRef root = renderer.layer()->bindToEntityUsing(engine);
        auto blockOf = [](const DriftlessLayer& l) {
            // The lookup returns a general component reference. The cast fits because the class
            // asked for in the same call is the parameter block array.
            auto* array = reinterpret_cast<SvMaterialParameterBlockArrayComponentRef>(
                SvEntityGetComponentByClass(l.currentRenderer()->contents()->coreEntity(),
                                            SvComponentClassMaterialParameterBlockArray));
            SvEdgeBevelParameters p{};
            SvInspectParameterBlock(SvMaterialParameterBlockArrayComponentGetBlockAtIndex(array, 0),
                                    &p);
            return p;
        };
        const DriftlessLayer& bg = *renderer.backgroundLayer();
        const DriftlessLayer& fg0 = *renderer.foregroundLayers()[0];
        // The shadow is read from the background and the bevel from the layer on it: a foreground
        // layer's edge shadow is drawn by the surface that receives it.
        QCOMPARE(blockOf(bg).shadowOpacity, 0.0f);
        QCOMPARE(blockOf(fg0).bevelSizeInTextureSpace, 0.0f);
        const auto anchorZ = [](const DriftlessLayer& l) {
            return l.currentRenderer()->anchorPoint()->transform().translation.z;
        };
        // The anchor's depth is the layer's zPosition plus its zOffset, times 0.0005: (0.025 +
        // 1.25) * 0.0005 = 0.0006375. The tolerance allows for float rounding.
        QVERIFY(std::fabs(anchorZ(fg0) - float((0.025 + 1.25) * 0.0005)) < 1e-7f);

        // No engine call and no second binding follows this update, so whatever changes below came
        // through the bindings made earlier.
        renderer.updateWithFractionHovered(1);
        QCOMPARE(blockOf(bg).shadowRadiusInTextureSpace, 16.0f);
        QCOMPARE(blockOf(bg).shadowOpacity, 0.125f);
        // The offset of 2 arrives scaled from the 96-point layer to its 1024-pixel picture: 2 *
        // 1024 / 96 = 21.33. The radius above arrives unscaled as 16.
        QCOMPARE(blockOf(bg).shadowOffsetInTexels.x, 21.333334f);
        QCOMPARE(blockOf(fg0).bevelSizeInTextureSpace, 7.0f);
        QCOMPARE(blockOf(fg0).mainSpecularExponent, 6.0f);
        // The background keeps its own specular strength of 0.35 while hovered; the 0.5 belongs to
        // the foreground layers.
        QCOMPARE(blockOf(bg).mainSpecularStrength, 0.35f);
        QVERIFY(std::fabs(anchorZ(fg0) - float((3 + 1.25) * 0.0005)) < 1e-7f);
        // The tree is unbound while renderer and engine both still exist, using the root entity
        // that binding returned.
        renderer.layer()->unbindFrom(root);
    }
    SvEngineDeinit(engine);
    // The release balances the create call and comes last, after the engine has been shut down.
    SvRelease(engine);
}

QTEST_MAIN(TestIconRenderer)
#include "tst_iconrenderer.moc"
