#pragma once

// The framework's widget: shows one layered image stack through a
// JrStackedImageContainerLayer that it hosts as its root layer, and forwards its small
// interface to that layer. It keeps no state of its own: every property reads and writes
// the layer.
//
// Input is the caller's: the widget does not track the pointer. A caller turns hover into
// setStackFocused(true/false, animated), the pointer's place into setStackOffset() (each
// axis -1..1, (0, 0) at the centre, y down) and a held mouse button into setPressed().
//
// The stack grows when focused and casts shadows past its rectangle: the widget's nominal
// rectangle (LayerHostWidget::nominalRect, where the stack lies) is inset from its
// geometry by an overflow margin sized from the configuration, so nothing is clipped at
// the stack's edges. Place the widget with setNominalGeometry() to put the stack on a
// rectangle. Main thread only.
//
// Ownership: the widget owns its layer for its whole life; the layer keeps the
// configuration and the stack it is given (strong references, never copies). Qt parents
// own the widget.

#include "compositing/layerhostwidget.h"
#include "foundation/geometry.h"
#include "stackedimage/jrstackedimageconfiguration.h"
#include "stackedimage/jrstackedimagecontainerlayer.h"
#include "stackedimage/layerstackprotocols.h"

#include <QMargins>
#include <QRect>
#include <QSize>

#include <memory>

class HbStackedImageView : public compositing::LayerHostWidget {
    Q_OBJECT

public:
    // Starts with the standard preset and no stack (the grey placeholder shows).
    explicit HbStackedImageView(QWidget* parent = nullptr);
    // The same, with the stack's rectangle (the nominal rectangle) at the frame.
    explicit HbStackedImageView(const QRect& frame, QWidget* parent = nullptr);
    ~HbStackedImageView() override;

    std::shared_ptr<JrStackedImageContainerLayer> stackedImageLayer() const;

    // The stack shown; a new one that does not report itself equal re-binds the layer.
    std::shared_ptr<JrNamedLayerStack> stack() const;
    void setStack(std::shared_ptr<JrNamedLayerStack> stack);

    // The configuration: the very object handed in, observed by the layer (not copied).
    // Also sets the overflow margin for the configuration's growth and shadows.
    std::shared_ptr<JrStackedImageConfiguration> config() const;
    void setConfig(std::shared_ptr<JrStackedImageConfiguration> config);

    // The tilt direction, each axis clamped to -1..1 and applied at once; ignored while the
    // stack is not focused or is pressed (it then keeps its previous value).
    foundation::Point stackOffset() const;
    void setStackOffset(const foundation::Point& offset);

    // Pressed: stored only while the stack is focused; a press always animates.
    bool isPressed() const;
    void setPressed(bool pressed);

    // Focused: the layered, tilting presentation. An animated unfocus sooner than the
    // configuration's minimum focus duration after the focus waits for it; meanwhile the
    // view already reports the stack as not focused.
    bool isStackFocused() const;
    void setStackFocused(bool focused);
    void setStackFocused(bool focused, bool animated);

    // Binds the current stack again from scratch under the current configuration (after a
    // change of configuration, for example).
    void rebuildStackedImage();

    // The stack's size times 1.2 in both axes; (-1, -1) (no preferred size) without a stack.
    foundation::Size intrinsicContentSize() const;
    // The intrinsic size rounded up, with the overflow margin around it.
    QSize sizeHint() const override;
    // Coordinates start at the top left.
    bool isFlipped() const { return true; }

    // The room the configuration's focus growth, shadows and motion need around the stack.
    static QMargins overflowMarginForConfiguration(const JrStackedImageConfiguration& config);

private:
    void commonInit();
};
