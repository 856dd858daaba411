// Value math of the compositing library: timing curves, interpolation, transform
// decomposition, colour matrices, corner shapes, contents geometry and the bitmap blur.

#include "compositing/animation.h"
#include "compositing/animationvalue.h"
#include "compositing/blur.h"
#include "compositing/contentsgeometry.h"
#include "compositing/corners.h"
#include "compositing/filter.h"
#include "compositing/timingfunction.h"
#include "compositing/transformdecomposition.h"

#include <QTest>

#include <cmath>
#include <unordered_set>

using namespace compositing;
using foundation::DmImage;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using foundation::Transform3D;

// Feeds hand-worked inputs to the library's value functions and compares what comes back, mostly
// within a small tolerance because the results are floating point. The larger cases are table
// driven: a slot ending in _data fills rows, and the slot of the same name runs once per row and
// fetches its columns by name. The class has no fields, so no slot depends on another having run
// first. The metatype declarations let curves, matrices and rectangles travel through those
// tables. The helpers in the unnamed namespace do the tolerant comparing, print values for failure
// messages and check that hashing agrees with equality.
Q_DECLARE_METATYPE(compositing::TimingFunction)
Q_DECLARE_METATYPE(foundation::Transform3D)
Q_DECLARE_METATYPE(foundation::Rect)

namespace {
// The bound is inclusive. A NaN on either side makes the comparison false, so a NaN result fails a
// check instead of slipping through.
bool near(double a, double b, double eps = 1e-9) {
    return std::abs(a - b) <= eps;
}
// The tolerance is absolute and applies to one element at a time, so large entries such as
// translations get no more slack than the entries of a rotation.
bool near(const Transform3D& a, const Transform3D& b, double eps = 1e-9) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!near(a.m[i][j], b.m[i][j], eps))
                return false;
    return true;
}
// Used only in failure messages. Numbers print with the default six significant digits, so a
// mismatch just above 1e-9 can look like two equal matrices.
QString str(const Transform3D& t) {
    QString s;
    for (const auto& row : t.m)
        s += QStringLiteral("[%1 %2 %3 %4] ").arg(row[0]).arg(row[1]).arg(row[2]).arg(row[3]);
    return s;
}
// Equal values hash alike (also when they differ only in the sign of a zero), and a set
// keeps the differing one apart.
template <typename T> bool hashesAsItCompares(const T& a, const T& equal, const T& other) {
    const std::unordered_set<T> set{a, equal, other};
    // The hash of the differing value is deliberately left out of the condition, since two unequal
    // values may share a hash. The set size of 2 covers both directions: 3 would mean that a and
    // equal were kept apart, 1 that other was swallowed.
    return a == equal && std::hash<T>{}(a) == std::hash<T>{}(equal) && !(a == other) &&
           set.size() == 2;
}

QString str(const Rect& r) {
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
} // namespace

// Qt Test calls the private slots one after another. The type and name given to addColumn must
// match those in QFETCH, and the values of a row must follow the column order.
class TestValues : public QObject {
    Q_OBJECT

private slots:
    // Known points: at curve parameter s the curve passes through
    // x = 3(1-s)^2 s x1 + 3(1-s) s^2 x2 + s^3 and the same in y, worked out by hand below.
    void timingCurvesAtKnownPoints_data() {
        QTest::addColumn<TimingFunction>("curve");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("linear") << TimingFunction::linear() << 0.3 << 0.3;
        // With control points (0.25, 0.1) and (0.25, 1), s = 0.5 weighs both by 0.375 and adds
        // 0.125: x = 0.09375 + 0.09375 + 0.125 = 0.3125 and y = 0.0375 + 0.375 + 0.125 = 0.5375.
        QTest::newRow("default ease s=0.5") << TimingFunction::defaultEase() << 0.3125 << 0.5375;
        // s = 0.25: 0.421875 * 0.25 + 0.140625 * 0.25 + 0.015625; y: 0.421875 * 0.1 + 0.140625 +
        // 0.015625
        QTest::newRow("default ease s=0.25")
            << TimingFunction::defaultEase() << 0.15625 << 0.19843750;
        // x = 0.421875 * 0.42 + 0.140625 + 0.015625 = 0.3334375. The first control point has y =
        // 0, so y is just 0.140625 + 0.015625.
        QTest::newRow("ease in s=0.25") << TimingFunction::easeIn() << 0.3334375 << 0.15625;
        QTest::newRow("ease out s=0.5") << TimingFunction::easeOut() << 0.3425 << 0.5;
        QTest::newRow("ease in-out s=0.5") << TimingFunction::easeInEaseOut() << 0.5 << 0.5;
        // Only the second control point's x differs from the ease-in row: 0.1771875 + 0.140625 *
        // 0.58 + 0.015625 = 0.274375, while y stays the same.
        QTest::newRow("ease in-out s=0.25")
            << TimingFunction::easeInEaseOut() << 0.274375 << 0.15625;
        // The four numbers are x1, y1, x2, y2. Here x = 0.375 * 0.5 + 0.125 = 0.3125 and y = 0.375
        // * 0.75 + 0.375 + 0.125 = 0.78125; the next row is this curve turned half a circle.
        QTest::newRow("(0,.75,.5,1) s=0.5")
            << TimingFunction(0, 0.75, 0.5, 1.0) << 0.3125 << 0.78125;
        QTest::newRow("(.75,0,.5,.5) s=0.5")
            << TimingFunction(0.75, 0, 0.5, 0.5) << 0.59375 << 0.3125;
        QTest::newRow("ends: 0") << TimingFunction::defaultEase() << 0.0 << 0.0;
        QTest::newRow("ends: 1") << TimingFunction(0.75, 0, 0.5, 0.5) << 1.0 << 1.0;
        // Progress outside 0..1 is held at the ends instead of extending the cubic, so a caller
        // that passes -2 or 7 gets exactly the start or end value.
        QTest::newRow("clamped below") << TimingFunction::easeIn() << -2.0 << 0.0;
        QTest::newRow("clamped above") << TimingFunction::easeIn() << 7.0 << 1.0;
    }
    void timingCurvesAtKnownPoints() {
        QFETCH(TimingFunction, curve);
        QFETCH(double, x);
        QFETCH(double, y);
        // evaluate() has to solve x(s) = x for s before it can compute y, so the tolerance bounds
        // the error of that solve as well. The message prints 17 digits, enough to identify the
        // double.
        const double got = curve.evaluate(x);
        QVERIFY2(near(got, y, 1e-9), qPrintable(QString::number(got, 'g', 17)));
    }

    void timingCurvesMirrorAndStayMonotonic() {
        // Ease-out is ease-in turned half a circle, and ease-in-out is symmetric.
        const auto in = TimingFunction::easeIn(), out = TimingFunction::easeOut(),
                   both = TimingFunction::easeInEaseOut();
        // 1/64 is exact in binary, so the sum reaches 1.0 without drift and the loop covers both
        // ends, 65 samples in total.
        for (double t = 0; t <= 1.0; t += 1.0 / 64) {
            QVERIFY(near(in.evaluate(t), 1 - out.evaluate(1 - t), 1e-9));
            QVERIFY(near(both.evaluate(t), 1 - both.evaluate(1 - t), 1e-9));
        }
        // A steep curve, where Newton steps overshoot, still rises steadily.
        const TimingFunction steep(0.0, 0.0, 0.0, 1.0);
        double previous = 0;
        for (double t = 0; t <= 1.0; t += 1.0 / 512) {
            const double v = steep.evaluate(t);
            // The slack of 1e-12 forgives rounding in the solver but not a visible step backwards,
            // which would show as a jerk in an animation.
            QVERIFY(v >= previous - 1e-12);
            previous = v;
        }
        // Control points outside 0..1 in x would make the curve fold back on itself.
        QCOMPARE(TimingFunction(-1, 0, 2, 1), TimingFunction(0, 0, 1, 1));
    }

    void interpolatesEveryValueType_data() {
        QTest::addColumn<double>("t");
        QTest::newRow("0") << 0.0;
        QTest::newRow("0.5") << 0.5;
        QTest::newRow("1") << 1.0;
    }
    void interpolatesEveryValueType() {
        QFETCH(double, t);
        // The expected values come from this plain linear mix, computed apart from the library. At
        // t = 0.5 it gives 4 for 2 and 6.
        auto mix = [t](double a, double b) { return a + (b - a) * t; };
        // interpolate() returns a variant, so std::get checks the kind as well as the number: it
        // throws if, say, a float pair came back as a double.
        QCOMPARE(std::get<double>(interpolate(2.0, 6.0, t)), mix(2, 6));
        QCOMPARE(std::get<float>(interpolate(0.0f, 1.0f, t)), float(mix(0, 1)));
        QCOMPARE(std::get<Point>(interpolate(Point{0, 10}, Point{10, 30}, t)),
                 (Point{mix(0, 10), mix(10, 30)}));
        QCOMPARE(std::get<Size>(interpolate(Size{4, 8}, Size{8, 16}, t)),
                 (Size{mix(4, 8), mix(8, 16)}));
        QCOMPARE(std::get<Rect>(interpolate(Rect{0, 0, 10, 10}, Rect{10, 20, 30, 40}, t)),
                 (Rect{mix(0, 10), mix(0, 20), mix(10, 30), mix(10, 40)}));

        const Transform3D a = Transform3D::translation(10, 0, 0);
        // concat() applies the left matrix first, so this scales by 3 and then moves by 30 and the
        // move itself is not scaled. Halfway, the expected result is scale 2 and translation 20.
        const Transform3D b =
            Transform3D::scale(3, 3, 1).concat(Transform3D::translation(30, 0, 0));
        // Wrapping the matrices in AnimationValue selects the variant overload, the one used for
        // the other kinds here; the transform tests further down call the overload that takes and
        // returns matrices.
        const auto tr = std::get<Transform3D>(interpolate(AnimationValue(a), AnimationValue(b), t));
        const Transform3D expect = Transform3D::scale(mix(1, 3), mix(1, 3), 1)
                                       .concat(Transform3D::translation(mix(10, 30), 0, 0));
        QVERIFY2(near(tr, expect), qPrintable(str(tr)));

        // Bitmaps switch at the half (the drawing cross-fades them).
        const DmImage i1(QImage(2, 2, QImage::Format_ARGB32_Premultiplied));
        const DmImage i2(QImage(2, 2, QImage::Format_ARGB32_Premultiplied));
        // The comparison is strict: at exactly 0.5 the target bitmap is already the result.
        QCOMPARE(std::get<DmImage>(interpolate(i1, i2, t)), t < 0.5 ? i1 : i2);
    }

    void colorsInterpolatePremultiplied() {
        // Grey fading to clear keeps its grey: no darkening on the way.
        const Color grey = Color::white(0.7);
        // Premultiplied, the grey goes from 0.7 to 0 while alpha goes from 1 to 0. Halfway that is
        // 0.35 over 0.5, which divides back to 0.7; mixing the plain channels would have given a
        // darker 0.35.
        const Color mid = std::get<Color>(interpolate(grey, Color::clear(), 0.5));
        QVERIFY(near(mid.alpha, 0.5));
        QVERIFY(near(mid.red, 0.7) && near(mid.green, 0.7) && near(mid.blue, 0.7));
        // Premultiplied, the ends are (1, 0, 0) and (0, 0, 0.5). Their middle is (0.5, 0, 0.25) at
        // alpha 0.75, hence red 2/3 and blue 1/3: the more opaque end weighs more.
        const Color half =
            std::get<Color>(interpolate(Color::rgba(1, 0, 0, 1), Color::rgba(0, 0, 1, 0.5), 0.5));
        QVERIFY(near(half.alpha, 0.75));
        QVERIFY(near(half.red, 0.5 / 0.75) && near(half.blue, 0.25 / 0.75) && near(half.green, 0));
        QCOMPARE(std::get<Color>(interpolate(grey, Color::clear(), 0.0)), grey);
        // At the clear end alpha is 0 and there is nothing to divide by, yet the result must be
        // the clear colour itself and not a NaN.
        QCOMPARE(std::get<Color>(interpolate(grey, Color::clear(), 1.0)), Color::clear());
        // Different kinds: the target wins.
        QCOMPARE(std::get<double>(interpolate(Point{1, 1}, 4.0, 0.2)), 4.0);
    }

    void decompositionRecomposesTheMatrix_data() {
        QTest::addColumn<Transform3D>("m");
        QTest::newRow("identity") << Transform3D{};
        QTest::newRow("translation") << Transform3D::translation(5, -7, 3);
        QTest::newRow("scale") << Transform3D::scale(2, 0.5, 3);
        // The determinant is negative, and no rotation with positive scales can reproduce that.
        // The decomposition has to carry the mirror in its scale factors.
        QTest::newRow("mirror") << Transform3D::scale(-1, 1, 1);
        QTest::newRow("rotate x") << Transform3D::rotation(0.3, 1, 0, 0);
        QTest::newRow("rotate y") << Transform3D::rotation(-0.12, 0, 1, 0);
        QTest::newRow("rotate z") << Transform3D::rotation(2.5, 0, 0, 1);
        QTest::newRow("rotate axis") << Transform3D::rotation(1.1, 1, 2, 3);
        // Starts as the identity. Two off-diagonal entries on different axis pairs make sure that
        // the shears are not mixed up with each other or taken for rotation.
        Transform3D skew;
        skew.m[1][0] = 0.4;
        skew.m[2][1] = -0.2;
        QTest::newRow("skew") << skew;
        QTest::newRow("perspective") << Transform3D::perspective(900);
        // Half turns: the off-diagonal differences vanish, so only the diagonal tells the
        // axis (here (1, -1, 0) and (3, 0, -4)).
        Transform3D halfTurn;
        // A half turn about a unit axis n is 2nn^T - I. For (1, -1, 0) / sqrt(2) that gives 0 on
        // the first two diagonal places, -1 between x and y, and -1 for z.
        halfTurn.m[0] = {0, -1, 0, 0};
        halfTurn.m[1] = {-1, 0, 0, 0};
        halfTurn.m[2] = {0, 0, -1, 0};
        QTest::newRow("half turn, diagonal axis") << halfTurn;
        Transform3D halfTurn2;
        // The same formula with n = (0.6, 0, -0.8): 2 * 0.36 - 1 = -0.28, 2 * 0.64 - 1 = 0.28 and
        // 2 * 0.6 * -0.8 = -0.96. The negative product shows that the signs of the axis components
        // matter too.
        halfTurn2.m[0] = {-0.28, 0, -0.96, 0};
        halfTurn2.m[1] = {0, -1, 0, 0};
        halfTurn2.m[2] = {-0.96, 0, 0.28, 0};
        QTest::newRow("half turn, axis in xz") << halfTurn2;
        // Exchanging two axes reverses handedness although no diagonal entry is negative, so
        // looking for a minus sign on the diagonal would not find this mirror.
        Transform3D swapXY; // a mirror about the diagonal
        swapXY.m[0] = {0, 1, 0, 0};
        swapXY.m[1] = {1, 0, 0, 0};
        QTest::newRow("swap x and y") << swapXY;
        QTest::newRow("mirror, skew and turn") << Transform3D::scale(1, -1.5, 1)
                                                      .concat(skew)
                                                      .concat(Transform3D::rotation(2.0, 1, 1, 0))
                                                      .concat(Transform3D::translation(3, 4, 5));
        // A move in depth followed by a perspective leaves m44 different from 1, so this row needs
        // the normalizing step in the test below.
        QTest::newRow("tilt in perspective") << Transform3D::rotation(-0.08, 0, 1, 0)
                                                    .concat(Transform3D::rotation(0.05, 1, 0, 0))
                                                    .concat(Transform3D::translation(20, 10, 60))
                                                    .concat(Transform3D::perspective(900));
        QTest::newRow("everything") << Transform3D::scale(1.2, 0.8, 1.1)
                                           .concat(skew)
                                           .concat(Transform3D::rotation(0.7, 0, 1, 1))
                                           .concat(Transform3D::translation(-4, 9, 2))
                                           .concat(Transform3D::perspective(500));
    }
    void decompositionRecomposesTheMatrix() {
        QFETCH(Transform3D, m);
        const auto d = decompose(m);
        // The result must be checked before it is dereferenced: decompose() reports failure with
        // an empty result. The rows above are all invertible, so failure here is an error.
        QVERIFY(d);
        // The same projective map, scaled so that m44 is 1.
        Transform3D normalized = m;
        for (auto& row : normalized.m)
            for (double& v : row)
                v /= m.m[3][3];
        const Transform3D back = recompose(*d);
        QVERIFY2(near(back, normalized, 1e-9), qPrintable(str(normalized) + " -> " + str(back)));
    }

    void mirrorsAnimateAsMirrors_data() {
        QTest::addColumn<Transform3D>("from");
        QTest::addColumn<Transform3D>("to");
        QTest::addColumn<double>("t");
        QTest::addColumn<Transform3D>("expected");
        // A flip shrinks one axis through zero and leaves the others alone.
        const Transform3D flipX = Transform3D::scale(-1, 1, 1);
        // The x scale runs straight from 1 to -1: 1 - 2 * 0.25 = 0.5 here, 0 at the half, where
        // the layer is seen edge-on and the matrix is singular.
        QTest::newRow("flip x, 0.25")
            << Transform3D{} << flipX << 0.25 << Transform3D::scale(0.5, 1, 1);
        QTest::newRow("flip x, 0.5")
            << Transform3D{} << flipX << 0.5 << Transform3D::scale(0, 1, 1);
        QTest::newRow("flip y, 0.75") << Transform3D{} << Transform3D::scale(1, -1, 1) << 0.75
                                      << Transform3D::scale(1, -0.5, 1);
        // Both ends are mirrored, so the scale goes from -1 to -3 and passes -2. The layer must
        // not unflip on the way.
        QTest::newRow("mirrored both ends")
            << flipX << Transform3D::scale(-3, 1, 1) << 0.5 << Transform3D::scale(-2, 1, 1);
        // A turned layer that flips keeps its turn.
        const Transform3D turn = Transform3D::rotation(0.3, 0, 0, 1);
        // The flip is applied first, in the layer's own axes, and the turn after it. The expected
        // matrix keeps the full turn of 0.3 while only the x scale shrinks.
        QTest::newRow("flip x under a turn")
            << turn << flipX.concat(turn) << 0.25 << Transform3D::scale(0.5, 1, 1).concat(turn);
    }
    void mirrorsAnimateAsMirrors() {
        QFETCH(Transform3D, from);
        QFETCH(Transform3D, to);
        QFETCH(double, t);
        QFETCH(Transform3D, expected);
        const Transform3D got = compositing::interpolate(from, to, t);
        // The tolerance is a thousand times tighter than the default of near(), so even a slight
        // stray rotation would fail.
        QVERIFY2(near(got, expected, 1e-12), qPrintable(str(got)));
    }

    void singularMatricesDoNotDecompose() {
        // A zero scale flattens the x axis, and its direction can no longer be recovered from the
        // matrix.
        QVERIFY(!decompose(Transform3D::scale(0, 1, 1)));
        Transform3D zeroW;
        // With m44 at 0 the matrix cannot be normalized by dividing.
        zeroW.m[3][3] = 0;
        QVERIFY(!decompose(zeroW));
        Transform3D nan;
        nan.m[0][1] = std::nan("");
        QVERIFY(!decompose(nan));
        // Interpolation then falls back to element by element.
        const Transform3D a = Transform3D::scale(0, 1, 1);
        const Transform3D b = Transform3D::scale(2, 1, 1);
        // The x scale mixes to (0 + 2) / 2 = 1, so the result is the identity. A layer that grows
        // from nothing still animates although its start has no decomposition.
        QVERIFY(near(compositing::interpolate(a, b, 0.5), Transform3D::scale(1, 1, 1)));
    }

    void rotationsTurnThroughTheirMidpoint() {
        // Element-wise, a half turn would pass through a zero matrix; decomposed it turns.
        const Transform3D a = Transform3D::rotation(0, 0, 0, 1);
        const Transform3D b = Transform3D::rotation(M_PI / 2, 0, 0, 1);
        // Element by element, the quarter turn's midpoint would hold 0.5 where the rotation by 45
        // degrees has 0.7071, and the layer would shrink while turning.
        QVERIFY(
            near(compositing::interpolate(a, b, 0.5), Transform3D::rotation(M_PI / 4, 0, 0, 1)));
        // The shorter way round: from +170 to -170 degrees passes through 180.
        const Transform3D c = Transform3D::rotation(170 * M_PI / 180, 0, 0, 1);
        const Transform3D e = Transform3D::rotation(-170 * M_PI / 180, 0, 0, 1);
        QVERIFY(
            near(compositing::interpolate(c, e, 0.5), Transform3D::rotation(M_PI, 0, 0, 1), 1e-9));
        // Tilt on two axes with a depth, as the focus motion animates it.
        const Transform3D rest = Transform3D::translation(0, 0, 30);
        const Transform3D tilted =
            Transform3D::rotation(0.12, 0, 1, 0).concat(Transform3D::translation(0, 0, 30));
        QVERIFY(
            near(compositing::interpolate(rest, tilted, 0.5),
                 Transform3D::rotation(0.06, 0, 1, 0).concat(Transform3D::translation(0, 0, 30))));
    }

    void filterMatrices() {
        const Color c = Color::rgba(0.2, 0.5, 0.9, 0.8);
        // Brightness lifts each channel, keeps alpha, and clamps.
        const Color lifted = colorMatrix(Filter::brightness("brightness", 0.05)).apply(c);
        QVERIFY(near(lifted.red, 0.25) && near(lifted.green, 0.55) && near(lifted.blue, 0.95));
        QCOMPARE(lifted.alpha, 0.8);
        // 0.9 + 0.5 is 1.4, so blue must stop at 1.0.
        QCOMPARE(colorMatrix(Filter::brightness("b", 0.5)).apply(c).blue, 1.0);
        QVERIFY(colorMatrix(Filter::brightness("b", 0)).isIdentity());

        // The weights add up to 1. A grey therefore has its own level as luminance, which is why a
        // hue turn can keep both greys and luminance.
        auto luminance = [](const Color& x) {
            return 0.213 * x.red + 0.715 * x.green + 0.072 * x.blue;
        };
        for (double angle : {-0.15, 0.15, 1.0, M_PI}) {
            const ColorMatrix hue = colorMatrix(Filter::hueRotation("hue", angle));
            const Color grey = hue.apply(Color::white(0.4));
            QVERIFY(near(grey.red, 0.4) && near(grey.green, 0.4) && near(grey.blue, 0.4));
            // Pale on purpose: a strong colour could be turned past 0 or 1, and clamping would
            // change its luminance. The last check of the loop makes sure that the turn did
            // something.
            const Color muted = Color::rgba(0.4, 0.5, 0.45, 1);
            QVERIFY(near(luminance(hue.apply(muted)), luminance(muted), 1e-12));
            QVERIFY(!near(hue.apply(muted).red, muted.red, 1e-6));
        }
        // The documented rows (rounded): a quarter turn is W + S, half a turn W - C.
        const double w[3] = {0.213, 0.715, 0.072};
        const double sine[3][3] = {
            {-0.213, -0.715, 0.928}, {0.143, 0.140, -0.283}, {-0.787, 0.715, 0.072}};
        // These rows are the identity minus the weights, for example 1 - 0.213 = 0.787. The matrix
        // is W + cos(angle) * C + sin(angle) * S, so angle 0 gives W + C, the identity.
        const double cosine[3][3] = {
            {0.787, -0.715, -0.072}, {-0.213, 0.285, -0.072}, {-0.213, -0.715, 0.928}};
        const ColorMatrix quarter = colorMatrix(Filter::hueRotation("hue", M_PI / 2));
        const ColorMatrix half = colorMatrix(Filter::hueRotation("hue", M_PI));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // The rows above are rounded to three decimals, hence the loose 2e-3. One entry as
                // example: 0.213 - 0.213 = 0 for the quarter turn and 0.213 - 0.787 = -0.574 for
                // the half.
                QVERIFY(near(quarter.m[i][j], w[j] + sine[i][j], 2e-3));
                QVERIFY(near(half.m[i][j], w[j] - cosine[i][j], 2e-3));
            }
        // A full turn is the identity; half turns add up.
        const ColorMatrix full = colorMatrix(Filter::hueRotation("hue", 2 * M_PI));
        const ColorMatrix twice = colorMatrix(Filter::hueRotation("hue", 0.3))
                                      .then(colorMatrix(Filter::hueRotation("hue", 0.3)));
        const ColorMatrix once = colorMatrix(Filter::hueRotation("hue", 0.6));
        // The comparison now takes in the whole 4 x 5 matrix and not only the 3 x 3 colour part,
        // so nothing may leak into the remaining row or columns.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 5; ++j) {
                QVERIFY(near(full.m[i][j], ColorMatrix{}.m[i][j], 1e-12));
                QVERIFY(near(twice.m[i][j], once.m[i][j], 1e-12));
            }
        // A list applies its filters in order.
        const std::vector<Filter> list{Filter::brightness("brightness", 0.1),
                                       Filter::hueRotation("hue", 0.4)};
        const Color viaList = colorMatrix(list).apply(Color::rgba(0.2, 0.3, 0.4, 1));
        // Applies the filters one at a time: the brightness turns the colour into (0.3, 0.4, 0.5),
        // and the hue turn works on that result.
        const Color stepwise =
            colorMatrix(list[1]).apply(colorMatrix(list[0]).apply(Color::rgba(0.2, 0.3, 0.4, 1)));
        QVERIFY(near(viaList.red, stepwise.red) && near(viaList.blue, stepwise.blue));
        // Unknown inputs and non-finite values change nothing.
        Filter f = Filter::brightness("b", std::nan(""));
        QVERIFY(colorMatrix(f).isIdentity());
        // An input that this filter does not have is refused with false, so a mistyped name can be
        // noticed by the caller.
        QVERIFY(!f.setInput("inputAngle", 1));
    }

    void cornerShapes() {
        const Rect r{0, 0, 100, 60};
        const Corners circular{10, CornerCurve::circular};
        const Corners continuous{10, CornerCurve::continuous};
        QCOMPARE(cornerExtent(circular, r.size), 10.0);
        QCOMPARE(cornerExtent(continuous, r.size), 10 * kContinuousCornerExtent);
        QCOMPARE(cornerExtent(Corners{50, CornerCurve::circular}, r.size),
                 30.0); // half the short side
        // A negative radius counts as no rounding at all.
        QCOMPARE(cornerExtent(Corners{-4, CornerCurve::circular}, r.size), 0.0);
        // The very corner is outside, the middle and the edge midpoints inside.
        for (const auto& c : {circular, continuous}) {
            // The point is 9.5 away from the arc's centre (10, 10) in both directions, about 13.4
            // in all, which is beyond the radius of 10.
            QVERIFY(!roundedRectContains(r, c, Point{0.5, 0.5}));
            QVERIFY(roundedRectContains(r, c, Point{50, 30}));
            // A point lying exactly on a straight edge counts as inside.
            QVERIFY(roundedRectContains(r, c, Point{50, 0}));
            QVERIFY(!roundedRectContains(r, c, Point{101, 30}));
        }
        // Along the diagonal both curves cut equally deep (by construction of the exponent);
        // near the edge the continuous curve starts earlier.
        const double diag = 10 - 10 / std::sqrt(2.0); // circle crosses the diagonal here
        QVERIFY(roundedRectContains(r, circular, Point{diag + 0.05, diag + 0.05}));
        QVERIFY(!roundedRectContains(r, circular, Point{diag - 0.05, diag - 0.05}));
        QVERIFY(roundedRectContains(r, continuous, Point{diag + 0.1, diag + 0.1}));
        QVERIFY(!roundedRectContains(r, continuous, Point{diag - 0.1, diag - 0.1}));
        // The circle's centre is sqrt(1 + 96.04) = 9.85 away, so the point is just inside. The
        // continuous curve has already begun to bend at that x and cuts the point off.
        QVERIFY(roundedRectContains(r, circular, Point{9, 0.2}));
        QVERIFY(!roundedRectContains(r, continuous, Point{9, 0.2}));
        // The path agrees with the containment test.
        const QPainterPath path = roundedRectPath(r, continuous);
        // Drawing and hit testing use separate code, so the points are placed where they could
        // disagree: (3, 3) lies close to the crossing at 2.93, and (9, 0.2) where the two curve
        // kinds differ.
        for (const Point p :
             {Point{0.5, 0.5}, Point{50, 30}, Point{9, 0.2}, Point{3, 3}, Point{6, 6}})
            QCOMPARE(path.contains(p.toQt()), roundedRectContains(r, continuous, p));
    }

    void contentsQuadGeometry_data() {
        // The gravity is stored as an int and cast back to the enum when the layout is built.
        QTest::addColumn<int>("gravity");
        QTest::addColumn<Rect>("bounds");
        QTest::addColumn<Rect>("contentsRect");
        QTest::addColumn<Rect>("contentsCenter");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("clip");
        QTest::addColumn<QList<Rect>>("rects");
        QTest::addColumn<QList<Rect>>("uvs");
        const int resize = int(ContentsGravity::resize),
                  fill = int(ContentsGravity::resizeAspectFill);
        const Rect unit{0, 0, 1, 1};
        // The bitmap is 200 x 100 pixels in every row.
        QTest::newRow("resize stretches")
            << resize << Rect{0, 0, 50, 50} << unit << unit << 1.0 << false
            << QList<Rect>{{0, 0, 50, 50}} << QList<Rect>{unit};
        // The larger of 100 / 200 and 100 / 100 wins, so the bitmap keeps 200 x 100 and is
        // centred: x = (100 - 200) / 2 = -50.
        QTest::newRow("aspect fill overflows")
            << fill << Rect{0, 0, 100, 100} << unit << unit << 1.0 << false
            << QList<Rect>{{-50, 0, 200, 100}} << QList<Rect>{unit};
        // The quad of the row above cut to the bounds. The 50 points lost on the left are 50 / 200
        // = 0.25 of the bitmap, and the 100 that remain are 0.5.
        QTest::newRow("aspect fill clipped")
            << fill << Rect{0, 0, 100, 100} << unit << unit << 1.0 << true
            << QList<Rect>{{0, 0, 100, 100}} << QList<Rect>{{0.25, 0, 0.5, 1}};
        // The scale is the larger of 80 / 100 and 40 / 100, so the square becomes 80 x 80 and y =
        // (40 - 80) / 2 = -20. Using the whole bitmap's 2 : 1 shape would give another size.
        QTest::newRow("aspect fill of a window") // the window is 100 x 100 pixels: square
            << fill << Rect{0, 0, 80, 40} << Rect{0.25, 0, 0.5, 1} << unit << 1.0 << false
            << QList<Rect>{{0, -20, 80, 80}} << QList<Rect>{{0.25, 0, 0.5, 1}};
        QTest::newRow("contents rect past the edge") // uv outside 0..1 repeats the edge pixels
            << resize << Rect{0, 0, 60, 30} << Rect{-0.5, 0.25, 2, 0.5} << unit << 1.0 << false
            << QList<Rect>{{0, 0, 60, 30}} << QList<Rect>{{-0.5, 0.25, 2, 0.5}};
        // Zero-size centre at the middle: at scale 2 the bitmap is 100 x 50 points, so the
        // edges are 50 + 50 wide and 25 + 25 high whatever the bounds.
        QTest::newRow("nine-slice, zero centre, scale 2")
            << resize << Rect{0, 0, 300, 200} << unit << Rect{0.5, 0.5, 0, 0} << 2.0 << false
            << QList<Rect>{{0, 0, 50, 25},   {50, 0, 200, 25},   {250, 0, 50, 25},
                           {0, 25, 50, 150}, {50, 25, 200, 150}, {250, 25, 50, 150},
                           {0, 175, 50, 25}, {50, 175, 200, 25}, {250, 175, 50, 25}}
            << QList<Rect>{{0, 0, 0.5, 0.5},   {0.5, 0, 0, 0.5},   {0.5, 0, 0.5, 0.5},
                           {0, 0.5, 0.5, 0},   {0.5, 0.5, 0, 0},   {0.5, 0.5, 0.5, 0},
                           {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0, 0.5}, {0.5, 0.5, 0.5, 0.5}};
        // At scale 1 the edges want 100 + 100 points across and 50 + 50 down. Both are scaled by
        // 0.3, to 30 and 15, which leaves nothing for the middle, so four quads remain instead of
        // nine.
        QTest::newRow("nine-slice smaller than its edges") // 60 x 30: edges scaled down to fit
            << resize << Rect{10, 10, 60, 30} << unit << Rect{0.5, 0.5, 0, 0} << 1.0 << false
            << QList<Rect>{{10, 10, 30, 15}, {40, 10, 30, 15}, {10, 25, 30, 15}, {40, 25, 30, 15}}
            << QList<Rect>{
                   {0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}};
        // The side edges are 0.25 * 200 = 50 wide and the middle takes 400 - 100 = 300. The centre
        // spans the full height, so there are no top or bottom edges and only one row of three
        // quads.
        QTest::newRow("nine-slice with a real centre")
            << resize << Rect{0, 0, 400, 100} << unit << Rect{0.25, 0, 0.5, 1} << 1.0 << false
            << QList<Rect>{{0, 0, 50, 100}, {50, 0, 300, 100}, {350, 0, 50, 100}}
            << QList<Rect>{{0, 0, 0.25, 1}, {0.25, 0, 0.5, 1}, {0.75, 0, 0.25, 1}};
        QTest::newRow("empty bounds") << resize << Rect{0, 0, 0, 10} << unit << unit << 1.0 << false
                                      << QList<Rect>{} << QList<Rect>{};
        // A single NaN drops the contents entirely; no quad may carry it on into the drawing.
        QTest::newRow("non-finite contents rect")
            << resize << Rect{0, 0, 10, 10} << Rect{0, 0, std::nan(""), 1} << unit << 1.0 << false
            << QList<Rect>{} << QList<Rect>{};
    }
    void contentsQuadGeometry() {
        QFETCH(int, gravity);
        QFETCH(Rect, bounds);
        QFETCH(Rect, contentsRect);
        QFETCH(Rect, contentsCenter);
        QFETCH(double, scale);
        QFETCH(bool, clip);
        QFETCH(QList<Rect>, rects);
        QFETCH(QList<Rect>, uvs);
        ContentsLayout layout{bounds, ContentsGravity(gravity), contentsRect, contentsCenter,
                              scale,  Size{200, 100},           clip};
        const auto quads = contentsQuads(layout);
        // Collected before the checks so that one failing quad prints the whole list.
        QString got;
        for (const auto& q : quads)
            got += str(q.rect) + " uv " + str(q.uv) + "; ";
        // Must come before the loop: a failed QCOMPARE leaves the function, which keeps the
        // indexing below within quads.
        QCOMPARE(int(quads.size()), int(rects.size()));
        for (int i = 0; i < rects.size(); ++i) {
            const auto& q = quads[std::size_t(i)];
            auto close = [](const Rect& a, const Rect& b) {
                return near(a.x(), b.x()) && near(a.y(), b.y()) && near(a.width(), b.width()) &&
                       near(a.height(), b.height());
            };
            QVERIFY2(close(q.rect, rects[i]) && close(q.uv, uvs[i]), qPrintable(got));
        }
    }

    // A straight edge blurred by a Gaussian falls off as the normal distribution's
    // cumulative function: 255 * Phi(distance / sigma) across the edge, at every deviation
    // (sampled kernel below 3 pixels, boxes above).
    void blurredEdgeFollowsTheGaussian_data() {
        QTest::addColumn<double>("sigma");
        // 2.9 and 3 lie on the two sides of the switch between the methods, so a jump between
        // kernel and boxes would show up there.
        QTest::newRow("1.5") << 1.5;
        QTest::newRow("2.9") << 2.9;
        QTest::newRow("3") << 3.0;
        QTest::newRow("8") << 8.0;
        QTest::newRow("47") << 47.0;
    }
    void blurredEdgeFollowsTheGaussian() {
        QFETCH(double, sigma);
        // For sigma 8 the margin is 34, the bitmap 136 x 69 and the edge at x = 68. The edge and
        // the sampled row thus keep at least four deviations from the borders, where the Gaussian
        // has practically ended.
        const int margin = int(std::ceil(4 * sigma)) + 2;
        const int w = 4 * margin, h = 2 * margin + 1, step = 2 * margin;
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < step; ++x)
                image.setPixel(x, y, qRgba(0, 0, 0, 255));
        gaussianBlur(image, sigma);
        auto phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
        double worst = 0;
        // The middle row, across the edge; the bitmap's own edges lie far enough away.
        for (int x = step - 3 * int(sigma) - 1; x <= step + 3 * int(sigma) + 1; ++x) {
            // Pixels are measured at their centres, hence the 0.5. For sigma 1.5 the last filled
            // pixel is 0.5 / 1.5 = 0.333 deviations inside, so about 0.63 * 255 = 161 is expected.
            const double expected = 255 * phi((step - (x + 0.5)) / sigma);
            worst = std::max(worst, std::abs(qAlpha(image.pixel(x, margin)) - expected));
        }
        // Allows 1.5 percent of full alpha plus half a level for rounding, about 4.3 levels, since
        // boxes only approximate a Gaussian.
        QVERIFY2(worst <= 0.015 * 255 + 0.5, qPrintable(QString::number(worst)));
    }

    void blurKeepsPremultipliedColourAndItsTotal() {
        // A red square in a clear bitmap: the blur spreads it without adding or losing
        // coverage, keeps it red and never lets colour exceed alpha.
        QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
        // The square keeps 50 pixels of clear space on every side, more than eight deviations at
        // sigma 6, so no coverage can run off the bitmap and spoil the total.
        image.fill(Qt::transparent);
        for (int y = 50; y < 70; ++y)
            for (int x = 50; x < 70; ++x)
                image.setPixel(x, y, qRgba(200, 0, 0, 255));
        for (double sigma : {1.0, 6.0}) {
            // gaussianBlur() works in place. The copy keeps the original for the next deviation;
            // QImage shares the pixels until one side is written.
            QImage blurred = image;
            gaussianBlur(blurred, sigma);
            double total = 0;
            bool valid = true;
            for (int y = 0; y < 120; ++y)
                for (int x = 0; x < 120; ++x) {
                    const QRgb p = blurred.pixel(x, y);
                    total += qAlpha(p);
                    // A colour channel above alpha is not a valid premultiplied pixel, so rounding
                    // may not push red past alpha even where both are close to zero.
                    valid = valid && qRed(p) <= qAlpha(p) && qGreen(p) == 0 && qBlue(p) == 0;
                }
            QVERIFY(valid);
            // 20 x 20 opaque pixels add up to 102000. Half a percent, 510, is left for rounding to
            // whole levels.
            QVERIFY2(std::abs(total - 400 * 255) < 0.005 * 400 * 255,
                     qPrintable(QString::number(total)));
            // The square covers 50 to 69, so its centre falls between pixels 59 and 60 and the two
            // mirror each other. A blur shifted to one side would make them differ.
            QCOMPARE(qAlpha(blurred.pixel(60, 60)), qAlpha(blurred.pixel(59, 59)));
            // Two columns outside the square. With sigma 1 its centre is 1.5 deviations from the
            // edge, where about 17 of 255 is expected.
            QVERIFY(qAlpha(blurred.pixel(48, 60)) > 0);
        }
        // A bitmap in another format comes back premultiplied.
        QImage straight = image.convertToFormat(QImage::Format_ARGB32);
        gaussianBlur(straight, 2);
        QCOMPARE(straight.format(), QImage::Format_ARGB32_Premultiplied);
    }

    void blurOfNothingChangesNothing() {
        QImage image(16, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgba(10, 20, 30, 40));
        // One opaque white pixel in an even fill, so that any blur applied by mistake would change
        // the bitmap.
        image.setPixel(3, 3, qRgba(255, 255, 255, 255));
        // 0.3 is positive but too small to count as a blur. Negative, NaN and infinite deviations
        // are treated like zero.
        for (double sigma : {0.0, -2.0, 0.3, double(NAN), double(INFINITY)}) {
            QImage copy = image;
            gaussianBlur(copy, sigma);
            QCOMPARE(copy, image);
        }
        QImage empty;
        gaussianBlur(empty, 4); // no crash
        // A deviation far beyond the bitmap spreads everything out to almost nothing.
        QImage copy = image;
        gaussianBlur(copy, 1e9);
        // The finite value is really applied, and what lies beyond the border counts as clear.
        // Repeating the edge pixels outward would leave alpha near the fill's 40.
        QVERIFY(qAlpha(copy.pixel(3, 3)) <= 1);
    }

    void valueTypesHashAsTheyCompare() {
        // 0.0 and -0.0 compare equal but have different bits, so a hash taken from the raw bits
        // would break lookups in unordered containers. The third value differs in the curve kind
        // only.
        QVERIFY(hashesAsItCompares(Corners{0.0, CornerCurve::continuous},
                                   Corners{-0.0, CornerCurve::continuous},
                                   Corners{0.0, CornerCurve::circular}));
        QVERIFY(hashesAsItCompares(ContentsQuad{{0, 0, 1, 1}, {0, 0, 1, 1}},
                                   ContentsQuad{{-0.0, 0, 1, 1}, {0, -0.0, 1, 1}},
                                   ContentsQuad{{0, 0, 1, 1}, {0, 0, 1, 0.5}}));
        QVERIFY(hashesAsItCompares(Filter::brightness("brightness", 0.0),
                                   Filter::brightness("brightness", -0.0),
                                   Filter::brightness("brighter", 0.0)));
        QVERIFY(hashesAsItCompares(colorMatrix(Filter::brightness("b", 0.0)),
                                   colorMatrix(Filter::brightness("b", -0.0)),
                                   colorMatrix(Filter::brightness("b", 0.1))));
        // Dereferenced without a check, as a plain rotation has a decomposition. Decomposing the
        // same matrix a second time must give identical parts, not merely close ones.
        const auto d = *decompose(Transform3D::rotation(0.3, 0, 1, 0));
        auto shifted = d;
        shifted.translation[0] = 1;
        QVERIFY(hashesAsItCompares(d, *decompose(Transform3D::rotation(0.3, 0, 1, 0)), shifted));
        BasicAnimation a;
        a.keyPath = "opacity";
        a.from = 0.0f;
        a.duration = 0.25;
        BasicAnimation same = a;
        // The zero sits inside the variant, so the rule for signed zeros has to reach through
        // AnimationValue. The other animation differs in one flag, which equality must not
        // overlook.
        same.from = -0.0f;
        BasicAnimation other = a;
        other.fillsBackwards = true;
        QVERIFY(hashesAsItCompares(a, same, other));
    }
};

// Creates only a core application, so the tests run without a display. The moc include below is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestValues)
#include "tst_values.moc"
