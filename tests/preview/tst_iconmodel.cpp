// The icon model: which layer images are redrawn onto the icon canvas and how (frame,
// opacity, clipping, colour space), hostile frames, and the split into background and
// foreground layers.

#include "preview/nativeapplicationicon.h"

#include <QColorSpace>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <limits>

using foundation::BlendMode;
using foundation::Image;
using foundation::Rect;
using foundation::Size;
using kolvane::NativeApplicationIcon;
using Layer = kolvane::WrenJrNamedLayerStackLayer_Halvari;

// Makes Rect known to Qt's meta type system, so that it can be a column of test data. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Rect)

namespace {

// No point size is given to the image, so tests that need one build the Image themselves from this
// bitmap.
Image filled(int w, int h, QColor color = Qt::red) {
    QImage bitmap(w, h, QImage::Format_ARGB32);
    bitmap.fill(color);
    return Image(bitmap);
}

// The default frame is the whole canvas in points, which is 1024 x 1024 pixels at the icon's scale
// of 2.
std::shared_ptr<const Layer> layer(const QString& name, Image image,
                                   Rect frame = Rect(0, 0, 512, 512), double opacity = 1) {
    return std::make_shared<const Layer>(name, std::move(image), frame, opacity,
                                         BlendMode::multiply);
}

int alphaAt(const Image& image, int x, int y) {
    return qAlpha(image.bitmap().pixel(x, y));
}

// The filled area of a redrawn canvas: the bounding box of pixels at least half opaque.
QRect opaqueArea(const Image& image) {
    // right starts below zero and stays there when no pixel passes the threshold, which gives the
    // null rectangle that the tests expect for an undrawn canvas. The corners passed to QRect are
    // inclusive: pixels 200 to 599 make a width of 400. Fainter pixels, such as blended edges, do
    // not widen the area.
    const QImage& b = image.bitmap();
    int left = b.width(), top = b.height(), right = -1, bottom = -1;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (qAlpha(b.pixel(x, y)) >= 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

// Each slot with a _data partner runs once per row of that partner's table. The tests build layers
// directly and read the resulting bitmap back pixel by pixel, so no window is shown.
class TestIconModel : public QObject {
    Q_OBJECT

private slots:
    void constants();
    void canvasSizedImagesAreKept_data();
    void canvasSizedImagesAreKept();
    void otherImagesAreRedrawnAtTheirFrame_data();
    void otherImagesAreRedrawnAtTheirFrame();
    void redrawBakesTheOpacity();
    void redrawKeepsTheColourSpace();
    void aMissingImageBecomesATransparentCanvas();
    void hostileFramesDrawNothingOutsideTheirFrame_data();
    void hostileFramesDrawNothingOutsideTheirFrame();
    void iconSplitsBackgroundAndForeground();
    void anEmptyListIsRefused();
};

// The expected pixel areas in the tests below rest on these values: a frame in points is doubled
// to get canvas pixels.
void TestIconModel::constants() {
    QCOMPARE(NativeApplicationIcon::size, (Size{1024, 1024}));
    QCOMPARE(NativeApplicationIcon::scale, 2.0);
    QCOMPARE(NativeApplicationIcon::sizeInPoints, (Size{512, 512}));
}

void TestIconModel::canvasSizedImagesAreKept_data() {
    QTest::addColumn<Image>("image");
    QTest::newRow("1024 pixels") << filled(1024, 1024);
    // The bitmap decides, not the image's point size.
    QTest::newRow("1024 pixels at 512 points")
        << Image(filled(1024, 1024).bitmap(), Size{512, 512});
    // What the bitmap reports is its own size: pixels over its device pixel ratio.
    QImage hiDpi(2048, 2048, QImage::Format_ARGB32);
    // 2048 / 2 = 1024, so this bitmap counts as canvas sized and is kept with all its pixels.
    hiDpi.fill(Qt::blue);
    hiDpi.setDevicePixelRatio(2);
    QTest::newRow("2048 pixels at ratio 2") << Image(hiDpi);
}

void TestIconModel::canvasSizedImagesAreKept() {
    QFETCH(Image, image);
    // A redraw would shrink the picture into this small frame and replace the frame by the whole
    // canvas, so the unchanged values below show that none took place.
    const Layer l("front", image, Rect(10, 20, 30, 40), 0.25, BlendMode::screen);
    QVERIFY(l.image() == image); // the same image: not redrawn, opacity not applied
    QCOMPARE(l.frame(), Rect(10, 20, 30, 40));
    QCOMPARE(l.opacity(), 0.25);
    QCOMPARE(l.name(), QStringLiteral("front"));
    QCOMPARE(l.blendMode(), BlendMode::screen);
}

void TestIconModel::otherImagesAreRedrawnAtTheirFrame_data() {
    QTest::addColumn<Image>("image");
    QTest::addColumn<Rect>("frame");
    QTest::addColumn<QRect>("area"); // in canvas pixels
    QTest::newRow("half size, whole canvas")
        << filled(512, 512) << Rect(0, 0, 512, 512) << QRect(0, 0, 1024, 1024);
    // Each expected area is the frame times 2, cut to the canvas: a frame at 100 with size 200
    // covers pixels 200 to 599, however small the source bitmap.
    QTest::newRow("small image stretched to its frame")
        << filled(10, 10) << Rect(100, 100, 200, 200) << QRect(200, 200, 400, 400);
    // The frame is the top half of the canvas; with y growing upward the area would start at row
    // 512 instead.
    QTest::newRow("y grows downward")
        << filled(64, 32) << Rect(0, 0, 512, 256) << QRect(0, 0, 1024, 512);
    // The frame starts at pixel (800, 900), which leaves 1024 - 800 = 224 columns and 1024 - 900 =
    // 124 rows.
    QTest::newRow("clipped at the canvas edge")
        << filled(64, 64) << Rect(400, 450, 300, 300) << QRect(800, 900, 224, 124);
    // In points the frame runs from x -300 to -100, so it ends before the canvas begins.
    QTest::newRow("entirely outside") << filled(64, 64) << Rect(-300, 0, 200, 200) << QRect();
    // 1024 wide alone is not the canvas size.
    QTest::newRow("1024 by 512") << filled(1024, 512) << Rect(0, 256, 512, 256)
                                 << QRect(0, 512, 1024, 512);
}

void TestIconModel::otherImagesAreRedrawnAtTheirFrame() {
    QFETCH(Image, image);
    QFETCH(Rect, frame);
    QFETCH(QRect, area);
    const Layer l("layer", image, frame, 1, BlendMode::normal);
    QVERIFY(!(l.image() == image));
    QCOMPARE(l.image().bitmap().size(), QSize(1024, 1024));
    QCOMPARE(l.image().size(), (Size{1024, 1024}));
    // The placement is now part of the bitmap, so the layer's frame becomes the whole canvas;
    // keeping the old one would place the picture twice.
    QCOMPARE(l.frame(), Rect(0, 0, 512, 512));
    QCOMPARE(opaqueArea(l.image()), area);
    // An empty area has no centre pixel to read.
    if (!area.isEmpty())
        QCOMPARE(QColor(l.image().bitmap().pixel(area.center())).red(), 255);
}

void TestIconModel::redrawBakesTheOpacity() {
    const Layer half("half", filled(512, 512), Rect(0, 0, 512, 512), 0.5, BlendMode::normal);
    // Half of 255 is 127.5, so the tolerance of 1 accepts rounding either way. The points include
    // two opposite corners, to show that the opacity is even across the canvas.
    for (const QPoint p : {QPoint(0, 0), QPoint(511, 700), QPoint(1023, 1023)})
        QVERIFY2(std::abs(alphaAt(half.image(), p.x(), p.y()) - 128) <= 1,
                 qPrintable(QString::number(alphaAt(half.image(), p.x(), p.y()))));
    QCOMPARE(half.opacity(), 0.5); // also kept as a field
    // Out-of-range opacities are taken as the nearest end.
    const Layer over("over", filled(64, 64), Rect(0, 0, 512, 512), 7, BlendMode::normal);
    // An opacity of 7 is drawn as 1, hence a fully opaque pixel.
    QCOMPARE(alphaAt(over.image(), 500, 500), 255);
    // For an opacity that is not a number only the canvas size is checked; what gets drawn is left
    // open.
    const Layer nan("nan", filled(64, 64), Rect(0, 0, 512, 512), std::nan(""), BlendMode::normal);
    QCOMPARE(nan.image().bitmap().size(), QSize(1024, 1024));
}

void TestIconModel::redrawKeepsTheColourSpace() {
    // At 256 pixels the bitmap is not canvas sized, which forces the redraw; a 1024 pixel one
    // would be kept and prove nothing about it.
    QImage p3(256, 256, QImage::Format_ARGB32);
    p3.fill(QColor(10, 200, 30));
    p3.setColorSpace(QColorSpace::DisplayP3);
    const Layer wide("wide", Image(p3), Rect(0, 0, 512, 512), 1, BlendMode::normal);
    QCOMPARE(wide.image().bitmap().colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    // The pixel values are those of the source, not converted.
    const QColor c = QColor::fromRgba(wide.image().bitmap().pixel(512, 512));
    // Converting from Display P3 to sRGB would shift the green away from 200.
    QCOMPARE(c.green(), 200);
    // Without a colour space: sRGB.
    const Layer plain("plain", filled(256, 256), Rect(0, 0, 512, 512), 1, BlendMode::normal);
    QCOMPARE(plain.image().bitmap().colorSpace(), QColorSpace(QColorSpace::SRgb));
}

void TestIconModel::aMissingImageBecomesATransparentCanvas() {
    const Layer none("none", Image(), Rect(0, 0, 512, 512), 1, BlendMode::normal);
    QCOMPARE(none.image().bitmap().size(), QSize(1024, 1024));
    QCOMPARE(opaqueArea(none.image()), QRect());
    // opaqueArea overlooks pixels less than half opaque, so the centre is also checked for an
    // alpha of exactly 0.
    QCOMPARE(alphaAt(none.image(), 512, 512), 0);
}

// A frame that cannot be drawn, or covers no part of the canvas, leaves every pixel
// transparent that it does not cover: no garbage from coordinates that overflow on the way.
void TestIconModel::hostileFramesDrawNothingOutsideTheirFrame_data() {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const double huge = std::numeric_limits<double>::max();
    QTest::addColumn<Rect>("frame");
    QTest::addColumn<QRect>("covered"); // the frame's part of the canvas, in pixels
    QTest::newRow("not a number") << Rect(nan, 0, 512, 512) << QRect();
    QTest::newRow("infinite size") << Rect(0, 0, inf, inf) << QRect();
    // Doubling this size to pixels overflows to infinity, yet the frame covers the canvas, so
    // drawing is allowed anywhere on it.
    QTest::newRow("largest size") << Rect(0, 0, huge, huge) << QRect(0, 0, 1024, 1024);
    QTest::newRow("far away") << Rect(-huge, -huge, 10, 10) << QRect();
    QTest::newRow("far beyond the other corner") << Rect(huge / 2, huge / 2, 10, 10) << QRect();
    // The frame reaches back from (512, 512) to (256, 256) in points, which is the lower right
    // quarter of the canvas: pixels 512 to 1023 each way.
    QTest::newRow("negative size") << Rect(512, 512, -256, -256) << QRect(512, 512, 512, 512);
    QTest::newRow("empty") << Rect(100, 100, 0, 0) << QRect();
}

void TestIconModel::hostileFramesDrawNothingOutsideTheirFrame() {
    QFETCH(Rect, frame);
    QFETCH(QRect, covered);
    const Layer l("hostile", filled(64, 64), frame, 1, BlendMode::normal);
    QCOMPARE(l.frame(), Rect(0, 0, 512, 512));
    const QImage& b = l.image().bitmap();
    QCOMPARE(b.size(), QSize(1024, 1024));
    // The covered area is an upper bound: pixels inside it may stay transparent, while a single
    // pixel outside it with any alpha fails the test. A null rectangle contains no point, so those
    // rows demand an entirely transparent canvas.
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (qAlpha(b.pixel(x, y)) != 0 && !covered.contains(x, y))
                QFAIL(qPrintable(QStringLiteral("drawn at %1, %2").arg(x).arg(y)));
}

void TestIconModel::iconSplitsBackgroundAndForeground() {
    // Both pictures are canvas sized, so the layers keep them as they are and the icon's images
    // can be compared with the originals.
    const Image back = filled(1024, 1024, Qt::black);
    const Image front = filled(1024, 1024, Qt::white);
    const auto one = NativeApplicationIcon::create({layer("Back", back)});
    QVERIFY(one);
    QVERIFY(one->backgroundImage() == back);
    QVERIFY(one->foregroundLayers().empty());

    // No limit here: the renderer shows at most two of them.
    std::vector<NativeApplicationIcon::StackLayer> layers{layer("Back", back)};
    // The background comes first here and the others follow in order, unlike a document's stack,
    // which is front first. The opacities 0.25, 0.5 and 0.75 differ, so a swapped or lost layer
    // would show.
    for (int i = 0; i < 3; ++i)
        layers.push_back(
            layer(QStringLiteral("Front %1").arg(i), front, Rect(0, 0, 512, 512), 0.25 * (i + 1)));
    const auto icon = NativeApplicationIcon::create(layers);
    QVERIFY(icon);
    QCOMPARE(icon->stackLayers(), layers);
    QCOMPARE(icon->foregroundLayers().size(), std::size_t(3));
    for (int i = 0; i < 3; ++i) {
        const auto& f = icon->foregroundLayers()[i];
        QCOMPARE(f.name, QStringLiteral("Front %1").arg(i));
        QVERIFY(f.image == front);
        QCOMPARE(f.opacity, 0.25 * (i + 1));
    }
}

void TestIconModel::anEmptyListIsRefused() {
    // The optional starts empty, so finding a value in it afterwards proves that create filled it
    // in. The last call leaves the error argument out, which must be refused just the same.
    std::optional<NativeApplicationIcon::Error> error;
    QVERIFY(!NativeApplicationIcon::create({}, &error));
    QVERIFY(error);
    QCOMPARE(error->kind, NativeApplicationIcon::Error::Kind::missingBackgroundLayer);
    QVERIFY(!NativeApplicationIcon::create({}));
}

QTEST_MAIN(TestIconModel)
#include "tst_iconmodel.moc"
