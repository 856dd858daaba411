// The OpenGL renderer, through offscreen rendering: geometry lands where the matrices say,
// shapes, masks and clips cut what corners.h describes, colours follow the filter and
// multiply formulas, contents follow their geometry and sampling stays smooth.

#include "compositing/corners.h"
#include "compositing/glrenderer.h"
#include "compositing/layer.h"
#include "compositing/mediaclock.h"
#include "compositing/offscreenrender.h"
#include "compositing/renderlist.h"
#include "compositing/transaction.h"
#include "renderlistreading.h"
#include "testpictures.h"
#include "treetesting.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <QTransform>

#include <cmath>
#include <functional>

using namespace compositing;
using namespace compositing::testing;
using namespace renderlistreading;
using foundation::DmImage;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using foundation::Transform3D;

Q_DECLARE_METATYPE(compositing::CornerCurve)
Q_DECLARE_METATYPE(compositing::Color)
Q_DECLARE_METATYPE(std::vector<compositing::Filter>)

namespace {

// A pixel as premultiplied components in 0..1.
struct Pixel {
    double r = 0, g = 0, b = 0, a = 0;
};

Pixel pixelAt(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y); // premultiplied ARGB32
    return {qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0, qAlpha(p) / 255.0};
}

Pixel premultiply(const Color& c) {
    return {c.red * c.alpha, c.green * c.alpha, c.blue * c.alpha, c.alpha};
}

bool close(const Pixel& p, const Pixel& q, double tolerance = 3 / 255.0) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance &&
           std::abs(p.b - q.b) <= tolerance && std::abs(p.a - q.a) <= tolerance;
}

QString str(const Pixel& p) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(p.r * 255, 0, 'f', 1)
        .arg(p.g * 255, 0, 'f', 1)
        .arg(p.b * 255, 0, 'f', 1)
        .arg(p.a * 255, 0, 'f', 1);
}

#define EXPECT_PIXEL(image, x, y, expected, tolerance)                                             \
    do {                                                                                           \
        const Pixel got_ = pixelAt(image, x, y);                                                   \
        QVERIFY2(close(got_, expected, tolerance),                                                 \
                 qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")                       \
                                .arg(x)                                                            \
                                .arg(y)                                                            \
                                .arg(str(got_))                                                    \
                                .arg(str(expected))));                                             \
    } while (false)

// Keeps the rendered images for a look when KOLVANE_SCREENSHOT_DIR names a folder; row
// names become file names.
void keep(const QImage& image, const QString& name) {
    if (!testing_support::keepingPictures())
        return;
    QString file = name;
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("_"));
    testing_support::keepPicture(image, file);
}

// A bitmap painted by the function.
DmImage painted(int w, int h, const std::function<void(QPainter&)>& paint) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p);
    p.end();
    return DmImage(image);
}

// A bitmap of w x h cells of the size, coloured by the function of column and row.
DmImage cells(int columns, int rows, int cell, const std::function<QColor(int, int)>& color) {
    return painted(columns * cell, rows * cell, [&](QPainter& p) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                p.fillRect(c * cell, r * cell, cell, cell, color(c, r));
    });
}

// The 2D projective map of a plane's matrix (zero z column) in Qt's row-vector form.
QTransform projective(const Transform3D& t) {
    return QTransform(t.m[0][0], t.m[0][1], t.m[0][3], t.m[1][0], t.m[1][1], t.m[1][3], t.m[3][0],
                      t.m[3][1], t.m[3][3]);
}

struct ShapeCheck {
    int inside = 0, outside = 0; // pixels checked
    int wrong = 0;
    QString first; // the first wrong pixel
};

// Compares the image with a shape given by containment in image pixel coordinates: every
// pixel whose neighbourhood (margin pixels around its centre) lies wholly inside must show
// the colour, every one wholly outside the outside colour (transparent unless given);
// pixels on the outline are left alone, since they are antialiased.
ShapeCheck compareShape(const QImage& image, const std::function<bool(double, double)>& contains,
                        const Pixel& colour, double margin = 1.5, double tolerance = 4 / 255.0,
                        const Pixel& outsideColour = {}) {
    ShapeCheck c;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            int in = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    in += contains(cx + dx * margin, cy + dy * margin) ? 1 : 0;
            if (in != 0 && in != 9)
                continue;
            const Pixel want = in == 9 ? colour : outsideColour;
            (in == 9 ? c.inside : c.outside) += 1;
            const Pixel got = pixelAt(image, x, y);
            if (!close(got, want, tolerance)) {
                if (c.wrong++ == 0)
                    c.first = QStringLiteral("pixel %1,%2 is %3, expected %4")
                                  .arg(x)
                                  .arg(y)
                                  .arg(str(got))
                                  .arg(str(want));
            }
        }
    }
    return c;
}

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / double(v.size());
}

double deviation(const std::vector<double>& v) {
    const double m = mean(v);
    double s = 0;
    for (double x : v)
        s += (x - m) * (x - m);
    return v.empty() ? 0 : std::sqrt(s / double(v.size()));
}

// An offscreen context of the renderer's format, current while the object lives.
struct OwnContext {
    QOffscreenSurface surface;
    QOpenGLContext context;
    OwnContext() {
        surface.setFormat(compositingSurfaceFormat());
        surface.create();
        context.setFormat(compositingSurfaceFormat());
        if (context.create())
            context.makeCurrent(&surface);
    }
    ~OwnContext() { context.doneCurrent(); }
    bool current() const { return QOpenGLContext::currentContext() == &context; }
};

} // namespace

class TestRenderer : public QObject {
    Q_OBJECT

    TreeFixture trees_;

    QImage render(const Layer& root, const Size& size, double scale = 1) {
        QImage image = renderLayerTreeToImage(root, size, scale, trees_.clock().now());
        keep(image, QString::fromUtf8(QTest::currentTestFunction()) + QLatin1Char('-') +
                        QString::fromUtf8(QTest::currentDataTag()));
        return image;
    }

private slots:
    void initTestCase() {
        if (!openGLAvailable())
            QSKIP("no OpenGL 3.3 context can be made here");
    }
    void init() {
        // The renderer reports OpenGL errors in debug builds.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("OpenGL")));
        trees_.begin();
    }
    void cleanup() { trees_.end(); }

    void tiltedPlaneLandsOnItsProjectedCorners_data() {
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("scale");
        QTest::newRow("0.3 rad") << 0.3 << 1.0;
        QTest::newRow("-0.5 rad") << -0.5 << 1.0;
        QTest::newRow("0.7 rad at 2x") << 0.7 << 2.0;
    }
    void tiltedPlaneLandsOnItsProjectedCorners() {
        QFETCH(double, angle);
        QFETCH(double, scale);
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto perspective = stage({0, 0, 400, 300}), rotation = stage({0, 0, 400, 300});
        const Color red = Color::rgba(1, 0, 0, 1);
        auto image = solid({100, 100, 200, 100}, red);
        root->addSublayer(perspective);
        perspective->addSublayer(rotation);
        rotation->addSublayer(image);
        perspective->setTransform(Transform3D::perspective(500));
        rotation->setTransform(Transform3D::rotation(angle, 0, 1, 0));
        const QImage out = render(*root, {400, 300}, scale);
        QCOMPARE(out.size(), QSize(int(400 * scale), int(300 * scale)));

        // A corner (x, y) from the centre turns to (x cos a, y, -x sin a); the eye at
        // z = 500 divides by w = 1 + x sin a / 500.
        const double c = std::cos(angle), s = std::sin(angle);
        std::vector<Point> corners;
        for (const Point corner :
             {Point{-100, -50}, Point{100, -50}, Point{100, 50}, Point{-100, 50}}) {
            const double w = 1 + corner.x * s / 500;
            corners.push_back({(200 + corner.x * c / w) * scale, (150 + corner.y / w) * scale});
        }
        double cx = 0, cy = 0;
        for (const Point& p : corners)
            cx += p.x / 4, cy += p.y / 4;
        for (const Point& p : corners) {
            // Three pixels from the corner towards the centre is the plane, three pixels
            // away from it is nothing.
            const double dx = cx - p.x, dy = cy - p.y, len = std::hypot(dx, dy);
            const int ix = int(p.x + 3 * dx / len), iy = int(p.y + 3 * dy / len);
            const int ox = int(p.x - 3 * dx / len), oy = int(p.y - 3 * dy / len);
            EXPECT_PIXEL(out, ix, iy, premultiply(red), 2 / 255.0);
            EXPECT_PIXEL(out, ox, oy, Pixel{}, 0);
        }
    }

    void roundedShapesMatchTheirOutline_data() {
        QTest::addColumn<bool>("asMask");
        QTest::addColumn<CornerCurve>("curve");
        QTest::addColumn<double>("turn"); // of the mask chain about y, radians
        QTest::addColumn<double>("spin"); // about z, radians
        QTest::newRow("plane, circular") << false << CornerCurve::circular << 0.0 << 0.0;
        QTest::newRow("plane, continuous") << false << CornerCurve::continuous << 0.0 << 0.0;
        QTest::newRow("plane spun, continuous") << false << CornerCurve::continuous << 0.0 << 0.4;
        QTest::newRow("mask, circular") << true << CornerCurve::circular << 0.0 << 0.0;
        QTest::newRow("mask, continuous") << true << CornerCurve::continuous << 0.0 << 0.0;
        QTest::newRow("mask tilted, circular") << true << CornerCurve::circular << 0.35 << 0.0;
        QTest::newRow("mask tilted, continuous") << true << CornerCurve::continuous << -0.3 << 0.2;
    }
    void roundedShapesMatchTheirOutline() {
        QFETCH(bool, asMask);
        QFETCH(CornerCurve, curve);
        QFETCH(double, turn);
        QFETCH(double, spin);
        const Color green = Color::rgba(0, 0.8, 0.2, 1);
        const Rect shape{0, 0, 240, 160};
        const Corners corners{36, curve};
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        const Layer* cut = nullptr; // the layer whose bounds carry the corners
        if (!asMask) {
            auto plane = solid({80, 70, 240, 160}, green);
            plane->setCornerRadius(corners.radius);
            plane->setCornerCurve(curve);
            plane->setTransform(Transform3D::rotation(spin, 0, 0, 1));
            root->addSublayer(plane);
            cut = plane.get();
        } else {
            // The framework's arrangement: a container masked by a rounded layer in a
            // chain of perspective and rotation stages.
            auto container = solid({0, 0, 400, 300}, green);
            root->addSublayer(container);
            auto perspective = stage({0, 0, 400, 300}), rotation = stage({0, 0, 400, 300});
            auto mask = solid({80, 70, 240, 160}, Color::rgba(0, 0, 0, 1));
            mask->setCornerRadius(corners.radius);
            mask->setCornerCurve(curve);
            mask->setAllowsEdgeAntialiasing(true);
            mask->setTransform(Transform3D::rotation(spin, 0, 0, 1));
            perspective->setTransform(Transform3D::perspective(600));
            rotation->setTransform(Transform3D::rotation(turn, 0, 1, 0)
                                       .concat(Transform3D::rotation(turn / 2, 1, 0, 0)));
            perspective->addSublayer(rotation);
            rotation->addSublayer(mask);
            QVERIFY(container->setMask(perspective));
            cut = mask.get();
        }
        // Where the shape lands, from the render list's matrices (checked on their own in
        // the render list's tests): image pixels back to the shape's space.
        const RenderList list = buildRenderList(*root, trees_.clock().now());
        const RenderPlane* p = planeOf(list, cut);
        QVERIFY(p);
        Transform3D toImage = p->matrix;
        if (asMask)
            toImage = toImage.concat(groupOf(list, root->sublayers()[0].get())->matrix);
        bool invertible = false;
        const QTransform back = projective(toImage).inverted(&invertible);
        QVERIFY(invertible);
        const QImage out = render(*root, {400, 300});
        const ShapeCheck check = compareShape(
            out,
            [&](double x, double y) {
                return roundedRectContains(shape, corners, Point::fromQt(back.map(QPointF(x, y))));
            },
            premultiply(green));
        QVERIFY(check.inside > 20000 && check.outside > 40000);
        QVERIFY2(
            check.wrong == 0,
            qPrintable(QStringLiteral("%1 wrong pixels; %2").arg(check.wrong).arg(check.first)));
    }

    void maskedGroupsKeepFiltersAlphaAndBlending_data() {
        QTest::addColumn<double>("turn"); // of the mask chain, radians
        QTest::addColumn<double>("maskAlpha");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<bool>("multiplied"); // over an opaque backdrop
        QTest::addColumn<bool>("narrow");     // the group draws a strip the mask reaches past
        QTest::newRow("half alpha") << 0.0 << 0.5 << false << false << false;
        QTest::newRow("tilted, half alpha, filtered") << 0.35 << 0.5 << true << false << false;
        QTest::newRow("tilted the other way, filtered") << -0.3 << 1.0 << true << false << false;
        QTest::newRow("tilted, strip, half alpha") << 0.35 << 0.5 << false << false << true;
        QTest::newRow("multiplied, half alpha") << 0.0 << 0.5 << false << true << false;
        QTest::newRow("tilted, multiplied, filtered, strip") << 0.3 << 0.6 << true << true << true;
    }
    void maskedGroupsKeepFiltersAlphaAndBlending() {
        // A filtered group cut by a rounded mask plane (the framework's container): inside
        // the mask's shape the group shows evenly, filtered and times the mask's alpha,
        // with no seam where the shape's inside meets its outline, and nothing outside.
        QFETCH(double, turn);
        QFETCH(double, maskAlpha);
        QFETCH(bool, filtered);
        QFETCH(bool, multiplied);
        QFETCH(bool, narrow);
        const Color green = Color::rgba(0, 0.7, 0.2, 1), backdrop = Color::rgba(0.9, 0.6, 0.4, 1);
        const Rect shape{0, 0, 240, 160}, strip{150, 0, 100, 300};
        const Corners corners{36, CornerCurve::continuous};
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        if (multiplied)
            root->setBackgroundColor(backdrop);
        auto container = Layer::create();
        container->setFrame({0, 0, 400, 300});
        container->addSublayer(solid(narrow ? strip : Rect{0, 0, 400, 300}, green));
        if (filtered)
            container->setFilters({Filter::brightness("b", 0.1)});
        if (multiplied)
            container->setCompositingFilter(CompositingFilter::multiply);
        root->addSublayer(container);
        auto perspective = stage({0, 0, 400, 300}), rotation = stage({0, 0, 400, 300});
        auto mask = solid({80, 70, 240, 160}, Color::rgba(0, 0, 0, maskAlpha));
        mask->setCornerRadius(corners.radius);
        mask->setCornerCurve(corners.curve);
        mask->setAllowsEdgeAntialiasing(true);
        perspective->setTransform(Transform3D::perspective(600));
        rotation->setTransform(
            Transform3D::rotation(turn, 0, 1, 0).concat(Transform3D::rotation(turn / 2, 1, 0, 0)));
        perspective->addSublayer(rotation);
        rotation->addSublayer(mask);
        QVERIFY(container->setMask(perspective));

        const RenderList list = buildRenderList(*root, trees_.clock().now());
        const RenderPlane* p = planeOf(list, mask.get());
        QVERIFY(p);
        bool invertible = false;
        const QTransform back = projective(p->matrix.concat(groupOf(list, container.get())->matrix))
                                    .inverted(&invertible);
        QVERIFY(invertible);
        const QImage out = render(*root, {400, 300});

        const Color shown =
            filtered ? colorMatrix(Filter::brightness("b", 0.1)).apply(green) : green;
        Pixel s = premultiply(shown);
        for (double* c : {&s.r, &s.g, &s.b, &s.a})
            *c *= maskAlpha;
        Pixel inside = s, outside{};
        if (multiplied) {
            const Pixel d = premultiply(backdrop);
            auto mix = [&](double cs, double cd) { return cs * cd + cd * (1 - s.a); };
            inside = {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), 1};
            outside = d;
        }
        const ShapeCheck check = compareShape(
            out,
            [&](double x, double y) {
                return (!narrow || strip.toQt().contains(QPointF(x, y))) &&
                       roundedRectContains(shape, corners, Point::fromQt(back.map(QPointF(x, y))));
            },
            inside, 1.5, 4 / 255.0, outside);
        QVERIFY(check.inside > (narrow ? 8000 : 20000) && check.outside > 40000);
        QVERIFY2(
            check.wrong == 0,
            qPrintable(QStringLiteral("%1 wrong pixels; %2").arg(check.wrong).arg(check.first)));
    }

    void continuousCornersDifferFromCircularOnes() {
        // The same radius: the continuous corner starts further along the edge, and cuts
        // as deep along the diagonal.
        auto root = Layer::create();
        root->setFrame({0, 0, 200, 200});
        auto a = solid({0, 0, 200, 200}, Color::rgba(1, 1, 1, 1));
        a->setCornerRadius(50);
        root->addSublayer(a);
        const QImage circular = render(*root, {200, 200});
        a->setCornerCurve(CornerCurve::continuous);
        const QImage continuous = render(*root, {200, 200});
        // 60 points along the top edge: past the circular corner, inside the continuous one.
        QCOMPARE(pixelAt(circular, 60, 0).a, 1.0);
        QVERIFY(pixelAt(continuous, 60, 0).a < 0.9);
        // On the diagonal both cut to about r (1 - 1/sqrt 2) = 14.6 points deep.
        for (const QImage* image : {&circular, &continuous}) {
            QVERIFY(pixelAt(*image, 12, 12).a < 0.05);
            QVERIFY(pixelAt(*image, 17, 17).a > 0.95);
        }
    }

    void paintersOrderInA3DContext_data() {
        QTest::addColumn<double>("turn");
        QTest::addColumn<bool>("redFirst");
        QTest::newRow("red turned left forward") << 0.5 << true;
        QTest::newRow("red turned right forward") << -0.5 << true;
        QTest::newRow("red turned left forward, drawn last") << 0.5 << false;
    }
    void paintersOrderInA3DContext() {
        // Two planes turned opposite ways about the vertical line through the middle cross
        // there: on each side the one the turn brings closer to the eye covers the other,
        // whatever their sibling order. Planes in one plane keep sibling order.
        QFETCH(double, turn);
        QFETCH(bool, redFirst);
        auto root = Layer::create();
        root->setFrame({0, 0, 400, 300});
        auto space = stage({0, 0, 400, 300});
        root->addSublayer(space);
        const Color red = Color::rgba(1, 0, 0, 1), blue = Color::rgba(0, 0, 1, 1);
        auto r = solid({60, 80, 280, 140}, red), b = solid({60, 80, 280, 140}, blue);
        r->setTransform(Transform3D::rotation(turn, 0, 1, 0));
        b->setTransform(Transform3D::rotation(-turn, 0, 1, 0));
        space->addSublayer(redFirst ? r : b);
        space->addSublayer(redFirst ? b : r);
        space->setTransform(Transform3D::perspective(800));
        const QImage out = render(*root, {400, 300});
        // rotation about y maps x to z = -x sin a: a positive turn brings the left half forward.
        const bool redLeft = turn > 0;
        EXPECT_PIXEL(out, 150, 150, premultiply(redLeft ? red : blue), 1 / 255.0);
        EXPECT_PIXEL(out, 250, 150, premultiply(redLeft ? blue : red), 1 / 255.0);

        // Side by side in one plane, overlapping: the later sibling covers the earlier.
        auto left = solid({60, 80, 180, 140}, red), right = solid({160, 80, 180, 140}, blue);
        r->removeFromSuperlayer();
        b->removeFromSuperlayer();
        space->addSublayer(left);
        space->addSublayer(right);
        space->setTransform(
            Transform3D::rotation(turn, 0, 1, 0).concat(Transform3D::perspective(800)));
        EXPECT_PIXEL(render(*root, {400, 300}), 200, 150, premultiply(blue), 1 / 255.0);
    }

    void multiplyFollowsItsFormula_data() {
        QTest::addColumn<Color>("backdrop");
        QTest::addColumn<Color>("source");
        QTest::newRow("opaque over opaque")
            << Color::rgba(0.8, 0.5, 0.2, 1) << Color::rgba(0.5, 1, 0.25, 1);
        QTest::newRow("half over opaque")
            << Color::rgba(0.8, 0.5, 0.2, 1) << Color::rgba(0.2, 0.4, 1, 0.5);
        QTest::newRow("opaque over half")
            << Color::rgba(1, 0.6, 0.2, 0.5) << Color::rgba(0.4, 0.4, 0.8, 1);
        QTest::newRow("half over half")
            << Color::rgba(0, 0.6, 1, 0.5) << Color::rgba(1, 0.5, 0, 0.6);
    }
    void multiplyFollowsItsFormula() {
        QFETCH(Color, backdrop);
        QFETCH(Color, source);
        auto root = Layer::create();
        root->setFrame({0, 0, 100, 100});
        auto under = solid({0, 0, 100, 100}, backdrop);
        auto over = solid({25, 25, 50, 50}, source);
        over->setCompositingFilter(CompositingFilter::multiply);
        root->addSublayer(under);
        root->addSublayer(over);
        const QImage out = render(*root, {100, 100});
        // Premultiplied: Co = Cs*Cd + Cs*(1 - ad) + Cd*(1 - as), ao = as + ad - as*ad.
        const Pixel s = premultiply(source), d = premultiply(backdrop);
        auto mix = [&](double cs, double cd) { return cs * cd + cs * (1 - d.a) + cd * (1 - s.a); };
        const Pixel expected{mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), s.a + d.a - s.a * d.a};
        EXPECT_PIXEL(out, 50, 50, expected, 2 / 255.0);
        EXPECT_PIXEL(out, 10, 10, d, 1 / 255.0); // the backdrop alone elsewhere
    }

    void multiplyOfAGroupDarkensItsBackdrop() {
        // A multiply layer with sublayers multiplies its flattened drawing, once.
        auto root = Layer::create();
        root->setFrame({0, 0, 100, 100});
        root->addSublayer(solid({0, 0, 100, 100}, Color::rgba(0.8, 0.8, 0.8, 1)));
        auto group = solid({0, 0, 100, 100}, Color::rgba(0.5, 0.5, 0.5, 1));
        group->setCompositingFilter(CompositingFilter::multiply);
        group->addSublayer(solid({0, 0, 50, 100}, Color::rgba(0.5, 0.5, 0.5, 1)));
        root->addSublayer(group);
        const QImage out = render(*root, {100, 100});
        EXPECT_PIXEL(out, 25, 50, (Pixel{0.4, 0.4, 0.4, 1}), 2 / 255.0);
        EXPECT_PIXEL(out, 75, 50, (Pixel{0.4, 0.4, 0.4, 1}), 2 / 255.0);
    }

    void filtersChangeColoursAsDocumented_data() {
        QTest::addColumn<std::vector<Filter>>("filters");
        QTest::addColumn<Color>("colour");
        QTest::newRow("brightness +0.1")
            << std::vector<Filter>{Filter::brightness("b", 0.1)} << Color::rgba(0.2, 0.5, 0.7, 1);
        QTest::newRow("brightness clamps")
            << std::vector<Filter>{Filter::brightness("b", 0.3)} << Color::rgba(0.9, 0.5, 0.1, 1);
        QTest::newRow("brightness on half alpha")
            << std::vector<Filter>{Filter::brightness("b", 0.2)} << Color::rgba(0.2, 0.4, 0.6, 0.5);
        QTest::newRow("hue a third of a turn")
            << std::vector<Filter>{Filter::hueRotation("h", 2 * M_PI / 3)}
            << Color::rgba(0.8, 0.3, 0.1, 1);
        QTest::newRow("hue back a little")
            << std::vector<Filter>{Filter::hueRotation("h", -0.4)} << Color::rgba(0.1, 0.6, 0.3, 1);
        QTest::newRow("brightness then hue")
            << std::vector<Filter>{Filter::brightness("b", 0.05), Filter::hueRotation("h", 1)}
            << Color::rgba(0.3, 0.3, 0.6, 1);
    }
    void filtersChangeColoursAsDocumented() {
        QFETCH(std::vector<Filter>, filters);
        QFETCH(Color, colour);
        auto root = Layer::create();
        root->setFrame({0, 0, 100, 100});
        auto filtered = solid({0, 0, 100, 100}, colour);
        filtered->setFilters(filters);
        root->addSublayer(filtered);
        const QImage out = render(*root, {100, 100});
        // The documented matrices, applied one by one on straight colour.
        Color expected = colour;
        for (const Filter& f : filters)
            expected = colorMatrix(f).apply(expected);
        EXPECT_PIXEL(out, 50, 50, premultiply(expected), 3 / 255.0);
    }

    void aspectFillKeepsTheAspect() {
        // A 4 x 2 grid of 50-pixel squares filling a 200 x 200 layer: it is scaled by 2 and
        // centred, so the middle two columns show, each square 100 x 100.
        const QColor colours[2][4] = {{Qt::red, Qt::green, Qt::blue, Qt::yellow},
                                      {Qt::cyan, Qt::magenta, Qt::white, Qt::black}};
        const DmImage grid = cells(4, 2, 50, [&](int c, int r) { return colours[r][c]; });
        auto root = Layer::create();
        root->setFrame({0, 0, 300, 300});
        auto layer = Layer::create();
        layer->setFrame({50, 50, 200, 200});
        layer->setContents(grid);
        layer->setContentsGravity(ContentsGravity::resizeAspectFill);
        layer->setMasksToBounds(true);
        root->addSublayer(layer);
        const QImage out = render(*root, {300, 300});
        auto colourPixel = [](const QColor& c) {
            return Pixel{c.redF(), c.greenF(), c.blueF(), 1};
        };
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                const int x0 = 50 + c * 100, y0 = 50 + r * 100;
                for (const QPoint p :
                     {QPoint(x0 + 3, y0 + 3), QPoint(x0 + 96, y0 + 96), QPoint(x0 + 50, y0 + 50)})
                    EXPECT_PIXEL(out, p.x(), p.y(), colourPixel(colours[r][c + 1]), 2 / 255.0);
            }
        // Clipped: nothing beside the layer, where the outer columns would overflow.
        EXPECT_PIXEL(out, 30, 150, Pixel{}, 0);
        EXPECT_PIXEL(out, 270, 150, Pixel{}, 0);
        // Unclipped, the outer columns show beside it, at the same scale.
        layer->setMasksToBounds(false);
        const QImage open = render(*root, {300, 300});
        EXPECT_PIXEL(open, 10, 100, colourPixel(colours[0][0]), 2 / 255.0);
        EXPECT_PIXEL(open, 290, 200, colourPixel(colours[1][3]), 2 / 255.0);
    }

    void nineSliceStretchesOnlyTheCentre() {
        // A 30 x 30 bitmap: 10-pixel red corners, green edges, a blue centre; stretched to
        // 150 x 90 with the centre slice in the middle third.
        const DmImage frame = cells(3, 3, 10, [](int c, int r) {
            if (c != 1 && r != 1)
                return QColor(Qt::red);
            return c == 1 && r == 1 ? QColor(Qt::blue) : QColor(Qt::green);
        });
        auto root = Layer::create();
        root->setFrame({0, 0, 170, 110});
        auto layer = Layer::create();
        layer->setFrame({10, 10, 150, 90});
        layer->setContents(frame);
        layer->setContentsCenter({1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3});
        root->addSublayer(layer);
        const QImage out = render(*root, {170, 110});
        const Pixel red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
        // Corners keep their 10 points; edges stretch along one axis only. (Where a slice is
        // stretched, bilinear sampling blends its first and last half texel with the
        // neighbouring slice over half the stretch, so the points keep clear of that.)
        for (const QPoint p :
             {QPoint(11, 11), QPoint(18, 18), QPoint(158, 11), QPoint(151, 98), QPoint(11, 98)})
            EXPECT_PIXEL(out, p.x(), p.y(), red, 2 / 255.0);
        for (const QPoint p : {QPoint(35, 15), QPoint(120, 15), QPoint(85, 95), QPoint(15, 55),
                               QPoint(155, 30), QPoint(155, 70)})
            EXPECT_PIXEL(out, p.x(), p.y(), green, 2 / 255.0);
        for (const QPoint p : {QPoint(40, 40), QPoint(125, 75), QPoint(85, 55)})
            EXPECT_PIXEL(out, p.x(), p.y(), blue, 2 / 255.0);
        // The corner ends where its 10 points end: the next pixel is mostly the edge.
        QVERIFY(pixelAt(out, 19, 15).r > 0.95);
        QVERIFY(pixelAt(out, 21, 15).g > 0.45);
    }

    void crossFadeMixesBothContents() {
        auto root = Layer::create();
        root->setFrame({0, 0, 100, 100});
        auto layer = Layer::create();
        layer->setFrame({0, 0, 100, 100});
        const DmImage red = cells(1, 1, 8, [](int, int) { return QColor(Qt::red); });
        const DmImage blue = cells(1, 1, 8, [](int, int) { return QColor(Qt::blue); });
        layer->setContents(red);
        root->addSublayer(layer);
        Transaction::commit();
        Transaction::flush();

        Transaction::begin();
        Transaction::setAnimationDuration(1);
        Transaction::setTimingFunction(TimingFunction::linear());
        layer->setContents(blue);
        Transaction::commit();
        Transaction::flush();
        const double t0 = trees_.clock().now();
        auto at = [&](double t) { return renderLayerTreeToImage(*root, {100, 100}, 1, t); };
        EXPECT_PIXEL(at(t0 + 0.5), 50, 50, (Pixel{0.5, 0, 0.5, 1}), 2 / 255.0);
        EXPECT_PIXEL(at(t0 + 0.25), 50, 50, (Pixel{0.75, 0, 0.25, 1}), 2 / 255.0);
        EXPECT_PIXEL(at(t0 + 1), 50, 50, (Pixel{0, 0, 1, 1}), 1 / 255.0);
        Transaction::begin(); // for cleanup's balance
    }

    void minifiedImagesAreSmooth_data() {
        QTest::addColumn<double>("side"); // of the layer, for a 400-pixel bitmap
        QTest::addColumn<double>("spin"); // about z
        QTest::addColumn<double>("tilt"); // about x, in perspective
        QTest::newRow("2x at half size, turned") << 200.0 << 0.17 << 0.0;
        QTest::newRow("2x at 3/8 size") << 150.0 << 0.0 << 0.0;
        QTest::newRow("2x tilted away") << 180.0 << 0.0 << 0.6;
    }
    void minifiedImagesAreSmooth() {
        // A one-pixel checkerboard averages to mid grey when shown smaller; sampling without
        // mipmaps would show its pixels (or a moire of them) instead.
        QFETCH(double, side);
        QFETCH(double, spin);
        QFETCH(double, tilt);
        const DmImage checker = cells(400, 400, 1, [](int c, int r) {
            return (c + r) % 2 ? QColor(Qt::white) : QColor(Qt::black);
        });
        auto root = Layer::create();
        root->setFrame({0, 0, 300, 300});
        auto space = stage({0, 0, 300, 300});
        space->setSublayerTransform(Transform3D::perspective(400));
        root->addSublayer(space);
        auto layer = Layer::create();
        layer->setFrame({150 - side / 2, 150 - side / 2, side, side});
        layer->setContents(checker);
        layer->setContentsScale(2);
        layer->setTransform(
            Transform3D::rotation(spin, 0, 0, 1).concat(Transform3D::rotation(tilt, 1, 0, 0)));
        space->addSublayer(layer);
        const QImage out = render(*root, {300, 300});
        std::vector<double> greys;
        // The middle of the layer, well inside its edges.
        for (int y = 150 - int(side / 5); y < 150 + int(side / 5); ++y)
            for (int x = 150 - int(side / 5); x < 150 + int(side / 5); ++x)
                greys.push_back(pixelAt(out, x, y).g);
        QVERIFY2(std::abs(mean(greys) - 0.5) < 0.03, qPrintable(QString::number(mean(greys))));
        QVERIFY2(deviation(greys) < 0.04, qPrintable(QString::number(deviation(greys))));
    }

    void opacityOfPlanesAndGroups() {
        // Two overlapping opaque planes in a half-transparent layer: with group opacity the
        // overlap looks like the rest (one flattened layer at half opacity); without it
        // each plane is half transparent and the overlap shows both.
        auto root = Layer::create();
        root->setFrame({0, 0, 200, 100});
        auto holder = Layer::create();
        holder->setFrame({0, 0, 200, 100});
        holder->setOpacity(0.5f);
        holder->addSublayer(solid({0, 0, 120, 100}, Color::rgba(1, 0, 0, 1)));
        holder->addSublayer(solid({80, 0, 120, 100}, Color::rgba(0, 0, 1, 1)));
        root->addSublayer(holder);
        const QImage grouped = render(*root, {200, 100});
        EXPECT_PIXEL(grouped, 40, 50, (Pixel{0.5, 0, 0, 0.5}), 2 / 255.0);
        EXPECT_PIXEL(grouped, 100, 50, (Pixel{0, 0, 0.5, 0.5}), 2 / 255.0);
        holder->setAllowsGroupOpacity(false);
        const QImage separate = render(*root, {200, 100});
        EXPECT_PIXEL(separate, 40, 50, (Pixel{0.5, 0, 0, 0.5}), 2 / 255.0);
        EXPECT_PIXEL(separate, 100, 50, (Pixel{0.25, 0, 0.5, 0.75}), 2 / 255.0);
    }

    void backgroundsAndBorders() {
        // The border lies inside the rounded bounds; contents sit between background and
        // border; everything is times the opacity.
        auto root = Layer::create();
        root->setFrame({0, 0, 200, 200});
        auto layer = solid({20, 20, 160, 160}, Color::rgba(0, 0, 1, 1));
        layer->setBorderWidth(10);
        layer->setBorderColor(Color::rgba(1, 1, 0, 1));
        layer->setCornerRadius(30);
        layer->setContents(painted(10, 10, [](QPainter& p) { p.fillRect(0, 0, 5, 10, Qt::red); }));
        layer->setOpacity(0.8f);
        root->addSublayer(layer);
        const QImage out = render(*root, {200, 200});
        const double o = 0.8;
        EXPECT_PIXEL(out, 25, 100, (Pixel{o, o, 0, o}), 2 / 255.0);  // border, left
        EXPECT_PIXEL(out, 100, 175, (Pixel{o, o, 0, o}), 2 / 255.0); // border, bottom
        EXPECT_PIXEL(out, 60, 100, (Pixel{o, 0, 0, o}), 2 / 255.0);  // contents over blue
        EXPECT_PIXEL(out, 140, 100, (Pixel{0, 0, o, o}), 2 / 255.0); // background shows
        EXPECT_PIXEL(out, 10, 100, Pixel{}, 0);
        // The corner cuts background and border (not the contents, which the layer does not
        // clip); the border's inner edge follows the corner, with the background inside it.
        EXPECT_PIXEL(out, 177, 23, Pixel{}, 0);
        EXPECT_PIXEL(out, 170, 30, (Pixel{o, o, 0, o}), 2 / 255.0);
        EXPECT_PIXEL(out, 158, 42, (Pixel{0, 0, o, o}), 2 / 255.0);
        EXPECT_PIXEL(out, 23, 23, (Pixel{o, 0, 0, o}), 2 / 255.0);
    }

    void clipsCutSublayersToTheRoundedBounds() {
        auto root = Layer::create();
        root->setFrame({0, 0, 200, 200});
        auto clip = Layer::create();
        clip->setFrame({50, 50, 100, 100});
        clip->setMasksToBounds(true);
        clip->setCornerRadius(25);
        clip->addSublayer(solid({-50, -50, 200, 200}, Color::rgba(0, 1, 0, 1)));
        root->addSublayer(clip);
        const QImage out = render(*root, {200, 200});
        const ShapeCheck check = compareShape(
            out,
            [](double x, double y) {
                return roundedRectContains({50, 50, 100, 100}, Corners{25, CornerCurve::circular},
                                           {x, y});
            },
            Pixel{0, 1, 0, 1});
        QVERIFY2(check.wrong == 0, qPrintable(check.first));
        QVERIFY(check.inside > 8000);
    }

    void masksFollowTheMaskAlpha() {
        // A mask with contents: its alpha, not its colour, lets the layer through.
        auto root = Layer::create();
        root->setFrame({0, 0, 200, 100});
        auto layer = solid({0, 0, 200, 100}, Color::rgba(1, 0, 0, 1));
        auto mask = Layer::create();
        mask->setFrame({0, 0, 200, 100});
        mask->setContents(painted(4, 1, [](QPainter& p) {
            p.fillRect(0, 0, 1, 1, QColor(0, 0, 255, 255));
            p.fillRect(1, 0, 1, 1, QColor(255, 255, 255, 128));
            p.fillRect(3, 0, 1, 1, QColor(0, 255, 0, 64));
        }));
        layer->setMask(mask);
        root->addSublayer(layer);
        const QImage out = render(*root, {200, 100});
        EXPECT_PIXEL(out, 10, 50, (Pixel{1, 0, 0, 1}), 2 / 255.0);
        EXPECT_PIXEL(out, 75, 50, (Pixel{0.5, 0, 0, 0.5}), 3 / 255.0);
        EXPECT_PIXEL(out, 125, 50, Pixel{}, 1 / 255.0);
        EXPECT_PIXEL(out, 190, 50, (Pixel{0.25, 0, 0, 0.25}), 3 / 255.0);
    }

    void shadowsFallBeneathTheirCaster_data() {
        QTest::addColumn<double>("radius");
        QTest::newRow("sharp") << 0.0;
        QTest::newRow("blurred") << 8.0;
        QTest::newRow("wide blur") << 40.0;
    }
    void shadowsFallBeneathTheirCaster() {
        QFETCH(double, radius);
        auto root = Layer::create();
        root->setFrame({0, 0, 300, 300});
        auto caster = solid({100, 100, 100, 100}, Color::rgba(1, 1, 1, 1));
        caster->setShadowOpacity(0.5f);
        caster->setShadowColor(Color::rgba(0, 0, 0, 1));
        caster->setShadowRadius(radius);
        caster->setShadowOffset({0, 20});
        root->addSublayer(caster);
        const QImage out = render(*root, {300, 300});
        // The caster covers its own shadow.
        EXPECT_PIXEL(out, 150, 150, (Pixel{1, 1, 1, 1}), 1 / 255.0);
        // Deep inside the moved shape the shadow has its full opacity; on the moved edge
        // half of it; well outside nothing.
        const double reach = 1.5 * radius + 3;
        if (radius < 30)
            EXPECT_PIXEL(out, 150, 210, (Pixel{0, 0, 0, 0.5}), 3 / 255.0);
        const Pixel edge = pixelAt(out, 150, 219); // its centre half a point inside
        QVERIFY2(std::abs(edge.a - (radius > 0 ? 0.25 : 0.5)) < 0.04, qPrintable(str(edge)));
        EXPECT_PIXEL(out, 150, int(220 + reach), Pixel{}, 2 / 255.0);
        EXPECT_PIXEL(out, int(200 + reach), 210, Pixel{}, 2 / 255.0);
        if (radius > 0) {
            // Blurred: it fades out past the moved edge.
            const Pixel beyond = pixelAt(out, 150, int(220 + radius / 2));
            QVERIFY2(beyond.a > 0.02 && beyond.a < 0.2, qPrintable(str(beyond)));
        }
        // Masking to the bounds cuts the shadow away.
        caster->setMasksToBounds(true);
        EXPECT_PIXEL(render(*root, {300, 300}), 150, 210, Pixel{}, 0);
    }

    void edgesAreAntialiasedWhereAsked_data() {
        QTest::addColumn<bool>("antialiased");
        QTest::newRow("aliased") << false;
        QTest::newRow("antialiased") << true;
    }
    void edgesAreAntialiasedWhereAsked() {
        QFETCH(bool, antialiased);
        auto root = Layer::create();
        root->setFrame({0, 0, 200, 200});
        auto layer = solid({50, 50, 100, 100}, Color::rgba(1, 1, 1, 1));
        layer->setTransform(Transform3D::rotation(0.3, 0, 0, 1));
        layer->setAllowsEdgeAntialiasing(antialiased);
        root->addSublayer(layer);
        const QImage out = render(*root, {200, 200});
        int partial = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                const double a = pixelAt(out, x, y).a;
                partial += a > 0.05 && a < 0.95 ? 1 : 0;
            }
        // The outline is about 400 pixels long.
        if (antialiased)
            QVERIFY2(partial > 300, qPrintable(QString::number(partial)));
        else
            QCOMPARE(partial, 0);
    }

    void imagesShowTheBackdropWhereTheyAreNotOpaque_data() {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<int>("lastPixelAlpha"); // of the bitmap's bottom right pixel
        QTest::addColumn<float>("opacity");
        QTest::addColumn<double>("spin"); // about z, radians
        QTest::newRow("no alpha channel") << QImage::Format_RGB32 << 255 << 1.0f << 0.0;
        QTest::newRow("opaque in an alpha format")
            << QImage::Format_ARGB32_Premultiplied << 255 << 1.0f << 0.0;
        QTest::newRow("last pixel half transparent")
            << QImage::Format_ARGB32_Premultiplied << 128 << 1.0f << 0.0;
        QTest::newRow("last pixel almost opaque")
            << QImage::Format_ARGB32_Premultiplied << 250 << 1.0f << 0.0;
        QTest::newRow("opaque at half opacity")
            << QImage::Format_ARGB32_Premultiplied << 255 << 0.5f << 0.0;
        QTest::newRow("opaque, turned, smoothed edges")
            << QImage::Format_ARGB32_Premultiplied << 255 << 1.0f << 0.3;
        QTest::newRow("last pixel transparent, turned, smoothed edges")
            << QImage::Format_ARGB32_Premultiplied << 0 << 1.0f << 0.3;
    }
    void imagesShowTheBackdropWhereTheyAreNotOpaque() {
        // An image over an opaque backdrop leaves every pixel opaque, whether it is drawn
        // blended or, where it covers everything, written over the backdrop: a pixel of the
        // image that is not opaque, an opacity below 1 or a smoothed edge must blend.
        QFETCH(QImage::Format, format);
        QFETCH(int, lastPixelAlpha);
        QFETCH(float, opacity);
        QFETCH(double, spin);
        QImage bitmap(32, 32, format);
        {
            QPainter p(&bitmap);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    p.fillRect(c * 8, r * 8, 8, 8, (r + c) % 2 ? Qt::green : Qt::blue);
            p.fillRect(31, 31, 1, 1, QColor(255, 255, 255, lastPixelAlpha));
        }
        auto root = solid({0, 0, 200, 200}, Color::rgba(1, 0, 0, 1));
        auto layer = Layer::create();
        layer->setFrame({50, 50, 100, 100});
        layer->setContents(DmImage(bitmap));
        layer->setOpacity(opacity);
        layer->setAllowsEdgeAntialiasing(true);
        layer->setTransform(Transform3D::rotation(spin, 0, 0, 1));
        root->addSublayer(layer);
        const QImage out = render(*root, {200, 200});
        int translucent = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                translucent += qAlpha(out.pixel(x, y)) < 255 ? 1 : 0;
        QCOMPARE(translucent, 0);
        if (spin != 0)
            return;
        const double o = opacity, white = lastPixelAlpha / 255.0 * o;
        EXPECT_PIXEL(out, 62, 62, (Pixel{1 - o, 0, o, 1}), 2 / 255.0);
        EXPECT_PIXEL(out, 148, 148, (Pixel{1, white, white, 1}), 2 / 255.0);
    }

    void texturesLiveAsLongAsTheirBitmaps() {
        OwnContext own;
        QVERIFY(own.current());
        QOpenGLFramebufferObject target(QSize(100, 100), QOpenGLFramebufferObject::NoAttachment,
                                        GL_TEXTURE_2D, GL_RGBA8);
        {
            GlRenderer renderer;
            QVERIFY(renderer.isValid());
            auto root = Layer::create();
            root->setFrame({0, 0, 100, 100});
            auto a = Layer::create(), b = Layer::create();
            a->setFrame({0, 0, 50, 50});
            b->setFrame({50, 50, 50, 50});
            root->addSublayer(a);
            root->addSublayer(b);
            auto draw = [&](QPointF offset = {}) {
                renderer.render(buildRenderList(*root, trees_.clock().now()),
                                RenderTarget{target.handle(), target.size(), 1, offset, true});
                return renderer.stats();
            };
            {
                const DmImage first = cells(1, 1, 16, [](int, int) { return QColor(Qt::red); });
                a->setContents(first);
                b->setContents(first); // one bitmap, one texture
            }
            RendererStats s = draw();
            QCOMPARE(s.textures, std::size_t(1));
            QCOMPARE(s.textureUploads, std::size_t(1));
            QCOMPARE(draw().textureUploads, std::size_t(1)); // kept between frames
            // Once no layer holds the bitmap any more, its texture goes.
            const DmImage second = cells(1, 1, 16, [](int, int) { return QColor(Qt::blue); });
            a->setContents(second);
            b->setContents(second);
            s = draw();
            QCOMPARE(s.textures, std::size_t(1));
            QCOMPARE(s.textureUploads, std::size_t(2));
            // A hidden layer's bitmap keeps its texture while the budget allows...
            a->setHidden(true);
            b->setHidden(true);
            QCOMPARE(draw().textures, std::size_t(1));
            a->setHidden(false);
            QCOMPARE(draw().textureUploads, std::size_t(2));
            // ...and loses it when the budget is spent; it comes back when drawn.
            renderer.setTextureBudget(0);
            a->setHidden(true);
            QCOMPARE(draw().textures, std::size_t(0));
            a->setHidden(false);
            s = draw();
            QCOMPARE(s.textures, std::size_t(1)); // drawn in this frame: kept over budget
            QCOMPARE(s.textureUploads, std::size_t(3));

            // The offset moves the frame in the target.
            b->setHidden(true);
            draw({30, 40});
            const QImage moved =
                target.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_PIXEL(moved, 32, 42, (Pixel{0, 0, 1, 1}), 1 / 255.0);
            EXPECT_PIXEL(moved, 28, 38, Pixel{}, 0);

            // Group targets are pooled, and freed once groups no longer need them.
            a->setFilters({Filter::brightness("b", 0.1)});
            QVERIFY(draw().offscreenTargets > 0);
            a->setFilters({});
            for (int i = 0; i < 200; ++i)
                s = draw();
            QCOMPARE(s.offscreenTargets, std::size_t(0));
            QCOMPARE(s.glErrors, std::size_t(0));
        }
    }

    void largeBitmapsDrawnSmallAreUploadedAtTheLevelTheyNeed() {
        // A 2048 x 1024 bitmap drawn at 256 x 128 samples only the mipmap levels from a
        // quarter of its size down: its texture starts there. Drawn at full size as well, it
        // is uploaded whole, and the small drawing looks the same from the full chain.
        OwnContext own;
        QVERIFY(own.current());
        QOpenGLFramebufferObject target(QSize(300, 200), QOpenGLFramebufferObject::NoAttachment,
                                        GL_TEXTURE_2D, GL_RGBA8);
        GlRenderer renderer;
        QVERIFY(renderer.isValid());
        // Fine stripes and translucent cells: what a level holds depends on the averaging.
        QImage pixels(2048, 1024, QImage::Format_ARGB32);
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                pixels.setPixel(x, y,
                                qRgba((x % 3) * 120, (y * 255) / 1023, ((x / 7 + y / 5) % 2) * 255,
                                      (x / 64 + y / 64) % 2 ? 255 : 96));
        const DmImage bitmap(pixels);
        auto root = Layer::create();
        root->setFrame({0, 0, 300, 200});
        auto large = Layer::create(), small = Layer::create();
        large->setFrame({0, 0, 2048, 1024});
        large->setContents(bitmap);
        small->setFrame({20, 30, 256, 128});
        small->setContents(bitmap);
        root->addSublayer(small);
        auto draw = [&] {
            renderer.render(buildRenderList(*root, trees_.clock().now()),
                            RenderTarget{target.handle(), target.size(), 1, {}, true});
            return target.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const std::size_t whole = std::size_t(2048) * 1024 * 4 * 4 / 3;
        const QImage reduced = draw();
        RendererStats s = renderer.stats();
        QCOMPARE(s.textureUploads, std::size_t(1));
        QCOMPARE(s.textureBytes, whole / 16); // halved twice
        QCOMPARE(draw().pixel(100, 100), reduced.pixel(100, 100));
        QCOMPARE(renderer.stats().textureUploads, std::size_t(1)); // kept between frames

        // Behind the small drawing, at full size: made again, whole.
        root->insertSublayer(large, 0);
        draw();
        s = renderer.stats();
        QCOMPARE(s.textureUploads, std::size_t(2));
        QCOMPARE(s.textureBytes, whole);
        large->setHidden(true);
        const QImage full = draw();
        QCOMPARE(renderer.stats().textureUploads, std::size_t(2)); // a larger texture serves
        int worst = 0;
        for (int y = 32; y < 30 + 128 - 2; ++y)
            for (int x = 22; x < 20 + 256 - 2; ++x) {
                const QRgb a = reduced.pixel(x, y), b = full.pixel(x, y);
                worst =
                    std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
        QCOMPARE(renderer.stats().glErrors, std::size_t(0));
    }

    void targetsCanTakeStraightColour() {
        // What Qt's widget compositing reads: straight colour, however the frame was drawn.
        OwnContext own;
        QVERIFY(own.current());
        QOpenGLFramebufferObject target(QSize(40, 40), QOpenGLFramebufferObject::NoAttachment,
                                        GL_TEXTURE_2D, GL_RGBA8);
        auto root = solid({0, 0, 40, 40}, Color::rgba(1, 0.5, 0, 0.5));
        root->addSublayer(solid({0, 0, 20, 40}, Color::rgba(0, 0, 1, 0.25)));
        GlRenderer renderer;
        for (const bool straight : {false, true}) {
            RenderTarget t{target.handle(), target.size(), 1, {}, true, straight};
            renderer.render(buildRenderList(*root, trees_.clock().now()), t);
            // toImage() reads the bytes as they are; reinterpreted as straight ARGB32.
            QImage bytes = target.toImage(true);
            bytes.reinterpretAsFormat(QImage::Format_ARGB32);
            const QRgb right = bytes.pixel(30, 20), left = bytes.pixel(10, 20);
            if (straight) {
                QVERIFY2(std::abs(qRed(right) - 255) <= 1 && std::abs(qGreen(right) - 128) <= 1 &&
                             std::abs(qAlpha(right) - 128) <= 1,
                         qPrintable(QString::number(right, 16)));
                // Blue at a quarter over the half orange: alpha 0.625, straight colour
                // (0.375, 0.1875, 0.25) / 0.625 = (0.6, 0.3, 0.4).
                QVERIFY2(std::abs(qRed(left) - 153) <= 2 && std::abs(qGreen(left) - 77) <= 2 &&
                             std::abs(qBlue(left) - 102) <= 2 && std::abs(qAlpha(left) - 159) <= 1,
                         qPrintable(QString::number(left, 16)));
            } else {
                QVERIFY2(std::abs(qRed(right) - 128) <= 1 && std::abs(qAlpha(right) - 128) <= 1,
                         qPrintable(QString::number(right, 16)));
            }
        }
    }

    // Trees for the shortcut checks: the framework's container, small (nine-slice shadows
    // reaching past the target, a filtered group under a tilted rounded mask plane, opaque
    // and multiplied images in 3D, a highlight in front), and trees whose first item is a
    // group, a rounded multiplied plane, a group under an image mask, opaque images over
    // others or a shadowed group.
    std::shared_ptr<Layer> shortcutScene(const QString& scene) {
        const Rect b{0, 0, 320, 180};
        auto root = Layer::create();
        root->setFrame(b);
        auto picture = [](int seed, int alpha = 255) {
            return cells(16, 9, 8, [=](int c, int r) {
                return QColor::fromHsv((seed * 67 + c * 13 + r * 29) % 360, 160, 220, alpha);
            });
        };
        auto shadow = [&](float opacity) {
            auto l = Layer::create();
            l->setFrame({-20, -14, b.width() + 40, b.height() + 34});
            l->setContents(
                cells(4, 4, 10, [](int c, int r) { return QColor(c * 60, r * 60, 90); }));
            l->setContentsCenter({0.5, 0.5, 0, 0});
            l->setContentsScale(2);
            l->setOpacity(opacity);
            return l;
        };
        if (scene == QLatin1String("framework")) {
            root->addSublayer(shadow(0.2f));
            root->addSublayer(shadow(0.5f));
            auto container = Layer::create();
            container->setFrame(b);
            container->setFilters(
                {Filter::brightness("brightness", 0.04), Filter::hueRotation("hue", 0.1)});
            root->addSublayer(container);
            const Transform3D tilt =
                Transform3D::rotation(-0.1, 0, 1, 0).concat(Transform3D::rotation(0.06, 1, 0, 0));
            auto perspective = stage(b), rotation = stage(b);
            auto maskPerspective = stage(b), maskRotation = stage(b);
            for (auto& l : {perspective, maskPerspective})
                l->setTransform(Transform3D::perspective(400));
            for (auto& l : {rotation, maskRotation})
                l->setTransform(tilt);
            container->addSublayer(perspective);
            perspective->addSublayer(rotation);
            for (int i = 0; i < 4; ++i) {
                auto image = Layer::create();
                image->setFrame(b);
                image->setContents(picture(i, i == 2 ? 200 : 255));
                image->setContentsGravity(ContentsGravity::resizeAspectFill);
                image->setZPosition(0.001 * i);
                image->setAllowsEdgeAntialiasing(true);
                image->setTransform(Transform3D::translation(0, 0, 10.0 * i)
                                        .concat(Transform3D::scale(1.05, 1.05, 1)));
                if (i == 1)
                    image->setCompositingFilter(CompositingFilter::multiply);
                rotation->addSublayer(image);
            }
            auto highlight = Layer::create();
            highlight->setFrame(b);
            highlight->setContents(picture(7, 128));
            highlight->setOpacity(0.25f);
            highlight->setContentsRect({0.25, 0.35, 0.33, 0.2});
            highlight->setTransform(
                Transform3D::translation(0, 0, 26).concat(Transform3D::scale(1.05, 1.05, 1)));
            rotation->addSublayer(highlight);
            auto mask = solid(b, Color::rgba(0, 0, 0, 1));
            mask->setCornerRadius(16);
            mask->setCornerCurve(CornerCurve::continuous);
            mask->setAllowsEdgeAntialiasing(true);
            mask->setTransform(Transform3D::scale(1.05, 1.05, 1));
            maskPerspective->addSublayer(maskRotation);
            maskRotation->addSublayer(mask);
            container->setMask(maskPerspective);
        } else if (scene == QLatin1String("groups")) {
            // Off the pixel grid, with a half transparent group inside, and one on the grid.
            auto outer = solid({7.3, 4.6, 250, 150}, Color::rgba(0.2, 0.5, 0.9, 0.8));
            outer->setCornerRadius(20);
            outer->setBorderWidth(3);
            outer->setBorderColor(Color::rgba(1, 1, 0, 0.7));
            outer->setFilters({Filter::brightness("b", 0.1)});
            auto inner = Layer::create();
            inner->setFrame({20.5, 10.25, 160, 100});
            inner->setContents(picture(3, 180));
            inner->setOpacity(0.5f);
            inner->addSublayer(solid({10, 10, 40, 40}, Color::rgba(1, 0, 0, 1)));
            outer->addSublayer(inner);
            root->addSublayer(outer);
            root->addSublayer(solid({200, 120, 100, 50}, Color::rgba(0, 1, 0, 0.5)));
            // On the pixel grid: drawn texel for pixel.
            auto aligned = Layer::create();
            aligned->setFrame({180, 100, 120, 70});
            aligned->setContents(picture(6, 220));
            aligned->setFilters({Filter::hueRotation("h", 0.3)});
            root->addSublayer(aligned);
        } else if (scene == QLatin1String("rounded plane")) {
            auto plane = solid({40, 30, 240, 120}, Color::rgba(0.9, 0.4, 0.1, 0.9));
            plane->setCornerRadius(30);
            plane->setBorderWidth(4);
            plane->setBorderColor(Color::rgba(0, 0, 1, 0.6));
            plane->setAllowsEdgeAntialiasing(true);
            plane->setCompositingFilter(CompositingFilter::multiply);
            plane->setTransform(Transform3D::rotation(0.2, 0, 0, 1));
            root->addSublayer(plane);
            root->addSublayer(shadow(0.5f));
        } else if (scene == QLatin1String("image mask")) {
            auto container = Layer::create();
            container->setFrame({10, 10, 300, 160});
            container->setFilters({Filter::hueRotation("h", 0.5)});
            auto image = Layer::create();
            image->setFrame({0, 0, 300, 160});
            image->setContents(picture(5));
            container->addSublayer(image);
            auto mask = Layer::create();
            mask->setFrame({20, 10, 260, 140});
            mask->setContents(painted(64, 64, [](QPainter& p) {
                p.setRenderHint(QPainter::Antialiasing);
                p.setBrush(Qt::black);
                p.drawEllipse(4, 4, 56, 56);
            }));
            container->setMask(mask);
            root->addSublayer(container);
        } else if (scene == QLatin1String("covered")) {
            // Opaque images over others, one turned: those below show only around them.
            auto below = Layer::create();
            below->setFrame({10, 10, 300, 160});
            below->setContents(picture(1, 230));
            below->setAllowsEdgeAntialiasing(true);
            root->addSublayer(below);
            root->addSublayer(solid({40, 30, 120, 60}, Color::rgba(0, 0, 1, 0.5)));
            auto over = Layer::create();
            over->setFrame({24, 18, 272, 144});
            over->setContents(picture(2));
            over->setAllowsEdgeAntialiasing(true);
            over->setTransform(Transform3D::rotation(0.05, 0, 0, 1));
            root->addSublayer(over);
            auto top = Layer::create();
            top->setFrame({100, 60, 60, 40});
            top->setContents(picture(4));
            root->addSublayer(top);
        } else if (scene == QLatin1String("shadow")) {
            auto caster = solid({60, 40, 200, 100}, Color::rgba(0.3, 0.8, 0.3, 1));
            caster->setCornerRadius(12);
            caster->setShadowColor(Color::rgba(0, 0, 0, 1));
            caster->setShadowOpacity(0.6f);
            caster->setShadowRadius(10);
            caster->setShadowOffset({4, 6});
            caster->addSublayer(solid({20, 20, 60, 60}, Color::rgba(0, 0, 1, 1)));
            root->addSublayer(caster);
        }
        return root;
    }

    void shortcutsDrawTheSameBytes_data() {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<bool>("straight");
        const QString framework = QStringLiteral("framework");
        QTest::newRow("framework tree") << framework << 1.0 << QPointF() << true << false;
        QTest::newRow("framework tree at scale 2")
            << framework << 2.0 << QPointF() << true << false;
        QTest::newRow("framework tree off the pixel grid")
            << framework << 1.0 << QPointF(0.5, 0.25) << true << false;
        QTest::newRow("framework tree over what the target holds")
            << framework << 1.0 << QPointF() << false << false;
        QTest::newRow("framework tree in straight colour")
            << framework << 1.0 << QPointF() << true << true;
        for (const char* scene : {"groups", "rounded plane", "image mask", "covered", "shadow"}) {
            for (double scale : {1.0, 2.0})
                QTest::addRow("%s at scale %g", scene, scale)
                    << QString::fromLatin1(scene) << scale << QPointF() << true << false;
            QTest::addRow("%s over what the target holds", scene)
                << QString::fromLatin1(scene) << 1.0 << QPointF() << false << false;
        }
    }
    void shortcutsDrawTheSameBytes() {
        // Each of the renderer's shortcuts leaves every byte of the frame as it is without
        // it, also where the target held something else (magenta) before the frame.
        QFETCH(QString, scene);
        QFETCH(double, scale);
        QFETCH(QPointF, offset);
        QFETCH(bool, clear);
        QFETCH(bool, straight);
        OwnContext own;
        QVERIFY(own.current());
        const auto root = shortcutScene(scene);
        const RenderList list = buildRenderList(*root, trees_.clock().now());
        const QSize px(int(std::ceil(320 * scale)), int(std::ceil(180 * scale)));
        QOpenGLFramebufferObject target(px, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D,
                                        GL_RGBA8);
        GlRenderer renderer;
        QVERIFY(renderer.isValid());
        auto draw = [&](const RendererShortcuts& shortcuts) {
            QOpenGLFunctions* f = own.context.functions();
            f->glBindFramebuffer(GL_FRAMEBUFFER, target.handle());
            f->glClearColor(1, 0, 1, 1);
            f->glClear(GL_COLOR_BUFFER_BIT);
            renderer.setShortcuts(shortcuts);
            renderer.render(list,
                            RenderTarget{target.handle(), px, scale, offset, clear, straight});
            return target.toImage(false);
        };
        const QImage shortcut = draw({});
        keep(shortcut, QStringLiteral("shortcuts-") + QString::fromUtf8(QTest::currentDataTag()));
        int drawn = 0;
        for (int y = 0; y < shortcut.height(); ++y)
            for (int x = 0; x < shortcut.width(); ++x)
                drawn += shortcut.pixel(x, y) != qRgba(255, 0, 255, 255) &&
                         qAlpha(shortcut.pixel(x, y)) > 0;
        QVERIFY(drawn > px.width() * px.height() / 10);
        const std::pair<const char*, RendererShortcuts> others[] = {
            {"no shortcut", {false, false, false, false, false}},
            {"only unblended first draws", {true, false, false, false, false}},
            {"only nearest sampling", {false, true, false, false, false}},
            {"only thin mask bands", {false, false, true, false, false}},
            {"only textures bound before the clear", {false, false, false, true, false}},
            {"only covered parts left out", {false, false, false, false, true}}};
        for (const auto& [what, shortcuts] : others) {
            const QImage other = draw(shortcuts);
            QCOMPARE(other.size(), shortcut.size());
            int differing = 0;
            QString first;
            for (int y = 0; y < other.height(); ++y)
                for (int x = 0; x < other.width(); ++x)
                    if (other.pixel(x, y) != shortcut.pixel(x, y) && differing++ == 0)
                        first = QStringLiteral("%1,%2 is %3, with every shortcut %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(other.pixel(x, y), 8, 16)
                                    .arg(shortcut.pixel(x, y), 8, 16);
            QVERIFY2(differing == 0, qPrintable(QStringLiteral("with %1, %2 pixels differ; %3")
                                                    .arg(QLatin1String(what))
                                                    .arg(differing)
                                                    .arg(first)));
        }
        QCOMPARE(renderer.stats().glErrors, std::size_t(0));
    }

    void hostileGeometryDrawsSafely() {
        // Huge layers with effects, a group far off screen, tiny and huge bitmaps: no GL
        // error, nothing drawn where nothing lands, the visible part right.
        auto root = Layer::create();
        root->setFrame({0, 0, 200, 200});
        auto huge = solid({-1e6, -1e6, 2e6 + 200, 2e6 + 200}, Color::rgba(0, 0, 1, 1));
        huge->setFilters({Filter::brightness("b", 0.2)});
        root->addSublayer(huge);
        auto away = solid({5000, 5000, 100, 100}, Color::rgba(1, 0, 0, 1));
        away->setFilters({Filter::brightness("b", 0.2)});
        root->addSublayer(away);
        // Wider than any texture may be: drawn from a copy scaled down to fit.
        QImage tooWide(40000, 2, QImage::Format_ARGB32_Premultiplied);
        tooWide.fill(Qt::green);
        auto wide = Layer::create();
        wide->setFrame({0, 150, 200, 50});
        wide->setContents(DmImage(tooWide));
        root->addSublayer(wide);
        auto tiny = Layer::create(); // a one-pixel bitmap
        tiny->setFrame({0, 100, 20, 20});
        tiny->setContents(cells(1, 1, 1, [](int, int) { return QColor(Qt::white); }));
        root->addSublayer(tiny);
        auto behind = solid({0, 0, 50, 50}, Color::rgba(1, 0, 0, 1));
        behind->setFilters({Filter::hueRotation("h", 1)});
        behind->setTransform(
            Transform3D::translation(0, 0, 2000).concat(Transform3D::perspective(500)));
        root->addSublayer(behind);
        const QImage out = render(*root, {200, 200});
        EXPECT_PIXEL(out, 100, 50, (Pixel{0.2, 0.2, 1, 1}), 3 / 255.0);
        EXPECT_PIXEL(out, 100, 175, (Pixel{0, 1, 0, 1}), 1 / 255.0);
        EXPECT_PIXEL(out, 10, 110, (Pixel{1, 1, 1, 1}), 1 / 255.0);

        QVERIFY(renderLayerTreeToImage(*root, {0, 100}, 1, trees_.clock().now()).isNull());
        QVERIFY(renderLayerTreeToImage(*root, {100, 100}, -1, trees_.clock().now()).isNull());
        QVERIFY(
            renderLayerTreeToImage(*root, {100, 100}, std::nan(""), trees_.clock().now()).isNull());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("larger than OpenGL allows"));
        QVERIFY(renderLayerTreeToImage(*root, {1e6, 100}, 1, trees_.clock().now()).isNull());
    }
};

QTEST_MAIN(TestRenderer)
#include "tst_renderer.moc"
