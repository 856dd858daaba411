/*
 * Gives the layer and its options access by dotted name, keeps the tree of layers, and wires the
 * bindings that turn published inputs into derived values. A key path is walked object by object,
 * and the last object converts the value strictly before storing it. The layer's own bindings are
 * made once, at creation; those that need a superlayer follow when the layer is added to one. From
 * then on a sublayer's shadow options flow into the superlayer's shadow receiver and from there
 * into its texel offsets, while platter thicknesses flow down into the sublayers' depth offsets.
 */
#include "preview/driftlesslayer.h"

#include "preview/applicationiconrenderer.h"
#include "preview/driftlessrenderer.h"
#include "preview/nativeapplicationicon.h"
#include "preview/previewlog.h"

#include "ombrix/fatal.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kolvane {

using namespace driftless;

// 1 / 2000 is 0.0005, so a platter 400 points wide becomes 0.2 metres.
double DriftlessMetrics::metersPerPoint() {
    static const double value = 1.0 / pointsPerMeter;
    return value;
}

/* ---- Key paths ---- */

namespace {

// Goes by the exact stored type, not by what QVariant could convert: the string "12" is refused
// although QVariant would parse it, and so is an invalid variant. A bool counts as a number.
bool isNumber(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// All numbers pass through double, so 64-bit integers beyond 2^53 may be rounded. Infinities and
// NaN are let through; a member that cannot take them needs its own check, as in toUInt16.
std::optional<double> toDouble(const QVariant& v) {
    if (!isNumber(v))
        return std::nullopt;
    return v.toDouble();
}

// Anything but zero is true, 0.5 and -1 included.
std::optional<bool> toBool(const QVariant& v) {
    if (!isNumber(v))
        return std::nullopt;
    return v.toDouble() != 0;
}

std::optional<std::uint16_t> toUInt16(const QVariant& v) {
    const auto d = toDouble(v);
    // The range test is written as a negated "inside" so that NaN, which fails every comparison,
    // is refused too. It has to come before the cast, which is undefined for a double out of
    // range. 24.0 gives 24; 24.5, -1 and 65536 are refused.
    if (!d || !(*d >= 0 && *d <= std::numeric_limits<std::uint16_t>::max()) || std::trunc(*d) != *d)
        return std::nullopt;
    return static_cast<std::uint16_t>(*d);
}

// Overload resolution prefers this version for published members, as Published<T>& is more
// specialized than T&. The conversion comes first, so a refused value announces nothing.
template <typename T, typename Convert>
bool assign(Published<T>& property, const QVariant& value, Convert convert) {
    const auto v = convert(value);
    if (!v)
        return false;
    property.set(*v);
    return true;
}

// For plain members: the value is stored without any announcement, so no binding or subscription
// learns of the change.
template <typename T, typename Convert>
bool assign(T& field, const QVariant& value, Convert convert) {
    const auto v = convert(value);
    if (!v)
        return false;
    field = *v;
    return true;
}

// Demands exactly T and lets QVariant convert nothing. A null Image is still an Image and passes,
// which is how an image member is cleared by name.
template <typename T> std::optional<T> as(const QVariant& v) {
    if (v.metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return v.value<T>();
}

// The variant must hold a shared_ptr to exactly T; one typed as a pointer to a derived class is
// refused. Refusing null keeps the path walk and the bindings, which dereference these members,
// from meeting a null set by name.
template <typename T> std::optional<std::shared_ptr<T>> asObject(const QVariant& v) {
    auto o = as<std::shared_ptr<T>>(v);
    if (!o || !*o)
        return std::nullopt; // an options object is never none
    return o;
}

} // namespace

bool KeyValueSettable::setValueForKeyPath(const QString& keyPath, const QVariant& value) {
    const QStringList keys = keyPath.split(QLatin1Char('.'));
    KeyValueSettable* object = this;
    // Walks all keys but the last. For "separatedOptions.edgeBevel.shadowRadius" on a layer this
    // takes two steps, and the options object then receives "shadowRadius". A key that names no
    // object ends the walk with null. split() returns at least one part, so keys.last() is valid
    // even for an empty path.
    for (qsizetype i = 0; object && i + 1 < keys.size(); ++i)
        object = object->objectForKey(keys[i]);
    if (object && object->setValueForKey(keys.last(), value))
        return true;
    qCWarning(lcPreview, "cannot set \"%s\" to a value of type %s", qPrintable(keyPath),
              value.isValid() ? value.typeName() : "none");
    return false;
}

// The same walk as for setting, but a failure is not logged. "bounds.size" gives an invalid
// variant, because bounds is a value and not an object that can be walked into.
QVariant KeyValueSettable::valueForKeyPath(const QString& keyPath) const {
    const QStringList keys = keyPath.split(QLatin1Char('.'));
    const KeyValueSettable* object = this;
    for (qsizetype i = 0; object && i + 1 < keys.size(); ++i)
        object = object->objectForKey(keys[i]);
    return object ? object->valueForKey(keys.last()) : QVariant();
}

// On an attached layer's options, a new shadow value also reaches the superlayer's receiver
// through the bindings of connectToSuperlayer(); bevelSize and alphaMask are not passed on.
bool EdgeBevel::setValueForKey(const QString& key, const QVariant& value) {
    if (key == u"shadowEnabled")
        return assign(shadowEnabled, value, toBool);
    if (key == u"bevelSize")
        return assign(bevelSize, value, toDouble);
    if (key == u"shadowRadius")
        return assign(shadowRadius, value, toDouble);
    if (key == u"shadowOpacity")
        return assign(shadowOpacity, value, toDouble);
    if (key == u"shadowOffsetX")
        return assign(shadowOffsetX, value, toDouble);
    if (key == u"shadowOffsetY")
        return assign(shadowOffsetY, value, toDouble);
    if (key == u"alphaMask")
        return assign(alphaMask, value, as<Image>);
    // An unknown key and a failed conversion both end in false; setValueForKeyPath() does the
    // logging for either.
    return false;
}

QVariant EdgeBevel::valueForKey(const QString& key) const {
    if (key == u"shadowEnabled")
        return shadowEnabled.get();
    if (key == u"bevelSize")
        return bevelSize.get();
    if (key == u"shadowRadius")
        return shadowRadius.get();
    if (key == u"shadowOpacity")
        return shadowOpacity.get();
    if (key == u"shadowOffsetX")
        return shadowOffsetX.get();
    if (key == u"shadowOffsetY")
        return shadowOffsetY.get();
    if (key == u"alphaMask")
        return QVariant::fromValue(alphaMask);
    return {};
}

bool Platter::setValueForKey(const QString& key, const QVariant& value) {
    if (key == u"isSpecularEnabled")
        return assign(isSpecularEnabled, value, toBool);
    if (key == u"mainSpecularStrength")
        return assign(mainSpecularStrength, value, toDouble);
    if (key == u"fillSpecularStrength")
        return assign(fillSpecularStrength, value, toDouble);
    if (key == u"mainSpecularExponent")
        return assign(mainSpecularExponent, value, toDouble);
    if (key == u"fillSpecularExponent")
        return assign(fillSpecularExponent, value, toDouble);
    // Has the widest effect of these keys: on the platter bound at creation it recomputes the
    // effective bevel and depth, then the platter thickness, then the depth offsets of this layer
    // and its sublayers.
    if (key == u"frontDepthForNormals")
        return assign(frontDepthForNormals, value, toDouble);
    return false;
}

QVariant Platter::valueForKey(const QString& key) const {
    if (key == u"isSpecularEnabled")
        return isSpecularEnabled;
    if (key == u"mainSpecularStrength")
        return mainSpecularStrength.get();
    if (key == u"fillSpecularStrength")
        return fillSpecularStrength.get();
    if (key == u"mainSpecularExponent")
        return mainSpecularExponent.get();
    if (key == u"fillSpecularExponent")
        return fillSpecularExponent.get();
    if (key == u"frontDepthForNormals")
        return frontDepthForNormals.get();
    return {};
}

bool GeometryOptions::setValueForKey(const QString& key, const QVariant& value) {
    // A whole number from 0 to 65535 in any numeric type is taken; a fraction is refused, not
    // rounded.
    if (key == u"majorSegmentCount")
        return assign(majorSegmentCount, value, toUInt16);
    if (key == u"frontBevel")
        return assign(frontBevel, value, toDouble);
    if (key == u"flatDepth")
        return assign(flatDepth, value, toDouble);
    return false;
}

QVariant GeometryOptions::valueForKey(const QString& key) const {
    // fromValue keeps the 16-bit type; returning the number directly would promote it to int.
    if (key == u"majorSegmentCount")
        return QVariant::fromValue(majorSegmentCount.get());
    if (key == u"frontBevel")
        return frontBevel.get();
    if (key == u"flatDepth")
        return flatDepth.get();
    return {};
}

bool SeparatedOptions::setValueForKey(const QString& key, const QVariant& value) {
    if (key == u"separatedThickness")
        return assign(separatedThickness, value, toDouble);
    if (key == u"zAnchor")
        return assign(zAnchor, value, toDouble);
    if (key == u"thicknessAnchor")
        return assign(thicknessAnchor, value, toDouble);
    // The three object keys swap the pointer and announce nothing, so existing bindings go on
    // following the former object. To change a bound layer, set the inner value instead, as in
    // "edgeBevel.shadowRadius", which writes into the object the bindings follow.
    if (key == u"edgeBevel")
        return assign(edgeBevel, value, asObject<EdgeBevel>);
    if (key == u"platter")
        return assign(platter, value, asObject<Platter>);
    if (key == u"geometry")
        return assign(geometry, value, asObject<GeometryOptions>);
    return false;
}

QVariant SeparatedOptions::valueForKey(const QString& key) const {
    if (key == u"separatedThickness")
        return separatedThickness;
    if (key == u"zAnchor")
        return zAnchor.get();
    if (key == u"thicknessAnchor")
        return thicknessAnchor.get();
    if (key == u"edgeBevel")
        return QVariant::fromValue(edgeBevel);
    if (key == u"platter")
        return QVariant::fromValue(platter);
    if (key == u"geometry")
        return QVariant::fromValue(geometry);
    return {};
}

// The pointers stay owned by the members and are meant for the length of one path walk; replacing
// a member may destroy the object behind them.
KeyValueSettable* SeparatedOptions::objectForKey(const QString& key) const {
    if (key == u"edgeBevel")
        return edgeBevel.get();
    if (key == u"platter")
        return platter.get();
    if (key == u"geometry")
        return geometry.get();
    return nullptr;
}

// Only the bounds and the separated options of a layer are exposed by name.
bool DriftlessLayer::setValueForKey(const QString& key, const QVariant& value) {
    // Takes a whole Rect only. Unlike setFrame(), this also sets the origin and leaves the
    // position alone.
    if (key == u"bounds") {
        if (const auto r = as<Rect>(value)) {
            bounds.set(*r);
            return true;
        }
        return false;
    }
    if (key == u"separatedOptions") {
        const auto o = asObject<SeparatedOptions>(value);
        if (o)
            setSeparatedOptions(*o);
        return bool(o);
    }
    return false;
}

QVariant DriftlessLayer::valueForKey(const QString& key) const {
    if (key == u"bounds")
        return QVariant::fromValue(bounds.get());
    if (key == u"separatedOptions")
        return QVariant::fromValue(separatedOptions_);
    return {};
}

KeyValueSettable* DriftlessLayer::objectForKey(const QString& key) const {
    return key == u"separatedOptions" ? separatedOptions_.get() : nullptr;
}

/* ---- The layer ---- */

std::shared_ptr<DriftlessLayer> DriftlessLayer::create() {
    // The constructor is private, so make_shared cannot reach it. The layer has to be owned by a
    // shared_ptr from the start, because addSublayer() and removeFromSuperlayer() obtain pointers
    // to it from itself.
    std::shared_ptr<DriftlessLayer> layer(new DriftlessLayer);
    layer->bindOwnValues();
    return layer;
}

// The renderer goes first (it cancels its subscriptions to the values below), then the
// sublayers; the options go with the members.
DriftlessLayer::~DriftlessLayer() {
    currentRenderer_.reset();
    // A sublayer that is also held elsewhere lives on. Its weak superlayer pointer expires with
    // this layer, so it can then be added to another one.
    sublayers_.clear();
}

// A null stops a debug build and is ignored otherwise. After a replacement, a later addSublayer()
// takes the anchors and the shadow from the new options, while the platter thickness still follows
// the platter and geometry bound at creation.
void DriftlessLayer::setSeparatedOptions(std::shared_ptr<SeparatedOptions> options) {
    Q_ASSERT(options);
    if (options)
        separatedOptions_ = std::move(options);
}

void DriftlessLayer::setFrame(const Rect& frame) {
    Rect b = bounds.get();
    b.size = frame.size;
    bounds.set(b);
    // With the anchor at (0.5, 0.5), a frame at (10, 20) of 100 x 50 gives the position (60, 45).
    // The anchor is read once: changing it later does not move the position, so set it before the
    // frame.
    const Point anchor = anchorPoint.get();
    position.set(
        Point{frame.x() + anchor.x * frame.width(), frame.y() + anchor.y * frame.height()});
}

// The own-value bindings, in their fixed order; each announces its first value at once.
void DriftlessLayer::bindOwnValues() {
    const Float2 canvasPixels{float(NativeApplicationIcon::size.width),
                              float(NativeApplicationIcon::size.height)};
    const Float2 iconPoints{float(ApplicationIconRenderer::size.width),
                            float(ApplicationIconRenderer::size.height)};

    contentsImage_.bind(contents.publisher().map([](const Image& i) { return i.dmImage(); }));
    // Until a first bitmap arrives the size is 0 x 0, and the texel scales and shadow offset
    // computed from it are 0 as well. Taking the contents away later does not bring that state
    // back.
    contentsSizeInTexels_.bind(
        contentsImage_.publisher().compactMap([](const DmImage& bitmap) -> std::optional<Float2> {
            if (!bitmap)
                return std::nullopt; // the last size stays
            return Float2{float(bitmap.width()), float(bitmap.height())};
        }));
    texelsPerPixel_.bind(contentsSizeInTexels_.publisher().map([canvasPixels](Float2 s) {
        return Float2{s.x / canvasPixels.x, s.y / canvasPixels.y};
    }));
    texelsPerPoint_.bind(contentsSizeInTexels_.publisher().map([iconPoints](Float2 s) {
        return Float2{s.x / iconPoints.x, s.y / iconPoints.y};
    }));
    // At 2 texels per point, an offset of (3, -4) points becomes (6, -8) texels. The receiver is
    // created with the layer and never replaced, so this binding stays valid whichever sublayers
    // come and go.
    shadowOffsetInTexels_.bind(combineLatest(texelsPerPoint_.publisher(),
                                             shadowReceiver_->shadowOffsetX.publisher(),
                                             shadowReceiver_->shadowOffsetY.publisher())
                                   .map([](const std::tuple<Float2, double, double>& t) {
                                       const auto& [perPoint, x, y] = t;
                                       return Float2{perPoint.x * float(x), perPoint.y * float(y)};
                                   }));
    const auto& platter = separatedOptions_->platter;
    const auto& geometry = separatedOptions_->geometry;
    // The front bevel is the larger of the two; the flat part loses (or, when the normals'
    // depth is the smaller, gains) the difference, never going below zero.
    effectiveFrontBevelAndFlatDepth_.bind(combineLatest(platter->frontDepthForNormals.publisher(),
                                                        geometry->frontBevel.publisher(),
                                                        geometry->flatDepth.publisher())
                                              .map([](const std::tuple<double, double, double>& t) {
                                                  // n is the depth for normals, b the front bevel, d
                                                  // the flat depth. For b = 5 and d = 10: n = 2 gives
                                                  // front 5 and flat 13; n = 8 gives 8 and 7; n = 20
                                                  // gives 20 and, instead of -5, 0.
                                                  const auto& [n, b, d] = t;
                                                  const double front = n <= b ? b : n;
                                                  const double flat = d - (n - b);
                                                  return BevelAndDepth{front, flat >= 0 ? flat : 0};
                                              }));
    // The front bevel counts twice: 5 and 13 give 23, and so do 8 and 7. Until the flat part
    // reaches zero, the depth for normals therefore does not change the thickness.
    platterThickness_.bind(effectiveFrontBevelAndFlatDepth_.publisher().map(
        [](const BevelAndDepth& p) { return p.frontBevel + (p.frontBevel + p.flatDepth); }));
}

void DriftlessLayer::addSublayer(const std::shared_ptr<DriftlessLayer>& layer) {
    if (!layer)
        return;
    // Testing for expiry, not for a past parent, lets in a layer whose former superlayer is gone.
    if (!layer->superlayer_.expired())
        ombrix::fatalAssertion("DriftlessLayer",
                               "Layer is already a sublayer of a different superlayer!");
    sublayers_.push_back(layer);
    // Must be set before connecting, since connectToSuperlayer() finds the superlayer through this
    // pointer.
    layer->superlayer_ = weak_from_this();
    layer->connectToSuperlayer();
}

void DriftlessLayer::removeFromSuperlayer() {
    const auto self = shared_from_this(); // the superlayer may hold the last reference
    if (const auto super = superlayer_.lock())
        std::erase_if(super->sublayers_, [this](const auto& l) { return l.get() == this; });
    superlayer_.reset();
    // With the pointer reset this finds no superlayer and returns, leaving every binding as it
    // was.
    connectToSuperlayer();
}

// The superlayer bindings: the depth offset that stacks this layer on the superlayer's
// platter, and the edge shadow that this layer hands to the superlayer. The zOffset binding
// lives with this layer, the shadow bindings with the superlayer's shadow receiver.
void DriftlessLayer::connectToSuperlayer() {
    const auto super = superlayer_.lock();
    if (!super)
        return;
    const auto& options = separatedOptions_;
    zOffset_.bind(combineLatest(super->platterThickness_.publisher(), platterThickness_.publisher(),
                                options->zAnchor.publisher(), options->thicknessAnchor.publisher())
                      .map([](const std::tuple<double, double, double, double>& t) {
                          const auto& [s, own, z, th] = t;
                          // Both anchors at 0.5 give 0. For a superlayer platter of 20, an own one
                          // of 10 and both anchors at 1, the offset is 20 * 0.5 + 10 * 0.5 = 15. A
                          // change of either thickness moves the layer again.
                          return s * (z - 0.5) + own * (th - 0.5);
                      }));
    const auto& cast = options->edgeBevel;
    // All sublayers of one superlayer bind to this same receiver. The offsets bound here feed the
    // superlayer's shadowOffsetInTexels_, which scales them by the superlayer's own texels per
    // point.
    const auto& receiver = super->shadowReceiver_;
    receiver->shadowEnabled.bind(cast->shadowEnabled.publisher());
    receiver->shadowRadius.bind(cast->shadowRadius.publisher());
    receiver->shadowOpacity.bind(cast->shadowOpacity.publisher());
    receiver->shadowOffsetX.bind(cast->shadowOffsetX.publisher());
    receiver->shadowOffsetY.bind(cast->shadowOffsetY.publisher());
}

} // namespace kolvane
