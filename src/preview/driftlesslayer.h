#pragma once

// The layer objects of the spatial icon preview. A DriftlessLayer carries a compositing
// layer's properties (contents, bounds, anchor point, position, depth, transform, corner
// radius, sublayers) plus the options of a separated layer: one drawn as a bevelled platter
// that floats above its superlayer and casts an edge shadow onto it. The model knows
// nothing about the engine; binding a tree to one (driftlessrenderer.h) mirrors every
// published value into engine entities as it is assigned.
//
// Published values (published.h) announce every assignment before the stored value changes;
// the derived ones follow their inputs through bindings made at creation and when a layer
// joins a superlayer, and cannot be written from outside. Lengths are points; texel values
// are pairs of 32-bit floats. Main thread only.

#include "preview/published.h"

#include "compositing/color.h"
#include "foundation/geometry.h"
#include "foundation/image.h"
#include "foundation/transform3d.h"

#include "skandor/skandor.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kolvane {

using foundation::DmImage;
using foundation::Image;
using foundation::Point;
using foundation::Rect;
using foundation::Transform3D;

// The fixed rate at which the 3D side turns points into metres.
class DriftlessMetrics {
public:
    static constexpr double pointsPerMeter = 2000;
    // 1 / pointsPerMeter, computed once; every conversion to engine metres multiplies by it.
    static double metersPerPoint();
};

// A pair of 32-bit floats, as the texel values are handed to the engine.
struct Float2 {
    float x = 0;
    float y = 0;
    bool operator==(const Float2&) const = default;
};

// A platter's effective front bevel and flat depth, in points.
struct BevelAndDepth {
    double frontBevel = 0;
    double flatDepth = 0;
    bool operator==(const BevelAndDepth&) const = default;
};

// Setting by name: the options objects and the layer expose their members to a dotted key
// path. A value arrives as a number (or, for the image and object members, as that type)
// and is converted to the member's type; published members announce as usual.
class KeyValueSettable {
public:
    virtual ~KeyValueSettable() = default;
    // False (and nothing changes) when the path names no exposed member or the value
    // cannot be converted: a programming error of the caller, logged.
    bool setValueForKeyPath(const QString& keyPath, const QVariant& value);
    // The member's value; invalid when the path names none.
    QVariant valueForKeyPath(const QString& keyPath) const;

protected:
    virtual bool setValueForKey(const QString& key, const QVariant& value) = 0;
    virtual QVariant valueForKey(const QString& key) const = 0;
    // The object member named by the key, for walking a path; null when none.
    virtual KeyValueSettable* objectForKey(const QString&) const { return nullptr; }
};

namespace driftless {

// Bevel and edge shadow: what a layer casts on its superlayer (separatedOptions.edgeBevel)
// and what it receives from its sublayers (shadowReceiver).
class EdgeBevel : public KeyValueSettable {
public:
    Published<bool> shadowEnabled{false};
    Published<double> bevelSize{0};    // pixels of the icon canvas
    Published<double> shadowRadius{0}; // pixels of the icon canvas
    Published<double> shadowOpacity{0};
    Published<double> shadowOffsetX{0}; // points
    Published<double> shadowOffsetY{0}; // points
    Image alphaMask;                    // stored; never read

protected:
    bool setValueForKey(const QString& key, const QVariant& value) override;
    QVariant valueForKey(const QString& key) const override;
};

// Lighting of the platter.
class Platter : public KeyValueSettable {
public:
    bool isSpecularEnabled = false; // stored; the four values below apply regardless
    Published<double> mainSpecularStrength{0.6};
    Published<double> fillSpecularStrength{0.4};
    Published<double> mainSpecularExponent{20};
    Published<double> fillSpecularExponent{30};
    // Reaches the engine only through the effective front bevel and flat depth.
    Published<double> frontDepthForNormals{0};

protected:
    bool setValueForKey(const QString& key, const QVariant& value) override;
    QVariant valueForKey(const QString& key) const override;
};

// Shape of the platter mesh.
class GeometryOptions : public KeyValueSettable {
public:
    Published<std::uint16_t> majorSegmentCount{24}; // segments of each rounded corner
    Published<double> frontBevel{0};
    Published<double> flatDepth{0};

protected:
    bool setValueForKey(const QString& key, const QVariant& value) override;
    QVariant valueForKey(const QString& key) const override;
};

class SeparatedOptions : public KeyValueSettable {
public:
    using EdgeBevel = driftless::EdgeBevel;
    using Platter = driftless::Platter;
    using GeometryOptions = driftless::GeometryOptions;

    double separatedThickness = 5; // stored; nothing in the 3D path reads it
    // Fractions of the superlayer's and of the own platter thickness at which the layer is
    // anchored in depth; 0.5 is the middle.
    Published<double> zAnchor{0.5};
    Published<double> thicknessAnchor{0.5};
    std::shared_ptr<EdgeBevel> edgeBevel = std::make_shared<EdgeBevel>();
    std::shared_ptr<Platter> platter = std::make_shared<Platter>();
    std::shared_ptr<GeometryOptions> geometry = std::make_shared<GeometryOptions>();

protected:
    bool setValueForKey(const QString& key, const QVariant& value) override;
    QVariant valueForKey(const QString& key) const override;
    KeyValueSettable* objectForKey(const QString& key) const override;
};

enum class ContentsFilter { linear, trilinear };

class Renderer;

} // namespace driftless

class DriftlessLayer : public KeyValueSettable,
                       public std::enable_shared_from_this<DriftlessLayer> {
public:
    using Renderer = driftless::Renderer;
    using SeparatedOptions = driftless::SeparatedOptions;
    using EdgeBevel = driftless::EdgeBevel;
    using ContentsFilter = driftless::ContentsFilter;

    // Sets the defaults, then makes the derived-value bindings, which announce at once.
    static std::shared_ptr<DriftlessLayer> create();
    ~DriftlessLayer() override;
    DriftlessLayer(const DriftlessLayer&) = delete;
    DriftlessLayer& operator=(const DriftlessLayer&) = delete;

    // Published inputs.
    Published<Image> contents;                         // none: a null image
    Published<bool> textureBasedSpecularEnabled{true}; // false: specular from the mesh
    Published<double> cornerRadius{0};
    Published<Rect> bounds;                        // the origin shifts the sublayers
    Published<Point> anchorPoint{Point{0.5, 0.5}}; // unit coordinates of the bounds
    Published<double> anchorPointZ{0};
    Published<Transform3D> transform;
    Published<Point> position; // in the superlayer's space
    Published<double> zPosition{0};

    // Sets the size of the bounds (keeping their origin), then the position, so that the
    // anchor point lands in the rectangle: two announcements.
    void setFrame(const Rect& frame);

    // Plain properties, stored for the layer's users.
    double offsetWhenHovered = 0; // read by the icon renderer only
    std::optional<compositing::Color> backgroundColor;
    ContentsFilter minificationFilter = ContentsFilter::linear;
    bool masksToBounds = false;
    bool allowsHitTesting = true;
    std::optional<QString> name; // the label of the engine's base-colour texture
    bool isSeparated = false;
    float opacity = 1;
    std::optional<compositing::Color> shadowColor = compositing::Color::rgba(0, 0, 0, 1);
    double shadowRadius = 3;
    float shadowOpacity = 0;

    // The options, shared by reference: whoever holds them changes the layer in place. A
    // replacement takes effect for new bindings only; the bindings made so far stay with
    // the objects present when they were made.
    const std::shared_ptr<SeparatedOptions>& separatedOptions() const { return separatedOptions_; }
    void setSeparatedOptions(std::shared_ptr<SeparatedOptions> options);
    // The edge shadow this layer receives from its separated sublayers.
    const std::shared_ptr<EdgeBevel>& shadowReceiver() const { return shadowReceiver_; }

    // Derived values, written only by their bindings.
    const Published<double>& zOffset() const { return zOffset_; }
    const Published<DmImage>& contentsImage() const { return contentsImage_; }
    const Published<Float2>& contentsSizeInTexels() const { return contentsSizeInTexels_; }
    const Published<Float2>& texelsPerPixel() const { return texelsPerPixel_; }
    const Published<Float2>& texelsPerPoint() const { return texelsPerPoint_; }
    const Published<Float2>& shadowOffsetInTexels() const { return shadowOffsetInTexels_; }
    const Published<BevelAndDepth>& effectiveFrontBevelAndFlatDepth() const {
        return effectiveFrontBevelAndFlatDepth_;
    }
    const Published<double>& platterThickness() const { return platterThickness_; }

    // The tree.
    std::shared_ptr<DriftlessLayer> superlayer() const { return superlayer_.lock(); }
    const std::vector<std::shared_ptr<DriftlessLayer>>& sublayers() const { return sublayers_; }
    // Appends the layer and connects it to this one. A layer that already has a superlayer
    // (this one included) is a broken invariant: the process stops.
    void addSublayer(const std::shared_ptr<DriftlessLayer>& layer);
    // Leaves the superlayer (every occurrence; the others keep their order). The bindings
    // made while attached stay with their targets. Without a superlayer nothing happens.
    void removeFromSuperlayer();

    // Binding to the engine (driftlessrenderer.cpp), on the root of a tree: gives every
    // layer its renderer and returns the engine entity of a new root entity.
    SvEntityRef bindToEntityUsing(SvEngineRef engine);
    // Undoes the binding; the entity must be the one that bindToEntityUsing returned.
    void unbindFrom(SvEntityRef entity);
    // Present while the tree is bound.
    const std::shared_ptr<Renderer>& currentRenderer() const { return currentRenderer_; }

protected:
    bool setValueForKey(const QString& key, const QVariant& value) override;
    QVariant valueForKey(const QString& key) const override;
    KeyValueSettable* objectForKey(const QString& key) const override;

private:
    DriftlessLayer() = default;
    void bindOwnValues();
    void connectToSuperlayer();
    void buildRenderers();
    void dropRenderers();

    std::shared_ptr<SeparatedOptions> separatedOptions_ = std::make_shared<SeparatedOptions>();
    std::shared_ptr<EdgeBevel> shadowReceiver_ = std::make_shared<EdgeBevel>();

    Published<double> zOffset_{0};
    Published<DmImage> contentsImage_;
    Published<Float2> contentsSizeInTexels_;
    Published<Float2> texelsPerPixel_;
    Published<Float2> texelsPerPoint_;
    Published<Float2> shadowOffsetInTexels_;
    Published<BevelAndDepth> effectiveFrontBevelAndFlatDepth_;
    Published<double> platterThickness_{0};

    std::shared_ptr<Renderer> currentRenderer_;
    std::weak_ptr<DriftlessLayer> superlayer_;
    std::vector<std::shared_ptr<DriftlessLayer>> sublayers_;
};

} // namespace kolvane
