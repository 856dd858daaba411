#pragma once

// The container of a window's side panel: the panel content on the sidebar tint, and a
// 1-pixel divider on the side that faces the window's middle. Its revealed width can be
// animated: the content keeps its width and stays anchored to the window's outer edge, so
// the panel slides in and out instead of squeezing.

#include <QWidget>

namespace kolvane {

class SideBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int revealedWidth READ revealedWidth WRITE setRevealedWidth)

public:
    enum class Position { leading, trailing };

    static constexpr int kDividerWidth = 1;

    // Takes the content as its child.
    SideBar(Position position, QWidget* content, int contentWidth, QWidget* parent = nullptr);

    Position position() const { return position_; }
    QWidget* content() const { return content_; }
    // Content and divider.
    int fullWidth() const { return contentWidth_ + kDividerWidth; }
    int revealedWidth() const { return width(); }
    // Fixes the widget's width; 0 leaves only the (hidden) outer edge.
    void setRevealedWidth(int width);
    // In this widget's coordinates.
    QRect dividerRect() const;
    QRect contentRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutContent();

    Position position_;
    QWidget* content_;
    int contentWidth_;
};

} // namespace kolvane
