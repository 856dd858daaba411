// The flat preview's adapters: the layer order Quillary reads, each layer's image for the
// preview scale, and the flattened picture: where layers land, their blend modes, and
// canvases that are empty, without area or far too large.

#include "flatfixtures.h"

#include "preview/bridgednamedlayerstack.h"
#include "preview/flatcompositing.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QGuiApplication>
#include <QTest>

#include <cmath>
#include <limits>

using namespace flattest;
using foundation::Rect;
using foundation::Size;

// Q_DECLARE_METATYPE makes these types known to QVariant, which holds the values of the test
// tables between addColumn and QFETCH. It has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(kolvane::RenditionContentScale)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// NaN and infinity stand in the tables and frames for geometry that ordinary comparisons with zero
// do not catch.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The flattened picture's pixel at a canvas point.
QRgb pixelAt(const QImage& picture, const Size& canvas, double x, double y) {
    // The picture has its own pixel density, so the point is scaled on each axis. Adding 0.5 aims
    // at the middle of the canvas unit, clear of its edges: with a 300 wide canvas and a 600 wide
    // picture, x = 10 reads pixel int(10.5 * 2) = 21. The point must lie inside the canvas, or the
    // read falls outside the image.
    const double rx = picture.width() / canvas.width, ry = picture.height() / canvas.height;
    return picture.pixel(int((x + 0.5) * rx), int((y + 0.5) * ry));
}

// Written as red, green, blue, alpha, for the failure messages.
QString str(QRgb p) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(qRed(p))
        .arg(qGreen(p))
        .arg(qBlue(p))
        .arg(qAlpha(p));
}

// The tolerance is inclusive and holds for each channel by itself, alpha too. It absorbs the
// rounding of blending and of premultiplied storage.
bool near(QRgb a, QRgb b, int tolerance = 2) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance &&
           std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

} // namespace

// QTest runs each private slot as a test; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestFlatAdapters : public QObject {
    Q_OBJECT

private slots:
    // The fixture lists the layers front first, as the stack value keeps them, while the adapter
    // answers them in reverse, so index 0 is the background.
    void layersAreReadBackToFront() {
        NamedLayerImage front =
            solidLayer(QStringLiteral("front"), {10, 20, 30, 40}, Qt::red, BlendMode::screen, 0.25);
        front.blendMode = BlendMode(99); // as a damaged file may give it
        const BridgedNamedLayerStack stack(
            stackOf({400, 300},
                    {front, solidLayer(QStringLiteral("middle"), {0, 0, 50, 50}, Qt::green),
                     solidLayer(QStringLiteral("background"), {0, 0, 400, 300}, Qt::blue)}),
            RenditionContentScale::scale1x);
        // These adapters stay alive until the end of the test. The second read therefore cannot
        // reuse their addresses, and differing pointers really mean new objects.
        const auto layers = stack.layers();
        QCOMPARE(layers.size(), std::size_t(3));
        QCOMPARE(layers[0]->name(), QStringLiteral("background"));
        QCOMPARE(layers[1]->name(), QStringLiteral("middle"));
        QCOMPARE(layers[2]->name(), QStringLiteral("front"));
        // The layer's values pass through as they are, the blend mode as its raw value.
        QCOMPARE(layers[2]->frame(), Rect(10, 20, 30, 40));
        QCOMPARE(layers[2]->opacity(), 0.25);
        QCOMPARE(layers[2]->blendMode(), 99);
        QVERIFY(!layers[2]->respondsToFixedFrame());
        QVERIFY(!layers[2]->respondsToContentProvider());
        QCOMPARE(stack.name(), QStringLiteral("stack"));
        QCOMPARE(stack.size(), Size(400, 300));
        QVERIFY(!stack.respondsToRadiosityImage());
        QVERIFY(!stack.respondsToInflateLayerStack());

        // Every read makes new adapters, which never equal the previous ones: the view
        // rebuilds every image layer on each binding.
        const auto again = stack.layers();
        for (std::size_t i = 0; i < layers.size(); ++i) {
            QVERIFY(layers[i] != again[i]);
            QVERIFY(!layers[i]->isEqual(*again[i]));
            // An adapter still equals itself, so equality here is identity and not a comparison of
            // the layer's values.
            QVERIFY(layers[i]->isEqual(*layers[i]));
        }
        // Two adapters of one stack value are two stacks to the view.
        const BridgedNamedLayerStack twin(stack.namedLayerStack(), stack.previewScale());
        QVERIFY(!stack.isEqual(twin));
    }

    void imageForThePreviewScale_data() {
        QTest::addColumn<std::vector<double>>("renditionScales");
        QTest::addColumn<RenditionContentScale>("scale");
        QTest::addColumn<double>("stackScale");
        // The rendition of the answering image's scale; 0: an empty image.
        QTest::addColumn<double>("expected");
        using S = RenditionContentScale;
        // Where a rendition of exactly the asked scale exists, that one answers, even beside a
        // larger one.
        QTest::newRow("1x of 1x and 2x") << std::vector<double>{1, 2} << S::scale1x << 1.0 << 1.0;
        QTest::newRow("2x of 1x and 2x") << std::vector<double>{1, 2} << S::scale2x << 2.0 << 2.0;
        // There is no 3x rendition, so the 2x one, the largest there is, stands in.
        QTest::newRow("3x: the largest") << std::vector<double>{1, 2} << S::scale3x << 3.0 << 2.0;
        // A scale that is missing below the existing ones also falls back: 1x is asked, and 2x
        // answers.
        QTest::newRow("1x of 2x only") << std::vector<double>{2} << S::scale1x << 1.0 << 2.0;
        QTest::newRow("no renditions") << std::vector<double>{} << S::scale2x << 2.0 << 0.0;
    }
    // Each listed scale gives one rendition, borrowed from a solid layer made for that scale
    // alone. The layer thus has just the renditions of the row, in the row's order.
    void imageForThePreviewScale() {
        QFETCH(std::vector<double>, renditionScales);
        QFETCH(RenditionContentScale, scale);
        QFETCH(double, stackScale);
        QFETCH(double, expected);
        NamedLayerImage layer = emptyLayer(QStringLiteral("layer"), {0, 0, 20, 10});
        for (double s : renditionScales)
            layer.renditions.push_back(solidLayer(QStringLiteral("layer"), {0, 0, 20, 10}, Qt::gray,
                                                  BlendMode::normal, 1, {s})
                                           .renditions.front());
        const BridgedNamedLayerStack stack(stackOf({20, 10}, {layer}), scale);
        QCOMPARE(stack.scale(), stackScale);
        // The image is copied out here, since the vector that layers() returns is gone at the end
        // of the statement.
        const foundation::Image image = stack.layers().front()->imageObj();
        QVERIFY2(!image.isNull(), "never absent");
        // The row without renditions ends here: its image exists but holds no bitmap. Going on
        // would dereference the end iterator, as no rendition has scale 0.
        if (expected == 0) {
            QVERIFY(image.bitmap().isNull());
            return;
        }
        // Exact comparison works because both numbers come from the same whole-number literals. A
        // new row's expected scale must be among its renditionScales, or the search finds nothing
        // to dereference.
        const auto chosen =
            std::find_if(layer.renditions.begin(), layer.renditions.end(),
                         [&](const NamedLayerRendition& r) { return r.scale == expected; });
        QVERIFY(image == chosen->image);
    }

    void flattenedPictureHasItsOriginAtTheTopLeft() {
        // Back to front: a blue band at half opacity, a layer without renditions over the
        // whole canvas, and a red layer at (10, 20) overlapping the band.
        const Size canvas{300, 400};
        const BridgedNamedLayerStack stack(
            stackOf(canvas, {solidLayer(QStringLiteral("red"), {10, 20, 100, 50}, Qt::red),
                             emptyLayer(QStringLiteral("empty"), {0, 0, 300, 400}),
                             solidLayer(QStringLiteral("band"), {0, 0, 300, 100}, Qt::blue,
                                        BlendMode::normal, 0.5)}),
            RenditionContentScale::scale1x);
        const foundation::DmImage flat = stack.flattenedImage();
        QVERIFY(!flat.isNull());
        const QImage picture = flat.bitmap();
        const double ratio = BridgedNamedLayerStack::flattenedPixelRatio();
        // The size follows from the canvas and the fixed pixel ratio, whatever the layers cover.
        QCOMPARE(picture.size(), QSize(int(300 * ratio), int(400 * ratio)));
        // Blue is expected fully opaque although the band's opacity is 0.5: the flattened picture
        // leaves the layers' opacity out.
        const QRgb red = qRgba(255, 0, 0, 255), blue = qRgba(0, 0, 255, 255);
        // The probes sit on both sides of the edges. The red frame starts at (10, 20) and is 100 x
        // 50, so x = 109 and y = 69 are its last units, while x = 110 and y = 70 already show the
        // band. A picture flipped vertically or shifted by one unit fails here.
        const struct {
            double x, y;
            QRgb expected;
        } probes[] = {
            {10, 20, red},  {109, 69, red},  {60, 45, red},   // the red layer, on top
            {9, 20, blue},  {10, 19, blue},  {110, 69, blue}, // the band around it, opaque
            {10, 70, blue}, {299, 99, blue},                  //
            {10, 100, 0},   {150, 300, 0},   {299, 399, 0},   // nothing below the band
        };
        // The comparison is exact, so smoothed edges or a slight tint would fail too.
        for (const auto& p : probes) {
            const QRgb got = pixelAt(picture, canvas, p.x, p.y);
            QVERIFY2(got == p.expected,
                     qPrintable(QStringLiteral("at (%1, %2): %3").arg(p.x).arg(p.y).arg(str(got))));
        }
        // Drawn anew on every read.
        QVERIFY(stack.flattenedImage() != flat);
    }

    // Most rows use an opaque layer, so the expected colour is the mode's own result; the half
    // transparent ones also check how that result is mixed with the backdrop.
    void blendModesInTheFlattenedPicture_data() {
        QTest::addColumn<int>("blendMode");
        QTest::addColumn<int>("sourceAlpha");
        QTest::addColumn<QColor>("expected");
        // The backdrop is (200, 100, 50), the layer over it (100, 150, 200).
        const auto row = [](const char* name, int mode, int alpha, QColor expected) {
            QTest::newRow(name) << mode << alpha << expected;
        };
        using B = BlendMode;
        row("normal", int(B::normal), 255, QColor(100, 150, 200));
        // Alpha 128 weighs the layer by 128/255 and the backdrop by 127/255: red is 50.2 + 99.6,
        // about 150.
        row("normal, half transparent", int(B::normal), 128, QColor(150, 125, 125));
        // Product over 255 per channel: 200 * 100 / 255 is 78.
        row("multiply", int(B::multiply), 255, QColor(78, 59, 39));
        // The inverse of multiplying the inverses: 255 - 55 * 155 / 255 is 222 for red.
        row("screen", int(B::screen), 255, QColor(222, 191, 211));
        row("darken", int(B::darken), 255, QColor(100, 100, 50));
        row("lighten", int(B::lighten), 255, QColor(200, 150, 200));
        row("difference", int(B::difference), 255, QColor(100, 50, 150));
        // The four rows from here on are not per channel: they combine hue, saturation and
        // luminosity, with luminosity weighted 0.30, 0.59 and 0.11. The backdrop's is 124.5 and
        // the layer's 140.5, so "luminosity" adds 16 to each backdrop channel, giving (216, 116,
        // 66), and "color" takes 16 from each layer channel, giving (84, 134, 184).
        row("hue", int(B::hue), 255, QColor(64, 139, 214));
        row("saturation", int(B::saturation), 255, QColor(175, 108, 75));
        row("color", int(B::color), 255, QColor(84, 134, 184));
        row("luminosity", int(B::luminosity), 255, QColor(216, 116, 66));
        row("luminosity, half transparent", int(B::luminosity), 128, QColor(208, 108, 58));
        row("clear", int(B::clear), 255, QColor(0, 0, 0, 0));
        // Copy replaces the backdrop, alpha included, so the opaque backdrop does not show
        // through.
        row("copy, half transparent", int(B::copy), 128, QColor(100, 150, 200, 128));
        // The layer goes beneath an opaque backdrop and stays hidden.
        row("destination over", int(B::destinationOver), 255, QColor(200, 100, 50));
        row("destination out", int(B::destinationOut), 255, QColor(0, 0, 0, 0));
        // Each side is kept only where the other is transparent; with both opaque nothing remains.
        row("exclusive or", int(B::exclusiveOr), 255, QColor(0, 0, 0, 0));
        // Sum less 255, held at 0: red is 300 - 255 = 45, and the other two sums are 250.
        row("plus darker", int(B::plusDarker), 255, QColor(45, 0, 0));
        row("plus lighter", int(B::plusLighter), 255, QColor(255, 250, 250));
        // Raw values outside the known modes, on either side, are drawn as normal.
        row("above the modes", 28, 255, QColor(100, 150, 200));
        row("below the modes", -1, 255, QColor(100, 150, 200));
    }
    void blendModesInTheFlattenedPicture() {
        QFETCH(int, blendMode);
        QFETCH(int, sourceAlpha);
        QFETCH(QColor, expected);
        // The transparency is put into the layer's colour and not its opacity, which the flattened
        // picture does not apply.
        NamedLayerImage top =
            solidLayer(QStringLiteral("top"), {10, 10, 20, 20}, QColor(100, 150, 200, sourceAlpha));
        top.blendMode = BlendMode(blendMode);
        const Size canvas{40, 40};
        const BridgedNamedLayerStack stack(
            stackOf(canvas, {top, solidLayer(QStringLiteral("backdrop"), {0, 0, 40, 40},
                                             QColor(200, 100, 50))}),
            RenditionContentScale::scale1x);
        const QImage picture = stack.flattenedImage().bitmap();
        // pixel() hands back premultiplied values as stored: (100, 150, 200) at alpha 128 is kept
        // as about (50, 75, 100). Undoing that makes it comparable to the table, within the
        // tolerance.
        const QRgb got = qUnpremultiply(pixelAt(picture, canvas, 20, 20));
        const QRgb want = expected.alpha() == 0 ? 0 : expected.rgba();
        QVERIFY2(near(got, want), qPrintable(str(got)));
        // Outside the layer's frame the backdrop is untouched, whatever the operation.
        QCOMPARE(qUnpremultiply(pixelAt(picture, canvas, 5, 5)), qRgba(200, 100, 50, 255));
        QCOMPARE(qUnpremultiply(pixelAt(picture, canvas, 35, 35)), qRgba(200, 100, 50, 255));
    }

    void wideGamutImagesAreDrawnInSRGB() {
        // As the renderer shows the same image as a layer once the stack is focused.
        NamedLayerImage layer =
            solidLayer(QStringLiteral("p3"), {0, 0, 8, 8}, QColor(200, 100, 50));
        // Setting the colour space only relabels the bitmap: the numbers stay 200, 100, 50 but now
        // mean Display P3. The bitmap is a copy that detaches on this change, so the rendition
        // needs a new image made from it.
        QImage bitmap = layer.renditions[0].image.bitmap();
        bitmap.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        layer.renditions[0].image = foundation::Image(bitmap, layer.frame.size);
        const BridgedNamedLayerStack stack(stackOf({8, 8}, {layer}),
                                           RenditionContentScale::scale1x);
        const QRgb got = pixelAt(stack.flattenedImage().bitmap(), {8, 8}, 4, 4);
        // Qt's own conversion gives the expected colour, so no converted numbers are written down
        // here.
        const QRgb want = QColorSpace(QColorSpace::DisplayP3)
                              .transformationToColorSpace(QColorSpace::SRgb)
                              .map(qRgb(200, 100, 50));
        // Guards the test itself: if both spaces gave nearly the same numbers, a picture drawn
        // without conversion would pass the next check.
        QVERIFY2(!near(want, qRgb(200, 100, 50), 6), "the spaces differ visibly here");
        QVERIFY2(near(got, want), qPrintable(str(got) + QStringLiteral(" / ") + str(want)));
    }

    void emptyStackIsATransparentCanvas() {
        const BridgedNamedLayerStack stack(stackOf({64, 48}, {}), RenditionContentScale::scale2x);
        QVERIFY(stack.layers().empty());
        const QImage picture = stack.flattenedImage().bitmap();
        const double ratio = BridgedNamedLayerStack::flattenedPixelRatio();
        // The preview scale is 2x here and 1x in the other tests, yet the size follows the same
        // ratio: the preview scale does not enter into it.
        QCOMPARE(picture.size(), QSize(int(64 * ratio), int(48 * ratio)));
        // Every pixel is looked at because a new QImage starts with undefined contents; a picture
        // that was not cleared could be wrong anywhere.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                QCOMPARE(qAlpha(picture.pixel(x, y)), 0);
    }

    void canvasWithoutAreaHasNoPicture_data() {
        QTest::addColumn<Size>("canvas");
        QTest::newRow("zero") << Size{0, 0};
        QTest::newRow("no height") << Size{100, 0};
        QTest::newRow("negative") << Size{-10, 20};
        // Each comparison with NaN is false, so a test such as width <= 0 would let this canvas
        // through.
        QTest::newRow("not a number") << Size{kNaN, 20};
        QTest::newRow("infinite") << Size{kInfinity, kInfinity};
    }
    // Only the picture is missing; the layers can still be read.
    void canvasWithoutAreaHasNoPicture() {
        QFETCH(Size, canvas);
        const BridgedNamedLayerStack stack(
            stackOf(canvas, {solidLayer(QStringLiteral("layer"), {0, 0, 10, 10}, Qt::red)}),
            RenditionContentScale::scale1x);
        QVERIFY(stack.flattenedImage().isNull());
        QCOMPARE(stack.layers().size(), std::size_t(1));
    }

    void hostileFramesAndCanvases() {
        // A canvas far longer than a picture may be: drawn at a lower density. A frame
        // reaching far past the canvas is drawn across it; frames that are not finite
        // are left out.
        const Size canvas{200000, 100};
        NamedLayerImage wide = solidLayer(QStringLiteral("wide"), {0, 0, 10, 10}, Qt::green);
        // Spans x from -1e12 to 1e12 and y from 50 to 100, so just the lower half of the canvas is
        // green.
        wide.frame = Rect(-1e12, 50, 2e12, 50);
        NamedLayerImage lost = solidLayer(QStringLiteral("lost"), {0, 0, 10, 10}, Qt::red);
        lost.frame = Rect(kNaN, 0, 100, 100);
        NamedLayerImage endless = solidLayer(QStringLiteral("endless"), {0, 0, 10, 10}, Qt::red);
        endless.frame = Rect(0, 0, kInfinity, 100);
        // The two red layers lie in front of the green one, so drawing either across the canvas
        // would show in the probes below.
        const BridgedNamedLayerStack stack(stackOf(canvas, {lost, endless, wide}),
                                           RenditionContentScale::scale1x);
        const QImage picture = stack.flattenedImage().bitmap();
        QVERIFY(!picture.isNull());
        QVERIFY(picture.width() <= 16384);
        // Multiplied as double, since the product of two int sizes could overflow.
        QVERIFY(double(picture.width()) * picture.height() <=
                BridgedNamedLayerStack::kMaximumFlattenedPixels);
        // At no more than 16384 pixels for 200000 units the picture is only about 8 rows high. The
        // probes at y = 10 and y = 90 therefore keep well away from the green layer's edge at y =
        // 50.
        QCOMPARE(qAlpha(pixelAt(picture, canvas, 100, 10)), 0);
        QCOMPARE(pixelAt(picture, canvas, 100, 90), qRgba(0, 255, 0, 255));
        // Near the far end, to show that the wide frame is drawn across the whole canvas and not
        // just near its origin.
        QCOMPARE(pixelAt(picture, canvas, 199000, 90), qRgba(0, 255, 0, 255));
    }
};

// A QGuiApplication is enough, as the test paints images and creates no widgets. The result of
// qExec becomes the exit code, which is nonzero when a test fails.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    TestFlatAdapters test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_flatadapters.moc"
