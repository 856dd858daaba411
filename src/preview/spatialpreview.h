#pragma once

// The spatial icon preview in a document window, for an HKST document with layers. The
// viewer sizes the preview (the stack's size in points when shown at actual size, the whole
// area otherwise); the stacked-image view rebuilds the icon model and its renderer whenever
// the layer stack differs from the one shown and hands the renderer's root layer to the
// preview host; the interaction handler turns the pointer into the renderer's hover amount.
// The preview reads the document only through what it is given. Main thread only.

#include "preview/applicationiconrenderer.h"
#include "preview/nativeapplicationicon.h"
#include "preview/spatialpreviewhost.h"

#include "document/namedlayerstack.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace kolvane {

// Keeps the stack the current renderer was built from, and the renderer.
class HalvariStackedImageInteractionHandler
    : public HalvariAppIconPreviewViewControllerInteractionHandler {
public:
    const std::optional<NamedLayerStack>& stack() const { return stack_; }
    void setStack(NamedLayerStack stack) { stack_ = std::move(stack); }
    const std::shared_ptr<ApplicationIconRenderer>& iconRenderer() const { return iconRenderer_; }
    void setIconRenderer(std::shared_ptr<ApplicationIconRenderer> renderer) {
        iconRenderer_ = std::move(renderer);
    }

    // The hover amount of a shifted pointer position: 1 within 0.8 of the centre, falling to
    // 0 at 1, and 0 beyond.
    static double hoverAmount(SvFloat2 position);

    void mouseDidMoveToRelativePosition(SvFloat2 position) override;
    void mouseDidExit() override;

private:
    std::optional<NamedLayerStack> stack_;
    std::shared_ptr<ApplicationIconRenderer> iconRenderer_;
};

// Hosts the preview's view controller; its stack and scale are bindings, and each change
// runs the update step. The controller (and with it the engine) goes with this widget.
class HalvariStackedImageView : public QWidget {
    Q_OBJECT

public:
    HalvariStackedImageView(
        NamedLayerStack stack, RenditionContentScale scale,
        std::shared_ptr<HalvariStackedImageInteractionHandler> interactionHandler,
        QWidget* parent = nullptr);
    ~HalvariStackedImageView() override;

    void setStack(NamedLayerStack stack);
    void setScale(RenditionContentScale scale);

    HalvariAppIconPreviewViewController* controller() const { return controller_.get(); }
    const std::shared_ptr<HalvariStackedImageInteractionHandler>& interactionHandler() const {
        return interactionHandler_;
    }

    // The document's layers as icon layers, back-most (the background) first, with each
    // layer's image for the scale (an empty image where it has none).
    static std::vector<NativeApplicationIcon::StackLayer>
    makeIconLayers(const NamedLayerStack& stack, RenditionContentScale scale);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateStep();

    NamedLayerStack stack_;
    RenditionContentScale scale_;
    std::shared_ptr<HalvariStackedImageInteractionHandler> interactionHandler_;
    std::unique_ptr<HalvariAppIconPreviewViewController> controller_;
};

// What the preview area shows for an HKST document with layers.
class OmbrixParallaxViewer : public QWidget {
    Q_OBJECT

public:
    OmbrixParallaxViewer(NamedLayerStack stack, RenditionContentScale scale, bool actualSize,
                         QWidget* parent = nullptr);

    void setLayerStack(NamedLayerStack stack);
    void setPreviewScale(RenditionContentScale scale);
    // The stack's size in points, centred; otherwise the whole area.
    void setActualSize(bool actualSize);

    HalvariStackedImageView* stackedImageView() const { return view_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutView();

    foundation::Size stackSize_;
    bool actualSize_;
    HalvariStackedImageView* view_; // child widget, owned through the Qt parent
};

} // namespace kolvane
