// The order of the planes of a 3D rendering context, drawn: random opaque planes match a
// depth buffer pixel for pixel, crossing translucent planes blend piece by piece, and the
// pieces of a cut plane join without a seam.

#include "compositing/glrenderer.h"
#include "compositing/layer.h"
#include "compositing/offscreenrender.h"
#include "compositing/renderlist.h"
#include "renderlistreading.h"
#include "testpictures.h"
#include "treetesting.h"

#include <QGuiApplication>
#include <QTest>

#include <cmath>
#include <random>

using namespace compositing;
using namespace compositing::testing;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using foundation::Transform3D;

namespace {

constexpr int kSide = 96; // the random scenes' size in pixels

const Color kPalette[] = {Color::rgba(1, 0, 0, 1),     Color::rgba(0, 0.8, 0, 1),
                          Color::rgba(0, 0, 1, 1),     Color::rgba(1, 1, 0, 1),
                          Color::rgba(1, 0, 1, 1),     Color::rgba(0, 1, 1, 1),
                          Color::rgba(0.5, 0.25, 0, 1)};
constexpr int kPaletteSize = int(std::size(kPalette));

// Layer space -> superlayer space, for a superlayer without a sublayer transform.
Transform3D toSuperlayer(const Layer& l) {
    const Rect& b = l.bounds();
    const Point a{b.x() + l.anchorPoint().x * b.width(), b.y() + l.anchorPoint().y * b.height()};
    return Transform3D::translation(-a.x, -a.y)
        .concat(l.transform())
        .concat(Transform3D::translation(l.position().x, l.position().y, l.zPosition()));
}

struct Homogeneous {
    double x, y, z, w;
};
Homogeneous map(const Transform3D& m, double x, double y) {
    return {x * m.m[0][0] + y * m.m[1][0] + m.m[3][0], x * m.m[0][1] + y * m.m[1][1] + m.m[3][1],
            x * m.m[0][2] + y * m.m[1][2] + m.m[3][2], x * m.m[0][3] + y * m.m[1][3] + m.m[3][3]};
}

// A plane of a scene as the reference sees it: its matrix into the root's space (before
// the divide), its size and colour.
struct ScenePlane {
    Transform3D matrix;
    Size size;
    int colour = 0;
};

// Where the plane is at the screen point, as its depth z / w; none outside it.
std::optional<double> depthAt(const ScenePlane& p, double X, double Y) {
    // Solve (x, y, 1) * H = W (X, Y, 1) for the plane's point (x, y).
    const auto& m = p.matrix.m;
    const double a = m[0][0] - X * m[0][3], b = m[1][0] - X * m[1][3], c = m[3][0] - X * m[3][3];
    const double d = m[0][1] - Y * m[0][3], e = m[1][1] - Y * m[1][3], f = m[3][1] - Y * m[3][3];
    const double det = a * e - b * d;
    if (std::abs(det) < 1e-12)
        return std::nullopt;
    const double x = (-c * e + b * f) / det, y = (-a * f + c * d) / det;
    if (x < 0 || y < 0 || x > p.size.width || y > p.size.height)
        return std::nullopt;
    const Homogeneous h = map(p.matrix, x, y);
    if (!(h.w > 0))
        return std::nullopt;
    return h.z / h.w;
}

// The reference: per pixel centre the nearest plane's colour index, -1 for none.
std::vector<int> depthBuffer(const std::vector<ScenePlane>& planes, int side, int* overlaps) {
    std::vector<int> winner(std::size_t(side * side), -1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            double best = -INFINITY;
            int covering = 0;
            for (const ScenePlane& p : planes)
                if (const auto z = depthAt(p, x + 0.5, y + 0.5)) {
                    ++covering;
                    if (*z > best) {
                        best = *z;
                        winner[std::size_t(y * side + x)] = p.colour;
                    }
                }
            if (covering > 1)
                ++*overlaps;
        }
    return winner;
}

std::array<int, 4> premultipliedBytes(const Color& c) {
    return {int(std::lround(c.red * c.alpha * 255)), int(std::lround(c.green * c.alpha * 255)),
            int(std::lround(c.blue * c.alpha * 255)), int(std::lround(c.alpha * 255))};
}

bool pixelIs(const QImage& image, int x, int y, const std::array<int, 4>& want, int tolerance) {
    const QRgb p = image.pixel(x, y);
    return std::abs(qRed(p) - want[0]) <= tolerance && std::abs(qGreen(p) - want[1]) <= tolerance &&
           std::abs(qBlue(p) - want[2]) <= tolerance && std::abs(qAlpha(p) - want[3]) <= tolerance;
}

QString describe(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(qRed(p))
        .arg(qGreen(p))
        .arg(qBlue(p))
        .arg(qAlpha(p));
}

// Source-over of premultiplied colours.
Color over(const Color& top, const Color& under) {
    const double a = top.alpha + under.alpha * (1 - top.alpha);
    auto ch = [&](double t, double u) {
        return a > 0 ? (t * top.alpha + u * under.alpha * (1 - top.alpha)) / a : 0.0;
    };
    return Color::rgba(ch(top.red, under.red), ch(top.green, under.green), ch(top.blue, under.blue),
                       a);
}

} // namespace

class TestPlaneOrder : public QObject {
    Q_OBJECT

    TreeFixture trees_;

    QImage render(const Layer& root, const Size& size, const QString& name) {
        QImage image = renderLayerTreeToImage(root, size, 1, trees_.clock().now());
        testing_support::keepPicture(image, QStringLiteral("planeorder-") + name);
        return image;
    }

private slots:
    void initTestCase() {
        if (!openGLAvailable())
            QSKIP("no OpenGL 3.3 context can be made here");
    }
    void init() { trees_.begin(); }
    void cleanup() { trees_.end(); }

    void randomOpaquePlanesMatchADepthBuffer_data() {
        QTest::addColumn<bool>("crossing");
        QTest::newRow("parallel planes") << false;
        QTest::newRow("some crossing") << true;
    }
    void randomOpaquePlanesMatchADepthBuffer() {
        // Random planes of random sizes, offsets and depths, all parallel or some turned so
        // that they cross, under a random tilt with or without perspective; some reached
        // through a transform layer of their own. Compared where the depth buffer's answer
        // is the same over the pixel's 5 x 5 neighbourhood (edges and crossings aside).
        QFETCH(bool, crossing);
        constexpr int kCases = 150;
        int checked = 0, contested = 0, cut = 0;
        for (int seed = 1; seed <= kCases; ++seed) {
            std::mt19937 random(std::uint32_t(seed * 2 + (crossing ? 1 : 0)));
            auto uniform = [&](double lo, double hi) {
                return std::uniform_real_distribution<double>(lo, hi)(random);
            };
            auto chance = [&](double p) { return uniform(0, 1) < p; };
            auto turn = [&](double most) {
                const double phi = uniform(0, 2 * M_PI), theta = uniform(0, M_PI);
                return Transform3D::rotation(uniform(-most, most), std::sin(theta) * std::cos(phi),
                                             std::sin(theta) * std::sin(phi), std::cos(theta));
            };

            auto root = Layer::create();
            root->setFrame({0, 0, kSide, kSide});
            auto space = stage({0, 0, kSide, kSide});
            root->addSublayer(space);
            const double axis = uniform(0, 2 * M_PI);
            Transform3D view =
                Transform3D::rotation(uniform(-0.9, 0.9), std::cos(axis), std::sin(axis), 0);
            if (chance(0.75))
                view = view.concat(Transform3D::perspective(uniform(250, 1000)));
            space->setTransform(view);
            const Transform3D spaceToRoot = toSuperlayer(*space);

            std::vector<ScenePlane> planes;
            const int count = 2 + int(random() % 4);
            for (int i = 0; i < count; ++i) {
                const double w = uniform(16, 80), h = uniform(16, 80);
                auto p = solid({uniform(-8, kSide - w + 8), uniform(-8, kSide - h + 8), w, h},
                               kPalette[i % kPaletteSize]);
                p->setZPosition(uniform(-30, 30));
                // Antialiased edges only where no turn of its own can make a plane thinner
                // than a pixel, which a depth buffer sampling pixel centres cannot follow.
                const bool turned = crossing && chance(0.6);
                const bool held = chance(0.3);
                p->setAllowsEdgeAntialiasing(!(crossing && (turned || held)) && chance(0.5));
                if (turned)
                    p->setTransform(turn(1.2));
                Transform3D toSpace = toSuperlayer(*p);
                if (held) {
                    auto holder = stage({0, 0, kSide, kSide});
                    holder->setTransform(turn(crossing ? 0.6 : 0));
                    holder->addSublayer(p);
                    space->addSublayer(holder);
                    toSpace = toSpace.concat(toSuperlayer(*holder));
                } else {
                    space->addSublayer(p);
                }
                planes.push_back({toSpace.concat(spaceToRoot), {w, h}, i % kPaletteSize});
            }

            const RenderList list = buildRenderList(*root, trees_.clock().now());
            cut += list.clips.empty() ? 0 : 1;
            const QImage out =
                render(*root, {kSide, kSide}, QStringLiteral("%1-%2").arg(crossing).arg(seed));
            QVERIFY(!out.isNull());
            int overlaps = 0;
            const std::vector<int> reference = depthBuffer(planes, kSide, &overlaps);
            for (int y = 2; y < kSide - 2; ++y)
                for (int x = 2; x < kSide - 2; ++x) {
                    const int want = reference[std::size_t(y * kSide + x)];
                    bool settled = true;
                    for (int dy = -2; dy <= 2 && settled; ++dy)
                        for (int dx = -2; dx <= 2 && settled; ++dx)
                            settled = reference[std::size_t((y + dy) * kSide + x + dx)] == want;
                    if (!settled)
                        continue;
                    ++checked;
                    const std::array<int, 4> colour = want < 0 ? std::array<int, 4>{0, 0, 0, 0}
                                                               : premultipliedBytes(kPalette[want]);
                    QVERIFY2(pixelIs(out, x, y, colour, 2),
                             qPrintable(QStringLiteral("seed %1: pixel %2,%3 is %4, the depth "
                                                       "buffer has plane %5")
                                            .arg(seed)
                                            .arg(x)
                                            .arg(y)
                                            .arg(describe(out, x, y))
                                            .arg(want)));
                }
            contested += overlaps;
        }
        // The scenes are not trivial: many pixels lie under several planes, and crossing
        // scenes need cuts.
        QVERIFY2(checked > kCases * kSide * kSide / 4, qPrintable(QString::number(checked)));
        QVERIFY2(contested > kCases * kSide * kSide / 10, qPrintable(QString::number(contested)));
        if (crossing)
            QVERIFY2(cut > kCases / 4, qPrintable(QString::number(cut)));
        else
            QCOMPARE(cut, 0);
    }

    void crossingTranslucentPlanesBlendPieceByPiece_data() {
        QTest::addColumn<double>("turn");
        QTest::newRow("red's left half forward") << 0.5;
        QTest::newRow("red's right half forward") << -0.5;
    }
    void crossingTranslucentPlanesBlendPieceByPiece() {
        // Two half-transparent planes turned opposite ways cross along the middle: on each
        // side the one in front blends over the one behind.
        QFETCH(double, turn);
        auto root = Layer::create();
        root->setFrame({0, 0, 200, 150});
        auto space = stage({0, 0, 200, 150});
        root->addSublayer(space);
        const Color red = Color::rgba(1, 0, 0, 0.5), blue = Color::rgba(0, 0, 1, 0.5);
        auto r = solid({20, 20, 160, 110}, red), b = solid({20, 20, 160, 110}, blue);
        r->setTransform(Transform3D::rotation(turn, 0, 1, 0));
        b->setTransform(Transform3D::rotation(-turn, 0, 1, 0));
        space->addSublayer(r);
        space->addSublayer(b);
        space->setTransform(Transform3D::perspective(600));
        const QImage out = render(*root, {200, 150}, QStringLiteral("translucent-%1").arg(turn));
        const bool redLeft = turn > 0; // x goes to z = -x sin a
        const auto left = premultipliedBytes(redLeft ? over(red, blue) : over(blue, red));
        const auto right = premultipliedBytes(redLeft ? over(blue, red) : over(red, blue));
        for (int y : {50, 75, 100}) {
            for (int x : {60, 80, 95})
                QVERIFY2(pixelIs(out, x, y, left, 2), qPrintable(describe(out, x, y)));
            for (int x : {105, 120, 140})
                QVERIFY2(pixelIs(out, x, y, right, 2), qPrintable(describe(out, x, y)));
        }
    }

    void aCutPlaneJoinsWithoutASeam() {
        // A translucent plane with rounded, antialiased corners and a picture is cut by a
        // thin strip that crosses it near its left edge. Away from the strip it must look
        // exactly as it does without the strip: no seam along the cut, the same picture
        // and the same corner on both sides.
        auto root = Layer::create();
        root->setFrame({0, 0, 200, 150});
        auto space = stage({0, 0, 200, 150});
        root->addSublayer(space);
        QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                picture.setPixelColor(x, y, QColor(x * 4, y * 4, 255 - x * 2, 200));
        auto strip = solid({25, 65, 30, 15}, Color::rgba(0, 0, 0, 1));
        strip->setTransform(Transform3D::rotation(0.7, 0, 1, 0)); // crosses z = 0 at x = 40
        auto cut = Layer::create();
        cut->setFrame({20, 20, 160, 110});
        cut->setContents(foundation::DmImage(picture));
        cut->setContentsGravity(ContentsGravity::resize);
        cut->setBackgroundColor(Color::rgba(0.2, 0.9, 0.3, 0.4));
        cut->setCornerRadius(30);
        cut->setMasksToBounds(true);
        cut->setAllowsEdgeAntialiasing(true);
        cut->setOpacity(0.8f);
        space->addSublayer(strip); // first: it splits the space, the picture is cut
        space->addSublayer(cut);
        space->setTransform(Transform3D::rotation(0.3, 1, 0, 0)
                                .concat(Transform3D::rotation(0.2, 0, 1, 0))
                                .concat(Transform3D::perspective(500)));

        const RenderList list = buildRenderList(*root, trees_.clock().now());
        int pieces = 0;
        for (const RenderItem& item : list.groups[0].items)
            if (list.planes[item.index].layer == cut.get()) {
                ++pieces;
                QVERIFY(item.clip >= 0);
            }
        QCOMPARE(pieces, 2);
        const QImage withCut = render(*root, {200, 150}, QStringLiteral("seam-cut"));
        strip->setHidden(true);
        const QImage whole = render(*root, {200, 150}, QStringLiteral("seam-whole"));
        strip->setHidden(false);

        // The rows the strip can reach, with a margin, are left out.
        const RenderPlane* s = renderlistreading::planeOf(list, strip.get());
        QVERIFY(s);
        double top = INFINITY, bottom = -INFINITY;
        for (const Point& c : {Point{0, 0}, Point{30, 0}, Point{30, 15}, Point{0, 15}}) {
            const Point p = renderlistreading::mapped(s->matrix, c.x, c.y);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        int compared = 0;
        for (int y = 0; y < 150; ++y) {
            if (y > top - 3 && y < bottom + 3)
                continue;
            for (int x = 0; x < 200; ++x) {
                const QRgb want = whole.pixel(x, y);
                QVERIFY2(pixelIs(withCut, x, y,
                                 {qRed(want), qGreen(want), qBlue(want), qAlpha(want)}, 2),
                         qPrintable(QStringLiteral("pixel %1,%2 is %3 cut, %4 whole")
                                        .arg(x)
                                        .arg(y)
                                        .arg(describe(withCut, x, y))
                                        .arg(describe(whole, x, y))));
                compared += qAlpha(want) > 0 ? 1 : 0;
            }
        }
        QVERIFY(compared > 8000);
    }
};

QTEST_MAIN(TestPlaneOrder)
#include "tst_planeorder.moc"
