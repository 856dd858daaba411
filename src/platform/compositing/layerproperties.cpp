/*
 * Maps layer keys and textual key paths onto the fields of LayerProperties, so a value can be
 * looked up, type-checked and stored without the caller knowing the field. A path is first turned
 * into a LayerKey; key and path then travel together, because a filter input needs both. One
 * function fixes the value type of a key, and both the test for animatable keys and the write path
 * rest on it. The only shared state is a constant name table, whose order is tied to the LayerKey
 * enum.
 */
#include "compositing/layerproperties.h"

#include "compositing/layerkeys_p.h"

#include <QStringList>

#include <array>

namespace compositing {

using foundation::DmImage;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using foundation::Transform3D;

// Searches front to back, so with duplicate names the first filter wins. The pointer goes into the
// filters vector, and adding or removing filters can leave it dangling.
const Filter* LayerProperties::filter(const QString& name) const {
    for (const auto& f : filters)
        if (f.name == name)
            return &f;
    return nullptr;
}

Filter* LayerProperties::filter(const QString& name) {
    for (auto& f : filters)
        if (f.name == name)
            return &f;
    return nullptr;
}

namespace {
// Indexed by the numeric value of LayerKey, so the entries must stand in the enum's order:
// contents is 9 there and the tenth string here. One string too many fails to compile, but one too
// few leaves an empty name at the end without an error.
const std::array<QString, std::size_t(LayerKey::count)>& names() {
    static const std::array<QString, std::size_t(LayerKey::count)> table = {
        QStringLiteral("bounds"),
        QStringLiteral("position"),
        QStringLiteral("anchorPoint"),
        QStringLiteral("zPosition"),
        QStringLiteral("transform"),
        QStringLiteral("sublayerTransform"),
        QStringLiteral("hidden"),
        QStringLiteral("opacity"),
        QStringLiteral("masksToBounds"),
        QStringLiteral("contents"),
        QStringLiteral("contentsGravity"),
        QStringLiteral("contentsRect"),
        QStringLiteral("contentsCenter"),
        QStringLiteral("contentsScale"),
        QStringLiteral("rasterizationScale"),
        QStringLiteral("backgroundColor"),
        QStringLiteral("borderColor"),
        QStringLiteral("borderWidth"),
        QStringLiteral("cornerRadius"),
        QStringLiteral("cornerCurve"),
        QStringLiteral("allowsGroupOpacity"),
        QStringLiteral("allowsEdgeAntialiasing"),
        QStringLiteral("shadowColor"),
        QStringLiteral("shadowOpacity"),
        QStringLiteral("shadowRadius"),
        QStringLiteral("shadowOffset"),
        QStringLiteral("filters"),
        QStringLiteral("compositingFilter"),
        QStringLiteral("sublayers"),
        QStringLiteral("mask"),
        QStringLiteral("animations"),
        QStringLiteral("values"),
    };
    return table;
}
} // namespace

// The bound check keeps count, which is no real key, from indexing past the table; it gives a null
// string.
QString keyName(LayerKey key) {
    return key < LayerKey::count ? names()[std::size_t(key)] : QString();
}

// Checks only the form of a filter path, not whether a layer has that filter:
// "filters.blur.radius" gives LayerKey::filters, "filters.blur" gives nothing. The bare word
// "filters" has no dot, so it is found in the table and gives LayerKey::filters too.
std::optional<LayerKey> keyForPath(const QString& keyPath) {
    if (keyPath.startsWith(QLatin1String("filters.")))
        return parseFilterPath(keyPath) ? std::optional(LayerKey::filters) : std::nullopt;
    const auto& table = names();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == keyPath)
            return LayerKey(i);
    return std::nullopt;
}

std::optional<FilterPath> parseFilterPath(const QString& keyPath) {
    // split() keeps empty parts, so "filters..radius" has three parts and is refused only by the
    // emptiness tests. A name that itself contains a dot makes more than three parts and cannot be
    // addressed.
    const QStringList parts = keyPath.split(QLatin1Char('.'));
    if (parts.size() != 3 || parts[0] != QLatin1String("filters") || parts[1].isEmpty() ||
        parts[2].isEmpty())
        return std::nullopt;
    return FilterPath{parts[1], parts[2]};
}

// Only the type held by the result matters, not its value. It has to agree with the field's
// declared type: opacity is a float and gives 0.0f, cornerRadius is a double and gives 0.0. A new
// animatable key needs a case here, in readValue() and in applyValue().
AnimationValue valueKind(LayerKey key) {
    switch (key) {
    case LayerKey::bounds:
    case LayerKey::contentsRect:
    case LayerKey::contentsCenter:
        return Rect{};
    case LayerKey::position:
    case LayerKey::anchorPoint:
        return Point{};
    case LayerKey::zPosition:
    case LayerKey::contentsScale:
    case LayerKey::rasterizationScale:
    case LayerKey::borderWidth:
    case LayerKey::cornerRadius:
    case LayerKey::shadowRadius:
    case LayerKey::filters: // a filter input
        return 0.0;
    case LayerKey::transform:
    case LayerKey::sublayerTransform:
        return Transform3D{};
    case LayerKey::opacity:
    case LayerKey::shadowOpacity:
        return 0.0f;
    case LayerKey::contents:
        return DmImage{};
    case LayerKey::backgroundColor:
    case LayerKey::borderColor:
    case LayerKey::shadowColor:
        return Color{};
    case LayerKey::shadowOffset:
        return Size{};
    default:
        return std::monostate{};
    }
}

bool isAnimatable(LayerKey key) {
    return !std::holds_alternative<std::monostate>(valueKind(key));
}

// The bare key filters passes the first test, because valueKind() answers for a single input, so
// its path must parse as well. For other keys the path is ignored.
bool isAnimatable(LayerKey key, const QString& keyPath) {
    return isAnimatable(key) && (key != LayerKey::filters || parseFilterPath(keyPath));
}

std::optional<AnimationValue> readValue(const LayerProperties& v, LayerKey key,
                                        const QString& keyPath) {
    switch (key) {
    case LayerKey::bounds:
        return v.bounds;
    case LayerKey::position:
        return v.position;
    case LayerKey::anchorPoint:
        return v.anchorPoint;
    case LayerKey::zPosition:
        return v.zPosition;
    case LayerKey::transform:
        return v.transform;
    case LayerKey::sublayerTransform:
        return v.sublayerTransform;
    case LayerKey::opacity:
        return v.opacity;
    case LayerKey::contents:
        return v.contents;
    case LayerKey::contentsRect:
        return v.contentsRect;
    case LayerKey::contentsCenter:
        return v.contentsCenter;
    case LayerKey::contentsScale:
        return v.contentsScale;
    case LayerKey::rasterizationScale:
        return v.rasterizationScale;
    case LayerKey::backgroundColor:
        return v.backgroundColor;
    case LayerKey::borderColor:
        return v.borderColor;
    case LayerKey::borderWidth:
        return v.borderWidth;
    case LayerKey::cornerRadius:
        return v.cornerRadius;
    case LayerKey::shadowColor:
        return v.shadowColor;
    case LayerKey::shadowOpacity:
        return v.shadowOpacity;
    case LayerKey::shadowRadius:
        return v.shadowRadius;
    case LayerKey::shadowOffset:
        return v.shadowOffset;
    // Nothing comes back when the path is malformed, when no filter has that name, or when the
    // filter does not report that input.
    case LayerKey::filters: {
        const auto path = parseFilterPath(keyPath);
        if (!path)
            return std::nullopt;
        const Filter* f = v.filter(path->filter);
        if (!f)
            return std::nullopt;
        if (auto input = f->input(path->input))
            return *input;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool applyValue(LayerProperties& v, LayerKey key, const QString& keyPath,
                const AnimationValue& value) {
    // Has to come before the switch: std::get throws std::bad_variant_access when the value holds
    // another alternative. A double meant for opacity is refused here rather than narrowed to
    // float.
    if (!sameKind(value, valueKind(key)))
        return false;
    switch (key) {
    case LayerKey::bounds:
        v.bounds = std::get<Rect>(value);
        return true;
    case LayerKey::position:
        v.position = std::get<Point>(value);
        return true;
    case LayerKey::anchorPoint:
        v.anchorPoint = std::get<Point>(value);
        return true;
    case LayerKey::zPosition:
        v.zPosition = std::get<double>(value);
        return true;
    case LayerKey::transform:
        v.transform = std::get<Transform3D>(value);
        return true;
    case LayerKey::sublayerTransform:
        v.sublayerTransform = std::get<Transform3D>(value);
        return true;
    case LayerKey::opacity:
        v.opacity = std::get<float>(value);
        return true;
    case LayerKey::contents:
        v.contents = std::get<DmImage>(value);
        return true;
    case LayerKey::contentsRect:
        v.contentsRect = std::get<Rect>(value);
        return true;
    case LayerKey::contentsCenter:
        v.contentsCenter = std::get<Rect>(value);
        return true;
    case LayerKey::contentsScale:
        v.contentsScale = std::get<double>(value);
        return true;
    case LayerKey::rasterizationScale:
        v.rasterizationScale = std::get<double>(value);
        return true;
    case LayerKey::backgroundColor:
        v.backgroundColor = std::get<Color>(value);
        return true;
    case LayerKey::borderColor:
        v.borderColor = std::get<Color>(value);
        return true;
    case LayerKey::borderWidth:
        v.borderWidth = std::get<double>(value);
        return true;
    case LayerKey::cornerRadius:
        v.cornerRadius = std::get<double>(value);
        return true;
    case LayerKey::shadowColor:
        v.shadowColor = std::get<Color>(value);
        return true;
    case LayerKey::shadowOpacity:
        v.shadowOpacity = std::get<float>(value);
        return true;
    case LayerKey::shadowRadius:
        v.shadowRadius = std::get<double>(value);
        return true;
    case LayerKey::shadowOffset:
        v.shadowOffset = std::get<Size>(value);
        return true;
    case LayerKey::filters: {
        const auto path = parseFilterPath(keyPath);
        // A malformed path and an unknown filter both end as null, which gives false below. The
        // filter must already be in the list; none is created.
        Filter* f = path ? v.filter(path->filter) : nullptr;
        return f && f->setInput(path->input, std::get<double>(value));
    }
    default:
        return false;
    }
}

} // namespace compositing
