#pragma once

// The bar under the layer list: the window's preview scale (a picker of 1x and 2x, or the
// fixed 2x of an hkst document as plain text), the remove button while a layer is
// selected, and the add button, which runs the image panel and is disabled while no more
// layer fits the format's limit.

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace kolvane {

class CasePickerField;
class Dialogs;
class WindowContext;

class LayerToolBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHorizontalItemSpacing = 5;
    static constexpr int kContentScalePickerWidth = 50;
    static constexpr QSize kLayerEditButtonSize{20, 20};
    static constexpr int kPadding = 10;

    explicit LayerToolBar(WindowContext* context, QWidget* parent = nullptr);

    // The image panel of the add button; without it the button adds nothing.
    void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }

    // One of these two is shown, by the document's format.
    CasePickerField* scalePicker() const { return scalePicker_; }
    QLabel* scaleLabel() const { return scaleLabel_; }
    QToolButton* removeButton() const { return removeButton_; }
    QToolButton* addButton() const { return addButton_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuildScaleControl();
    void refreshButtons();
    void refreshIcons();

    WindowContext* context_;
    Dialogs* dialogs_ = nullptr;
    QHBoxLayout* row_;
    CasePickerField* scalePicker_ = nullptr;
    QLabel* scaleLabel_ = nullptr;
    QToolButton* removeButton_;
    QToolButton* addButton_;
};

} // namespace kolvane
