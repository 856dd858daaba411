#pragma once

// The numeric fields of the inspector. A StepperField edits one number: an editable text
// field with up and down arrows in a rounded box that shows a focus ring, and a caption
// under it. Typed text is written when the edit ends (Return or leaving the field); an
// arrow press writes at once. A StepperFieldTuple shows two fields side by side that share
// one range; a StepperPositionField is the x and y of a point.
//
// A field writes only what the user changed: leaving it without having edited the text
// writes nothing (the value keeps its full precision, whatever the text shows), and a
// changed value is kept inside the field's range.

#include "app/binding.h"
#include "foundation/geometry.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace kolvane {

struct ClosedRange {
    double lower = 0;
    double upper = 0;

    bool operator==(const ClosedRange&) const = default;
    double clamped(double value) const;
};

class StepperField : public QWidget {
    Q_OBJECT

public:
    // The title is shown as written. submitAction runs whenever an edit of the field ends:
    // the field losing its focus (Return drops it) or an arrow press.
    StepperField(const QString& title, Binding<double> value, ClosedRange range,
                 std::function<void()> submitAction = {}, QWidget* parent = nullptr);

    // Shows the bound value again, unless the user is typing into the field.
    void refresh();
    // Ends the edit: drops the focus, whose loss runs the submit action, or runs the
    // submit action when the field has no focus.
    void commit();
    // Ends the edit of every field below root that is being edited, as leaving it would;
    // the focus of any other widget stays where it is.
    static void endEditsIn(QWidget* root);

    bool isFieldFocused() const { return focused_; }
    const ClosedRange& range() const { return range_; }
    QLineEdit* lineEdit() const { return edit_; }
    QToolButton* incrementButton() const { return up_; }
    QToolButton* decrementButton() const { return down_; }
    QLabel* caption() const { return caption_; }
    // The rounded box around the text and the arrows.
    QWidget* box() const { return box_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showValue();
    // The typed number, when the text was edited and reads as one.
    void writeTypedValue();
    void step(double delta);
    void beginArrowPress();
    void setFocused(bool focused);

    Binding<double> value_;
    ClosedRange range_;
    std::function<void()> submitAction_;
    QWidget* box_;
    QLineEdit* edit_;
    QToolButton* up_;
    QToolButton* down_;
    QLabel* caption_;
    // The text that shows the bound value; typing makes the field's text differ from it.
    QString shownText_;
    bool focused_ = false;
};

// Two fields side by side with no submit action.
class StepperFieldTuple : public QWidget {
    Q_OBJECT

public:
    StepperFieldTuple(const QString& name1, Binding<double> val1, const QString& name2,
                      Binding<double> val2, ClosedRange range, int horizontalItemSpacing,
                      QWidget* parent = nullptr);

    StepperField* first() const { return first_; }
    StepperField* second() const { return second_; }
    void refresh();

private:
    StepperField* first_;
    StepperField* second_;
};

// The x and y of a point: each committed coordinate or arrow press writes the whole point.
class StepperPositionField : public StepperFieldTuple {
    Q_OBJECT

public:
    StepperPositionField(Binding<foundation::Point> origin, ClosedRange positionRange,
                         QWidget* parent = nullptr);
};

} // namespace kolvane
