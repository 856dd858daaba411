#include "app/stepperfield.h"

#include "app/numberformatter.h"
#include "app/style.h"
#include "foundation/l10n.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kolvane {

namespace {
constexpr int kFieldPadding = 2;
constexpr int kStepperRadius = 5;
constexpr int kBoxRadius = kStepperRadius + kFieldPadding;
constexpr int kFieldToTitleSpacing = 5;
// The arrows reach 4 points into the text area, as a platform stepper sits on its field.
constexpr int kStepperOverlap = 4;
constexpr int kTextLeadingInset = 5;
constexpr qreal kFocusRingWidth = 2;
constexpr qreal kShadowOffset = 0.5;
constexpr QSize kArrowSize{15, 10};

// The rounded box: the field's fill with a soft shadow, and the focus ring while the text
// has the focus. It places the text and the arrows itself, so the arrows can overlap the
// text's trailing edge.
class StepperBox : public QWidget {
public:
    StepperBox(QLineEdit* edit, QWidget* arrows, QWidget* parent)
        : QWidget(parent), edit_(edit), arrows_(arrows) {
        edit_->setParent(this);
        arrows_->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setFocusRing(bool on) {
        ring_ = on;
        update();
    }

    QSize sizeHint() const override {
        const QSize text = edit_->sizeHint();
        const QSize arrows = arrows_->sizeHint();
        return {text.width() + arrows.width() - kStepperOverlap + 2 * kFieldPadding,
                std::max(text.height(), arrows.height()) + 2 * kFieldPadding};
    }
    QSize minimumSizeHint() const override {
        return {arrows_->sizeHint().width() + 4 * QFontMetrics(font()).averageCharWidth(),
                sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const QRect inner =
            rect().adjusted(kFieldPadding, kFieldPadding, -kFieldPadding, -kFieldPadding);
        const QSize a = arrows_->sizeHint();
        const QRect arrows(inner.right() - a.width() + 1, inner.center().y() - a.height() / 2 + 1,
                           a.width(), a.height());
        arrows_->setGeometry(arrows);
        edit_->setGeometry(
            QRect(inner.topLeft(), QPoint(arrows.left() - 1 + kStepperOverlap, inner.bottom())));
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal inset = kFocusRingWidth / 2;
        const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset - kShadowOffset);
        QPainterPath shape;
        shape.addRoundedRect(box, kBoxRadius, kBoxRadius);
        p.fillPath(shape.translated(0, kShadowOffset), style::fieldShadowColor());
        p.fillPath(shape, style::controlBackgroundColor(palette()));
        if (ring_) {
            QPen pen(style::accentColor(palette()), kFocusRingWidth, Qt::SolidLine, Qt::FlatCap,
                     Qt::MiterJoin);
            pen.setMiterLimit(10);
            p.setPen(pen);
            p.drawPath(shape);
        }
    }

private:
    QLineEdit* edit_;
    QWidget* arrows_;
    bool ring_ = false;
};

QToolButton* arrowButton(Qt::ArrowType type) {
    auto* button = new QToolButton;
    button->setArrowType(type);
    button->setAutoRaise(true);
    button->setAutoRepeat(true);
    // A press must not take the focus: it ends the edit in progress instead.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(kArrowSize);
    return button;
}
} // namespace

double ClosedRange::clamped(double value) const {
    return std::clamp(value, lower, upper);
}

StepperField::StepperField(const QString& title, Binding<double> value, ClosedRange range,
                           std::function<void()> submitAction, QWidget* parent)
    : QWidget(parent), value_(std::move(value)), range_(range),
      submitAction_(std::move(submitAction)) {
    edit_ = new QLineEdit;
    edit_->setFrame(false);
    edit_->setTextMargins(kTextLeadingInset, 0, kStepperOverlap, 0);
    // The box paints the field's fill.
    QPalette clear = edit_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    edit_->setPalette(clear);
    edit_->installEventFilter(this);

    auto* arrows = new QWidget;
    auto* arrowColumn = new QVBoxLayout(arrows);
    arrowColumn->setContentsMargins(0, 0, 0, 0);
    arrowColumn->setSpacing(0);
    up_ = arrowButton(Qt::UpArrow);
    down_ = arrowButton(Qt::DownArrow);
    arrowColumn->addWidget(up_);
    arrowColumn->addWidget(down_);

    box_ = new StepperBox(edit_, arrows, nullptr);

    caption_ = new QLabel;
    caption_->setTextFormat(Qt::PlainText);
    caption_->setText(title);
    caption_->setFont(style::subheadlineFont());
    caption_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kFieldToTitleSpacing);
    column->addWidget(box_);
    column->addWidget(caption_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        writeTypedValue();
        commit();
    });
    for (QToolButton* arrow : {up_, down_})
        connect(arrow, &QToolButton::pressed, this, &StepperField::beginArrowPress);
    connect(up_, &QToolButton::clicked, this, [this] { step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });

    showValue();
}

void StepperField::refresh() {
    if (focused_ && edit_->text() != shownText_)
        return; // the user's typing stays until the edit ends
    showValue();
}

void StepperField::showValue() {
    const double value = value_.get();
    shownText_ = StepperNumberFormatter::shared().string(value);
    if (edit_->text() != shownText_)
        edit_->setText(shownText_);
    // An arrow that would leave the range does nothing, so it is off.
    up_->setEnabled(!(value >= range_.upper));
    down_->setEnabled(!(value <= range_.lower));
}

void StepperField::writeTypedValue() {
    if (edit_->text() == shownText_)
        return;
    const auto typed = StepperNumberFormatter::shared().number(edit_->text());
    if (typed)
        value_.set(range_.clamped(*typed + 0.0)); // + 0.0: "-0" is plain zero
    showValue();
}

void StepperField::commit() {
    if (focused_) {
        edit_->clearFocus(); // the focus loss runs the submit action
        if (!focused_)
            return;
        setFocused(false); // the widget could not let the focus go; end the edit anyway
    }
    if (submitAction_)
        submitAction_();
}

void StepperField::step(double delta) {
    const double current = value_.get();
    const double next = range_.clamped(current + delta);
    if (next != current && std::isfinite(next)) // a broken value stays as it is
        value_.set(next);
    showValue();
    commit();
}

void StepperField::endEditsIn(QWidget* root) {
    if (!root)
        return;
    // A commit changes the document, whose views may rebuild their fields.
    QList<QPointer<StepperField>> fields;
    for (StepperField* field : root->findChildren<StepperField*>())
        fields << field;
    for (const QPointer<StepperField>& field : fields)
        if (field && field->isFieldFocused())
            field->commit();
}

// A press on an arrow ends the text edits running in this field's window first, so the
// typed value is written before the step. The arrows take no focus: a layer list that has
// it keeps it.
void StepperField::beginArrowPress() {
    endEditsIn(window());
}

void StepperField::setFocused(bool focused) {
    if (focused_ == focused)
        return;
    focused_ = focused;
    static_cast<StepperBox*>(box_)->setFocusRing(focused);
    if (!focused) {
        writeTypedValue();
        if (submitAction_)
            submitAction_();
    }
}

bool StepperField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn) {
            setFocused(true);
        } else if (event->type() == QEvent::FocusOut) {
            // A context menu of the text takes the focus only for a moment: the edit goes on.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                setFocused(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

StepperFieldTuple::StepperFieldTuple(const QString& name1, Binding<double> val1,
                                     const QString& name2, Binding<double> val2, ClosedRange range,
                                     int horizontalItemSpacing, QWidget* parent)
    : QWidget(parent) {
    first_ = new StepperField(name1, std::move(val1), range);
    second_ = new StepperField(name2, std::move(val2), range);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(horizontalItemSpacing);
    row->addWidget(first_, 1, Qt::AlignVCenter);
    row->addWidget(second_, 1, Qt::AlignVCenter);
}

void StepperFieldTuple::refresh() {
    first_->refresh();
    second_->refresh();
}

namespace {
constexpr foundation::L10nKey<0> kAxisX{"FIELD_AXIS_X"};
constexpr foundation::L10nKey<0> kAxisY{"FIELD_AXIS_Y"};
constexpr int kPositionFieldSpacing = 20;
} // namespace

StepperPositionField::StepperPositionField(Binding<foundation::Point> origin,
                                           ClosedRange positionRange, QWidget* parent)
    : StepperFieldTuple(foundation::text(kAxisX), memberBinding(origin, &foundation::Point::x),
                        foundation::text(kAxisY), memberBinding(origin, &foundation::Point::y),
                        positionRange, kPositionFieldSpacing, parent) {}

} // namespace kolvane
