/*
 * Gives the tests layers and stacks whose answers are plain public fields, so a test sets a field
 * and the container sees it through the protocol's virtual methods. The stack also counts calls
 * and can run a callback when it is inflated or deflated. ClockFixture replaces real time: a test
 * changes a container, calls settle() or advance(), and then checks the result through the probe,
 * which reads the container's own members.
 */
#pragma once

// Layer stacks for the framework's tests, the fake media clock, and a look inside the
// container layer.

#include "compositing/layer.h"
#include "compositing/mediaclock.h"
#include "compositing/transaction.h"
#include "stackedimage/jrstackedimagecontainerlayer.h"
#include "stackedimage/layerstackprotocols.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>

#include <functional>
#include <memory>
#include <vector>

namespace stackfixtures {

// A bitmap of one colour.
QImage solid(int width, int height, QColor color,
             QImage::Format format = QImage::Format_ARGB32_Premultiplied);
foundation::Image image(int width, int height, QColor color = Qt::red);

// A layer that answers from its fields. The responds methods stand for optional parts of the
// protocol: answersFixedFrame says whether the question is answered at all, fixed what the answer
// is, so a test can set the two apart. For the content provider a non-null pointer is enough to
// count as answered.
class TestLayer : public JrNamedLayerImage {
public:
    QString name() const override { return layerName; }
    foundation::Rect frame() const override { return layerFrame; }
    double opacity() const override { return 1; }
    std::int32_t blendMode() const override { return blend; }
    foundation::Image imageObj() const override { return picture; }
    bool respondsToFixedFrame() const override { return answersFixedFrame; }
    bool fixedFrame() const override { return fixed; }
    bool respondsToContentProvider() const override { return provider != nullptr; }
    std::shared_ptr<JrNamedLayerContentProvider> contentProvider() const override {
        return provider;
    }

    QString layerName = QStringLiteral("layer");
    foundation::Rect layerFrame;
    std::int32_t blend = 0;
    foundation::Image picture;
    bool answersFixedFrame = false;
    bool fixed = false;
    std::shared_ptr<JrNamedLayerContentProvider> provider;
};

// Hands out the same layer at each call until a test replaces content, so tests can compare by
// pointer.
class TestProvider : public JrNamedLayerContentProvider {
public:
    std::shared_ptr<compositing::Layer> contentLayer() const override { return content; }
    std::shared_ptr<compositing::Layer> content = compositing::Layer::create();
};

// A stack whose optional answers are std::optional fields: an empty one means the stack doesn't
// respond, which differs from responding with an empty value. With glow set to a default DmImage,
// respondsToRadiosityImage() is true and the image is still the default one. Inflation and
// deflation use plain flags instead, since they have no value to return.
class TestStack : public JrNamedLayerStack {
public:
    QString name() const override { return QStringLiteral("stack"); }
    std::vector<std::shared_ptr<JrNamedLayerImage>> layers() const override {
        // Counted so a test can tell whether the container asked for the layers again or used what
        // it had.
        ++layerReads;
        return stackLayers;
    }
    foundation::Size size() const override { return canvas; }
    double scale() const override { return 1; }
    foundation::DmImage flattenedImage() const override { return flat; }

    bool respondsToRadiosityImage() const override { return glow.has_value(); }
    foundation::DmImage radiosityImage() const override {
        return glow.value_or(foundation::DmImage());
    }
    bool respondsToRadiosityImageScale() const override { return glowScale.has_value(); }
    foundation::Size radiosityImageScale() const override {
        return glowScale.value_or(foundation::Size());
    }
    bool respondsToFlatImageContainsCornerRadius() const override {
        return flatCorners.has_value();
    }
    bool flatImageContainsCornerRadius() const override { return flatCorners.value_or(false); }
    bool respondsToInflateLayerStack() const override { return answersInflate; }
    void inflateLayerStack() override {
        // Counted before the callback runs, so onInflate already sees the new number. The callback
        // gets the stack itself and may swap stackLayers or flat, as a stack that loads its
        // pictures on demand would.
        ++inflations;
        if (onInflate)
            onInflate(*this);
    }
    bool respondsToDeflateLayerStack() const override { return answersDeflate; }
    void deflateLayerStack() override {
        ++deflations;
        if (onDeflate)
            onDeflate(*this);
    }

    // layers() returns a copy of this vector but shares the layers in it. Changing a layer's
    // fields therefore reaches whoever holds it, while adding or removing one shows up at the next
    // layers() call.
    std::vector<std::shared_ptr<JrNamedLayerImage>> stackLayers;
    foundation::Size canvas;
    foundation::DmImage flat;
    std::optional<foundation::DmImage> glow;
    std::optional<foundation::Size> glowScale;
    std::optional<bool> flatCorners;
    // These flags govern what the stack claims to support. The counters rise on a call regardless,
    // so a test can also prove that an unsupported call was not made.
    bool answersInflate = false;
    bool answersDeflate = false;
    int inflations = 0;
    int deflations = 0;
    std::function<void(TestStack&)> onInflate, onDeflate;
    // Mutable because layers() is const in the protocol.
    mutable int layerReads = 0;
};

// A stack of the canvas with n layers covering it (or the frames given), each with its own
// picture, and a flat picture.
std::shared_ptr<TestStack> makeStack(foundation::Size canvas, int layers);
std::shared_ptr<TestLayer> makeLayer(foundation::Rect frame, QColor color = Qt::blue);

// A container with the configuration (the standard preset by default) and bounds, its
// tree built and committed.
std::shared_ptr<JrStackedImageContainerLayer>
makeContainer(foundation::Rect bounds,
              std::shared_ptr<JrStackedImageConfiguration> configuration = nullptr);

// Installs a fake media clock for the life of the object and commits what is pending on
// the way out.
class ClockFixture {
public:
    ClockFixture();
    ~ClockFixture();
    // A copy's destructor would take the clock away while the other fixture is still in use.
    // Fixtures shouldn't overlap for the same reason: the destructor sets the clock to null and
    // doesn't put an earlier one back.
    ClockFixture(const ClockFixture&) = delete;
    ClockFixture& operator=(const ClockFixture&) = delete;

    // For direct control of the clock. Moving it through this reference skips the flush and the
    // event handling that advance() adds.
    compositing::FakeMediaClock& clock() { return *clock_; }
    double now() const { return clock_->now(); }
    // Commits the implicit transaction and runs what it posted.
    void settle();
    // Moves the clock on and runs what came due.
    void advance(double seconds);
    // Static, as it handles waiting events without touching the clock or the transaction.
    static void pump();

private:
    std::shared_ptr<compositing::FakeMediaClock> clock_;
};

// Transforms compare with a tolerance.
bool nearlyEqual(const foundation::Transform3D& a, const foundation::Transform3D& b,
                 double epsilon = 1e-9);
// The default suits values that differ by rounding alone. It doesn't grow with the size of the
// numbers, so large values may need a wider epsilon.
bool nearlyEqual(double a, double b, double epsilon = 1e-9);

} // namespace stackfixtures

// Read access to the container's insides.
struct JrStackedImageContainerLayerProbe {
    using L = JrStackedImageContainerLayer;
    // Holds a reference, so the container must outlive the probe. Nothing is cached: each call
    // reads the container as it is at that moment.
    explicit JrStackedImageContainerLayerProbe(L& layer) : c(layer) {}
    L& c;

    // These accessors hand out plain pointers without ownership. A null result means the container
    // holds no such layer at the moment, and a pointer kept across a change may refer to a layer
    // the container has since dropped.
    compositing::Layer* flat() const { return c.flatLayer_.get(); }
    compositing::Layer* imageContainer() const { return c.imageLayersContainer_.get(); }
    compositing::Layer* mask() const { return c.maskLayer_.get(); }
    compositing::Layer* glow() const { return c.radiosityLayer_.get(); }
    compositing::Layer* selectedPlaceholder() const { return c.selectedPlaceholderLayer_.get(); }
    compositing::Layer* shadow() const { return c.shadowLayer_.get(); }
    compositing::Layer* unfocusedShadow() const { return c.unfocusedShadowLayer_.get(); }
    compositing::Layer* specular() const { return c.specularLayer_.get(); }
    compositing::Layer* cursor() const { return c.cursorLayer_.get(); }
    compositing::Layer* cursorContainer() const { return c.cursorLayerContainer_.get(); }
    compositing::Layer* imagePerspective() const { return c.imagePerspectiveTransformLayer_.get(); }
    compositing::Layer* imageRotation() const { return c.imageRotationTransformLayer_.get(); }
    compositing::Layer* maskPerspective() const { return c.maskPerspectiveTransformLayer_.get(); }
    compositing::Layer* maskRotation() const { return c.maskRotationTransformLayer_.get(); }
    compositing::Layer* cursorRotation() const { return c.cursorRotationTransformLayer_.get(); }
    // This is a reference to the live vector, which follows later changes. Copy it to compare the
    // layers before and after a step; contentLayers() below already returns its own vector.
    const std::vector<std::shared_ptr<compositing::Layer>>& imageLayers() const {
        return c.imageLayers_;
    }
    std::vector<std::shared_ptr<compositing::Layer>> contentLayers() const {
        return c.contentLayers();
    }
    // Gives 0 both when there is no list and when the list is empty.
    std::size_t parallaxImageCount() const {
        return c.parallaxImages_ ? c.parallaxImages_->size() : 0;
    }
    const std::vector<double>& depths() const { return c.parallaxLayerDepths_; }
    double scale() const { return c.scale_; }
    double rotationAmount() const { return c.rotationAmount_; }
    foundation::Point translationOffset() const { return c.translationOffset_; }
    double maximumParallaxDepth() const { return c.maximumParallaxDepth_; }
    bool singleLayerNoMask() const { return c.singleLayerNoMask_; }
    bool nonOpaqueShadow() const { return c.nonOpaqueShadow_; }
    bool animatingStateChange() const { return c.animatingStateChange_; }
    bool animatingToNormalState() const { return c.animatingToNormalState_; }
    bool supportsInflation() const { return c.layerStackSupportsInflation_; }
    bool inflated() const { return c.layerStackInflated_; }
    std::uint64_t inflationSeed() const { return c.layerStackInflationSeed_; }
    double selectionStartTime() const { return c.selectionStartTime_; }
    double selectionDuration() const { return c.selectionDuration_; }
    foundation::Size radiosityImageScale() const { return c.radiosityImageScale_; }
    foundation::DmImage flatImage() const { return c.flatImage_; }
    bool deselectPending() const { return c.deferredDeselect_.isPending(); }

    // From here on the probe calls the container's own calculations instead of reading stored
    // fields, so a test can check a formula apart from the layers it is applied to.
    foundation::Size scaledSizeForCurrentState() const { return c.scaledSizeForCurrentState(); }
    double focusedScaleFactor() const { return c.focusedScaleFactorForCurrentBounds(); }
    foundation::Rect positionAndSize(const JrNamedLayerImage* image) const {
        return c.positionAndSizeForLayerImage(image);
    }
    foundation::Rect displayFrame(const foundation::Rect& frame) const {
        return c.displayFrameForModelFrame(frame);
    }
    foundation::Size focusCursorInset(const foundation::Size& s) const {
        return c.focusCursorInsetSizeForSize(s);
    }
    foundation::Transform3D scaleTransform() const { return c.scaleTransformForCurrentState(); }
    foundation::Transform3D rotationTransform() const {
        return c.rotationTransformForCurrentFocusDirection();
    }
    foundation::Transform3D specularTransform() const {
        return c.specularTransformForCurrentState();
    }
    double focusedShadowRadius() const { return c.focusedShadowRadius(); }
    double unfocusedShadowRadius() const { return c.unfocusedShadowRadius(); }
    double shadowOpacity() const { return c.getShadowOpacity(); }
    // Unlike the reads above, this changes the container.
    void setIdleOffset(double v) { c.setIdleModeFocusSizeOffset(v); }
};
