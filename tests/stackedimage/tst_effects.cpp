// The container's shadows (bitmaps, cache, states), its glow and the picture-shaped
// shadow of a translucent single layer.

#include "stackfixtures.h"

#include "stackedimage/alphaanalysis.h"
#include "stackedimage/radiosityimagegenerator.h"
#include "stackedimage/shadowcontents.h"

#include <QTest>

#include <cmath>
#include <mutex>

using namespace stackfixtures;
using compositing::Layer;
using compositing::TimingFunction;
using compositing::Transaction;
using foundation::DmImage;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using foundation::Transform3D;
using Config = JrStackedImageConfiguration;
using Container = JrStackedImageContainerLayer;
using Probe = JrStackedImageContainerLayerProbe;
using Key = JrStackedImageShadowImageKey;

// Lets translucentPixels() carry the pixel format as a typed column of its test data.
Q_DECLARE_METATYPE(QImage::Format)

namespace {

// Nearly every expected size below derives from these 400 x 240 bounds: focused they grow to 470 x
// 282, pressed to 435 x 261, and a shadow then adds four times its radius to each side.
const Rect kBounds{0, 0, 400, 240};

// QImage::pixel() hands back unpremultiplied colour, but alpha is the same number in both forms,
// so the premultiplied shadow bitmaps can be read this way.
int alphaAt(const DmImage& image, int x, int y) {
    return qAlpha(image.bitmap().pixel(x, y));
}

// Glow requests held until the test answers them.
struct HeldService {
    // One glow request in the order it was made. The test picks a request by index and calls its
    // completion when it likes, which lets it answer late or out of order.
    struct Request {
        DmImage image;
        std::function<void(DmImage)> completion;
    };
    std::mutex mutex;
    std::vector<Request> requests;

    // The returned function captures this, so the HeldService has to be alive for each call made
    // through it. Tests declare it before the container, which is therefore destroyed first.
    quillary::RadiosityService service() {
        return [this](const DmImage& image, int, std::function<void(DmImage)> completion) {
            // The lock covers the append alone. Nothing is answered here, so the container stays
            // without its glow until the test runs a completion.
            std::lock_guard lock(mutex);
            requests.push_back({image, std::move(completion)});
        };
    }
};

// A glow bitmap of the size.
DmImage glowBitmap(int w, int h) {
    // Tests tell one glow from another by its size or by comparing the image, so the colour and
    // the half-transparent alpha carry no meaning.
    return DmImage(solid(w, h, QColor(255, 0, 0, 128)));
}

} // namespace

// Each test builds its containers through container() or glowing() and reads their inner layers
// through a Probe. The clock fixture is new for each test, while the glow service and the shadow
// bitmap cache are shared by the process and put back in cleanup().
class TestEffects : public QObject {
    Q_OBJECT

    std::unique_ptr<ClockFixture> fx_;

    std::shared_ptr<Container> container(std::shared_ptr<Config> config, double contentsScale,
                                         std::shared_ptr<TestStack> stack = nullptr) {
        auto c = makeContainer({}, std::move(config));
        // Passing no stack gives a three-layer default, so this helper cannot build a container
        // without one. Binding the stack here also means that any glow request for it is made
        // before the helper returns.
        c->setLayerStack(stack ? stack : makeStack({400, 240}, 3));
        Transaction::begin();
        // With actions disabled the contents scale and bounds take effect without implicit
        // animations, so the animations a test finds later are those it started itself.
        Transaction::setDisableActions(true);
        c->setContentsScale(contentsScale);
        c->setBounds(kBounds);
        Transaction::commit();
        fx_->settle();
        return c;
    }

    // A container whose glow is on, its requests held by the service.
    std::shared_ptr<Container> glowing(HeldService& held) {
        // The service has to be in place before the container is built: binding the default stack
        // already asks for a glow, which is why tests using this helper start with one held
        // request at index 0.
        quillary::installRadiosityService(held.service());
        auto config = Config::newStandardConfiguration();
        config->setRadiosityStrength(0.6);
        return container(config, 1);
    }

private slots:
    void init() { fx_ = std::make_unique<ClockFixture>(); }
    void cleanup() {
        fx_.reset();
        // Some tests install their own service or an empty one, and one shrinks the cache to a
        // single byte. Both settings are global, so without this reset they would leak into the
        // tests that follow.
        quillary::restoreDefaultRadiosityService();
        quillary::shadowImageCache().setByteLimit(compositing::BitmapCache::kDefaultByteLimit);
        // A depth other than zero would mean that a transaction was begun and not committed, which
        // would hold back the changes of later tests.
        QCOMPARE(Transaction::depth(), 0);
    }

    // --- Shadow bitmaps

    void shadowKeys() {
        const Key a(70, 60, false, 0, 1);
        QVERIFY(a == Key(70, 60, false, 0, 1));
        // Equal keys must hash alike or a lookup would miss an existing bitmap. For the unequal
        // keys below only equality and the cache key are checked, since two different keys may
        // share a hash.
        QCOMPARE(a.hash(), Key(70, 60, false, 0, 1).hash());
        QCOMPARE(a.cacheKey(), Key(70, 60, false, 0, 1).cacheKey());
        // Each of the five variants changes exactly one constructor argument, so an argument left
        // out of the comparison or of the cache key makes its own variant fail.
        for (const Key& other :
             {Key(70, 60, true, 0, 1), Key(71, 60, false, 0, 1), Key(70, 61, false, 0, 1),
              Key(70, 60, false, 0.5, 1), Key(70, 60, false, 0, 0.5)}) {
            QVERIFY(!(a == other));
            QVERIFY(a.cacheKey() != other.cacheKey());
        }
        // -0 and 0 are one key.
        const Key zero(10, 0.0, false, 0, 1), negative(10, -0.0, false, 0, 1);
        // The two zeros compare equal as doubles but differ in their sign bit, so a hash or cache
        // key built from the raw value would split one shadow into two entries.
        QVERIFY(zero == negative);
        QCOMPARE(zero.hash(), negative.hash());
        QCOMPARE(zero.cacheKey(), negative.cacheKey());
        QCOMPARE(*Key::keyWithShadowRadius(70, 60, true, 0, 1), Key(70, 60, true, 0, 1));
    }

    // The side is eight times the radius plus twice the corner extent, rounded up. A radius of 70
    // gives 560, a circular corner of 60 adds 120 for 680, and a continuous one adds 2 x 60 x
    // 1.528665 = 183.4 for 744. A radius of 0.3 gives 2.4, so 3.
    void shadowBitmapSizes_data() {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("corner");
        QTest::addColumn<bool>("continuous");
        QTest::addColumn<int>("side");
        QTest::newRow("70, square") << 70.0 << 0.0 << false << 560;
        QTest::newRow("10, square") << 10.0 << 0.0 << false << 80;
        QTest::newRow("70, circular 60") << 70.0 << 60.0 << false << 680;
        QTest::newRow("70, continuous 60")
            << 70.0 << 60.0 << true << int(std::ceil(560 + 2 * 60 * 1.528665));
        QTest::newRow("fraction rounds up") << 0.3 << 0.0 << false << 3;
    }
    void shadowBitmapSizes() {
        QFETCH(double, radius);
        QFETCH(double, corner);
        QFETCH(bool, continuous);
        QFETCH(int, side);
        const DmImage image = quillary::cachedShadowContents(continuous, radius, corner);
        QVERIFY(image);
        QCOMPARE(image.width(), side);
        QCOMPARE(image.height(), side);
        QCOMPARE(image.bitmap().format(), QImage::Format_ARGB32_Premultiplied);
    }

    void shadowBitmapIsABlurredSquare_data() {
        QTest::addColumn<double>("radius");
        QTest::newRow("small blur, drawn at full size") << 3.0;
        QTest::newRow("resting shadow at 2x") << 10.0;
        QTest::newRow("focused shadow at 2x") << 70.0;
    }
    void shadowBitmapIsABlurredSquare() {
        // A square of side s = 2b blurred by a Gaussian of deviation b / 2, b = 2 radius,
        // with a margin of b: separable, so each pixel has an exact value to compare with.
        QFETCH(double, radius);
        // For a radius of 10 this gives b = 20, s = 40 and sigma = 10: the square covers 20 to 60
        // of an 80-pixel bitmap.
        const double b = 2 * radius, s = 2 * b, sigma = b / 2;
        const DmImage image = quillary::cachedShadowContents(false, radius, 0);
        const int n = image.width();
        QCOMPARE(n, int(std::ceil(2 * b + s)));
        // The integral of the Gaussian over the square's extent along one axis. With a radius of
        // 10 it is about 0.5 at the square's edge, x = 20, and about 0.954 at the middle, x = 40,
        // so the centre pixel expects 255 x 0.954 x 0.954, about 232.
        auto along = [&](double x) {
            return 0.5 * (std::erf((b + s - x) / (sigma * std::sqrt(2.0))) -
                          std::erf((b - x) / (sigma * std::sqrt(2.0))));
        };
        int worst = 0;
        // Samples roughly 40 positions per axis whatever the size: each 14th pixel of 560, each
        // second of 80. For the 24-pixel bitmap n / 40 is 0, and the max keeps the loop from
        // standing still.
        for (int y = 0; y < n; y += std::max(1, n / 40))
            for (int x = 0; x < n; x += std::max(1, n / 40)) {
                const QRgb px = image.bitmap().pixel(x, y);
                QCOMPARE(qRed(px) | qGreen(px) | qBlue(px), 0); // black
                // The half added to each coordinate evaluates the formula at the pixel's centre.
                // Without it the expected shape would sit half a pixel off and the two sides of
                // the shadow would show different errors.
                const int expected = int(std::lround(255 * along(x + 0.5) * along(y + 0.5)));
                worst = std::max(worst, std::abs(qAlpha(px) - expected));
            }
        // The blur approximates the Gaussian with boxes.
        QVERIFY2(worst <= 12, qPrintable(QStringLiteral("off by %1 of 255").arg(worst)));
    }

    void roundedShadowsCutTheirCorners() {
        const DmImage rounded = quillary::cachedShadowContents(false, 10, 20);
        const DmImage square = quillary::cachedShadowContents(false, 10, 0);
        // Both centre the square: 40 + 2 x 20 of blur around the corner radius.
        QCOMPARE(rounded.width(), 120);
        const int n = rounded.width();
        // In the 80-pixel square bitmap the corner lies at (20, 20), so (22, 22) is just inside
        // it, where the exact blur formula gives an alpha of about 91. Rounding the corner must
        // take more than 20 levels off that.
        QVERIFY(alphaAt(rounded, 22, 22) < alphaAt(square, 22, 22) - 20);
        QVERIFY(alphaAt(rounded, n / 2, n / 2) > 240);
        // The shape is the same along both axes, so two points mirrored across the diagonal must
        // match exactly, not just nearly.
        QCOMPARE(alphaAt(rounded, 30, n / 2), alphaAt(rounded, n / 2, 30));
    }

    // Image comparison here tells bitmaps apart, not pictures: the redrawn shadow at the end has
    // the same parameters and width as the first one and still compares unequal to it.
    void shadowBitmapsAreShared() {
        auto& cache = quillary::shadowImageCache();
        const DmImage a = quillary::cachedShadowContents(true, 35, 30);
        QCOMPARE(quillary::cachedShadowContents(true, 35, 30), a);
        QVERIFY(quillary::cachedShadowContents(true, 70, 60) != a); // another scale
        QVERIFY(quillary::cachedShadowContents(false, 35, 30) != a);
        // The count is taken before the unusable radii: zero, negative, not a number, and one so
        // large that its side would be eight billion pixels. Each must yield a null image and
        // leave no entry behind.
        const std::size_t count = cache.count();
        QVERIFY(quillary::cachedShadowContents(false, 0, 30).isNull());
        QVERIFY(quillary::cachedShadowContents(false, -4, 0).isNull());
        QVERIFY(quillary::cachedShadowContents(false, NAN, 0).isNull());
        QVERIFY(quillary::cachedShadowContents(false, 1e9, 0).isNull());
        QCOMPARE(cache.count(), count);
        // Under pressure the cache lets bitmaps go; the next request draws one again.
        cache.setByteLimit(1);
        const DmImage redrawn = quillary::cachedShadowContents(true, 35, 30);
        QVERIFY(redrawn);
        QVERIFY(redrawn != a);
        QCOMPARE(redrawn.width(), a.width());
    }

    // --- Shadows by state

    void shadowsOfTheStandardPreset() {
        // At a contents scale of 2 the bitmap's radius is twice the layer's. The resting radius of
        // 5 points becomes 10 pixels and a side of 8 x 10 = 80, while the layer's bounds grow by 4
        // x 5 = 20 points to 420 x 260.
        auto c = container(Config::newStandardConfiguration(), 2);
        Probe p(*c);
        // At rest: the small shadow shows.
        QCOMPARE(p.unfocusedShadow()->bounds().size, Size(420, 260));
        QVERIFY(nearlyEqual(p.unfocusedShadow()->transform(), Transform3D::translation(0, 6, 0)));
        QCOMPARE(p.unfocusedShadow()->opacity(), 0.2f);
        QCOMPARE(p.unfocusedShadow()->contents().width(), 80);
        // A centre rectangle of zero size in the middle means that only the bitmap's middle is
        // stretched to reach the layer's size, so one small square bitmap serves bounds of
        // different proportions without distorting the blurred edges.
        QCOMPARE(p.unfocusedShadow()->contentsCenter(), Rect(0.5, 0.5, 0, 0));
        QCOMPARE(p.shadow()->opacity(), 0.0f);
        // The focused shadow is already sized while invisible: 400 + 4 x 20 by 240 + 4 x 20, the
        // radius that the pressed state uses as well.
        QCOMPARE(p.shadow()->bounds().size, Size(480, 320));
        QVERIFY(nearlyEqual(p.shadow()->transform(), Transform3D::translation(0, 28, 0)));

        c->setSelected(true, true);
        fx_->settle();
        // Focus uses a radius of 35: 8 x 70 = 560 pixels for the bitmap, and bounds of the grown
        // 470 x 282 plus 4 x 35 = 140, which makes 610 x 422.
        QCOMPARE(p.shadow()->contents().width(), 560);
        QCOMPARE(p.shadow()->bounds().size, Size(610, 422));
        QVERIFY(nearlyEqual(p.shadow()->transform(), Transform3D::translation(0, 50, 0)));
        QCOMPARE(p.shadow()->opacity(), 0.5f);
        QCOMPARE(p.unfocusedShadow()->opacity(), 0.0f);
        // The fades ease out over the focus duration.
        const auto fade = p.shadow()->animationForKey(QStringLiteral("opacity"));
        QVERIFY(fade);
        QCOMPARE(*fade->timingFunction, TimingFunction::easeOut());
        QCOMPARE(*fade->duration, 0.06);
        // Passing the 0.06 second fade leaves both shadows at rest in the focused state before the
        // press changes them.
        fx_->advance(0.1);

        // Pressing must leave the resting shadow as it is, since it is invisible in both states.
        // Its bitmap and bounds are remembered here and compared after the press.
        const DmImage restingBitmap = p.unfocusedShadow()->contents();
        const Rect restingBounds = p.unfocusedShadow()->bounds();
        c->setPressed(true);
        fx_->settle();
        // The pressed radius of 20 gives 8 x 40 = 320 pixels, and the pressed size of 435 x 261
        // plus 80 gives 515 x 341.
        QCOMPARE(p.shadow()->contents().width(), 320);
        QCOMPARE(p.shadow()->bounds().size, Size(515, 341));
        QVERIFY(nearlyEqual(p.shadow()->transform(), Transform3D::translation(0, 22, 0)));
        QCOMPARE(p.shadow()->opacity(), 0.5f);
        QCOMPARE(p.unfocusedShadow()->opacity(), 0.0f);
        QCOMPARE(p.unfocusedShadow()->contents(), restingBitmap);
        QCOMPARE(p.unfocusedShadow()->bounds(), restingBounds);
    }

    void shadowsAtRestOfTheAppIconPreset() {
        // At a contents scale of 1 the pixel radii equal those in points, so the container must
        // end up with the very bitmap that a direct request for radius 12 and corner 30 returns
        // from the cache.
        auto c = container(Config::newAppIconConfiguration(), 1);
        Probe p(*c);
        QCOMPARE(p.unfocusedShadow()->opacity(), 0.4f);
        QCOMPARE(p.shadow()->opacity(), 0.0f);
        QCOMPARE(p.unfocusedShadow()->bounds().size, Size(448, 288)); // + 4 x 12
        // Continuous corners of radius 30 around a blur of 24.
        QCOMPARE(p.unfocusedShadow()->contents(), quillary::cachedShadowContents(true, 12, 30));
    }

    void oneBitmapForBothShadows() {
        auto config = Config::newStandardConfiguration();
        config->setUseSeparateUnfocusedShadowImage(false);
        auto c = container(config, 2);
        Probe p(*c);
        // At rest the focused bitmap is shown at a scale that makes its blur the resting one.
        QCOMPARE(p.shadow()->contentsScale(), 2.0 * 35 / 5);
        // With one bitmap the focused layer plays both parts, so it carries the resting opacity
        // and size while the second layer stays invisible. At scale 14 the 560 pixels cover 40
        // points, just as the separate 80-pixel resting bitmap does at scale 2.
        QCOMPARE(p.shadow()->opacity(), 0.2f);
        QCOMPARE(p.unfocusedShadow()->opacity(), 0.0f);
        QCOMPARE(p.shadow()->bounds().size, Size(420, 260));
        c->setSelected(true, true);
        fx_->settle();
        QCOMPARE(p.shadow()->contentsScale(), 2.0);
        // The contents scale falls from 14 to 2 on focus, so it needs an animation of its own.
        // Otherwise the blur would jump to its full width while the bounds are still growing.
        const auto grow = p.shadow()->animationForKey(QStringLiteral("contentsScale"));
        QVERIFY(grow);
        QCOMPARE(*grow->timingFunction, TimingFunction(0.75, 0, 0.5, 0.5));
    }

    void shadowValuesBySelectionStyle_data() {
        // QTest checks each value's type against its column, which is why the rows wrap their
        // style numbers in qint64.
        QTest::addColumn<qint64>("style");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<double>("focusedRadius");
        QTest::addColumn<double>("unfocusedRadius");
        QTest::addColumn<double>("activeOpacity");
        QTest::newRow("default") << qint64(0) << false << 35.0 << 5.0 << 0.5;
        QTest::newRow("default, pressed") << qint64(0) << true << 20.0 << 5.0 << 0.5;
        QTest::newRow("full bleed") << qint64(1) << false << 35.0 << 5.0 << 0.55;
        QTest::newRow("full-bleed opacity") << qint64(2) << false << 35.0 << 5.0 << 0.55;
    }
    void shadowValuesBySelectionStyle() {
        QFETCH(qint64, style);
        QFETCH(bool, pressed);
        QFETCH(double, focusedRadius);
        QFETCH(double, unfocusedRadius);
        QFETCH(double, activeOpacity);
        auto config = Config::newStandardConfiguration();
        // With this set to 5, the full-bleed style is expected to give the same resting radius as
        // the others, so the rows differ only in pressing and opacity.
        config->setFullBleedUnfocusedShadowRadius(5);
        auto c = container(config, 1);
        Probe p(*c);
        c->setSelectionStyle(style);
        // Only style 1 has the weaker resting shadow. Style 2 rests like the default at 0.2 and
        // differs from it once focused, at 0.55 instead of 0.5.
        const double resting = style == 1 ? 0.15 : 0.2;
        QVERIFY(nearlyEqual(p.shadowOpacity(), resting));
        c->setSelected(true, true);
        if (pressed)
            c->setPressed(true);
        // Nothing is settled between the state change and these reads, so the values must follow
        // from the current state and not from a running animation.
        QCOMPARE(p.focusedShadowRadius(), focusedRadius);
        QCOMPARE(p.unfocusedShadowRadius(), unfocusedRadius);
        QVERIFY(nearlyEqual(p.shadowOpacity(), activeOpacity));
    }

    void unknownSelectionStyleIsReported() {
        auto c = container(Config::newStandardConfiguration(), 1);
        Probe p(*c);
        c->setSelectionStyle(7);
        // The expected message is registered after the style is set and before the radius is asked
        // for. The test fails if the message does not come, so it is the radius lookup that must
        // report the style, and it falls back to 0.
        QTest::ignoreMessage(QtCriticalMsg, "unknown selection style");
        QCOMPARE(p.focusedShadowRadius(), 0.0);
    }

    // The bounds stay empty here because container() is not used. The scale, elsewhere the grown
    // width over the bounds width, must stay 1 rather than come from a division by zero, and the
    // shadow layer keeps its initial opacity of 1 and no contents.
    void emptyBoundsLeaveTheShadowsAlone() {
        auto c = makeContainer({});
        c->setLayerStack(makeStack({400, 240}, 2));
        fx_->settle();
        Probe p(*c);
        c->setSelected(true, true);
        fx_->settle();
        QVERIFY(p.shadow()->contents().isNull());
        QCOMPARE(p.shadow()->opacity(), 1.0f);
        QCOMPARE(p.shadow()->bounds(), Rect());
        QCOMPARE(p.scale(), 1.0);
    }

    // --- Picture-shaped shadow

    void pictureShapedShadow_data() {
        QTest::addColumn<int>("layers");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<Size>("canvas");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("shaped");
        // Aspects are compared with the 400 x 240 bounds, 1.6667. A canvas of 400 x 236 has
        // 1.6949, off by 0.028, and is refused; 400 x 239 has 1.6736, off by 0.007, and is
        // accepted. The other rows each vary one further condition.
        QTest::newRow("one translucent pixel") << 1 << 254 << Size{400, 240} << true << true;
        QTest::newRow("fully opaque") << 1 << 255 << Size{400, 240} << true << false;
        QTest::newRow("not allowed") << 1 << 0 << Size{400, 240} << false << false;
        QTest::newRow("two layers") << 2 << 0 << Size{400, 240} << true << false;
        QTest::newRow("aspect beyond 0.01") << 1 << 0 << Size{400, 236} << true << false;
        QTest::newRow("aspect within 0.01") << 1 << 0 << Size{400, 239} << true << true;
    }
    void pictureShapedShadow() {
        QFETCH(int, layers);
        QFETCH(int, alpha);
        QFETCH(Size, canvas);
        QFETCH(bool, allowed);
        QFETCH(bool, shaped);
        auto config = Config::newStandardConfiguration();
        config->setAllowsNonOpaqueShadow(allowed);
        auto stack = makeStack(canvas, layers);
        QImage flat =
            solid(int(canvas.width), int(canvas.height), Qt::black, QImage::Format_ARGB32);
        // The rest of the picture is opaque black, so this one pixel decides the outcome. An alpha
        // of 254 already counts as translucent.
        flat.setPixel(5, 5, qRgba(0, 0, 0, alpha));
        // The picture is replaced before container() binds the stack, because the choice of shadow
        // is made from the flat picture at hand then.
        stack->flat = DmImage(flat);
        auto c = container(config, 1, stack);
        Probe p(*c);
        // The checks describe two complete arrangements. In the shaped one both shadow layers are
        // hidden, the mask moves from the image layers to the specular highlight, and the flat
        // layer stops clipping, as its shadow falls outside its bounds.
        QCOMPARE(p.nonOpaqueShadow(), shaped);
        QCOMPARE(p.shadow()->isHidden(), shaped);
        QCOMPARE(p.unfocusedShadow()->isHidden(), shaped);
        QCOMPARE(p.imageContainer()->mask() == nullptr, shaped);
        QCOMPARE(p.specular()->mask().get(), shaped ? p.maskPerspective() : nullptr);
        QCOMPARE(p.flat()->masksToBounds(), !shaped);
        if (!shaped)
            return;
        // The mask takes the picture; the flat layer casts the resting shadow.
        QCOMPARE(p.mask()->contents(), p.imageLayers()[0]->contents());
        // A background colour would fill the picture's transparent parts in the mask and turn it
        // back into a full rectangle.
        QVERIFY(p.mask()->backgroundColor().isClear());
        QCOMPARE(p.flat()->shadowOpacity(), 0.2f);
        QCOMPARE(p.flat()->shadowRadius(), 5.0);
        QCOMPARE(p.flat()->shadowOffset(), Size(0, 6));
        c->setSelected(true, true);
        fx_->settle();
        // On focus the first image layer casts the shadow, with the radius, offset and opacity
        // that the focused shadow layer has in the standard preset.
        QCOMPARE(p.imageLayers()[0]->shadowRadius(), 35.0);
        QCOMPARE(p.imageLayers()[0]->shadowOffset(), Size(0, 50));
        QCOMPARE(p.imageLayers()[0]->shadowOpacity(), 0.5f);
        // The shadow keys animate linearly on the shadow layer.
        QCOMPARE(*c->actionForKey(*p.shadow(), QStringLiteral("shadowOpacity"))
                      .animation()
                      .timingFunction,
                 TimingFunction::linear());
        // Switching it off brings the rounded shadows back.
        config->setAllowsNonOpaqueShadow(false);
        // The stack is not bound again here: the container reacts to the configuration change
        // itself and must undo each part of the shaped arrangement, which the following lines
        // check one by one.
        QVERIFY(!p.nonOpaqueShadow());
        QVERIFY(!p.shadow()->isHidden());
        QCOMPARE(p.imageContainer()->mask().get(), p.maskPerspective());
        QVERIFY(!p.specular()->mask());
        QVERIFY(p.mask()->contents().isNull());
        // Neither the flat picture nor the first layer casts its own shadow any more.
        QCOMPARE(p.flat()->shadowOpacity(), 0.0f);
        QCOMPARE(p.imageLayers()[0]->shadowOpacity(), 0.0f);
    }

    void pictureShapedShadowOfAnUnmaskedSingleLayer() {
        // Without brightness, hue or corners a single layer is drawn without the mask.
        auto config = Config::newStandardConfiguration();
        config->setBoostBrightness(false);
        config->setAllowsNonOpaqueShadow(true);
        auto stack = makeStack({400, 240}, 1);
        stack->flat = DmImage(solid(400, 240, QColor(0, 0, 0, 100), QImage::Format_ARGB32));
        auto c = container(config, 1, stack);
        Probe p(*c);
        // Both conditions hold together, and they pull in different directions: the image layers
        // need no mask, while the highlight needs the same mask chain to be present and visible.
        QVERIFY(p.singleLayerNoMask());
        QVERIFY(p.nonOpaqueShadow());
        // The picture's shape masks the highlight, so that mask chain is shown.
        QCOMPARE(p.specular()->mask().get(), p.maskPerspective());
        QVERIFY(!p.maskPerspective()->isHidden());
        QVERIFY(!p.imageContainer()->mask());
        // Back to the rounded shadows, the layer stays unmasked (not under a hidden mask).
        config->setAllowsNonOpaqueShadow(false);
        QVERIFY(!p.nonOpaqueShadow());
        QVERIFY(!p.imageContainer()->mask());
        QVERIFY(!p.specular()->mask());
        // Once the mask is wanted again it is there and shown.
        config->setHueShift(true);
        // A hue shift ends the unmasked case, so the chain must be attached to the image layers
        // again and must not still be hidden from the time it was unused.
        QVERIFY(!p.singleLayerNoMask());
        QCOMPARE(p.imageContainer()->mask().get(), p.maskPerspective());
        QVERIFY(!p.maskPerspective()->isHidden());
    }

    void anotherTranslucentPictureReshapesTheShadow() {
        auto config = Config::newStandardConfiguration();
        config->setAllowsNonOpaqueShadow(true);
        // Each call makes a new stack with its own bitmap, so the first and second pictures
        // compare unequal although they look the same.
        auto translucent = [] {
            auto stack = makeStack({400, 240}, 1);
            stack->flat = DmImage(solid(400, 240, QColor(0, 0, 0, 100), QImage::Format_ARGB32));
            return stack;
        };
        auto c = container(config, 1, translucent());
        Probe p(*c);
        QVERIFY(p.nonOpaqueShadow());
        const DmImage first = p.imageLayers()[0]->contents();
        QCOMPARE(p.mask()->contents(), first);
        // A second such stack keeps the picture-shaped shadow, in its own picture's shape.
        c->setLayerStack(translucent());
        // The flag is true before and after the binding. An update made only when the flag changes
        // would leave the first picture in the mask.
        QVERIFY(p.nonOpaqueShadow());
        QVERIFY(p.imageLayers()[0]->contents() != first);
        QCOMPARE(p.mask()->contents(), p.imageLayers()[0]->contents());
    }

    void translucentPixels_data() {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QColor>("pixel");
        QTest::addColumn<bool>("translucent");
        QTest::newRow("argb opaque") << QImage::Format_ARGB32 << QColor(1, 2, 3, 255) << false;
        QTest::newRow("argb 254") << QImage::Format_ARGB32 << QColor(1, 2, 3, 254) << true;
        QTest::newRow("premultiplied clear")
            << QImage::Format_ARGB32_Premultiplied << QColor(0, 0, 0, 0) << true;
        QTest::newRow("rgba 8888") << QImage::Format_RGBA8888 << QColor(9, 9, 9, 100) << true;
        QTest::newRow("no alpha channel") << QImage::Format_RGB32 << QColor(9, 9, 9, 0) << false;
        QTest::newRow("grey") << QImage::Format_Grayscale8 << QColor(9, 9, 9, 0) << false;
        QTest::newRow("16-bit") << QImage::Format_RGBA64 << QColor(9, 9, 9, 3) << true;
        // At 8 bits 0.999 rounds to 255, since 0.999 x 255 = 254.7, while 0.99 gives 252.5. Float
        // formats thus tolerate an alpha a hair below 1.
        QTest::newRow("float nearly opaque")
            << QImage::Format_RGBA32FPx4 << QColor::fromRgbF(0, 0, 0, 0.999f) << false;
        QTest::newRow("float translucent")
            << QImage::Format_RGBA32FPx4 << QColor::fromRgbF(0, 0, 0, 0.99f) << true;
        QTest::newRow("half float")
            << QImage::Format_RGBA16FPx4_Premultiplied << QColor::fromRgbF(0, 0, 0, 0.5f) << true;
    }
    void translucentPixels() {
        QFETCH(QImage::Format, format);
        QFETCH(QColor, pixel);
        QFETCH(bool, translucent);
        QImage image(7, 5, format);
        image.fill(QColor(10, 20, 30));
        // The pixel under test is the last one of the last row, so a scan that stops short of
        // either end would miss it.
        image.setPixelColor(6, 4, pixel);
        QCOMPARE(quillary::hasTranslucentPixels(image), translucent);
        QVERIFY(!quillary::hasTranslucentPixels(QImage()));
    }

    // --- Glow

    void stackSuppliedGlow() {
        auto config = Config::newStandardConfiguration();
        config->setRadiosityStrength(0.6);
        auto stack = makeStack({400, 240}, 2);
        // The supplied glow is small and of another aspect than the stack. It is shown as it is
        // and stretched to the layer's size, which comes from the bounds and not from these 48 x
        // 32 pixels.
        stack->glow = glowBitmap(48, 32);
        auto c = container(config, 2, stack);
        Probe p(*c);
        QVERIFY(p.glow());
        QCOMPARE(p.glow()->contents(), *stack->glow);
        QCOMPARE(p.glow()->zPosition(), -50.0);
        QCOMPARE(p.glow()->opacity(), 0.6f);
        QCOMPARE(p.glow()->contentsScale(), 2.0);
        // Directly above the focused shadow.
        const auto& subs = c->sublayers();
        // All indexes here count the container's sublayers from back to front.
        QCOMPARE(subs[2].get(), p.glow());
        QCOMPARE(subs[1].get(), p.shadow());
        // Without a scale from the stack: 1.2 x 1.35 of the bounds, 10 points down.
        QVERIFY(nearlyEqual(p.glow()->bounds().width(), 480));
        QVERIFY(nearlyEqual(p.glow()->bounds().height(), 324));
        QCOMPARE(p.glow()->position(), Point(200, 130));
        // The glow follows the tilt half again as far as the stack, and grows with it.
        c->setSelected(true, false);
        c->setFocusDirection({1, 0});
        // At full deflection the stack moves 10 points to the side and the glow 15, on top of its
        // resting x of 200.
        QCOMPARE(p.glow()->position(), Point(215, 130));
        QVERIFY(nearlyEqual(p.glow()->transform(), Transform3D::scale(p.scale(), p.scale(), 1)));

        // Its scale when the stack gives one.
        stack = makeStack({400, 240}, 2);
        stack->glow = glowBitmap(48, 32);
        stack->glowScale = Size{1.5, 2};
        c->setLayerStack(stack);
        // The stack's own factors replace the default ones: 400 x 1.5 = 600 and 240 x 2 = 480.
        QVERIFY(nearlyEqual(p.glow()->bounds().width(), 600));
        QVERIFY(nearlyEqual(p.glow()->bounds().height(), 480));
    }

    void onlyTheLatestGlowIsInstalled() {
        HeldService held;
        auto c = glowing(held);
        Probe p(*c);
        c->setLayerStack(makeStack({400, 240}, 2));
        c->setLayerStack(makeStack({400, 240}, 2));
        // One request comes from the stack that glowing() binds and one from each stack bound
        // here, so index 2 is the current one.
        QCOMPARE(held.requests.size(), std::size_t(3));
        // Answered out of order: only the last request's glow stays.
        held.requests[2].completion(glowBitmap(480, 324));
        const DmImage stale = glowBitmap(10, 10);
        held.requests[1].completion(stale);
        fx_->settle();
        QCOMPARE(p.glow()->contents().width(), 480);
        // The factors come from the delivered glow: 480 / 400 = 1.2 and 324 / 240 = 1.35. Had the
        // 10 x 10 answer been taken, both the contents and these factors would show it.
        QVERIFY(nearlyEqual(p.radiosityImageScale().width, 1.2));
        QVERIFY(nearlyEqual(p.radiosityImageScale().height, 1.35));
        QVERIFY(nearlyEqual(p.glow()->bounds().width(), 480));
        QCOMPARE(p.glow()->position(), Point(200, 130));
        // A glow for a container that is gone goes nowhere.
        held.requests[0].completion(stale);
        // The completion has been called, but the container goes away before the clock settles, so
        // anything still queued for it must not reach the destroyed layer.
        c.reset();
        fx_->settle();
    }

    void aBindingSupersedesAPendingGlow_data() {
        QTest::addColumn<bool>("hasStack");
        QTest::addColumn<bool>("suppliesGlow");
        QTest::newRow("a stack with a glow of its own") << true << true;
        QTest::newRow("a stack without a flat picture") << true << false;
        QTest::newRow("no stack") << false << false;
    }
    void aBindingSupersedesAPendingGlow() {
        QFETCH(bool, hasStack);
        QFETCH(bool, suppliesGlow);
        HeldService held;
        auto c = glowing(held);
        Probe p(*c);
        QCOMPARE(held.requests.size(), std::size_t(1));
        // The next stack asks for no glow, so the first stack's request is the latest one.
        std::shared_ptr<TestStack> next;
        if (hasStack) {
            next = makeStack({400, 240}, 2);
            // Without a flat picture there is nothing to derive a glow from, so binding this stack
            // makes no request.
            next->flat = DmImage();
            if (suppliesGlow)
                next->glow = glowBitmap(48, 32);
        }
        c->setLayerStack(next);
        // The count is unchanged, so a check that merely compares request numbers would still see
        // the first request as the newest. The binding itself has to make it out of date.
        QCOMPARE(held.requests.size(), std::size_t(1));
        // The first stack's glow arrives late: it belongs to a stack that is gone.
        held.requests[0].completion(glowBitmap(480, 324));
        fx_->settle();
        // The glow layer stays because the strength is still 0.6. Only its contents change, to the
        // new stack's glow or to none.
        QVERIFY(p.glow());
        if (suppliesGlow)
            QCOMPARE(p.glow()->contents(), *next->glow);
        else
            QVERIFY(p.glow()->contents().isNull());
    }

    void glowFromTheCatalogService() {
        auto config = Config::newStandardConfiguration();
        config->setRadiosityStrength(0.6);
        auto stack = makeStack({400, 240}, 2);
        stack->flat = DmImage(solid(200, 120, Qt::red));
        auto c = container(config, 1, stack);
        Probe p(*c);
        // The default service answers asynchronously, so the check is repeated for up to ten
        // seconds. The comma expression first processes events, through which the answer can
        // arrive, and then tests the contents.
        QTRY_VERIFY_WITH_TIMEOUT((QCoreApplication::processEvents(), p.glow()->contents()), 10000);
        QCOMPARE(p.glow()->contents().width(), 240);
        QCOMPARE(p.glow()->contents().height(), 162);
        fx_->settle();
        // The glow measures 1.2 x 1.35 of the 200 x 120 picture. The same factors applied to the
        // 400 x 240 bounds give 480 x 324, so the size of the layer does not depend on the
        // resolution of the picture.
        QVERIFY(nearlyEqual(p.glow()->bounds().width(), 480));
        QVERIFY(nearlyEqual(p.glow()->bounds().height(), 324));
    }

    void glowWithoutAService() {
        quillary::installRadiosityService({});
        auto config = Config::newStandardConfiguration();
        config->setRadiosityStrength(0.6);
        auto c = container(config, 1);
        Probe p(*c);
        QVERIFY(p.glow());
        QVERIFY(p.glow()->contents().isNull());
        // With no service and no glow from the stack there are no scale factors, so the layer
        // keeps the plain bounds. The shift of 10 points down still applies.
        QCOMPARE(p.glow()->bounds(), kBounds);
        QCOMPARE(p.glow()->position(), Point(200, 130));
    }

    void glowStrengthFollowsTheConfiguration() {
        HeldService held;
        quillary::installRadiosityService(held.service());
        auto config = Config::newStandardConfiguration();
        auto c = container(config, 1);
        Probe p(*c);
        QVERIFY(!p.glow());
        config->setRadiosityStrength(0.3);
        QVERIFY(p.glow());
        QCOMPARE(p.glow()->opacity(), 0.3f);
        // Raising the strength on a stack that is already bound creates the layer and asks for its
        // glow once, without another binding.
        QCOMPARE(held.requests.size(), std::size_t(1));
        // Turned down it only fades; the next binding removes it.
        config->setRadiosityStrength(0);
        QCOMPARE(p.glow()->opacity(), 0.0f);
        c->setLayerStack(makeStack({400, 240}, 1));
        QVERIFY(!p.glow());
        // Five sublayers are left without the glow, so the layer has been taken out of the
        // container and not just forgotten by it.
        QCOMPARE(c->sublayers().size(), std::size_t(5));
        // A late glow for the removed layer is dropped.
        held.requests[0].completion(glowBitmap(4, 4));
        fx_->settle();
        QVERIFY(!p.glow());
    }
};

// The tests need an event loop but no window system, so this main runs on a core application.
QTEST_GUILESS_MAIN(TestEffects)
#include "tst_effects.moc"
