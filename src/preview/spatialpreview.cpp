/*
 * Turns a layered icon document into a live preview that answers the pointer. A changed stack
 * travels from the viewer to the image view, whose update step builds an icon and its renderer and
 * hands the renderer's root layer to the view controller. Pointer positions come back through the
 * interaction handler, which sets the hover amount on the renderer. The handler is the shared
 * state: it holds that renderer and the stack it was built from, which decides whether a rebuild
 * is needed.
 */
#include "preview/spatialpreview.h"

#include "ombrix/fatal.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace kolvane {

/* ---- Interaction handler ---- */

double HalvariStackedImageInteractionHandler::hoverAmount(SvFloat2 q) {
    const float d = std::sqrt(q.x * q.x + q.y * q.y);
    if (d > 1)
        return 0;
    // The ramp is linear and meets both neighbours: 0.8 gives 1, 0.9 gives about 0.5 and 1 gives
    // 0.
    if (d > 0.8f)
        return (1 - d) / (1 - 0.8);
    return 1;
}

void HalvariStackedImageInteractionHandler::mouseDidMoveToRelativePosition(SvFloat2 position) {
    const double amount = hoverAmount(position);
    // There is no renderer until a stack with layers has been shown.
    if (iconRenderer_)
        iconRenderer_->updateWithFractionHovered(amount);
}

void HalvariStackedImageInteractionHandler::mouseDidExit() {
    if (iconRenderer_)
        iconRenderer_->updateWithFractionHovered(0);
}

/* ---- Stacked image view ---- */

HalvariStackedImageView::HalvariStackedImageView(
    NamedLayerStack stack, RenditionContentScale scale,
    std::shared_ptr<HalvariStackedImageInteractionHandler> interactionHandler, QWidget* parent)
    : QWidget(parent), stack_(std::move(stack)), scale_(scale),
      interactionHandler_(std::move(interactionHandler)),
      controller_(std::make_unique<HalvariAppIconPreviewViewController>(interactionHandler_)) {
    // The view is created without a parent, so it has to be put into this widget here.
    controller_->previewView()->setParent(this);
    controller_->previewView()->setGeometry(rect());
    updateStep();
}

// The controller goes before the child widgets: it stops its engine and deletes its view.
HalvariStackedImageView::~HalvariStackedImageView() {
    controller_.reset();
}

void HalvariStackedImageView::setStack(NamedLayerStack stack) {
    stack_ = std::move(stack);
    updateStep();
}

void HalvariStackedImageView::setScale(RenditionContentScale scale) {
    scale_ = scale;
    updateStep();
}

void HalvariStackedImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    controller_->previewView()->setGeometry(rect());
}

// A stack equal to the one shown builds nothing; the scale takes no part in the test.
void HalvariStackedImageView::updateStep() {
    // An empty stack leaves the last icon on screen.
    if (stack_.layers.empty())
        return;
    if (interactionHandler_->stack() && *interactionHandler_->stack() == stack_)
        return;
    interactionHandler_->setStack(stack_);
    auto icon = NativeApplicationIcon::create(makeIconLayers(stack_, scale_));
    if (!icon)
        ombrix::fatalAssertion("HalvariStackedImageView", "No icon for a stack with layers!");
    auto renderer = std::make_shared<ApplicationIconRenderer>(std::move(icon));
    // A new icon starts flat until the pointer moves.
    renderer->updateWithFractionHovered(0);
    interactionHandler_->setIconRenderer(renderer);
    controller_->assignLayerToRender(renderer->layer());
}

std::vector<NativeApplicationIcon::StackLayer>
HalvariStackedImageView::makeIconLayers(const NamedLayerStack& stack, RenditionContentScale scale) {
    std::vector<NativeApplicationIcon::StackLayer> layers;
    layers.reserve(stack.layers.size());
    for (const NamedLayerImage& layer : stack.layers)
        layers.push_back(std::make_shared<const WrenJrNamedLayerStackLayer_Halvari>(
            layer.name, layer.image(scale), layer.frame, layer.opacity, layer.blendMode));
    // The document lists its front layer first, so front, middle, back becomes back, middle,
    // front.
    std::reverse(layers.begin(), layers.end());
    return layers;
}

/* ---- Viewer ---- */

OmbrixParallaxViewer::OmbrixParallaxViewer(NamedLayerStack stack, RenditionContentScale scale,
                                           bool actualSize, QWidget* parent)
    : QWidget(parent), stackSize_(stack.size), actualSize_(actualSize),
      view_(new HalvariStackedImageView(std::move(stack), scale,
                                        std::make_shared<HalvariStackedImageInteractionHandler>(),
                                        this)) {
    layoutView();
}

void OmbrixParallaxViewer::setLayerStack(NamedLayerStack stack) {
    // Compared before the stored size is overwritten and before the stack is moved away.
    const bool resized = !(stack.size == stackSize_);
    stackSize_ = stack.size;
    view_->setStack(std::move(stack));
    if (resized)
        layoutView();
}

void OmbrixParallaxViewer::setPreviewScale(RenditionContentScale scale) {
    view_->setScale(scale);
}

void OmbrixParallaxViewer::setActualSize(bool actualSize) {
    actualSize_ = actualSize;
    layoutView();
}

void OmbrixParallaxViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutView();
}

void OmbrixParallaxViewer::layoutView() {
    if (!actualSize_) {
        view_->setGeometry(rect());
        return;
    }
    // A canvas size read from a file may be anything: no larger than a drawable can be.
    auto points = [](double v) {
        // NaN, infinite, zero and negative sizes become 0. The upper limit is applied before the
        // conversion to int, which is undefined for a double out of range.
        return std::isfinite(v) && v > 0 ? int(std::min(v, double(SV_MAX_TEXTURE_SIZE))) : 0;
    };
    const QSize size(points(stackSize_.width), points(stackSize_.height));
    // A stack larger than the viewer gets a negative offset and is cut evenly on both sides: 512
    // points in a width of 400 start at -56.
    view_->setGeometry(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

} // namespace kolvane
