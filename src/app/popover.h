#pragma once

// A small window beside an anchor, with an arrow that points at it. It closes on a mouse
// press anywhere outside it and on Escape, unless dismissal is prevented at that moment.
// It is a frameless tool window of the anchor's window, not a Qt::Popup: a popup closes as
// soon as a modal dialog opens, and the content of this one opens file panels.

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace kolvane {

class Popover : public QWidget {
    Q_OBJECT

public:
    static constexpr int kArrowLength = 9;
    static constexpr int kArrowWidth = 18;
    static constexpr int kCornerRadius = 8;

    // The anchor in global coordinates, asked again whenever the popover is placed; none
    // when the anchor is gone, which closes the popover.
    using AnchorProvider = std::function<std::optional<QRect>()>;

    // The popover belongs to the owner's window (it closes and is deleted with it) and
    // opens on the trailing side of the anchor.
    Popover(QWidget* owner, AnchorProvider anchor);
    ~Popover() override;

    QWidget* content() const { return content_; }
    // Takes the content as its child.
    void setContent(QWidget* content);
    // The anchor as last placed, global.
    QRect anchorRect() const { return anchorRect_; }
    // The side of the popover its arrow is on.
    Qt::Edge arrowEdge() const { return arrowEdge_; }

    bool preventsDismissal() const { return preventDismissal_; }
    void setPreventDismissal(bool prevent) { preventDismissal_ = prevent; }

    // Closes the popover unless dismissal is prevented; true when it closed.
    bool requestDismissal();
    // Closes it in any case.
    void dismiss();
    // Places it beside the anchor again (the anchor moved, or the content changed size).
    void reposition();

signals:
    // Once, when it closes; it deletes itself afterwards.
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The shape: the rounded box and its arrow, inset by the amount.
    QPainterPath outline(qreal inset = 0) const;

    QWidget* content_ = nullptr;
    QPointer<QWidget> ownerWindow_;
    AnchorProvider anchor_;
    QRect anchorRect_;
    Qt::Edge arrowEdge_ = Qt::LeftEdge;
    int arrowCentre_ = 0; // along the arrow's edge
    bool preventDismissal_ = false;
    bool dismissed_ = false;
};

} // namespace kolvane
