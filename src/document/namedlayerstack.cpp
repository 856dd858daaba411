/*
 * Builds the empty stack of a new document, derives the canvas size from the layer frames, and
 * hashes a stack by its content.
 */
#include "document/namedlayerstack.h"

namespace kolvane {

NamedLayerStack NamedLayerStack::forFormat(LayeredFileFormat format) {
    NamedLayerStack stack;
    stack.id = QUuid::createUuid();
    stack.name = format == LayeredFileFormat::hkst ? QStringLiteral("Halvari Icon.hkst")
                                                   : QStringLiteral("TV Layered Image.kst");
    stack.canvasFittingStrategy = CanvasFittingStrategy::largest;
    return stack;
}

void NamedLayerStack::fitCanvasToLayers() {
    if (canvasFittingStrategy != CanvasFittingStrategy::largest)
        return;
    // Width and height are sought separately: frames of 400 x 100 and 200 x 300 give 400 x 300.
    // Frame origins play no part, and no layers give 0 x 0.
    Size fitted{0, 0};
    for (const auto& layer : layers) {
        // A comparison with NaN is false, so NaN never wins.
        if (layer.frame.size.width > fitted.width)
            fitted.width = layer.frame.size.width;
        if (layer.frame.size.height > fitted.height)
            fitted.height = layer.frame.size.height;
    }
    size = fitted;
}

} // namespace kolvane

std::size_t
std::hash<kolvane::NamedLayerStack>::operator()(const kolvane::NamedLayerStack& s) const noexcept {
    using foundation::hashCombine;
    // Each field mixed in also takes part in operator==, so leaving two out can only add
    // collisions.
    std::size_t seed = qHash(s.name);
    hashCombine(seed, s.layers.size());
    for (const auto& layer : s.layers)
        hashCombine(seed, std::hash<kolvane::NamedLayerImage>{}(layer));
    hashCombine(seed, std::hash<foundation::Size>{}(s.size));
    hashCombine(seed, static_cast<std::size_t>(s.canvasFittingStrategy));
    return seed;
}
