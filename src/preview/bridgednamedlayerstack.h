#pragma once

// The flat preview's adapters: a snapshot of the document's layer stack, and of each of its
// layers, at one preview scale, answering the questions Quillary asks through its layer
// stack interfaces. They reverse the document's front-first order (Quillary reads back to
// front), pick each layer's image for the preview scale and flatten the whole stack into
// one picture on demand. They never change the document.
//
// Equality is identity: every new stack adapter makes the view bind it afresh, and every
// read of layers() makes new layer adapters. Main thread only.

#include "document/namedlayerstack.h"
#include "stackedimage/layerstackprotocols.h"

namespace kolvane {

class BridgedNamedLayerImage final : public JrNamedLayerImage {
public:
    BridgedNamedLayerImage(NamedLayerImage namedLayerImage, RenditionContentScale previewScale);

    const NamedLayerImage& namedLayerImage() const { return namedLayerImage_; }
    RenditionContentScale previewScale() const { return previewScale_; }

    QString name() const override;
    foundation::Rect frame() const override;
    double opacity() const override;
    std::int32_t blendMode() const override;
    // The layer's image for the preview scale; an empty image (never a null one) when the
    // layer has none.
    foundation::Image imageObj() const override;

private:
    NamedLayerImage namedLayerImage_;
    RenditionContentScale previewScale_;
};

class BridgedNamedLayerStack final : public JrNamedLayerStack {
public:
    BridgedNamedLayerStack(NamedLayerStack namedLayerStack, RenditionContentScale previewScale);

    const NamedLayerStack& namedLayerStack() const { return namedLayerStack_; }
    RenditionContentScale previewScale() const { return previewScale_; }

    QString name() const override;
    // New adapters on every read, the document's last layer (the background) first.
    std::vector<std::shared_ptr<JrNamedLayerImage>> layers() const override;
    foundation::Size size() const override;
    // 1, 2 or 3.
    double scale() const override;
    // Drawn anew on every read: every layer's image at its frame, back to front, each with
    // the compositing operation of its blend mode and at full opacity, on a transparent
    // canvas. Null for a canvas without area.
    foundation::DmImage flattenedImage() const override;

    // The most pixels a flattened picture is given; a larger canvas is drawn at a lower
    // pixel density (the view shows the picture scaled to the canvas anyway).
    static constexpr double kMaximumFlattenedPixels = 64.0 * 1024 * 1024;
    // Pixels per point of the flattened picture before that limit: the display's.
    static double flattenedPixelRatio();

private:
    NamedLayerStack namedLayerStack_;
    RenditionContentScale previewScale_;
};

} // namespace kolvane
