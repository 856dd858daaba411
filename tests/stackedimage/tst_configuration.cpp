// The configuration object: presets, copies, equality and change notification.

#include "stackedimage/jrstackedimageconfiguration.h"

#include <QImage>
#include <QTest>

#include <cmath>
#include <functional>
#include <map>

using foundation::Image;
using foundation::Point;
using Config = JrStackedImageConfiguration;

// Lets a std::function be stored in a QVariant and so be a test data column. The macro specializes
// a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::function<void(Config&)>)

namespace {

// Every property by name, read through its getter.
std::map<QString, QVariant> values(const Config& c) {
    // The property list is a macro that applies its argument to each entry, so a property added
    // there turns up here without further work. The map sorts by name; tests that need the
    // declared order expand the list themselves.
    std::map<QString, QVariant> m;
#define READ(Type, name, Name, getter, compare, copied)                                            \
    m[QStringLiteral(#name)] = QVariant::fromValue(c.getter());
    QUILLARY_CONFIGURATION_PROPERTIES(READ)
#undef READ
    return m;
}

// Sets every property to its current value through its setter, in declared order.
void setEveryProperty(Config& c) {
// Writing back the value just read leaves the configuration as it was, so the notifications are
// the one visible effect.
#define WRITE(Type, name, Name, getter, compare, copied) c.set##Name(c.getter());
    QUILLARY_CONFIGURATION_PROPERTIES(WRITE)
#undef WRITE
}

// The overloads take double and bool, so an integer literal is ambiguous: v(5) doesn't compile.
// Write v(5.0), or u(5) for the 64-bit count.
QVariant v(double d) {
    return QVariant::fromValue(d);
}
QVariant v(bool b) {
    return QVariant::fromValue(b);
}
QVariant u(std::uint64_t n) {
    return QVariant::fromValue(n);
}
QVariant p(double x, double y) {
    return QVariant::fromValue(Point{x, y});
}

// Exact comparison, without the tolerance isEqual() applies to some properties. The types must
// match first, so a bool never equals a double of the same meaning. A type without a branch here
// compares unequal even to itself, which makes a property of a new kind fail until a branch is
// added.
bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.metaType() != b.metaType())
        return false;
    if (a.metaType() == QMetaType::fromType<double>())
        return a.toDouble() == b.toDouble();
    if (a.metaType() == QMetaType::fromType<bool>())
        return a.toBool() == b.toBool();
    if (a.metaType() == QMetaType::fromType<std::uint64_t>())
        return a.value<std::uint64_t>() == b.value<std::uint64_t>();
    if (a.metaType() == QMetaType::fromType<Point>())
        return a.value<Point>() == b.value<Point>();
    if (a.metaType() == QMetaType::fromType<Image>())
        return a.value<Image>() == b.value<Image>();
    return false;
}

// Each call makes a separate image. Images compare by identity, so two results of this function
// differ although their pixels are the same.
Image picture() {
    QImage i(4, 4, QImage::Format_ARGB32_Premultiplied);
    i.fill(Qt::green);
    return Image(i);
}

// One type is observable but no configuration, the other is a configuration by inheritance; they
// mark the two sides of the kind check in isEqual().
struct OtherObservable : compositing::KeyValueObservable {};
struct DerivedConfig : Config {};

} // namespace

// Most tests here turn a configuration into a map of named values and compare maps, so they cover
// the whole property list. The 53 in two of them is its length and has to change along with the
// list.
class TestConfiguration : public QObject {
    Q_OBJECT

private slots:
    void presets_data() {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("standard");
        QTest::addColumn<QVariant>("appIcon");
        // Leaving out the third argument means both presets share the value. An empty picture
        // still counts as given, because a QVariant that holds an Image is valid even when the
        // image is null.
        auto row = [](const char* name, QVariant standard, QVariant icon = {}) {
            QTest::newRow(name) << QString::fromLatin1(name) << standard
                                << (icon.isValid() ? icon : standard);
        };
        row("maximumParallaxImages", u(5));
        row("maximumParallaxDepth", v(60.0));
        row("overlayDepth", v(1.0));
        row("overlayFixedFrame", v(false));
        row("zDepth", v(900.0));
        row("adjustMotionForSize", v(true), v(false));
        row("rotationAmount", v(0.08));
        row("scaleSizeIncrease", v(70.0));
        row("pressedScaleAdjustment", v(0.5));
        row("translationOffset", p(12, 12));
        row("unmaskedOverlayScaleFactor", v(1.0), v(0.9));
        row("cornerRadius", v(0.0), v(30.0));
        // A number despite its name. Passing true or false here would fail the type check in
        // sameValue().
        row("continuousCornerRadiusEnabled", v(0.0), v(1.0));
        row("flatImageContainsCornerRadius", v(false));
        row("specularHighlightHorizontalPositionSensitivity", v(1.3));
        row("specularHighlightVerticalPosition", v(0.4), v(0.5));
        row("specularHighlightVerticalPositionSensitivity", v(1.3), v(2.5));
        row("specularOpacity", v(0.2));
        row("defaultFocusedShadowOpacity", v(0.5), v(0.3));
        row("defaultHighlightedShadowOpacity", v(0.5), v(0.4));
        row("defaultUnfocusedShadowOpacity", v(0.2), v(0.4));
        row("fullBleedFocusedShadowOpacity", v(0.55));
        row("fullBleedUnfocusedShadowOpacity", v(0.15));
        row("focusCursorShadowOpacityAdjustment", v(0.2));
        row("defaultFocusedShadowRadius", v(35.0));
        row("defaultHighlightedShadowRadius", v(20.0));
        row("defaultUnfocusedShadowRadius", v(5.0), v(12.0));
        row("fullBleedFocusedShadowRadius", v(35.0));
        row("fullBleedUnfocusedShadowRadius", v(5.0));
        row("defaultFocusedShadowVerticalOffset", v(50.0));
        row("defaultHighlightedShadowVerticalOffset", v(22.0), v(20.0));
        row("defaultUnfocusedShadowVerticalOffset", v(6.0), v(4.0));
        row("defaultSelectedShadowVerticalOffset", v(6.0), v(4.0));
        row("useSeparateUnfocusedShadowImage", v(true));
        row("placeholderImage", QVariant::fromValue(Image()));
        row("allowsNonOpaqueShadow", v(false));
        row("boostBrightness", v(true));
        row("hueShift", v(false), v(true));
        row("disableMask", v(false));
        row("focusCursorEnabled", v(false));
        row("focusCursorBorderWidth", v(8.0));
        row("radiosityOffset", v(10.0));
        row("radiosityStrength", v(0.0));
        row("shadowSelectionDuration", v(0.06));
        row("shadowUnselectionDuration", v(0.5));
        row("repositionUnselectionDuration", v(0.9));
        row("layerSelectionDuration", v(0.06));
        row("layerUnselectionDuration", v(0.5));
        row("minimumFocusDuration", v(0.035));
        row("pressedDuration", v(0.06));
        row("unpressedDuration", v(0.25));
        row("fullBleedCenteredGrowth", v(false));
        row("fullBleedOffset", v(30.0));
    }
    void presets() {
        QFETCH(QString, property);
        QFETCH(QVariant, standard);
        QFETCH(QVariant, appIcon);
        const auto s = values(*Config::newStandardConfiguration());
        const auto a = values(*Config::newAppIconConfiguration());
        // Catches a property added to the list without a row above, which the rows alone would not
        // notice.
        QCOMPARE(s.size(), std::size_t(53));
        // Has to come before at(), which throws for a misspelled name instead of reporting it.
        QVERIFY2(s.count(property), qPrintable(property));
        QVERIFY2(sameValue(s.at(property), standard), qPrintable(s.at(property).toString()));
        QVERIFY2(sameValue(a.at(property), appIcon), qPrintable(a.at(property).toString()));
    }

    // The rows of presets() check values one by one; this checks the set of differences as a
    // whole. Both lists are sorted before the comparison, so the order in which the names are
    // written below is free.
    void appIconDiffersInFourteenProperties() {
        const auto s = values(*Config::newStandardConfiguration());
        const auto a = values(*Config::newAppIconConfiguration());
        QStringList differing;
        for (const auto& [key, value] : s)
            if (!sameValue(value, a.at(key)))
                differing << key;
        differing.sort();
        QStringList expected{"cornerRadius",
                             "continuousCornerRadiusEnabled",
                             "specularHighlightVerticalPosition",
                             "specularHighlightVerticalPositionSensitivity",
                             "hueShift",
                             "adjustMotionForSize",
                             "unmaskedOverlayScaleFactor",
                             "defaultUnfocusedShadowRadius",
                             "defaultUnfocusedShadowOpacity",
                             "defaultUnfocusedShadowVerticalOffset",
                             "defaultFocusedShadowOpacity",
                             "defaultHighlightedShadowOpacity",
                             "defaultHighlightedShadowVerticalOffset",
                             "defaultSelectedShadowVerticalOffset"};
        expected.sort();
        QCOMPARE(differing, expected);
    }

    void plainConfigurationHoldsNothing() {
        const Config c;
        // toBool() is false for a zero number as well as for false, so one check serves doubles,
        // counts and flags. Points and images have no such conversion and get their own branches.
        for (const auto& [key, value] : values(c)) {
            if (value.metaType() == QMetaType::fromType<Point>())
                QCOMPARE(value.value<Point>(), Point{});
            else if (value.metaType() == QMetaType::fromType<Image>())
                QVERIFY(value.value<Image>().isNull());
            else
                QVERIFY2(!value.toBool(), qPrintable(key));
        }
    }

    void copyLeavesOutTheFullBleedValues() {
        auto original = Config::newAppIconConfiguration();
        // The preset has false here, the same as a plain configuration, so without this change a
        // copied value could not be told from one left out. The offset needs no change, as the
        // preset already has 30.
        original->setFullBleedCenteredGrowth(true);
        original->setPlaceholderImage(picture());
        int notified = 0;
        original->addObserver(QStringLiteral("cornerRadius"),
                              [&](const QString&, const QVariant&) { ++notified; });
        const auto copy = original->copy();
        QVERIFY(copy != original);
        QCOMPARE(copy->fullBleedOffset(), 0.0);
        QCOMPARE(copy->fullBleedCenteredGrowth(), false);
        QCOMPARE(copy->placeholderImage(), original->placeholderImage()); // shared, by identity
        auto o = values(*original), c = values(*copy);
        // The two values that are expected to differ are taken out, so the loop can demand
        // equality for the rest.
        o.erase("fullBleedOffset"), c.erase("fullBleedOffset");
        o.erase("fullBleedCenteredGrowth"), c.erase("fullBleedCenteredGrowth");
        for (const auto& [key, value] : o)
            QVERIFY2(sameValue(value, c.at(key)), qPrintable(key));
        // Equal to its original although the full-bleed values differ, and it starts without
        // the original's observers.
        QVERIFY(copy->isEqual(original.get()));
        QVERIFY(original->isEqual(copy.get()));
        // A change to the copy must not reach the observer that was added to the original.
        copy->setCornerRadius(1);
        QCOMPARE(notified, 0);
    }

    void equality_data() {
        QTest::addColumn<std::function<void(Config&)>>("change");
        QTest::addColumn<bool>("equal");
        using F = std::function<void(Config&)>;
        QTest::newRow("unchanged") << F([](Config&) {}) << true;
        // The corner radius starts at 0 in the standard preset. A change of 1e-8 still counts as
        // equal and one of 1e-6 doesn't, which places the tolerance between the two.
        QTest::newRow("radius within the epsilon")
            << F([](Config& c) { c.setCornerRadius(c.cornerRadius() + 1e-8); }) << true;
        QTest::newRow("radius beyond the epsilon")
            << F([](Config& c) { c.setCornerRadius(c.cornerRadius() + 1e-6); }) << false;
        // The offset is compared exactly. Near 12 neighbouring doubles lie about 2e-15 apart, so
        // adding 1e-12 gives a truly different number. The next row does the same for y, so a
        // comparison that looks at x alone fails.
        QTest::newRow("translation offset by 1e-12") << F([](Config& c) {
            c.setTranslationOffset({12 + 1e-12, 12});
        }) << false;
        QTest::newRow("translation offset y by 1e-12") << F([](Config& c) {
            c.setTranslationOffset({12, 12 - 1e-12});
        }) << false;
        // This property has no tolerance either: 1e-12 against the preset's 0 is enough to differ,
        // although the same step in the corner radius would pass.
        QTest::newRow("continuous corners by 1e-12")
            << F([](Config& c) { c.setContinuousCornerRadiusEnabled(1e-12); }) << false;
        QTest::newRow("layer limit")
            << F([](Config& c) { c.setMaximumParallaxImages(6); }) << false;
        QTest::newRow("flag") << F([](Config& c) { c.setDisableMask(true); }) << false;
        QTest::newRow("last compared value")
            << F([](Config& c) { c.setUnpressedDuration(0.26); }) << false;
        // Equality skips the same two properties that copy() leaves out, which is why a copy can
        // equal its original.
        QTest::newRow("full-bleed offset is not compared")
            << F([](Config& c) { c.setFullBleedOffset(99); }) << true;
        QTest::newRow("full-bleed growth is not compared")
            << F([](Config& c) { c.setFullBleedCenteredGrowth(true); }) << true;
        QTest::newRow("another placeholder image")
            << F([](Config& c) { c.setPlaceholderImage(picture()); }) << false;
        QTest::newRow("no placeholder image")
            << F([](Config& c) { c.setPlaceholderImage(Image()); }) << false;
    }
    void equality() {
        QFETCH(std::function<void(Config&)>, change);
        QFETCH(bool, equal);
        // Both sides need the same picture. Without one isEqual() is false whatever else matches,
        // and the rows that expect false would pass without testing their change.
        const Image shared = picture();
        auto a = Config::newStandardConfiguration();
        auto b = Config::newStandardConfiguration();
        a->setPlaceholderImage(shared);
        b->setPlaceholderImage(shared);
        change(*b);
        QCOMPARE(a->isEqual(b.get()), equal);
        // Asked from both sides, since equality has to be symmetric.
        QCOMPARE(b->isEqual(a.get()), equal);
    }

    void equalityWithoutPlaceholderOrAcrossKinds() {
        auto a = Config::newStandardConfiguration();
        auto b = Config::newStandardConfiguration();
        // Without a placeholder image nothing compares equal, itself included.
        QVERIFY(!a->isEqual(b.get()));
        // Even the same object fails, so isEqual() can't take a shortcut for identical pointers.
        QVERIFY(!a->isEqual(a.get()));
        const Image shared = picture();
        a->setPlaceholderImage(shared);
        QVERIFY(!a->isEqual(b.get())); // the other has none
        QVERIFY(!b->isEqual(a.get()));
        b->setPlaceholderImage(shared);
        QVERIFY(a->isEqual(b.get()));
        QVERIFY(a->isEqual(a.get()));

        // A NaN never equals, not even itself.
        a->setZDepth(std::nan(""));
        b->setZDepth(std::nan(""));
        QVERIFY(!a->isEqual(b.get()));
        // Puts the preset's value back. Left at NaN, the checks below would fail or succeed
        // because of the depth and not because of the kind of object.
        a->setZDepth(900);
        b->setZDepth(900);

        const OtherObservable other;
        QVERIFY(!a->isEqual(&other));
        // Null is a permitted argument and simply compares unequal.
        QVERIFY(!a->isEqual(nullptr));
        DerivedConfig derived;
        auto copy = a->copy();
        // Assigns the configuration part of the derived object, picture included, so the two
        // differ in type and not in the compared values. A subclass must still count as equal.
        static_cast<Config&>(derived) = *copy;
        QVERIFY(a->isEqual(&derived));
    }

    void everySetterNotifiesItsOwnKey() {
        Config c;
        std::vector<QString> seen;
        // Observers are added in the map's alphabetical order while the setters run in declared
        // order. The sequence in seen therefore shows the order of the setters and not that of
        // registration.
        for (const auto& [key, value] : values(c))
            c.addObserver(key, [&seen](const QString& k, const QVariant&) { seen.push_back(k); });
        // The values don't change here, so this relies on setters notifying for an equal value
        // too.
        setEveryProperty(c);
        QCOMPARE(seen.size(), std::size_t(53));
        // In declared order, each key once.
        QStringList order;
// Expands the same list as setEveryProperty(), so the expected order follows the declarations by
// itself.
#define NAME(Type, name, Name, getter, compare, copied) order << QStringLiteral(#name);
        QUILLARY_CONFIGURATION_PROPERTIES(NAME)
#undef NAME
        for (std::size_t i = 0; i < seen.size(); ++i)
            QCOMPARE(seen[i], order[qsizetype(i)]);
    }

    void notificationCarriesTheNewValue() {
        auto c = Config::newStandardConfiguration();
        QVariant received;
        c->addObserver(Config::kCornerRadiusKey,
                       [&](const QString&, const QVariant& value) { received = value; });
        c->setCornerRadius(30);
        QCOMPARE(received.toDouble(), 30.0);
        // Cleared so the second check can't pass on the first notification: an empty QVariant
        // converts to 0, not 30.
        received = {};
        c->setCornerRadius(30); // an equal value notifies too
        QCOMPARE(received.toDouble(), 30.0);
        const Image shared = picture();
        QVariant image;
        c->addObserver(Config::kPlaceholderImageKey,
                       [&](const QString&, const QVariant& value) { image = value; });
        c->setPlaceholderImage(shared);
        // Compares by identity, so the observer must receive the very image that was set and not a
        // redrawn one.
        QCOMPARE(image.value<Image>(), shared);
    }
};

// No GUI application is needed: QImage can be created and filled without one.
QTEST_GUILESS_MAIN(TestConfiguration)
#include "tst_configuration.moc"
