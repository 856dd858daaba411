/*
 * Implements the package's mutable layer records. A layer keeps origin, opacity and blend mode
 * itself, while its name, image and frame size live in the active rendition, which the accessors
 * reach through active(). Without an active rendition, reads give empty values and writes meant
 * for it are dropped. Renditions handed to a layer are cloned, so its setters leave the caller's
 * records alone.
 */
#include "document/mutablelayerrecords.h"

#include <QStringList>

namespace kolvane {

// size_ is taken from the member image_, because the parameter has been moved from by then.
// Members are initialized in declaration order, so image_ must stay declared before size_.
MutableNamedLayerRendition::MutableNamedLayerRendition(foundation::Image image, QString name,
                                                       double scale, std::int64_t displayGamut,
                                                       QString filePath, QString packageEntry)
    : image_(std::move(image)), name_(std::move(name)), scale_(scale), displayGamut_(displayGamut),
      filePath_(std::move(filePath)), packageEntry_(std::move(packageEntry)), size_(image_.size()) {
}

std::shared_ptr<MutableNamedLayerRendition> MutableNamedLayerRendition::clone() const {
    return std::make_shared<MutableNamedLayerRendition>(*this);
}

void MutableNamedLayerRendition::setImage(foundation::Image image) {
    // Setting the same image again keeps a size that setFrame() assigned; a different image resets
    // the size to its own.
    if (image == image_)
        return;
    image_ = std::move(image);
    size_ = image_.size();
}

bool MutableNamedLayerRendition::isHighQuality() const {
    // Gamut 2 is P3, so a 1.0 rendition in P3 counts as high quality and a 1.0 one in sRGB does
    // not. addRendition() picks the position by this result.
    return scale_ > 1.0 || displayGamut_ == 2;
}

QString MutableNamedLayerRendition::displayGamutName() const {
    switch (displayGamut_) {
    case 2:
        return QStringLiteral("P3");
    case 1:
        return QStringLiteral("sRGB");
    default:
        return QStringLiteral("Unknown");
    }
}

QString MutableNamedLayerRendition::description() const {
    // A rendition "Sky" at scale 2 in P3 reads "Sky - 2.0, P3". The three-argument arg() replaces
    // all markers in one pass, so a "%2" inside a name stays as text.
    return QStringLiteral("%1 - %2, %3")
        .arg(name_, QString::number(scale_, 'f', 1),
             displayGamut_ == 2 ? QStringLiteral("P3") : QStringLiteral("sRGB"));
}

std::shared_ptr<MutableNamedLayerImage>
MutableNamedLayerImage::withRenditions(const std::vector<RenditionRecord>& renditions,
                                       foundation::Point origin) {
    std::shared_ptr<MutableNamedLayerImage> layer(new MutableNamedLayerImage);
    layer->origin_ = origin;
    layer->renditions_.reserve(renditions.size());
    // Null entries are dropped here, and the other ways of adding a rendition store no null
    // either. description() depends on that, as it dereferences each entry unchecked.
    for (const auto& r : renditions)
        if (r)
            layer->renditions_.push_back(r->clone());
    return layer;
}

std::shared_ptr<MutableNamedLayerImage> MutableNamedLayerImage::withName(const QString& name,
                                                                         foundation::Image imageObj,
                                                                         foundation::Point origin,
                                                                         const QString& filePath) {
    std::shared_ptr<MutableNamedLayerImage> layer(new MutableNamedLayerImage);
    layer->origin_ = origin;
    // A layer made from a single image starts with one rendition at scale 1.0 in gamut 1, which is
    // sRGB.
    layer->renditions_.push_back(
        std::make_shared<MutableNamedLayerRendition>(std::move(imageObj), name, 1.0, 1, filePath));
    return layer;
}

std::shared_ptr<MutableNamedLayerImage>
MutableNamedLayerImage::withLayerImage(const JrNamedLayerImage& other, const QString& filePath) {
    // Only the origin of the other frame is passed on; the size comes from the image. Opacity and
    // blend mode are set afterwards because withName() leaves them at their defaults.
    auto layer = withName(other.name(), other.imageObj(), other.frame().origin, filePath);
    layer->opacity_ = other.opacity();
    layer->blendMode_ = other.blendMode();
    return layer;
}

std::shared_ptr<MutableNamedLayerImage>
MutableNamedLayerImage::withImageObj(foundation::Image imageObj, foundation::Point origin,
                                     const QString& filePath) {
    return withName(QString(), std::move(imageObj), origin, filePath);
}

std::shared_ptr<MutableNamedLayerImage> MutableNamedLayerImage::clone() const {
    // The renditions are cloned in the same order and none is null, so the active index still
    // points to the matching one.
    auto layer = withRenditions(renditions_, origin_);
    layer->activeRendition_ = activeRendition_;
    layer->opacity_ = opacity_;
    layer->blendMode_ = blendMode_;
    return layer;
}

MutableNamedLayerRendition* MutableNamedLayerImage::active() const {
    // The bounds test covers an empty list and an index left behind by a removal: index 1 with one
    // rendition remaining gives null.
    return activeRendition_ < renditions_.size() ? renditions_[activeRendition_].get() : nullptr;
}

QString MutableNamedLayerImage::name() const {
    const auto* r = active();
    return r ? r->name() : QString();
}

void MutableNamedLayerImage::setName(const QString& name) {
    if (auto* r = active(); r && r->name() != name)
        r->setName(name);
}

foundation::Rect MutableNamedLayerImage::frame() const {
    const auto* r = active();
    return {origin_, r ? r->size() : foundation::Size{}};
}

void MutableNamedLayerImage::setFrame(const foundation::Rect& frame) {
    if (frame == this->frame())
        return;
    // The origin belongs to the layer and is stored in any case. The size goes to the active
    // rendition, not to its image; without one it is lost and frame() reports an empty size.
    origin_ = frame.origin;
    if (auto* r = active())
        r->setSize(frame.size);
}

foundation::Image MutableNamedLayerImage::imageObj() const {
    const auto* r = active();
    return r ? r->image() : foundation::Image{};
}

void MutableNamedLayerImage::setImageObj(foundation::Image image) {
    if (auto* r = active())
        r->setImage(std::move(image));
}

void MutableNamedLayerImage::addRendition(const RenditionRecord& rendition, QUndoStack*) {
    if (!rendition)
        return;
    // The caller's rendition is cloned, then placed by quality: high-quality ones go to the end,
    // others to the front. Adding a 2x to a list with one sRGB 1x gives 1x, 2x; another sRGB 1x
    // then lands before both.
    auto copy = rendition->clone();
    if (copy->isHighQuality())
        renditions_.push_back(std::move(copy));
    else
        renditions_.insert(renditions_.begin(), std::move(copy));
}

void MutableNamedLayerImage::removeRenditionAtIndex(std::size_t index, QUndoStack*) {
    // An index past the end is ignored, since erasing there would be undefined behaviour.
    if (index < renditions_.size())
        renditions_.erase(renditions_.begin() + std::ptrdiff_t(index));
}

QString MutableNamedLayerImage::description() const {
    QStringList parts;
    for (const auto& r : renditions_)
        parts << r->description();
    // A layer without renditions reads "()".
    return QStringLiteral("(%1)").arg(parts.join(QStringLiteral(", ")));
}

} // namespace kolvane
