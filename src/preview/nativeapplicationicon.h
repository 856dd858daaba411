#pragma once

// The icon model of the spatial preview: an HKST document's layers on the 1024 x 1024 pixel
// icon canvas (512 x 512 points at scale 2), back-most first, split into the background
// image and the foreground layers. Both types are immutable once made; main thread only.

#include "foundation/blendmode.h"
#include "foundation/geometry.h"
#include "foundation/image.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kolvane {

// One icon layer. An image that does not already measure the canvas size is redrawn onto
// the canvas at its frame with its opacity, and then fills the whole canvas.
class WrenJrNamedLayerStackLayer_Halvari {
public:
    WrenJrNamedLayerStackLayer_Halvari(QString name, foundation::Image image,
                                       foundation::Rect frame, double opacity,
                                       foundation::BlendMode blendMode);

    const QString& name() const { return name_; }
    const foundation::Image& image() const { return image_; }
    // On the 512 x 512 point canvas, origin at the top left.
    const foundation::Rect& frame() const { return frame_; }
    double opacity() const { return opacity_; }
    foundation::BlendMode blendMode() const { return blendMode_; } // kept, read by nothing

private:
    QString name_;
    foundation::Image image_;
    foundation::Rect frame_;
    double opacity_;
    foundation::BlendMode blendMode_;
};

class NativeApplicationIcon {
public:
    using StackLayer = std::shared_ptr<const WrenJrNamedLayerStackLayer_Halvari>;

    struct ForegroundLayer {
        QString name;
        foundation::Image image;
        double opacity = 1;
        bool operator==(const ForegroundLayer&) const = default;
    };

    // Why an icon is refused. Only missingBackgroundLayer is ever produced; the other cases
    // are there for callers to name.
    struct Error {
        enum class Kind {
            missingLayerStack,
            backgroundImageIncorrectSize,
            backgroundFrameIncorrectSize,
            missingForegroundLayerImage,
            missingForegroundLayerEdgeDefinitionTexture,
            missingForegroundLayerGradientTexture,
            missingBackgroundLayer,
            missingFlattenedImage,
        };
        Kind kind = Kind::missingBackgroundLayer;
        QString name;                    // missingLayerStack
        foundation::Size size, expected; // the two incorrect-size cases
        qsizetype index = 0;             // the foreground-layer cases
        bool operator==(const Error&) const = default;
    };

    static constexpr foundation::Size size{1024, 1024}; // pixels of the icon canvas
    static constexpr double scale = 2;
    static constexpr foundation::Size sizeInPoints{size.width / scale, size.height / scale};

    // The icon of the layers, back-most first; none (and the error, when asked for) for an
    // empty list. Nothing else is checked.
    static std::shared_ptr<const NativeApplicationIcon>
    create(std::vector<StackLayer> stackLayers, std::optional<Error>* error = nullptr);

    const std::vector<StackLayer>& stackLayers() const { return stackLayers_; }
    const foundation::Image& backgroundImage() const { return backgroundImage_; }
    const std::vector<ForegroundLayer>& foregroundLayers() const { return foregroundLayers_; }

private:
    explicit NativeApplicationIcon(std::vector<StackLayer> stackLayers);
    std::vector<StackLayer> stackLayers_;
    foundation::Image backgroundImage_;
    std::vector<ForegroundLayer> foregroundLayers_;
};

} // namespace kolvane
