#pragma once

// Turns one icon model into the tree of 3D layer objects that the engine draws: a container,
// the background platter inside it and at most two foreground layers nested inside that
// (each inside the one before). One number, the hover amount, sets how far the foreground
// layers float above the platter, their edge bevel, edge shadow and specular settings. The
// renderer only sets layer properties; the layers' own bindings carry every change to the
// engine. Main thread only.

#include "preview/driftlesslayer.h"
#include "preview/nativeapplicationicon.h"

#include "foundation/geometry.h"
#include "foundation/transform3d.h"

#include <memory>
#include <optional>
#include <vector>

namespace kolvane {

struct ShadowAttributes {
    double radius = 0;
    double opacity = 0;
    foundation::Size offset;
    bool operator==(const ShadowAttributes&) const = default;
};

struct ContainerLayerSeparatedOptions {
    foundation::Transform3D transform;
    ShadowAttributes shadow;
    bool operator==(const ContainerLayerSeparatedOptions&) const = default;
};

struct ForegroundLayersSeparatedOptions {
    double thickness = 0;
    double bevelSize = 0;
    bool shadowEnabled = false;
    ShadowAttributes shadow;
    std::vector<double> offsets; // one height a foreground layer, back-most first
    bool specularEnabled = false;
    double mainSpecularStrength = 0;
    double fillSpecularStrength = 0;
    double mainSpecularExponent = 0;
    double fillSpecularExponent = 0;
    bool operator==(const ForegroundLayersSeparatedOptions&) const = default;
};

class ApplicationIconRenderer {
public:
    // The icon's size in the layer tree, in points, and the outset around it.
    static constexpr foundation::Size size{96, 96};
    static constexpr foundation::Size outset{0, 0};
    static constexpr std::size_t maximumForegroundLayers = 2;

    // Builds the whole tree for the icon and applies the hover amount 0.05.
    explicit ApplicationIconRenderer(std::shared_ptr<const NativeApplicationIcon> icon);
    ApplicationIconRenderer(const ApplicationIconRenderer&) = delete;
    ApplicationIconRenderer& operator=(const ApplicationIconRenderer&) = delete;

    // The root of the tree, to bind to the engine.
    const std::shared_ptr<DriftlessLayer>& layer() const { return layer_; }
    const std::shared_ptr<const NativeApplicationIcon>& icon() const { return icon_; }
    const std::shared_ptr<DriftlessLayer>& backgroundLayer() const { return backgroundLayer_; }
    const std::vector<std::shared_ptr<DriftlessLayer>>& foregroundLayers() const {
        return foregroundLayers_;
    }
    double fractionSeparated() const { return fractionSeparated_; }
    double fractionHovered() const { return fractionHovered_; }
    bool separateForegroundLayers() const { return separateForegroundLayers_; }

    // 0 with the pointer away, 1 near the centre; applied as given.
    void updateWithFractionHovered(double fractionHovered);
    // Swaps the model when it is another icon object, then stores both settings and applies
    // the hover amount.
    void updateWithIcon(std::shared_ptr<const NativeApplicationIcon> icon, double fractionHovered,
                        bool separateForegroundLayers);

    // Pure functions of the hover amount, the separation and separateForegroundLayers.
    std::optional<ContainerLayerSeparatedOptions> containerLayerSeparatedOptions() const;
    std::optional<ForegroundLayersSeparatedOptions> foregroundLayersSeparatedOptions() const;

private:
    void configureContainerLayer();
    void configureBackgroundLayer();
    void syncForegroundLayers();
    void layoutForegroundLayers();
    void applyForegroundLayersSeparatedOptions();

    std::shared_ptr<DriftlessLayer> layer_;
    std::shared_ptr<const NativeApplicationIcon> icon_;
    std::shared_ptr<DriftlessLayer> backgroundLayer_;
    std::vector<std::shared_ptr<DriftlessLayer>> foregroundLayers_; // back-most first
    double fractionSeparated_ = 1.0;
    double fractionHovered_ = 0.05;
    bool separateForegroundLayers_ = true;
};

} // namespace kolvane
