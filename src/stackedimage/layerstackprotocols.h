#pragma once

// The interfaces through which Quillary reads a layered image. They are the framework's
// only input: the application's preview adapters implement the stack and layer
// interfaces, the document's mutable layer records the layer interface.
//
// Optional members have a respondsTo...() query; the framework asks it before it uses the
// member. The one exception is imageObj(), which every layer without a content provider
// must answer. Objects compare by identity unless an implementation defines isEqual().

#include "foundation/geometry.h"
#include "foundation/image.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace compositing {
class Layer;
}

// Set on every sublayer of a content provider's layer, on every focus-direction change, to
// the focus direction as a Point value.
inline constexpr const char* JrNamedLayerFocusDirectionKey = "focusDirection";

// Supplies live content for a layer slot in place of an image.
class JrNamedLayerContentProvider {
public:
    virtual ~JrNamedLayerContentProvider() = default;
    virtual std::shared_ptr<compositing::Layer> contentLayer() const = 0;
};

class JrNamedLayerImage {
public:
    virtual ~JrNamedLayerImage() = default;

    virtual QString name() const = 0;
    // In stack coordinates: points, origin top left.
    virtual foundation::Rect frame() const = 0;
    virtual double opacity() const = 0;
    // A foundation::BlendMode value.
    virtual std::int32_t blendMode() const = 0;

    // Sent without a probe.
    virtual foundation::Image imageObj() const { return {}; }

    virtual bool respondsToFixedFrame() const { return false; }
    virtual bool fixedFrame() const { return false; }
    virtual void setFixedFrame(bool) {}

    virtual bool respondsToContentProvider() const { return false; }
    virtual std::shared_ptr<JrNamedLayerContentProvider> contentProvider() const { return nullptr; }

    virtual bool isEqual(const JrNamedLayerImage& other) const { return this == &other; }
};

class JrNamedLayerStack {
public:
    virtual ~JrNamedLayerStack() = default;

    virtual QString name() const = 0;
    // Back to front: index 0 is the backmost layer.
    virtual std::vector<std::shared_ptr<JrNamedLayerImage>> layers() const = 0;
    // The canvas in points; a stack whose size is not finite counts as no stack.
    virtual foundation::Size size() const = 0;
    virtual double scale() const = 0;
    // The whole stack flattened into one bitmap of the canvas; may be null.
    virtual foundation::DmImage flattenedImage() const = 0;

    virtual bool respondsToRadiosityImage() const { return false; }
    virtual foundation::DmImage radiosityImage() const { return {}; }
    virtual bool respondsToRadiosityImageScale() const { return false; }
    virtual foundation::Size radiosityImageScale() const { return {}; }
    virtual bool respondsToFlatImageContainsCornerRadius() const { return false; }
    virtual bool flatImageContainsCornerRadius() const { return false; }

    // Lazy layer images: a stack that answers both supports them.
    virtual bool respondsToInflateLayerStack() const { return false; }
    virtual void inflateLayerStack() {}
    virtual bool respondsToDeflateLayerStack() const { return false; }
    virtual void deflateLayerStack() {}

    virtual bool isEqual(const JrNamedLayerStack& other) const { return this == &other; }
};
