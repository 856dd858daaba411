// Reading compiled files: the catalog's layers become the stack, front first, numbered by
// their position in the catalog.

#include "document/documentimport.h"

#include "foundation/l10n.h"
#include "glintra/catalog.h"
#include "glintra/kctformat.h"

#include <algorithm>

namespace kolvane {

namespace {
// Takes one value, the layer's one-based position as text.
constexpr foundation::L10nKey<1> kLayerName{"KCT_LAYER_NAME_FORMATTED"};

// Callers filter out none before asking, so its answer here is only a fallback: it shares the
// undecodable result after the switch. With no default label, the compiler can warn when a new
// fault is added and not handled.
UnreadableImage::Reason unreadableReason(glintra::ImageFault fault) {
    switch (fault) {
    case glintra::ImageFault::missing:
        return UnreadableImage::Reason::missing;
    case glintra::ImageFault::damaged:
        return UnreadableImage::Reason::damaged;
    case glintra::ImageFault::none:
    case glintra::ImageFault::undecodable:
        break;
    }
    return UnreadableImage::Reason::undecodable;
}
} // namespace

// Turns one catalog layer into a stack layer holding exactly one rendition. The index is the
// zero-based catalog position and serves only the visible name; identity comes from fresh UUIDs,
// so reading the same file twice gives different ids.
std::optional<NamedLayerImage>
NamedLayerImage::fromCatalogLayer(const glintra::GlxNamedLayerImage& catalogLayer, qsizetype index,
                                  const Url& fileURL) {
    // The empty result is not an error by itself; importCompiled decides whether the omission is
    // worth reporting.
    if (catalogLayer.image.isNull())
        return std::nullopt;
    // The values are matched to the fields by position, so their order must follow the declaration
    // of NamedLayerRendition.
    NamedLayerRendition rendition{
        QUuid::createUuid().toString(QUuid::WithoutBraces),
        catalogLayer.name,
        Image(catalogLayer.image.bitmap(), catalogLayer.size),
        catalogLayer.scale,
        catalogLayer.displayGamut == glintra::kct::kCatalogGamutP3 ? DisplayGamut::P3
                                                                   : DisplayGamut::sRGB,
        fileURL,
        QString(), // a catalog is read whole: no entry to copy from
    };
    NamedLayerImage layer;
    layer.id = QUuid::createUuid();
    // Index 2 gives the number 3. The catalog's own name for the layer survives only in the
    // rendition.
    layer.name = foundation::format(kLayerName, QString::number(index + 1));
    layer.frame = catalogLayer.frame;
    layer.opacity = catalogLayer.opacity;
    layer.blendMode = catalogLayer.blendMode;
    layer.renditions.push_back(std::move(rendition));
    return layer;
}

ImportOutcome importCompiled(const Url& copy) {
    foundation::ErrorPtr error;
    const auto catalog = glintra::GlxCatalog::open(copy, &error);
    // The error is tested before the catalog is used; a catalog that is null without an error ends
    // in the corrupt-file result below.
    if (error)
        return {std::nullopt, error, {}};
    const auto layerStack =
        catalog ? catalog->defaultLayerStackWithScaleFactor(1.0, 0, 0, 0, 0) : nullptr;
    if (!layerStack)
        return {std::nullopt,
                foundation::FileError::make(foundation::FileError::Code::readCorruptFile,
                                            copy.lastPathComponent()),
                {}};
    std::vector<NamedLayerImage> layers;
    UnreadableImages unreadable;
    // Without a layer list the loop is skipped, and the import still succeeds with an empty stack.
    if (const auto& catalogLayers = layerStack->layers()) {
        // Positions count every catalog layer, also those left out.
        for (std::size_t p = 0; p < catalogLayers->size(); ++p) {
            const glintra::GlxNamedLayerImage& catalogLayer = *(*catalogLayers)[p];
            // The position p is passed, not layers.size(), so a skipped layer leaves a gap in the
            // numbers.
            if (auto layer = NamedLayerImage::fromCatalogLayer(catalogLayer, qsizetype(p), copy))
                layers.push_back(std::move(*layer));
            else if (catalogLayer.imageEntry &&
                     catalogLayer.imageFault != glintra::ImageFault::none)
                // A layer without a bitmap of its own is left out quietly; one whose image
                // could not be read is named to the user.
                unreadable.push_back({foundation::format(kLayerName, QString::number(p + 1)),
                                      *catalogLayer.imageEntry,
                                      unreadableReason(catalogLayer.imageFault)});
        }
    }
    // Front first, as the layers.
    std::reverse(unreadable.begin(), unreadable.end());
    // Must come after the loop, which numbers in catalog order. With three catalog layers and the
    // second lacking a bitmap, layers 1 and 3 are collected and end up as 3, 1.
    std::reverse(layers.begin(), layers.end());

    NamedLayerStack stack;
    stack.id = QUuid::createUuid();
    stack.name = copy.lastPathComponent();
    stack.layers = std::move(layers);
    stack.size = layerStack->size();
    stack.canvasFittingStrategy = CanvasFittingStrategy::largest;
    stack.catalog = catalog;
    return {std::move(stack), nullptr, std::move(unreadable)};
}

} // namespace kolvane
