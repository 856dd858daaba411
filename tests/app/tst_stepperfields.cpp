// The numeric fields: how numbers read and are read back, when a field writes (only what
// the user changed, once per finished edit or arrow press), the range, and the size
// fields' aspect lock.

#include "app/aspectlockingfield.h"
#include "app/numberformatter.h"
#include "app/stepperfield.h"
#include "foundation/l10n.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace kolvane;
using foundation::Size;

namespace {
constexpr ClosedRange kSizes{1, 5000};
constexpr ClosedRange kPositions{-5000, 5000};

// A bound number that records what is written to it.
struct Number {
    explicit Number(double v) : value(v) {}
    double value;
    std::vector<double> writes;
    int submits = 0;
    Binding<double> binding() {
        return {[this] { return value; },
                [this](double v) {
                    value = v;
                    writes.push_back(v);
                }};
    }
    std::function<void()> submit() {
        return [this] { ++submits; };
    }
};

// A bound size and the lock, as the window holds them.
struct SizeModel {
    SizeModel(Size s, AspectLocking l) : size(s), locking(l) {}
    Size size;
    AspectLocking locking;
    std::vector<Size> writes;
    int lockWrites = 0;
    Binding<Size> sizeBinding() {
        return {[this] { return size; },
                [this](Size s) {
                    writes.push_back(s);
                    size = s;
                }};
    }
    Binding<AspectLocking> lockBinding() {
        return {[this] { return locking; },
                [this](AspectLocking l) {
                    ++lockWrites;
                    locking = l;
                }};
    }
};

// A shown, active window holding the widget and a second focusable widget, which has the
// focus at first.
struct Window {
    QWidget top;
    QLineEdit* elsewhere;
    explicit Window(QWidget* content) {
        auto* column = new QVBoxLayout(&top);
        elsewhere = new QLineEdit; // first in the focus chain
        column->addWidget(elsewhere);
        column->addWidget(content);
        top.show();
        QApplication::setActiveWindow(&top);
    }
    bool ready() { return QTest::qWaitForWindowActive(&top) && elsewhere->hasFocus(); }
};

void type(StepperField* field, const QString& text) {
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
}

QToolButton* arrow(StepperField* field, bool up) {
    return up ? field->incrementButton() : field->decrementButton();
}

bool fuzzy(double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}
} // namespace

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(foundation::Size)
Q_DECLARE_METATYPE(kolvane::ClosedRange)

class TestStepperFields : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The fields' formatter is made once, on first use, with the default locale.
        QLocale::setDefault(QLocale::c());
    }

    void writesNumbers_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("two digits at most") << "C" << 100.0 / 3 << "33.33";
        QTest::newRow("whole number") << "C" << 512.0 << "512";
        QTest::newRow("no group separator") << "C" << 1234567.5 << "1234567.5";
        QTest::newRow("trailing zero dropped") << "C" << 10.1 << "10.1";
        QTest::newRow("tie rounds away from zero") << "C" << 0.125 << "0.13";
        QTest::newRow("negative") << "C" << -3.456 << "-3.46";
        QTest::newRow("rounds to zero without a sign") << "C" << -0.001 << "0";
        QTest::newRow("negative zero") << "C" << -0.0 << "0";
        QTest::newRow("comma locale") << "de_DE" << 1.5 << "1,5";
        QTest::newRow("comma locale, no grouping") << "de_DE" << 12345.678 << "12345,68";
    }
    void writesNumbers() {
        QFETCH(QString, locale);
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(StepperNumberFormatter(QLocale(locale)).string(value), text);
    }

    void readsNumbers_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("number");
        QTest::newRow("fraction") << "C"
                                  << "12.5" << std::optional(12.5);
        QTest::newRow("spaces around") << "C"
                                       << " 7 " << std::optional(7.0);
        QTest::newRow("negative") << "C"
                                  << "-3" << std::optional(-3.0);
        QTest::newRow("more digits than shown") << "C"
                                                << "33.3333" << std::optional(33.3333);
        QTest::newRow("exponent") << "C"
                                  << "1e3" << std::optional(1000.0);
        QTest::newRow("group separator refused") << "C"
                                                 << "1,000" << std::optional<double>();
        QTest::newRow("words") << "C"
                               << "ten" << std::optional<double>();
        QTest::newRow("empty") << "C"
                               << "" << std::optional<double>();
        QTest::newRow("infinity") << "C"
                                  << "inf" << std::optional<double>();
        QTest::newRow("not a number") << "C"
                                      << "nan" << std::optional<double>();
        QTest::newRow("overflow") << "C"
                                  << "1e400" << std::optional<double>();
        QTest::newRow("comma locale") << "de_DE"
                                      << "1,5" << std::optional(1.5);
        QTest::newRow("comma locale, point is grouping") << "de_DE"
                                                         << "1.500" << std::optional<double>();
    }
    void readsNumbers() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(std::optional<double>, number);
        QCOMPARE(StepperNumberFormatter(QLocale(locale)).number(text), number);
    }

    // Return and leaving the field both end the edit: the typed number is written once
    // and the submit action runs once (Return drops the focus; the focus loss submits).
    void typedTextIsWrittenWhenTheEditEnds_data() {
        QTest::addColumn<bool>("byReturn");
        QTest::newRow("Return") << true;
        QTest::newRow("Tab to another field") << false;
    }
    void typedTextIsWrittenWhenTheEditEnds() {
        QFETCH(bool, byReturn);
        Number n{10};
        auto* field = new StepperField(QStringLiteral("W"), n.binding(), kSizes, n.submit());
        Window w(field);
        QVERIFY(w.ready());
        type(field, QStringLiteral("42.125"));
        QVERIFY(n.writes.empty()); // nothing while typing
        QVERIFY(field->isFieldFocused());
        QTest::keyClick(field->lineEdit(), byReturn ? Qt::Key_Return : Qt::Key_Tab);
        QCOMPARE(n.writes, std::vector<double>{42.125});
        QCOMPARE(n.submits, 1);
        QVERIFY(!field->isFieldFocused());
        QVERIFY(!field->lineEdit()->hasFocus());
        QCOMPARE(field->lineEdit()->text(), QStringLiteral("42.13"));
        QCOMPARE(n.value, 42.125); // the text rounds, the value does not
    }

    // Passing through a field writes nothing: a value with more digits than the text
    // shows keeps them all. The submit action still runs (the size fields then write the
    // unchanged size, which the document ignores).
    void leavingWithoutEditingWritesNothing() {
        Number n{100.0 / 3};
        auto* field = new StepperField(QStringLiteral("W"), n.binding(), kSizes, n.submit());
        Window w(field);
        QVERIFY(w.ready());
        QCOMPARE(field->lineEdit()->text(), QStringLiteral("33.33"));
        field->lineEdit()->setFocus();
        QVERIFY(field->isFieldFocused());
        w.elsewhere->setFocus();
        QVERIFY(!field->isFieldFocused());
        QVERIFY(n.writes.empty());
        QCOMPARE(n.submits, 1);
        QCOMPARE(n.value, 100.0 / 3);
        // Typing the shown text again is no change either.
        type(field, QStringLiteral("33.33"));
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        QVERIFY(n.writes.empty());
        QCOMPARE(n.submits, 2);
    }

    void unreadableTextIsRefused() {
        Number n{12};
        auto* field = new StepperField(QStringLiteral("W"), n.binding(), kSizes, n.submit());
        Window w(field);
        QVERIFY(w.ready());
        type(field, QStringLiteral("12 px"));
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        QVERIFY(n.writes.empty());
        QCOMPARE(field->lineEdit()->text(), QStringLiteral("12"));
        QCOMPARE(n.submits, 1);
    }

    void typedValuesStayInTheRange_data() {
        QTest::addColumn<ClosedRange>("range");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("written");
        QTest::newRow("above") << kSizes << "6000" << 5000.0;
        QTest::newRow("below") << kSizes << "0" << 1.0;
        QTest::newRow("negative position") << kPositions << "-7000" << -5000.0;
        QTest::newRow("inside") << kSizes << "250.5" << 250.5;
        QTest::newRow("negative zero is zero") << kPositions << "-0" << 0.0;
    }
    void typedValuesStayInTheRange() {
        QFETCH(ClosedRange, range);
        QFETCH(QString, text);
        QFETCH(double, written);
        Number n{100};
        auto* field = new StepperField(QStringLiteral("W"), n.binding(), range);
        Window w(field);
        QVERIFY(w.ready());
        type(field, text);
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        QCOMPARE(n.writes.size(), std::size_t(1));
        QCOMPARE(n.writes.front(), written);
        QVERIFY(!std::signbit(n.writes.front()) || written < 0);
    }

    // Each press writes once and submits once; the range holds the step, and an arrow
    // that cannot move the value further is off.
    void arrowsStepByOnePoint_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<bool>("up");
        QTest::addColumn<double>("written");
        QTest::addColumn<bool>("upEnabled");
        QTest::addColumn<bool>("downEnabled");
        QTest::newRow("up") << 10.0 << true << 11.0 << true << true;
        QTest::newRow("down") << 10.0 << false << 9.0 << true << true;
        QTest::newRow("fraction kept") << 10.25 << true << 11.25 << true << true;
        QTest::newRow("up to the bound") << 4999.5 << true << 5000.0 << false << true;
        QTest::newRow("down to the bound") << 1.5 << false << 1.0 << true << false;
        // An imported layer wider than the range steps back into it.
        QTest::newRow("from outside the range") << 6000.0 << false << 5000.0 << false << true;
    }
    void arrowsStepByOnePoint() {
        QFETCH(double, start);
        QFETCH(bool, up);
        QFETCH(double, written);
        QFETCH(bool, upEnabled);
        QFETCH(bool, downEnabled);
        Number n{start};
        auto* field = new StepperField(QStringLiteral("W"), n.binding(), kSizes, n.submit());
        Window w(field);
        QVERIFY(w.ready());
        QTest::mouseClick(arrow(field, up), Qt::LeftButton);
        QCOMPARE(n.writes, std::vector<double>{written});
        QCOMPARE(n.submits, 1);
        QCOMPARE(field->incrementButton()->isEnabled(), upEnabled);
        QCOMPARE(field->decrementButton()->isEnabled(), downEnabled);
        QVERIFY(!field->lineEdit()->hasFocus()); // the arrows never take the focus
    }

    // An arrow press first ends the text edit that runs in its own window (its number is
    // written before the step) and leaves the other window's focus alone, whichever of the
    // two windows it is pressed in.
    void arrowPressEndsTheEditInItsOwnWindow() {
        Number a1{1}, a2{2}, b1{10}, b2{20};
        auto* ta = new StepperFieldTuple(QStringLiteral("X"), a1.binding(), QStringLiteral("Y"),
                                         a2.binding(), kPositions, 20);
        auto* tb = new StepperFieldTuple(QStringLiteral("X"), b1.binding(), QStringLiteral("Y"),
                                         b2.binding(), kPositions, 20);
        Window wa(ta);
        QVERIFY(wa.ready());
        Window wb(tb);
        QVERIFY(wb.ready());

        type(tb->first(), QStringLiteral("15"));
        QTest::mouseClick(tb->second()->incrementButton(), Qt::LeftButton);
        QCOMPARE(b1.writes, std::vector<double>{15});
        QCOMPARE(b2.writes, std::vector<double>{21});
        QVERIFY(!tb->first()->isFieldFocused());
        QCOMPARE(wa.top.focusWidget(), wa.elsewhere);

        wb.elsewhere->setFocus();
        QApplication::setActiveWindow(&wa.top);
        QVERIFY(QTest::qWaitForWindowActive(&wa.top));
        type(ta->first(), QStringLiteral("5"));
        QTest::mouseClick(ta->second()->decrementButton(), Qt::LeftButton);
        QCOMPARE(a1.writes, std::vector<double>{5});
        QCOMPARE(a2.writes, std::vector<double>{1});
        QCOMPARE(wb.top.focusWidget(), wb.elsewhere);
    }

    // The document changes while the user types: the typing stays until the edit ends.
    void refreshKeepsTheUsersTyping() {
        Number n{10};
        auto* field = new StepperField(QStringLiteral("W"), n.binding(), kSizes);
        Window w(field);
        QVERIFY(w.ready());
        type(field, QStringLiteral("77"));
        n.value = 12;
        field->refresh();
        QCOMPARE(field->lineEdit()->text(), QStringLiteral("77"));
        w.elsewhere->setFocus();
        QCOMPARE(n.value, 77.0);
        n.value = 12;
        field->refresh();
        QCOMPARE(field->lineEdit()->text(), QStringLiteral("12"));
    }

    void aspectOfSizes_data() {
        QTest::addColumn<Size>("size");
        QTest::addColumn<std::optional<double>>("aspect");
        QTest::newRow("wide") << Size{300, 100} << std::optional(1.0 / 3);
        QTest::newRow("negative extents") << Size{-300, 100} << std::optional(1.0 / 3);
        QTest::newRow("zero width") << Size{0, 100} << std::optional<double>();
        QTest::newRow("zero height") << Size{100, 0} << std::optional<double>();
        QTest::newRow("empty") << Size{0, 0} << std::optional<double>();
        QTest::newRow("infinite") << Size{INFINITY, 1} << std::optional<double>();
    }
    void aspectOfSizes() {
        QFETCH(Size, size);
        QFETCH(std::optional<double>, aspect);
        QCOMPARE(aspectOf(size), aspect);
    }

    // One commit writes the whole size once; under the lock the other side follows at
    // full precision, and both sides stay inside the range with the proportions kept.
    void sizeCommits_data() {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<Size>("start");
        QTest::addColumn<bool>("onWidth");
        QTest::addColumn<QString>("typed"); // empty: press the up arrow
        QTest::addColumn<Size>("written");
        QTest::newRow("width arrow, aspect 2")
            << true << 2.0 << Size{10, 20} << true << "" << Size{11, 22};
        QTest::newRow("typed height, aspect 0.5")
            << true << 0.5 << Size{10, 5} << false << "30" << Size{60, 30};
        QTest::newRow("unlocked width")
            << false << 2.0 << Size{10, 20} << true << "50" << Size{50, 20};
        QTest::newRow("unlocked height arrow")
            << false << 2.0 << Size{10, 20} << false << "" << Size{10, 21};
        QTest::newRow("derived side at full precision")
            << true << 1.0 / 3 << Size{300, 100} << true << "100" << Size{100, 100.0 / 3};
        QTest::newRow("derived side held at the bound")
            << true << 2.0 << Size{100, 200} << true << "4000" << Size{2500, 5000};
        QTest::newRow("typed side held at the bound")
            << true << 1.0 << Size{10, 10} << true << "9000" << Size{5000, 5000};
        QTest::newRow("derived width held at the bound")
            << true << 0.5 << Size{20, 10} << false << "3000" << Size{5000, 2500};
    }
    void sizeCommits() {
        QFETCH(bool, locked);
        QFETCH(double, aspect);
        QFETCH(Size, start);
        QFETCH(bool, onWidth);
        QFETCH(QString, typed);
        QFETCH(Size, written);
        SizeModel m{start, {locked, aspect}};
        auto* field = new StepperAspectLockingField(m.sizeBinding(), m.lockBinding(), kSizes);
        Window w(field);
        QVERIFY(w.ready());
        StepperField* side = onWidth ? field->widthField() : field->heightField();
        if (typed.isEmpty()) {
            QTest::mouseClick(side->incrementButton(), Qt::LeftButton);
        } else {
            type(side, typed);
            QTest::keyClick(side->lineEdit(), Qt::Key_Return);
        }
        QCOMPARE(m.writes.size(), std::size_t(1));
        QVERIFY2(
            fuzzy(m.writes[0].width, written.width) && fuzzy(m.writes[0].height, written.height),
            qPrintable(QStringLiteral("%1 x %2").arg(m.writes[0].width).arg(m.writes[0].height)));
        QCOMPARE(m.lockWrites, 0);
        // The fields show what the bound size holds after the commit.
        QCOMPARE(field->width(), m.size.width);
        QCOMPARE(field->height(), m.size.height);
    }

    void derivedSideShowsTwoDigits() {
        SizeModel m{{300, 100}, {true, 1.0 / 3}};
        auto* field = new StepperAspectLockingField(m.sizeBinding(), m.lockBinding(), kSizes);
        Window w(field);
        QVERIFY(w.ready());
        type(field->widthField(), QStringLiteral("100"));
        QTest::keyClick(field->widthField()->lineEdit(), Qt::Key_Return);
        QCOMPARE(field->heightField()->lineEdit()->text(), QStringLiteral("33.33"));
        QCOMPARE(m.size.height, 100.0 / 3);
    }

    // Under a lock whose aspect no longer matches the size (the size was undone after the
    // lock was set), tabbing through the fields must not resize: the unchanged size is
    // written as it is.
    void passingThroughLockedFieldsResizesNothing() {
        SizeModel m{{10, 10}, {true, 2.0}};
        auto* field = new StepperAspectLockingField(m.sizeBinding(), m.lockBinding(), kSizes);
        Window w(field);
        QVERIFY(w.ready());
        field->widthField()->lineEdit()->setFocus();
        field->heightField()->lineEdit()->setFocus();
        w.elsewhere->setFocus();
        QCOMPARE(m.writes, (std::vector<Size>{{10, 10}, {10, 10}}));
    }

    // Switching the lock on takes the proportions from the bound size at that moment (not
    // from the fields' own copy); switching it off keeps the aspect. A size with a zero
    // side has no proportions to keep: the last aspect stays.
    void lockToggle() {
        SizeModel m{{300, 100}, {false, 1.0}};
        auto* field = new StepperAspectLockingField(m.sizeBinding(), m.lockBinding(), kSizes);
        Window w(field);
        QVERIFY(w.ready());
        QCOMPARE(field->lockButton()->toolTip(), foundation::l10n::lookup("HELP_SIZE_CONSTRAIN"));
        QTest::mouseClick(field->lockButton(), Qt::LeftButton);
        QCOMPARE(m.locking, (AspectLocking{true, 1.0 / 3}));
        QCOMPARE(m.lockWrites, 1);
        QCOMPARE(field->lockButton()->toolTip(), foundation::l10n::lookup("HELP_SIZE_UNCONSTRAIN"));
        QTest::mouseClick(field->lockButton(), Qt::LeftButton);
        QCOMPARE(m.locking, (AspectLocking{false, 1.0 / 3}));
        m.size = {200, 100}; // changed elsewhere; the fields have not been refreshed
        QTest::mouseClick(field->lockButton(), Qt::LeftButton);
        QCOMPARE(m.locking, (AspectLocking{true, 0.5}));
        QTest::mouseClick(field->lockButton(), Qt::LeftButton);
        m.size = {0, 100};
        QTest::mouseClick(field->lockButton(), Qt::LeftButton);
        QCOMPARE(m.locking, (AspectLocking{true, 0.5}));
        QVERIFY(m.writes.empty());
        // A locked commit then stays finite.
        field->refresh();
        type(field->heightField(), QStringLiteral("40"));
        QTest::keyClick(field->heightField()->lineEdit(), Qt::Key_Return);
        QCOMPARE(m.size, (Size{80, 40}));
    }

    void followsTheBoundSize() {
        SizeModel m{{10, 20}, {true, 2.0}};
        auto* field = new StepperAspectLockingField(m.sizeBinding(), m.lockBinding(), kSizes);
        QCOMPARE(field->widthField()->lineEdit()->text(), QStringLiteral("10"));
        m.size = {640, 480.5};
        field->refresh();
        QCOMPARE(field->widthField()->lineEdit()->text(), QStringLiteral("640"));
        QCOMPARE(field->heightField()->lineEdit()->text(), QStringLiteral("480.5"));
        delete field;
    }
};

QTEST_MAIN(TestStepperFields)
#include "tst_stepperfields.moc"
