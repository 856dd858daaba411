#pragma once

// The content of one document: its layers, front layer first, on a canvas.

#include "document/layervalues.h"

#include <memory>

namespace glintra {
class GlxCatalog;
}

namespace kolvane {

enum class CanvasFittingStrategy { largest, none };

struct NamedLayerStack {
    QUuid id;
    QString name;
    std::vector<NamedLayerImage> layers; // front first, background last
    Size size;
    CanvasFittingStrategy canvasFittingStrategy = CanvasFittingStrategy::largest;
    // The open catalog of a stack read from a compiled file; compared by identity.
    std::shared_ptr<const glintra::GlxCatalog> catalog;

    bool operator==(const NamedLayerStack&) const = default;

    // The empty stack of a new document of the format.
    static NamedLayerStack forFormat(LayeredFileFormat format);

    // With strategy largest: the canvas becomes the largest layer width by the largest
    // layer height (NaN never replaces the current value). With none: nothing changes.
    void fitCanvasToLayers();
};

} // namespace kolvane

// Leaves out the id and the catalog, so stacks that differ only there hash alike.
template <> struct std::hash<kolvane::NamedLayerStack> {
    std::size_t operator()(const kolvane::NamedLayerStack& s) const noexcept;
};
