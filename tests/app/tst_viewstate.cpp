// The window's view state: its starting values, that every set is announced (also of an
// equal value), the one side effect, and the raw values of the content mode.

#include "app/viewstate.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace kolvane;
using PreviewKind = TVVisualizationState::PreviewKind;
using Background = TVVisualizationState::Background;

// The test table keeps its cells as QVariant, so this function type must be known to Qt's
// meta-type system before addColumn and QFETCH can use it. The macro has to stand at global scope.
Q_DECLARE_METATYPE(std::function<void(UIState&, TVVisualizationState&)>)

class TestViewState : public QObject {
    Q_OBJECT

private slots:
    // The rows of equalValuesAreAnnounced_data pass these same values to the setters. A default
    // that changes here must change there too, or its row would test a real change instead of an
    // equal one.
    void startingValues() {
        UIState ui;
        TVVisualizationState tv;
        QVERIFY(!ui.selectedLayerID());
        QCOMPARE(ui.contentMode(), PreviewContentMode::fit);
        QVERIFY(!ui.pncEditing());
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(ui.aspectLocking(), (AspectLocking{true, 1.0}));
        QCOMPARE(ui.previewScale(), RenditionContentScale::scale2x);
        QCOMPARE(tv.previewKind(), PreviewKind::image);
        QCOMPARE(tv.background(), Background::defaultBackground);
    }

    // Each setter, given the value the object already holds, still signals once.
    void equalValuesAreAnnounced_data() {
        using Set = std::function<void(UIState&, TVVisualizationState&)>;
        QTest::addColumn<Set>("set");
        // The signal is kept as the text SIGNAL() makes, so one column can name signals of two
        // different classes.
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("selectedLayerID")
            << Set([](UIState& u, TVVisualizationState&) { u.setSelectedLayerID(std::nullopt); })
            << QByteArray(SIGNAL(selectedLayerIDChanged()));
        QTest::newRow("contentMode") << Set([](UIState& u, TVVisualizationState&) {
            u.setContentMode(PreviewContentMode::fit);
        }) << QByteArray(SIGNAL(contentModeChanged()));
        QTest::newRow("pncEditing")
            << Set([](UIState& u, TVVisualizationState&) { u.setPncEditing(false); })
            << QByteArray(SIGNAL(pncEditingChanged()));
        QTest::newRow("aspectLocking") << Set([](UIState& u, TVVisualizationState&) {
            u.setAspectLocking({true, 1.0});
        }) << QByteArray(SIGNAL(aspectLockingChanged()));
        QTest::newRow("previewScale") << Set([](UIState& u, TVVisualizationState&) {
            u.setPreviewScale(RenditionContentScale::scale2x);
        }) << QByteArray(SIGNAL(previewScaleChanged()));
        QTest::newRow("previewKind")
            << Set([](UIState&, TVVisualizationState& t) { t.setPreviewKind(PreviewKind::image); })
            << QByteArray(SIGNAL(previewKindChanged()));
        QTest::newRow("background") << Set([](UIState&, TVVisualizationState& t) {
            t.setBackground(Background::defaultBackground);
        }) << QByteArray(SIGNAL(backgroundChanged()));
    }
    void equalValuesAreAnnounced() {
        QFETCH(std::function<void(UIState&, TVVisualizationState&)>, set);
        QFETCH(QByteArray, signal);
        UIState ui;
        TVVisualizationState tv;
        // The sender is chosen by the signal's name: "backgroundChanged" contains "background", so
        // the spy watches tv. A row for another TVVisualizationState signal needs its name added
        // here, else the spy would look for it on ui.
        QObject* sender = signal.contains("previewKind") || signal.contains("background")
                              ? static_cast<QObject*>(&tv)
                              : static_cast<QObject*>(&ui);
        QSignalSpy spy(sender, signal.constData());
        set(ui, tv);
        // A setter that skips equal values would give 0 here, and one that emits twice would give
        // 2. A signal the sender does not have also ends in 0.
        QCOMPARE(spy.count(), 1);
    }

    void contentModeEndsFrameEditing() {
        UIState ui;
        ui.setPncEditing(true);
        // The spies start after setPncEditing(true), so its own signal is not counted below.
        QSignalSpy editing(&ui, &UIState::pncEditingChanged);
        QSignalSpy mode(&ui, &UIState::contentModeChanged);
        ui.setContentMode(PreviewContentMode::fit); // the current value
        QVERIFY(!ui.pncEditing());
        QCOMPARE(mode.count(), 1);
        QCOMPARE(editing.count(), 1);
        // Not editing: only the mode is announced.
        ui.setContentMode(PreviewContentMode::actual);
        // Spies add up over the test, so a count still at 1 means that the second mode change sent
        // no editing signal.
        QCOMPARE(editing.count(), 1);
        QCOMPARE(ui.contentMode(), PreviewContentMode::actual);
        // The other setters leave editing alone.
        ui.setPncEditing(true);
        ui.setPreviewScale(RenditionContentScale::scale1x);
        ui.setAspectLocking({false, 2.0});
        ui.setSelectedLayerID(QUuid::createUuid());
        QVERIFY(ui.pncEditing());
    }

    // Equal lockings hash alike, also an aspect of -0 against 0.
    void aspectLockingIsAValue() {
        const std::hash<AspectLocking> hash;
        // 0.0 and -0.0 differ in their bits but compare equal, so a hash over the raw bytes would
        // fail here. Hashed containers need equal values to have equal hashes.
        QCOMPARE(hash({true, 0.0}), hash({true, -0.0}));
        QVERIFY((AspectLocking{true, 0.0}) == (AspectLocking{true, -0.0}));
        QCOMPARE(hash({false, 1.0 / 3}), hash({false, 1.0 / 3}));
        QVERIFY((AspectLocking{true, 1.0}) != (AspectLocking{false, 1.0}));
        // Doubles just above 1.0 lie about 2.2e-16 apart, so 1.0 + 1e-15 is a different number:
        // the comparison has no tolerance.
        QVERIFY((AspectLocking{true, 1.0}) != (AspectLocking{true, 1.0 + 1e-15}));
    }

    void contentModeRawValues_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("mode"); // -1: none
        QTest::newRow("fit") << "fit" << int(PreviewContentMode::fit);
        QTest::newRow("actual") << "actual" << int(PreviewContentMode::actual);
        QTest::newRow("capitalised") << "Fit" << -1;
        QTest::newRow("padded") << " fit" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void contentModeRawValues() {
        QFETCH(QString, raw);
        QFETCH(int, mode);
        const auto parsed = previewContentModeFromRaw(raw);
        // An empty result becomes -1, so accepted and refused texts share one column. "Fit" and "
        // fit" must give -1: case is not folded and blanks are not trimmed.
        QCOMPARE(parsed ? int(*parsed) : -1, mode);
        if (parsed)
            QCOMPARE(rawValue(*parsed), raw);
    }
};

// Runs with a QCoreApplication only, so this test needs no display.
QTEST_GUILESS_MAIN(TestViewState)
#include "tst_viewstate.moc"
