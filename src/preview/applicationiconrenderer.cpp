/*
 * Builds a fixed container and background layer once, then keeps a chain of foreground layers in
 * step with the current icon. Each update stores the hover amount and the separation flag, derives
 * plain option structs from them and writes those to the layers. The icon supplies pictures, names
 * and opacities, while the hover amount supplies depth, bevel and shadow, so a hover change never
 * touches the pictures. The property writes run with implicit actions off, so they apply at once
 * instead of animating.
 */
#include "preview/applicationiconrenderer.h"

#include "compositing/transaction.h"

#include <algorithm>

namespace kolvane {

using foundation::Rect;
using foundation::Transform3D;

namespace {

// Runs the work with implicit actions disabled, putting the previous setting back after.
template <typename F> void withoutActions(F work) {
    // The setting is shared by all callers, so the old value is put back rather than false; a
    // nested use leaves it disabled for the outer one.
    const bool saved = compositing::Transaction::disableActions();
    compositing::Transaction::setDisableActions(true);
    work();
    compositing::Transaction::setDisableActions(saved);
}

} // namespace

// The icon must not be null and needs at least one stack layer, because configureBackgroundLayer
// reads the first one's name. It is copied into icon_ so that the moved pointer below still
// compares equal and the layers are not set up twice.
ApplicationIconRenderer::ApplicationIconRenderer(std::shared_ptr<const NativeApplicationIcon> icon)
    : layer_(DriftlessLayer::create()), icon_(icon), backgroundLayer_(DriftlessLayer::create()) {
    withoutActions([this] { configureContainerLayer(); });
    withoutActions([this] { configureBackgroundLayer(); });
    withoutActions([this] { syncForegroundLayers(); });
    // The same icon object: only the hover amount is applied.
    updateWithIcon(std::move(icon), 0.05, true);
}

void ApplicationIconRenderer::configureContainerLayer() {
    layer_->setFrame(Rect(0, 0, size.width + outset.width, size.height + outset.height));
    layer_->backgroundColor = compositing::Color::clear();
    // Half of the 96-point side, 48, which rounds the square into a circle.
    layer_->cornerRadius.set(size.width * 0.5);
    layer_->minificationFilter = DriftlessLayer::ContentsFilter::trilinear;
    // Only the colour is set here; the shadow's radius and opacity come from
    // updateWithFractionHovered.
    layer_->shadowColor = compositing::Color::rgba(0, 0, 0, 1);
    layer_->addSublayer(backgroundLayer_);
}

// Runs at construction and again for each new icon. Only the contents and the name differ between
// icons; the rest is set to the same constants again.
void ApplicationIconRenderer::configureBackgroundLayer() {
    DriftlessLayer& bg = *backgroundLayer_;
    // Half the outset on each side centres the platter in the container; with the present outset
    // of 0 it fills it.
    bg.setFrame(Rect(outset.width * 0.5, outset.height * 0.5, size.width, size.height));
    // Equals half of the 96-point size but does not follow it, so a change of size has to change
    // this number too.
    bg.cornerRadius.set(48);
    bg.masksToBounds = true;
    bg.backgroundColor = compositing::Color::rgba(0, 0, 0, 1);
    bg.contents.set(icon_->backgroundImage());
    bg.minificationFilter = DriftlessLayer::ContentsFilter::trilinear;
    bg.name = icon_->stackLayers().front()->name();
    auto& platter = *bg.separatedOptions()->platter;
    platter.isSpecularEnabled = true;
    platter.mainSpecularStrength.set(0.35);
    platter.fillSpecularStrength.set(0.3);
    platter.mainSpecularExponent.set(6);
    platter.fillSpecularExponent.set(14);
    platter.frontDepthForNormals.set(1.25);
    auto& geometry = *bg.separatedOptions()->geometry;
    geometry.majorSegmentCount.set(24);
    geometry.frontBevel.set(0.01);
    geometry.flatDepth.set(1.0);
    bg.textureBasedSpecularEnabled.set(false);
    // applyForegroundLayersSeparatedOptions multiplies this by the hover amount to find the
    // platter's height under the first foreground layer.
    bg.offsetWhenHovered = 10;
}

// Adds or removes layers until their number fits the icon, then refills all of them, so layers
// kept from the previous icon show nothing old.
void ApplicationIconRenderer::syncForegroundLayers() {
    const std::size_t n = std::min(icon_->foregroundLayers().size(), maximumForegroundLayers);
    while (foregroundLayers_.size() < n) {
        auto layer = DriftlessLayer::create();
        layer->allowsHitTesting = false;
        // These two anchors are set once at creation; the hover updates do not write them.
        layer->setValueForKeyPath(QStringLiteral("separatedOptions.zAnchor"), 1);
        layer->setValueForKeyPath(QStringLiteral("separatedOptions.thicknessAnchor"), 0);
        (foregroundLayers_.empty() ? backgroundLayer_ : foregroundLayers_.back())
            ->addSublayer(layer);
        foregroundLayers_.push_back(std::move(layer));
    }
    // Removes from the back of the list, which is the innermost layer, so no layer is taken out
    // while a later one is still nested in it. The local copy keeps the layer alive until it has
    // left its parent.
    while (foregroundLayers_.size() > n) {
        const auto layer = foregroundLayers_.back();
        foregroundLayers_.pop_back();
        layer->removeFromSuperlayer();
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto& source = icon_->foregroundLayers()[i];
        DriftlessLayer& layer = *foregroundLayers_[i];
        layer.name = source.name;
        layer.opacity = float(source.opacity);
        layer.contents.set(source.image);
        layer.minificationFilter = DriftlessLayer::ContentsFilter::trilinear;
    }
    // Comes last because layers created above have no size or position yet.
    layoutForegroundLayers();
}

void ApplicationIconRenderer::layoutForegroundLayers() {
    for (const auto& layer : foregroundLayers_) {
        Rect b = layer->bounds.get();
        b.size = size;
        layer->bounds.set(b);
        // Every foreground layer is as large as the platter, so the same centre, (48, 48), is
        // right at each nesting depth.
        layer->position.set({size.width * 0.5, size.height * 0.5});
        layer->cornerRadius.set(std::min(size.width, size.height) * 0.5);
    }
}

std::optional<ContainerLayerSeparatedOptions>
ApplicationIconRenderer::containerLayerSeparatedOptions() const {
    const double fh = fractionHovered_, fs = fractionSeparated_;
    // The hover term has a factor of 0, so the scale is 1 for every hover amount; the shadow
    // values below are 0 in the same way.
    const double s = 1 + 0 * fh;
    ContainerLayerSeparatedOptions o;
    o.transform = Transform3D::scale(s, s, s);
    o.shadow.radius = (0 * fh + 0) * fs;
    o.shadow.opacity = 0 * fs;
    o.shadow.offset = {0 * fs, 0 * fs};
    return o;
}

std::optional<ForegroundLayersSeparatedOptions>
ApplicationIconRenderer::foregroundLayersSeparatedOptions() const {
    const double fh = fractionHovered_, fs = fractionSeparated_;
    // No value means that the foreground lies flat; the negated comparison treats NaN as not
    // separated.
    if (!(fs > 0) || !separateForegroundLayers_)
        return std::nullopt;
    ForegroundLayersSeparatedOptions o;
    o.thickness = 0 * fs;
    o.bevelSize = 7 * fh * fs;
    o.shadowEnabled = true;
    o.shadow.radius = 16 * fh * fs;
    o.shadow.opacity = 0.125 * fh * fs;
    o.shadow.offset = {2 * fh * fs, 2 * fh * fs};
    // Blends each height from a resting value to a hovered one. With full separation, a hover of 0
    // gives 0.025 and 0.027, so the layers never share a plane; 0.05 gives about 0.674 and 0.726,
    // and 1 gives 13 and 14. There must be an entry for each of maximumForegroundLayers, since the
    // heights are read by layer index.
    o.offsets = {(0.025 * (1 - fh) + 13 * fh) * fs, (0.027 * (1 - fh) + 14 * fh) * fs};
    o.specularEnabled = true;
    o.mainSpecularStrength = 0.5;
    o.fillSpecularStrength = 0.3;
    o.mainSpecularExponent = 6;
    o.fillSpecularExponent = 8;
    return o;
}

void ApplicationIconRenderer::updateWithFractionHovered(double fractionHovered) {
    // Stored first, because the option functions called below read the member and not the
    // argument.
    fractionHovered_ = fractionHovered;
    withoutActions([this] {
        if (const auto o = containerLayerSeparatedOptions()) {
            layer_->transform.set(o->transform);
            layer_->shadowRadius = o->shadow.radius;
            layer_->shadowOpacity = float(o->shadow.opacity);
        }
    });
    withoutActions([this] { applyForegroundLayersSeparatedOptions(); });
}

void ApplicationIconRenderer::applyForegroundLayersSeparatedOptions() {
    const auto o = foregroundLayersSeparatedOptions();
    // Only the flag is cleared; the other properties keep their last values and are written again
    // at the next separation.
    if (!o) {
        for (const auto& layer : foregroundLayers_)
            layer->isSeparated = false;
        return;
    }
    for (std::size_t i = 0; i < foregroundLayers_.size(); ++i) {
        DriftlessLayer& layer = *foregroundLayers_[i];
        layer.isSeparated = true;
        const std::pair<const char*, QVariant> values[] = {
            {"separatedOptions.edgeBevel.shadowEnabled", o->shadowEnabled},
            {"separatedOptions.separatedThickness", o->thickness},
            {"separatedOptions.edgeBevel.bevelSize", o->bevelSize},
            {"separatedOptions.edgeBevel.shadowRadius", o->shadow.radius},
            {"separatedOptions.edgeBevel.shadowOpacity", o->shadow.opacity},
            {"separatedOptions.edgeBevel.shadowOffsetX", o->shadow.offset.width},
            {"separatedOptions.edgeBevel.shadowOffsetY", o->shadow.offset.height},
            {"separatedOptions.platter.isSpecularEnabled", o->specularEnabled},
            {"separatedOptions.platter.mainSpecularStrength", o->mainSpecularStrength},
            {"separatedOptions.platter.fillSpecularStrength", o->fillSpecularStrength},
            {"separatedOptions.platter.mainSpecularExponent", o->mainSpecularExponent},
            {"separatedOptions.platter.fillSpecularExponent", o->fillSpecularExponent},
        };
        for (const auto& [path, value] : values)
            layer.setValueForKeyPath(QString::fromLatin1(path), value);
        // Heights are measured from the background; each layer stands on the one before.
        const double beneath =
            i == 0 ? backgroundLayer_->offsetWhenHovered * fractionHovered_ : o->offsets[i - 1];
        // At full hover the first layer gets 13 - 10 = 3 and the second 14 - 13 = 1. The
        // differences are needed because each layer is nested in the one beneath and inherits its
        // height.
        layer.zPosition.set(o->offsets[i] - beneath);
    }
}

void ApplicationIconRenderer::updateWithIcon(std::shared_ptr<const NativeApplicationIcon> icon,
                                             double fractionHovered,
                                             bool separateForegroundLayers) {
    // Compares the pointers, not the contents, so a hover change with the same icon object skips
    // the costlier setup.
    if (icon != icon_) {
        icon_ = std::move(icon);
        withoutActions([this] { configureBackgroundLayer(); });
        withoutActions([this] { syncForegroundLayers(); });
    }
    fractionHovered_ = fractionHovered;
    // Must be set before the next call, which decides by it whether the foreground is separated.
    separateForegroundLayers_ = separateForegroundLayers;
    updateWithFractionHovered(fractionHovered);
}

} // namespace kolvane
