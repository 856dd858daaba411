#pragma once

// A circular progress indicator of indeterminate duration: a ring of spokes whose
// brightest spoke turns. It only animates while shown.

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace kolvane {

class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    enum class ControlSize { regular, small };

    explicit BusyIndicator(ControlSize size = ControlSize::regular, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool isAnimating() const { return timer_.isActive(); }
    // The spokes' colour; invalid (the default) follows the palette's text colour.
    void setColor(const QColor& color);
    QColor color() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ControlSize size_;
    QColor color_;
    QTimer timer_;
    int step_ = 0;
};

} // namespace kolvane
