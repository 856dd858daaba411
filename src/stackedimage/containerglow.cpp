// Two optional effects: the glow a stack casts on the surface below it, and the shadow in
// the shape of the picture for a single layer with transparent areas.

#include "stackedimage/jrstackedimagecontainerlayer.h"

#include "stackedimage/alphaanalysis.h"
#include "stackedimage/radiosityimagegenerator.h"
#include "stackedimage/transactionscopes.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cmath>

using compositing::Color;
using compositing::Layer;
using foundation::DmImage;
using foundation::Rect;
using foundation::Size;

namespace {
// The glow's extent when the stack supplies a glow image without saying how large it is.
constexpr Size kDefaultRadiosityScale{1.2, 1.35};
constexpr double kAspectTolerance = 0.01;
} // namespace

void JrStackedImageContainerLayer::updateRadiosityFromLayerStack() {
    if (!hasTree())
        return;
    // A glow still on its way belongs to what was bound before: it must not replace the
    // glow this update installs (or leaves empty) when it arrives.
    ++radiosityRequestSerial_;
    const auto& c = config();
    const bool enabled = radiosityEnabled();
    if (enabled && !radiosityLayer_) {
        const Rect b = bounds();
        radiosityLayer_ = Layer::create();
        radiosityLayer_->setAnchorPoint({0.5, 0.5});
        radiosityLayer_->setZPosition(-50);
        radiosityLayer_->setFrame({b.x(), b.y() + c.radiosityOffset(), b.width(), b.height()});
        radiosityLayer_->setAllowsGroupOpacity(false);
        radiosityLayer_->setAllowsEdgeAntialiasing(false);
        radiosityLayer_->setOpacity(float(c.radiosityStrength()));
        radiosityLayer_->setDelegate(this);
        radiosityLayer_->setContentsScale(contentsScale());
        radiosityLayer_->setRasterizationScale(contentsScale());
        insertSublayerAbove(radiosityLayer_, shadowLayer_.get());
    } else if (!enabled && radiosityLayer_) {
        radiosityLayer_->removeFromSuperlayer();
        radiosityLayer_.reset();
    }

    if (enabled && layerStack_ && layerStack_->respondsToRadiosityImage()) {
        radiosityImageScale_ = {0, 0};
        radiosityLayer_->setContents(layerStack_->radiosityImage());
        if (layerStack_->respondsToRadiosityImageScale())
            radiosityImageScale_ = layerStack_->radiosityImageScale();
        if (radiosityImageScale_.width == 0 || radiosityImageScale_.height == 0)
            radiosityImageScale_ = kDefaultRadiosityScale;
        layoutRadiosityLayer();
    } else if (radiosityLayer_ && radiosityLayer_->contents()) {
        radiosityLayer_->setContents({});
        radiosityImageScale_ = {0, 0};
    }

    const DmImage flat = layerStack_ ? layerStack_->flattenedImage() : DmImage();
    if (enabled && !radiosityLayer_->contents() && flat)
        requestRadiosityImage(flat);
}

void JrStackedImageContainerLayer::requestRadiosityImage(const DmImage& flat) {
    // Numbered rather than time-stamped: two requests in the same clock tick stay apart.
    const std::uint64_t serial = ++radiosityRequestSerial_;
    auto* context = QCoreApplication::instance();
    JrRadiosityImageGenerator::sharedInstance().imageWithImage(
        flat, [weak = weakSelf(), serial, context](DmImage glow, Size scale) {
            // The service calls back on a thread of its own; the layer belongs to the
            // main thread.
            auto install = [weak, serial, glow = std::move(glow), scale] {
                auto layer = weak.lock();
                if (!layer || serial != layer->radiosityRequestSerial_ || !layer->radiosityLayer_)
                    return;
                layer->radiosityLayer_->setContents(glow);
                layer->radiosityImageScale_ = scale;
                layer->radiosityNeedsLayout_ = true;
                layer->setNeedsLayout();
            };
            if (context)
                QMetaObject::invokeMethod(context, std::move(install), Qt::QueuedConnection);
        });
}

void JrStackedImageContainerLayer::layoutRadiosityLayer() {
    if (!radiosityLayer_)
        return;
    const Rect b = bounds();
    if (radiosityLayer_->contents()) {
        const Size size{b.width() * radiosityImageScale_.width,
                        b.height() * radiosityImageScale_.height};
        if (size == radiosityLayer_->bounds().size)
            return;
        radiosityLayer_->setBounds({0, 0, size.width, size.height});
    } else {
        radiosityLayer_->setBounds(b);
    }
    radiosityLayer_->setPosition({b.width() / 2, b.height() / 2 + config().radiosityOffset()});
}

bool JrStackedImageContainerLayer::aspectMatchesLayerStack() const {
    if (!layerStack_)
        return false;
    const Size s = layerStack_->size();
    const Size b = bounds().size;
    if (!(s.height > 0) || !(b.height > 0))
        return false;
    return std::abs(s.width / s.height - b.width / b.height) <= kAspectTolerance;
}

void JrStackedImageContainerLayer::updateNonOpaqueShadowStateFromLayerStack() {
    if (!hasTree())
        return;
    bool wanted =
        config().allowsNonOpaqueShadow() && stackLayerCount() == 1 && aspectMatchesLayerStack();
    if (wanted) {
        const DmImage flat = layerStack_->flattenedImage();
        wanted = flat && quillary::hasTranslucentPixels(flat.bitmap());
    }
    // The mask takes the shape of the picture in the first image layer.
    auto takePictureShape = [this] {
        const Layer* first = imageLayers_.empty() ? nullptr : imageLayers_.front().get();
        const DmImage picture = first ? first->contents() : DmImage();
        const auto gravity = first ? first->contentsGravity() : imageStackContentsGravity_;
        if (maskLayer_->contents() != picture)
            maskLayer_->setContents(picture);
        if (maskLayer_->contentsGravity() != gravity)
            maskLayer_->setContentsGravity(gravity);
    };
    if (wanted == nonOpaqueShadow_) {
        // A new stack may have brought another picture.
        if (wanted)
            takePictureShape();
        return;
    }
    nonOpaqueShadow_ = wanted;
    if (wanted) {
        shadowLayer_->setHidden(true);
        unfocusedShadowLayer_->setHidden(true);
        setImageMaskRemoved(singleLayerNoMask_);
        takePictureShape();
        maskLayer_->setBackgroundColor(Color::clear());
        maskLayer_->setTransform({});
        specularLayer_->setMask(maskPerspectiveTransformLayer_);
        flatLayer_->setMasksToBounds(false);
    } else {
        shadowLayer_->setHidden(false);
        unfocusedShadowLayer_->setHidden(false);
        specularLayer_->setMask(nullptr);
        // The image layers get the rounded mask back unless a single layer goes without.
        setImageMaskRemoved(singleLayerNoMask_);
        maskLayer_->setContents({});
        maskLayer_->setBackgroundColor(Color::white(0, 1));
        maskLayer_->setTransform(scaleTransformForCurrentState());
        // The rounded shadows take over: neither picture casts its own any more.
        flatLayer_->setShadowOpacity(0);
        if (!imageLayers_.empty())
            imageLayers_.front()->setShadowOpacity(0);
        flatLayer_->setMasksToBounds(true);
    }
    specularLayer_->setTransform(specularTransformForCurrentState());
    updateShadowWithAnimationCoordinator(nullptr);
}
