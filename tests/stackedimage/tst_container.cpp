// The container layer: its tree, its reaction to the configuration, the animation policy,
// scales, stack binding and layout.

#include "stackfixtures.h"

#include "stackedimage/shadowcontents.h"

#include <QTest>

using namespace stackfixtures;
using compositing::Action;
using compositing::CompositingFilter;
using compositing::ContentsGravity;
using compositing::CornerCurve;
using compositing::Layer;
using compositing::Transaction;
using foundation::DmImage;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using Config = JrStackedImageConfiguration;
using Container = JrStackedImageContainerLayer;
using Probe = JrStackedImageContainerLayerProbe;

// The _data functions pass these types through QTest::addColumn and QFETCH, which store cells by
// Qt meta type. A cell must have exactly its column's type, so the rows below spell out values
// such as std::optional<bool>(true) instead of a bare true.
Q_DECLARE_METATYPE(Size)
Q_DECLARE_METATYPE(std::optional<Size>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// Many tests bind stacks of this same 400 x 240 size, so stack coordinates and container points
// agree one to one and the expected frames can be read straight from the numbers. The centre, 200
// x 120, is the position expected of layers that fill the container.
const Rect kBounds{0, 0, 400, 240};

// Looks for the same object among the direct children only; a layer deeper in the tree is not
// found.
bool contains(const Layer& parent, const Layer* child) {
    for (const auto& s : parent.sublayers())
        if (s.get() == child)
            return true;
    return false;
}

// Gives the place among the direct children, back to front, or the largest size_t when the layer
// is not there. Adding 1 to that value wraps to 0, which could match a real index, so a caller
// that does arithmetic on the result has to establish membership first, as the placeholder check
// does with contains().
std::size_t indexIn(const Layer& parent, const Layer* child) {
    for (std::size_t i = 0; i < parent.sublayers().size(); ++i)
        if (parent.sublayers()[i].get() == child)
            return i;
    return std::size_t(-1);
}

// Adds up the observers over the container's own key list. With one container attached the sum
// equals the number of keys, and after it lets go the sum is 0. Being a total, it does not tell
// which key an observer sits on.
int observers(const Config& c) {
    int n = 0;
    for (const QString& key : Container::layerStackObservingKeys())
        n += c.observerCount(key);
    return n;
}

} // namespace

// Drives a container through its public setters and reads its inner layers through the probe.
// Layer changes are checked as model values and as the animations they leave behind, so the tests
// move the fixture's clock by settle() or advance() wherever an earlier animation would disturb
// the result.
class TestContainer : public QObject {
    Q_OBJECT

    std::unique_ptr<ClockFixture> fx_;

private slots:
    // Qt Test calls this before every test function and again for each data row, so no row
    // inherits the clock of the one before.
    void init() { fx_ = std::make_unique<ClockFixture>(); }
    void cleanup() {
        // The fixture goes first, so the depth is measured after its teardown. A depth other than
        // 0 means a begin() without its commit(), which would carry over into the next test. A
        // failing QCOMPARE returns from the test at once, which is why the tests below keep their
        // checks outside open transactions.
        fx_.reset();
        QCOMPARE(Transaction::depth(), 0);
    }

    // --- Tree

    void treeIsBuiltByTheFirstConfiguration() {
        // Creating the container and giving it bounds makes no sublayers yet; setConfiguration()
        // builds them. The container is its own delegate from the start, so its own changes go
        // through its animation policy too.
        auto c = Container::create();
        c->setBounds(kBounds);
        QVERIFY(c->sublayers().empty());
        QCOMPARE(c->delegate(), static_cast<compositing::LayerDelegate*>(c.get()));
        c->setConfiguration(Config::newStandardConfiguration());
        fx_->settle();
        Probe p(*c);
        // Back to front. The z positions checked below agree with this order: -52 for the
        // unfocused shadow lies behind -51 for the other one.
        const std::vector<Layer*> order{p.unfocusedShadow(), p.shadow(), p.cursorContainer(),
                                        p.flat(), p.imageContainer()};
        QCOMPARE(c->sublayers().size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            QCOMPARE(c->sublayers()[i].get(), order[i]);
        QCOMPARE(p.unfocusedShadow()->zPosition(), -52.0);
        QCOMPARE(p.shadow()->zPosition(), -51.0);
        // At rest the flat picture stands for the whole stack; the container of the separate image
        // layers is hidden until the stack is selected.
        QVERIFY(p.imageContainer()->isHidden());
        QVERIFY(!p.flat()->isHidden());
        // The mask is a small tree of its own, with a perspective and a rotation layer like the
        // image side, so that the rounded outline can turn with the images.
        QCOMPARE(p.imageContainer()->mask().get(), p.maskPerspective());
        QVERIFY(p.maskPerspective()->isTransformLayer());
        QCOMPARE(p.maskRotation()->sublayers().front().get(), p.mask());
        QCOMPARE(p.imagePerspective()->sublayers().front().get(), p.imageRotation());
        // The specular layer is the last child and therefore lies over whatever image layers are
        // put in below it.
        QCOMPARE(p.imageRotation()->sublayers().back().get(), p.specular());
        QCOMPARE(p.specular()->opacity(), 0.0f);
        QVERIFY(!p.specular()->contents().isNull());
        QVERIFY(p.cursor()->isHidden());
        QCOMPARE(p.cursor()->borderWidth(), 8.0);
        // A configuration alone leaves this placeholder out of the tree. It is put in when a
        // binding finds no layers, as the binding tests show.
        QVERIFY(p.selectedPlaceholder()->superlayer() == nullptr);
        // The grey placeholder shows while there is nothing to show.
        QCOMPARE(p.flat()->backgroundColor(), compositing::Color::white(0.7, 1));
        QVERIFY(p.flat()->masksToBounds());
        QCOMPARE(p.flat()->contentsGravity(), ContentsGravity::resizeAspectFill);
        // The container delegates for most of its tree, not for the flat layer and the
        // image container, which animate by the library's defaults.
        QCOMPARE(p.shadow()->delegate(), static_cast<compositing::LayerDelegate*>(c.get()));
        QCOMPARE(p.specular()->delegate(), static_cast<compositing::LayerDelegate*>(c.get()));
        QCOMPARE(p.flat()->delegate(), nullptr);
        QCOMPARE(p.imageContainer()->delegate(), nullptr);
        for (Layer* l : {p.flat(), p.imageContainer(), p.mask(), p.specular(), p.imagePerspective(),
                         p.maskRotation()}) {
            // A layer filling the container sits at its centre: half of 400 x 240 is (200, 120).
            QCOMPARE(l->bounds(), Rect(0, 0, 400, 240));
            QCOMPARE(l->position(), Point(200, 120));
        }
        // Built without animations; only the corners are applied as a visible change.
        for (Layer* l : {p.specular(), p.shadow(), p.unfocusedShadow(), p.imageContainer()})
            QVERIFY(l->animationKeys().empty());
        for (Layer* l : {p.flat(), p.mask()})
            QCOMPARE(l->animationKeys(), std::vector<QString>{QStringLiteral("cornerRadius")});
    }

    // Without bounds the tree is still built in full, and its frames come out as plain empty
    // rectangles. A size of zero must not lead to a negative or non-finite frame.
    void treeOnEmptyBoundsHasEmptyFrames() {
        auto c = Container::create();
        c->setConfiguration(Config::newStandardConfiguration());
        fx_->settle();
        Probe p(*c);
        for (Layer* l : {p.flat(), p.imageContainer(), p.mask(), p.specular(), p.shadow()})
            QCOMPARE(l->bounds(), Rect());
        // No selection update: the shadows have not been drawn.
        QVERIFY(p.shadow()->contents().isNull());
        QVERIFY(p.unfocusedShadow()->contents().isNull());
    }

    void configurationIsReplacedAndReobserved() {
        auto c = makeContainer(kBounds);
        auto first = c->configuration();
        // One observer for each of the seven observed keys.
        QCOMPARE(observers(*first), 7);
        // Equal in every value, but without a placeholder image it does not compare equal.
        auto second = Config::newStandardConfiguration();
        c->setConfiguration(second);
        QCOMPARE(c->configuration(), second);
        // The old configuration has to be released completely. Otherwise the change to it a few
        // lines below would still reach the mask, and two configurations would compete for the
        // same layers.
        QCOMPARE(observers(*first), 0);
        QCOMPARE(observers(*second), 7);
        Probe p(*c);
        first->setCornerRadius(30);
        QCOMPARE(p.mask()->cornerRadius(), 0.0);
        second->setCornerRadius(30);
        QCOMPARE(p.mask()->cornerRadius(), 30.0);

        // With a shared placeholder image an equal configuration is ignored.
        const foundation::Image placeholder = image(8, 8);
        second->setPlaceholderImage(placeholder);
        // The copy shares the placeholder image and so compares equal. The container then keeps
        // the object it already has, and later changes to the ignored copy would not reach it.
        auto third = second->copy();
        c->setConfiguration(third);
        QCOMPARE(c->configuration(), second);
        QCOMPARE(observers(*third), 0);

        // The container lets go of the observation with its life.
        c.reset();
        QCOMPARE(observers(*second), 0);
    }

    // Pins both the set and the order of the keys. A key added here also changes the count of 7
    // expected in configurationIsReplacedAndReobserved().
    void observedKeysInOrder() {
        const QStringList expected{"cornerRadius",          "radiosityStrength", "placeholderImage",
                                   "allowsNonOpaqueShadow", "boostBrightness",   "hueShift",
                                   "focusCursorEnabled"};
        QStringList keys;
        for (const QString& k : Container::layerStackObservingKeys())
            keys << k;
        QCOMPARE(keys, expected);
    }

    // The flat layer's radius becomes 0 when either the configuration or the stack says that the
    // picture already carries its corners, which saves rounding it twice. That applies only while
    // a flat picture is bound: without one the layer is rounded by 30 whatever the flag says.
    void cornerRadius_data() {
        QTest::addColumn<bool>("configSaysCorners");
        QTest::addColumn<std::optional<bool>>("stackSaysCorners");
        QTest::addColumn<bool>("flatBound");
        QTest::addColumn<double>("flatRadius");
        QTest::newRow("plain") << false << std::optional<bool>() << true << 30.0;
        QTest::newRow("configuration: flat image has corners")
            << true << std::optional<bool>() << true << 0.0;
        QTest::newRow("stack: flat image has corners")
            << false << std::optional<bool>(true) << true << 0.0;
        QTest::newRow("stack says no") << false << std::optional<bool>(false) << true << 30.0;
        QTest::newRow("corners but no flat image")
            << true << std::optional<bool>() << false << 30.0;
    }
    void cornerRadius() {
        QFETCH(bool, configSaysCorners);
        QFETCH(std::optional<bool>, stackSaysCorners);
        QFETCH(bool, flatBound);
        QFETCH(double, flatRadius);
        auto c = makeContainer(kBounds);
        auto stack = makeStack({400, 240}, 2);
        stack->flatCorners = stackSaysCorners;
        if (!flatBound)
            stack->flat = {};
        // This flag is not among the observed keys, so setting it triggers nothing by itself. It
        // is set before the stack is bound and before the corner radius changes, and the corner
        // update that follows reads it.
        c->configuration()->setFlatImageContainsCornerRadius(configSaysCorners);
        c->setLayerStack(stack);
        // An observed key: the change reaches the flat layer, the mask and the cursor within this
        // call, without a new binding.
        c->configuration()->setCornerRadius(30);
        Probe p(*c);
        QCOMPARE(p.flat()->cornerRadius(), flatRadius);
        QCOMPARE(p.mask()->cornerRadius(), 30.0);
        QCOMPARE(p.cursor()->cornerRadius(), 46.0); // two border widths of 8 beyond
        QCOMPARE(p.mask()->cornerCurve(), CornerCurve::circular);
        // The curve setting is not observed either. Assigning the same radius of 30 again still
        // notifies the container, and that update applies the new curve.
        c->configuration()->setContinuousCornerRadiusEnabled(1);
        c->configuration()->setCornerRadius(30);
        QCOMPARE(p.mask()->cornerCurve(), CornerCurve::continuous);
        QCOMPARE(p.cursor()->cornerCurve(), CornerCurve::continuous);
    }

    // The rows spell out one rule: the mask is used when there is more than one layer, a corner
    // radius, a brightness boost or a hue shift, unless disableMask is set, which overrides all
    // four.
    void maskDecision_data() {
        QTest::addColumn<int>("layers");
        QTest::addColumn<double>("corner");
        QTest::addColumn<bool>("boost");
        QTest::addColumn<bool>("hue");
        QTest::addColumn<bool>("disable");
        QTest::addColumn<bool>("masked");
        QTest::newRow("single plain layer") << 1 << 0.0 << false << false << false << false;
        QTest::newRow("no layers") << 0 << 0.0 << false << false << false << false;
        QTest::newRow("hue shift needs the mask") << 1 << 0.0 << false << true << false << true;
        QTest::newRow("brightness needs the mask") << 1 << 0.0 << true << false << false << true;
        QTest::newRow("corners need the mask") << 1 << 8.0 << false << false << false << true;
        QTest::newRow("two layers") << 2 << 0.0 << false << false << false << true;
        QTest::newRow("mask disabled") << 2 << 8.0 << true << true << true << false;
    }
    void maskDecision() {
        QFETCH(int, layers);
        QFETCH(double, corner);
        QFETCH(bool, boost);
        QFETCH(bool, hue);
        QFETCH(bool, disable);
        QFETCH(bool, masked);
        auto config = Config::newStandardConfiguration();
        config->setCornerRadius(corner);
        config->setBoostBrightness(boost);
        config->setHueShift(hue);
        // Set before the container takes the configuration, because disableMask is not an observed
        // key and a later change would not be noticed by itself.
        config->setDisableMask(disable);
        auto c = makeContainer(kBounds, config);
        c->setLayerStack(makeStack({400, 240}, layers));
        Probe p(*c);
        // Both sides must agree: an unused mask is detached from the image container and its tree
        // is hidden as well.
        QCOMPARE(p.imageContainer()->mask() != nullptr, masked);
        QCOMPARE(p.maskPerspective()->isHidden(), !masked);
    }

    void hueShiftChangeSwitchesTheMask() {
        auto config = Config::newStandardConfiguration();
        // A brightness boost would demand the mask by itself. With it off, a single layer and no
        // corners, the hue shift alone decides.
        config->setBoostBrightness(false);
        auto c = makeContainer(kBounds, config);
        c->setLayerStack(makeStack({400, 240}, 1));
        Probe p(*c);
        QVERIFY(!p.imageContainer()->mask());
        // An observed key, so the mask is decided anew right here and not at the next binding.
        // Turning it off again must detach the mask, not just leave it hidden.
        config->setHueShift(true);
        QCOMPARE(p.imageContainer()->mask().get(), p.maskPerspective());
        config->setHueShift(false);
        QVERIFY(!p.imageContainer()->mask());
    }

    void contentsScaleReachesContentLayersAndShadows() {
        auto c = makeContainer(kBounds);
        c->setLayerStack(makeStack({400, 240}, 3));
        fx_->settle();
        Transaction::begin();
        // With actions off, the new scales apply at once and leave no animations on the layers.
        Transaction::setDisableActions(true);
        c->setContentsScale(2);
        c->setRasterizationScale(3);
        Transaction::commit();
        Probe p(*c);
        // Three image layers plus the three named ones. The placeholder counts even though a stack
        // with layers keeps it out of the tree, so it has the right scale when it is put back in.
        QCOMPARE(p.contentLayers().size(), std::size_t(3 + 3)); // flat, placeholder, specular
        for (const auto& l : p.contentLayers()) {
            QCOMPARE(l->contentsScale(), 2.0);
            QCOMPARE(l->rasterizationScale(), 3.0);
        }
        QCOMPARE(p.shadow()->rasterizationScale(), 3.0);
        QCOMPARE(p.unfocusedShadow()->rasterizationScale(), 3.0);
        // The shadow bitmaps are redrawn for the pixels: the resting radius 5 at scale 2 is
        // a blur of 20 pixels around a square of 40.
        QCOMPARE(p.unfocusedShadow()->contents().width(), 80);
        // The same shape as the resting bitmap, at scale 2: 140 pixels of blur on each side of a
        // middle part of 280, giving 560. As with 20 and 40, the middle is twice the blur.
        QCOMPARE(p.shadow()->contents().width(), 2 * 140 + 280);
        // Shown at the container's scale, so their blur ends at the layers' edges.
        QCOMPARE(p.unfocusedShadow()->contentsScale(), 2.0);
        QCOMPARE(p.shadow()->contentsScale(), 2.0);
        // Image layers made later copy both scales.
        c->setLayerStack(makeStack({400, 240}, 2));
        // The new binding happens after the scales were set, so nobody calls the setters again for
        // these layers; they must take over both values when they are made.
        for (const auto& l : p.imageLayers()) {
            QCOMPARE(l->contentsScale(), 2.0);
            QCOMPARE(l->rasterizationScale(), 3.0);
        }
    }

    // Asks the container for its action directly, without changing the property in question, so
    // the answer shows the policy alone and not what a transaction later fills in.
    void animationPolicy() {
        auto c = makeContainer(kBounds);
        Probe p(*c);
        // Adding and removing children gets no animation, so rebuilding the image layers does not
        // cross-fade the tree.
        QCOMPARE(c->actionForKey(*c, QStringLiteral("sublayers")).kind(), Action::Kind::none);
        // The cast gives the braced list one element type, since the container's pointer would
        // otherwise not be a plain Layer pointer.
        for (Layer* l : {static_cast<Layer*>(c.get()), p.specular(), p.shadow()}) {
            const Action a = c->actionForKey(*l, QStringLiteral("opacity"));
            QCOMPARE(a.kind(), Action::Kind::animation);
            QCOMPARE(a.animation().keyPath, QStringLiteral("opacity"));
            QVERIFY(a.animation().fillsBackwards);
            // The transaction's timing function, or the default ease.
            QVERIFY(!a.animation().timingFunction);
            QVERIFY(!a.animation().from);
        }
        // The shadow's own scale animation only in single-bitmap mode.
        QVERIFY(!c->actionForKey(*p.shadow(), QStringLiteral("contentsScale"))
                     .animation()
                     .timingFunction);
        // In this mode one bitmap serves both states and is scaled between them, so the change of
        // contentsScale gets a curve of its own. The curve depends on the scale the shadow has
        // when asked: 3 gives the one with a fast start, 0.5 the one with a slow start.
        c->configuration()->setUseSeparateUnfocusedShadowImage(false);
        Transaction::begin();
        // The scale is only the input for the question below. Set without actions, it leaves no
        // animation on the shadow that could take part in the answer.
        Transaction::setDisableActions(true);
        p.shadow()->setContentsScale(3);
        Transaction::commit();
        QCOMPARE(*c->actionForKey(*p.shadow(), QStringLiteral("contentsScale"))
                      .animation()
                      .timingFunction,
                 compositing::TimingFunction(0, 0.75, 0.5, 1.0));
        Transaction::begin();
        Transaction::setDisableActions(true);
        p.shadow()->setContentsScale(0.5);
        Transaction::commit();
        QCOMPARE(*c->actionForKey(*p.shadow(), QStringLiteral("contentsScale"))
                      .animation()
                      .timingFunction,
                 compositing::TimingFunction(0.75, 0, 0.5, 0.5));
        // Not on another layer.
        QVERIFY(!c->actionForKey(*p.unfocusedShadow(), QStringLiteral("contentsScale"))
                     .animation()
                     .timingFunction);
    }

    // Shows the other half of the policy: the action leaves duration and timing open, and the
    // layer completes them from the transaction when the change is made. Here 0.7 was set and no
    // curve, so the default ease is used.
    void implicitChangesAnimateWithTheTransactionDuration() {
        auto c = makeContainer(kBounds);
        Probe p(*c);
        Transaction::begin();
        Transaction::setAnimationDuration(0.7);
        p.specular()->setOpacity(0.5);
        Transaction::commit();
        const auto a = p.specular()->animationForKey(QStringLiteral("opacity"));
        // Returns from the test when there is no animation, so the lines below never dereference
        // an empty result.
        QVERIFY(a);
        QCOMPARE(*a->duration, 0.7);
        QVERIFY(a->fillsBackwards);
        QCOMPARE(*a->timingFunction, compositing::TimingFunction::defaultEase());
    }

    void removeAllAnimationsReachesTheTree() {
        auto c = makeContainer(kBounds);
        c->setLayerStack(makeStack({400, 240}, 2));
        fx_->settle();
        Probe p(*c);
        Transaction::begin();
        Transaction::setAnimationDuration(1);
        // Picks layers from every branch: beside the images, inside the nested rotation layer, and
        // in the mask tree. The mask hangs on the image container as its mask and not as a
        // sublayer, so a walk over sublayers alone would miss it.
        for (Layer* l : {p.flat(), p.specular(), p.shadow(), p.imageRotation(),
                         p.imageLayers()[1].get(), p.maskPerspective()})
            l->setOpacity(0.5);
        Transaction::commit();
        // Makes sure there is something to remove; without it the final loop could pass on layers
        // that never animated.
        QVERIFY(!p.imageLayers()[1]->animationKeys().empty());
        c->removeAllAnimations();
        for (Layer* l : {p.flat(), p.specular(), p.shadow(), p.imageRotation(),
                         p.imageLayers()[1].get(), p.maskPerspective()})
            QVERIFY(l->animationKeys().empty());
    }

    void placeholderImageShowsThroughWithoutAFlatImage() {
        auto c = makeContainer(kBounds);
        auto stack = makeStack({400, 240}, 0);
        stack->flat = {};
        c->setLayerStack(stack);
        Probe p(*c);
        const foundation::Image placeholder = image(10, 6, Qt::yellow);
        // Observed, so the picture arrives without a new binding. It goes to the flat layer, which
        // has no picture of its own here, and to the selected placeholder. The grey is cleared on
        // both so that it does not lie under the image.
        c->configuration()->setPlaceholderImage(placeholder);
        QCOMPARE(p.flat()->contents(), placeholder.dmImage());
        QVERIFY(p.flat()->backgroundColor().isClear());
        QCOMPARE(p.selectedPlaceholder()->contents(), placeholder.dmImage());
        QVERIFY(p.selectedPlaceholder()->backgroundColor().isClear());
        // Back to the grey once the placeholder image goes.
        c->configuration()->setPlaceholderImage({});
        QVERIFY(p.flat()->contents().isNull());
        QCOMPARE(p.flat()->backgroundColor(), compositing::Color::white(0.7, 1));
    }

    // --- Binding

    void nonFiniteStackBindsAsNone_data() {
        // Each row spoils one side and keeps the other valid, so either side alone must be enough
        // to refuse the stack.
        QTest::addColumn<Size>("size");
        QTest::newRow("NaN width") << Size{std::nan(""), 240};
        QTest::newRow("infinite height") << Size{400, INFINITY};
    }
    void nonFiniteStackBindsAsNone() {
        QFETCH(Size, size);
        auto c = makeContainer(kBounds);
        auto stack = makeStack({400, 240}, 3);
        // Only the canvas is bad; the layers and the flat picture stay usable. The refusal must
        // therefore come from the size, and it must drop the stack altogether, since layerStack()
        // is null afterwards and the grey is back.
        stack->canvas = size;
        c->setLayerStack(stack);
        Probe p(*c);
        QVERIFY(!c->layerStack());
        QVERIFY(p.imageLayers().empty());
        QVERIFY(p.flat()->contents().isNull());
        QCOMPARE(p.flat()->backgroundColor(), compositing::Color::white(0.7, 1));
    }

    void sameStackBindsOnceButNoneAlwaysRebinds() {
        auto c = makeContainer(kBounds);
        auto stack = makeStack({400, 240}, 2);
        c->setLayerStack(stack);
        // Taken after the first binding. A second binding of the same stack must return before it
        // reads the layers, so the counter stands still and the image layers remain the same
        // objects, not equal copies.
        const int reads = stack->layerReads;
        Probe p(*c);
        const auto layers = p.imageLayers();
        c->setLayerStack(stack);
        QCOMPARE(stack->layerReads, reads);
        QCOMPARE(p.imageLayers(), layers);

        c->setLayerStack(nullptr);
        QVERIFY(p.imageLayers().empty());
        QVERIFY(contains(*p.imageRotation(), p.selectedPlaceholder()));
        // The placeholder takes the place of the image layers, directly below the specular layer.
        QCOMPARE(indexIn(*p.imageRotation(), p.selectedPlaceholder()) + 1,
                 indexIn(*p.imageRotation(), p.specular()));
        // None over none still binds: the binding puts the corners back.
        p.mask()->setCornerRadius(5);
        c->setLayerStack(nullptr);
        QCOMPARE(p.mask()->cornerRadius(), 0.0);
    }

    // Only mode 1 turns into a multiply filter, and only above the backmost layer. Mode 1 at index
    // 0 and modes 0 and 2 higher up give no filter.
    void blendModes_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("blendMode");
        QTest::addColumn<bool>("multiplies");
        QTest::newRow("multiply at the back") << 0 << 1 << false;
        QTest::newRow("multiply above") << 1 << 1 << true;
        QTest::newRow("screen above") << 1 << 2 << false;
        QTest::newRow("normal above") << 2 << 0 << false;
    }
    void blendModes() {
        QFETCH(int, index);
        QFETCH(int, blendMode);
        QFETCH(bool, multiplies);
        auto c = makeContainer(kBounds);
        auto stack = makeStack({400, 240}, 3);
        static_cast<TestLayer&>(*stack->stackLayers[std::size_t(index)]).blend = blendMode;
        c->setLayerStack(stack);
        Probe p(*c);
        // Looks at all three layers, so a filter that lands on a neighbour of the changed layer
        // fails too.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(p.imageLayers()[std::size_t(i)]->compositingFilter(),
                     i == index && multiplies ? CompositingFilter::multiply
                                              : CompositingFilter::none);
    }

    void layersBeyondTheLimitAreCut() {
        auto c = makeContainer(kBounds);
        auto stack = makeStack({400, 240}, 6);
        // Must be announced before the call that prints it. Qt Test also fails the test if the
        // warning never comes, so this line checks the message as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg, "Image stacks with more than 5 images are not allowed; "
                                           "only the first 5 will be used");
        c->setLayerStack(stack);
        Probe p(*c);
        QCOMPARE(p.imageLayers().size(), std::size_t(5));
        QCOMPARE(p.parallaxImageCount(), std::size_t(5));
        for (std::size_t i = 0; i < 5; ++i) {
            QCOMPARE(p.imageLayers()[i]->contents(),
                     stack->stackLayers[i]->imageObj().dmImage()); // the backmost five
            // Tiny steps, 0, 0.001 up to 0.004, give the images a strict order in depth that
            // matches their order as children without moving them visibly.
            QCOMPARE(p.imageLayers()[i]->zPosition(), double(i) * 0.001);
            QCOMPARE(indexIn(*p.imageRotation(), p.imageLayers()[i].get()), i);
        }
        QCOMPARE(indexIn(*p.imageRotation(), p.specular()), std::size_t(5));
    }

    void layerWithoutImageGivesAnEmptyImageLayer() {
        auto c = makeContainer(kBounds);
        auto stack = makeStack({400, 240}, 2);
        // Two kinds of gap: a layer object without a picture and no layer object at all. Both
        // still get an image layer, so index i of the image layers keeps meaning index i of the
        // stack.
        static_cast<TestLayer&>(*stack->stackLayers[1]).picture = {};
        stack->stackLayers.push_back(nullptr); // a stack that hands out an empty slot
        c->setLayerStack(stack);
        Probe p(*c);
        QCOMPARE(p.imageLayers().size(), std::size_t(3));
        QVERIFY(!p.imageLayers()[0]->contents().isNull());
        QVERIFY(p.imageLayers()[1]->contents().isNull());
        QVERIFY(p.imageLayers()[2]->contents().isNull());
        // Selection must still bring up the image container when some of its layers are empty.
        c->setSelected(true, false);
        fx_->settle();
        QVERIFY(!p.imageContainer()->isHidden());
    }

    // The setters may come in this order. Stack and selection are kept while there is no tree, the
    // control state already answers, and the first configuration builds a tree that shows the
    // stored stack.
    void stackBeforeConfigurationIsShownOnceThereIsATree() {
        auto c = Container::create();
        c->setBounds(kBounds);
        auto stack = makeStack({400, 240}, 3);
        c->setLayerStack(stack);
        c->setSelected(true, true);
        QCOMPARE(c->controlState(), Container::kControlStateFocused);
        c->setConfiguration(Config::newStandardConfiguration());
        Probe p(*c);
        QCOMPARE(p.imageLayers().size(), std::size_t(3));
        QCOMPARE(p.flat()->contents(), stack->flat);
    }

    void selectedPlaceholderStandsInForNoLayers() {
        auto c = makeContainer(kBounds);
        Probe p(*c);
        c->setLayerStack(makeStack({400, 240}, 0));
        QVERIFY(contains(*p.imageRotation(), p.selectedPlaceholder()));
        // A binding with layers takes the placeholder out again, so it never lies among real
        // images.
        c->setLayerStack(makeStack({400, 240}, 2));
        QVERIFY(!p.selectedPlaceholder()->superlayer());
    }

    void flatImageFadesInOnlyOverThePlaceholder() {
        auto c = makeContainer(kBounds);
        fx_->settle();
        Probe p(*c);
        auto first = makeStack({400, 240}, 2);
        // From grey to the first picture: contents and background colour both animate, the
        // contents for 0.35 seconds. The image layers are set without animation in the same
        // binding.
        c->setLayerStack(first);
        QCOMPARE(p.flat()->contents(), first->flat);
        QVERIFY(p.flat()->backgroundColor().isClear());
        auto fade = p.flat()->animationForKey(QStringLiteral("contents"));
        QVERIFY(fade);
        QCOMPARE(*fade->duration, 0.35);
        QVERIFY(p.flat()->animationForKey(QStringLiteral("backgroundColor")));
        // Nothing else of the binding animates.
        QVERIFY(p.imageLayers()[0]->animationKeys().empty());
        // Longer than the 0.35 of the first fade. Otherwise the last check could find that old
        // animation and take it for a new one.
        fx_->advance(1);

        auto second = makeStack({400, 240}, 2);
        c->setLayerStack(second);
        QCOMPARE(p.flat()->contents(), second->flat);
        QVERIFY(!p.flat()->animationForKey(QStringLiteral("contents")));
    }

    // With m as the larger side of the stack, the rows follow offset = 6 + m / 64 up to 10,
    // rotation = 0.12 - 0.25 * m / 1920 down to 0.025, and depth = 400 * m / 1920 between 20 and
    // 60. For 100 x 80, m is 100: the offset is 7.5625, the rotation about 0.107 and the depth
    // about 20.8. No stack counts as m = 0, which gives 6, 0.12 and the floor of 20.
    void motionValuesFollowTheSize_data() {
        QTest::addColumn<std::optional<Size>>("stack");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<double>("depth");
        QTest::newRow("no stack") << std::optional<Size>() << 6.0 << 0.12 << 20.0;
        QTest::newRow("1500 x 500") << std::optional(Size{1500, 500}) << 10.0 << 0.025 << 60.0;
        QTest::newRow("100 x 80") << std::optional(Size{100, 80}) << 7.5625
                                  << 0.12 - 0.25 * 100 / 1920 << 400.0 * 100 / 1920;
        QTest::newRow("256 wide reaches the offset cap")
            << std::optional(Size{256, 100}) << 10.0 << 0.12 - 0.25 * 256 / 1920
            << 400.0 * 256 / 1920;
        QTest::newRow("288 reaches the depth cap")
            << std::optional(Size{200, 288}) << 10.0 << 0.12 - 0.25 * 288 / 1920 << 60.0;
        QTest::newRow("96 at the depth floor")
            << std::optional(Size{96, 50}) << 7.5 << 0.12 - 0.25 * 96 / 1920 << 20.0;
    }
    void motionValuesFollowTheSize() {
        QFETCH(std::optional<Size>, stack);
        QFETCH(double, offset);
        QFETCH(double, rotation);
        QFETCH(double, depth);
        // Starts without a size on purpose. The values are computed when the size changes, so the
        // stack has to be bound before setBounds() for its dimensions to count.
        auto c = makeContainer({});
        if (stack)
            c->setLayerStack(makeStack(*stack, 3));
        c->setBounds(kBounds);
        Probe p(*c);
        QVERIFY(nearlyEqual(p.translationOffset().x, offset));
        QCOMPARE(p.translationOffset().y, p.translationOffset().x);
        QVERIFY(nearlyEqual(p.rotationAmount(), rotation));
        QVERIFY(nearlyEqual(p.maximumParallaxDepth(), depth));
        // The frontmost layer gets the full depth. Without a stack the list holds a single 0,
        // although the maximum itself is 20.
        QVERIFY(nearlyEqual(p.depths().back(), stack ? depth : 0));
    }

    void motionValuesIgnoreOriginAndRebinding() {
        auto c = makeContainer({});
        c->setLayerStack(makeStack({100, 80}, 2));
        c->setBounds(kBounds);
        Probe p(*c);
        const double rotation = p.rotationAmount();
        // A bigger stack changes nothing until the size changes.
        c->setLayerStack(makeStack({1920, 1080}, 2));
        QCOMPARE(p.rotationAmount(), rotation);
        // Only the origin moves, which is not a change of size, so the values of the 100 x 80
        // stack remain.
        c->setBounds({50, 50, 400, 240});
        QCOMPARE(p.rotationAmount(), rotation);
        // One point wider is enough to compute anew, now with the 1920 x 1080 stack: 0.12 - 0.25
        // is below the floor, hence 0.025.
        c->setBounds({50, 50, 401, 240});
        QCOMPARE(p.rotationAmount(), 0.025);
    }

    // The depths run evenly from 0 at the back to the maximum at the front: layer i of n gets 60 *
    // i / (n - 1), so five layers are 15 apart. None and one both give a single 0, where that
    // division would have no meaning.
    void defaultDepths_data() {
        QTest::addColumn<int>("layers");
        QTest::addColumn<std::vector<double>>("depths");
        QTest::newRow("none") << 0 << std::vector<double>{0};
        QTest::newRow("one") << 1 << std::vector<double>{0};
        QTest::newRow("three") << 3 << std::vector<double>{0, 30, 60};
        QTest::newRow("five") << 5 << std::vector<double>{0, 15, 30, 45, 60};
    }
    void defaultDepths() {
        QFETCH(int, layers);
        QFETCH(std::vector<double>, depths);
        auto c = makeContainer({});
        // At 1920 wide the depth formula is far above its cap, so the maximum is exactly 60 and
        // the expected lists are round numbers.
        c->setLayerStack(makeStack({1920, 1080}, layers));
        c->setBounds(kBounds);
        QCOMPARE(Probe(*c).depths(), depths);
    }

    // --- Layout

    void layoutPlacesTheStackToCoverTheBounds() {
        auto c = makeContainer({0, 0, 400, 300});
        auto stack = makeStack({1920, 1080}, 2);
        // In canvas coordinates, so it is divided by the same ratio as the back layer. Its centre
        // is (960 + 240, 540 + 135) = (1200, 675), the figures used below.
        static_cast<TestLayer&>(*stack->stackLayers[1]).layerFrame = {960, 540, 480, 270};
        c->setLayerStack(stack);
        fx_->settle();
        Probe p(*c);
        // r = min(4.8, 3.6) = 3.6: drawn 533.33 x 300, moved left by round(-66.67) = -67.
        const Layer& back = *p.imageLayers()[0];
        QVERIFY(nearlyEqual(back.bounds().width(), 1920 / 3.6));
        QVERIFY(nearlyEqual(back.bounds().height(), 300));
        QVERIFY(nearlyEqual(back.position().x, 960 / 3.6 - 67));
        // The height fits exactly at ratio 3.6, 1080 / 3.6 = 300, so there is no vertical shift
        // and the centre is at 150.
        QVERIFY(nearlyEqual(back.position().y, 150));
        const Layer& front = *p.imageLayers()[1];
        QVERIFY(nearlyEqual(front.position().x, 1200 / 3.6 - 67));
        QVERIFY(nearlyEqual(front.position().y, 675 / 3.6));
        QVERIFY(nearlyEqual(front.bounds().width(), 480 / 3.6));
        // The flat layer takes the container's bounds instead of the 533.33 wide frame; its
        // aspect-fill gravity does the cropping.
        QCOMPARE(p.flat()->bounds(), Rect(0, 0, 400, 300));
    }

    void layoutOnResize() {
        auto c = makeContainer(kBounds);
        auto stack = makeStack({400, 240}, 2);
        c->setLayerStack(stack);
        fx_->settle();
        Probe p(*c);
        Transaction::begin();
        // With actions off the frames are final right after the commit, so no settling is needed
        // before the checks.
        Transaction::setDisableActions(true);
        c->setBounds({0, 0, 800, 480});
        Transaction::commit();
        for (Layer* l : {p.imageContainer(), p.imagePerspective(), p.imageRotation(),
                         p.maskPerspective(), p.mask(), p.specular(), p.flat()}) {
            QCOMPARE(l->bounds(), Rect(0, 0, 800, 480));
            QCOMPARE(l->position(), Point(400, 240));
        }
        QCOMPARE(p.imageLayers()[0]->bounds(), Rect(0, 0, 800, 480));
        // The shadow reaches 10 points beyond each edge, twice the resting radius of 5: 800 + 20
        // by 480 + 20.
        QCOMPARE(p.unfocusedShadow()->bounds(), Rect(0, 0, 820, 500));
        // A change under a point leaves the tree alone.
        Transaction::begin();
        Transaction::setDisableActions(true);
        c->setBounds({0, 0, 800.5, 480.5});
        Transaction::commit();
        QCOMPARE(p.imagePerspective()->bounds(), Rect(0, 0, 800, 480));
    }

    void cursorBoundsFollowTheScale() {
        auto config = Config::newStandardConfiguration();
        // The cursor needs both this setting and the selection; it is hidden again once the stack
        // is deselected.
        config->setFocusCursorEnabled(true);
        auto c = makeContainer(kBounds, config);
        c->setLayerStack(makeStack({400, 240}, 2));
        c->setSelected(true, false);
        fx_->settle();
        Probe p(*c);
        QVERIFY(!p.cursor()->isHidden());
        // The cursor takes 4 border widths from the growth: 470 x 282 less 32.
        const double s = p.scale();
        QVERIFY(s > 1);
        // The images grow by the scale, and the cursor adds two border widths of 8 on each side,
        // 32 in all. The corner test expects the same 16 points beyond the images' radius.
        QVERIFY(nearlyEqual(p.cursor()->bounds().width(), 400 * s + 32));
        QVERIFY(nearlyEqual(p.cursor()->bounds().height(), 240 * s + 32));
        c->setSelected(false, false);
        fx_->settle();
        QVERIFY(p.cursor()->isHidden());
    }

    // --- Lazy layer images

    void inflationNeedsBothMembers() {
        auto c = makeContainer(kBounds);
        auto stack = makeStack({400, 240}, 2);
        // Only the first of the two abilities is offered. A stack that could not give its images
        // back is never asked to load them, so the selection below leaves the count at 0.
        stack->answersInflate = true;
        c->setLayerStack(stack);
        QVERIFY(!Probe(*c).supportsInflation());
        c->setSelected(true, true);
        QCOMPARE(stack->inflations, 0);
    }

    void inflatedWhileActiveDeflatedAtRest() {
        auto c = makeContainer(kBounds);
        auto stack = makeStack({400, 240}, 2);
        stack->answersInflate = stack->answersDeflate = true;
        std::vector<foundation::Image> pictures;
        // Keeps the pictures aside and empties the layers, so the stack is bound in its deflated
        // state and the callbacks can hand the pictures out and take them away.
        for (auto& l : stack->stackLayers) {
            auto& t = static_cast<TestLayer&>(*l);
            pictures.push_back(t.picture);
            t.picture = {};
        }
        stack->onInflate = [&](TestStack& s) {
            for (std::size_t i = 0; i < s.stackLayers.size(); ++i)
                static_cast<TestLayer&>(*s.stackLayers[i]).picture = pictures[i];
        };
        stack->onDeflate = [](TestStack& s) {
            for (auto& l : s.stackLayers)
                static_cast<TestLayer&>(*l).picture = {};
        };
        c->setLayerStack(stack);
        Probe p(*c);
        QVERIFY(p.supportsInflation());
        QVERIFY(!p.inflated());
        // The deflated back layer shows the flat picture meanwhile.
        QCOMPARE(p.imageLayers()[0]->contents(), stack->flat);
        c->setSelected(true, true);
        // Inflation happens within the call that selects, and the image layers are refreshed from
        // the stack at once, before the clock moves.
        QCOMPARE(stack->inflations, 1);
        QCOMPARE(p.imageLayers()[1]->contents(), pictures[1].dmImage());
        // Deselects shortly after the selection, then lets ample time pass. Deflation must come
        // exactly once, and only when the container is back at rest.
        fx_->advance(0.1);
        c->setSelected(false, true);
        fx_->advance(2);
        QCOMPARE(stack->deflations, 1);
        QCOMPARE(p.inflationSeed(), std::uint64_t(1));
        // After deflation the state is as it was at binding: the front layer is empty and the back
        // one shows the flat picture again.
        QVERIFY(p.imageLayers()[1]->contents().isNull());
        QCOMPARE(p.imageLayers()[0]->contents(), stack->flat);
    }

    void inflationThatChangesTheLayerCountIsReported() {
        auto c = makeContainer(kBounds);
        auto stack = makeStack({400, 240}, 2);
        stack->answersInflate = stack->answersDeflate = true;
        for (auto& l : stack->stackLayers)
            static_cast<TestLayer&>(*l).picture = {};
        // Breaks the rule that inflating fills pictures in but keeps the number of layers. The
        // container reports it and stays with the two image layers made at binding, so its indices
        // and its parallax count still match each other.
        stack->onInflate = [](TestStack& s) { s.stackLayers.push_back(makeLayer({0, 0, 4, 4})); };
        c->setLayerStack(stack);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("number of stack layers changed"));
        c->setSelected(true, true);
        Probe p(*c);
        QCOMPARE(p.imageLayers().size(), std::size_t(2));
        QCOMPARE(p.parallaxImageCount(), std::size_t(2));
    }

    // --- Content providers

    void contentProviderSlots() {
        auto c = makeContainer(kBounds);
        auto stack = makeStack({400, 240}, 2);
        auto provider = std::make_shared<TestProvider>();
        auto& live = static_cast<TestLayer&>(*stack->stackLayers[1]);
        // Has to be in place before the binding, which decides what kind of image layer each stack
        // layer gets.
        live.provider = provider;
        live.layerFrame = {100, 60, 200, 120};
        c->setLayerStack(stack);
        Probe p(*c);
        const Layer& slot = *p.imageLayers()[1];
        QVERIFY(slot.isTransformLayer());
        // The image layer is a transform layer that holds the provider's own layer as a child,
        // instead of showing contents itself. At ratio 1 the child has the size of the layer frame
        // and sits at half of it, (100, 60).
        QCOMPARE(provider->content->superlayer().get(), &slot);
        QCOMPARE(provider->content->bounds(), Rect(0, 0, 200, 120));
        QCOMPARE(provider->content->position(), Point(100, 60));
        c->setSelected(true, false);
        c->setFocusDirection({0.5, -0.25});
        // The focus direction is handed on as a keyed value on the provider's layer, unchanged, so
        // live content can react to it.
        QCOMPARE(provider->content->value(QString::fromLatin1(JrNamedLayerFocusDirectionKey))
                     .value<Point>(),
                 Point(0.5, -0.25));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestContainer)
#include "tst_container.moc"
