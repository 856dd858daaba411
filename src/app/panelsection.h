#pragma once

// The titled blocks that give both sidebars one look. Titles arrive as finished text (a
// localized text or a layer name) and are shown as written: never looked up again and
// never read as markup.

#include <QLabel>
#include <QWidget>

namespace kolvane {

// A title row (headline font, insets 10/20) over a full-width divider. A title too long for
// the row is shortened with an ellipsis and shown whole in the tooltip.
class PanelTitle : public QWidget {
    Q_OBJECT

public:
    explicit PanelTitle(const QString& title, QWidget* parent = nullptr);

    QString title() const { return label_->text(); }
    void setTitle(const QString& title);
    QLabel* label() const { return label_; }
    QWidget* divider() const { return divider_; }

private:
    QLabel* label_;
    QWidget* divider_;
};

// A PanelTitle, then the content, with no space between.
class PanelSection : public QWidget {
    Q_OBJECT

public:
    // Takes the content as its child.
    PanelSection(const QString& title, QWidget* content, QWidget* parent = nullptr);

    PanelTitle* titleRow() const { return title_; }
    QWidget* content() const { return content_; }

private:
    PanelTitle* title_;
    QWidget* content_;
};

// A bold sub-headline, then the content, leading-aligned.
class PanelSubSection : public QWidget {
    Q_OBJECT

public:
    // Takes the content as its child.
    PanelSubSection(const QString& title, QWidget* content, QWidget* parent = nullptr);

    QLabel* subtitle() const { return subtitle_; }
    QWidget* content() const { return content_; }

private:
    QLabel* subtitle_;
    QWidget* content_;
};

// A horizontal line in the separator colour, following the palette.
class HorizontalDivider : public QWidget {
    Q_OBJECT

public:
    explicit HorizontalDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label that shows its text literally.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

} // namespace kolvane
