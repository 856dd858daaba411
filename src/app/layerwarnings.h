#pragma once

// The warning over the frame fields of an HKST document's background layer: that layer
// is to cover the whole 512 x 512 icon canvas. While its frame is anything else, a yellow
// banner names the frame and the required size and offers a button that sets the frame
// right in one undoable step.

#include "document/layervalues.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace kolvane {

class KSTDocument;
class WindowContext;

// "{{x, y}, {width, height}}", each number the shortest text that reads back as the same
// double, a whole number with one fraction digit: (10, 0, 512, 512) gives
// "{{10.0, 0.0}, {512.0, 512.0}}". Magnitudes from 1e15 up and below 1e-5 take the
// exponent form ("1e+16").
QString rectString(const foundation::Rect& rect);
// "{width, height}" with the numbers as in rectString.
QString sizeString(const foundation::Size& size);

// The banner: a warning symbol, the message and, when given, a fix button, on a yellow
// tint that fills the whole banner.
class WarningView : public QWidget {
    Q_OBJECT

public:
    struct FixAction {
        QString title;
        std::function<void()> action;
    };

    WarningView(const QString& message, std::optional<FixAction> fixAction, int horizontalSpacing,
                qreal warnBgColorOpacity, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    // The message as shown; spaces that keep a pair of numbers together are no-break
    // spaces.
    QString message() const;
    QLabel* messageLabel() const { return message_; }
    // Null without a fix action.
    QPushButton* fixButton() const { return fix_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* message_;
    QPushButton* fix_ = nullptr;
    qreal opacity_;
};

// Decides whether the selected layer is warned about and shows the banner, or nothing.
class LayerWarningsView : public QWidget {
    Q_OBJECT

public:
    explicit LayerWarningsView(WindowContext* context, QWidget* parent = nullptr);

    // The frame a layer must have in the document; none when nothing is required of it.
    static std::optional<foundation::Rect> requiredFrame(const KSTDocument& document,
                                                         const NamedLayerImage& layer);

    // Evaluates the layer (the inspector's selected layer; none hides the banner).
    void showLayer(const std::optional<NamedLayerImage>& layer);
    // Null while no banner is shown.
    WarningView* banner() const;

private:
    void fix();

    WindowContext* context_;
    WarningView* banner_;
    QUuid layerID_;
};

} // namespace kolvane
