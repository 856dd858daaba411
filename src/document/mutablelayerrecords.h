#pragma once

// Mutable layer and rendition records: the form in which layers pass to and from the
// package reader and writer. Shared by reference (std::shared_ptr); clone() is the copy.
//
// A rendition record carries its own point size, taken from its image when the record is
// made. A frame write changes that size, never the shared Image, so a save running on
// another thread never races with the window that shows the same images.

#include "foundation/geometry.h"
#include "foundation/image.h"
#include "stackedimage/layerstackprotocols.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QUndoStack;

namespace kolvane {

class MutableNamedLayerRendition {
public:
    MutableNamedLayerRendition(foundation::Image image, QString name, double scale,
                               std::int64_t displayGamut, QString filePath,
                               QString packageEntry = {});

    std::shared_ptr<MutableNamedLayerRendition> clone() const;

    const foundation::Image& image() const { return image_; }
    // Replacing the image takes over the new image's point size.
    void setImage(foundation::Image image);
    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    double scale() const { return scale_; }
    std::int64_t displayGamut() const { return displayGamut_; }
    // The file the rendition came from (an image file or a package); empty when absent.
    const QString& filePath() const { return filePath_; }
    // For a rendition read from a package: the exact path of its image inside that package
    // (filePath), so that a save copies this very file even when another layer holds an
    // image of the same name. Empty otherwise.
    const QString& packageEntry() const { return packageEntry_; }
    // The point size of this rendition's image.
    foundation::Size size() const { return size_; }
    void setSize(foundation::Size size) { size_ = size; }

    // Scale above 1, or P3.
    bool isHighQuality() const;
    // "P3", "sRGB" or "Unknown".
    QString displayGamutName() const;
    // "name - 2.0, P3"; any gamut other than P3 prints as "sRGB".
    QString description() const;

private:
    foundation::Image image_;
    QString name_;
    double scale_;
    std::int64_t displayGamut_;
    QString filePath_;
    QString packageEntry_;
    foundation::Size size_;
};

using RenditionRecord = std::shared_ptr<MutableNamedLayerRendition>;

class MutableNamedLayerImage : public JrNamedLayerImage {
public:
    // Holds a copy of each rendition, in order; opacity 1, normal blending, active 0.
    static std::shared_ptr<MutableNamedLayerImage>
    withRenditions(const std::vector<RenditionRecord>& renditions, foundation::Point origin);
    // One rendition of the image: scale 1, sRGB.
    static std::shared_ptr<MutableNamedLayerImage> withName(const QString& name,
                                                            foundation::Image imageObj,
                                                            foundation::Point origin,
                                                            const QString& filePath);
    // Another layer's name, image and origin, opacity and blend mode.
    static std::shared_ptr<MutableNamedLayerImage> withLayerImage(const JrNamedLayerImage& layer,
                                                                  const QString& filePath);
    // As withName, with the image's own name (images carry none: the empty string).
    static std::shared_ptr<MutableNamedLayerImage>
    withImageObj(foundation::Image imageObj, foundation::Point origin, const QString& filePath);

    std::shared_ptr<MutableNamedLayerImage> clone() const;

    // Through the active rendition; none, null and 0 x 0 when it does not exist.
    QString name() const override;
    void setName(const QString& name);
    foundation::Rect frame() const override;
    void setFrame(const foundation::Rect& frame);
    foundation::Image imageObj() const override;
    void setImageObj(foundation::Image image);

    double opacity() const override { return opacity_; }
    void setOpacity(double opacity) { opacity_ = opacity; }
    std::int32_t blendMode() const override { return blendMode_; }
    void setBlendMode(std::int32_t mode) { blendMode_ = mode; }

    foundation::Point origin() const { return origin_; }
    std::size_t renditionCount() const { return renditions_.size(); }
    std::uint64_t activeRendition() const { return activeRendition_; }
    void setActiveRendition(std::uint64_t index) { activeRendition_ = index; }
    // The record's own array, not a copy.
    std::vector<RenditionRecord>& renditions() { return renditions_; }
    const std::vector<RenditionRecord>& renditions() const { return renditions_; }

    // A copy: at the end when it is high quality, else first. The undo stack is not used.
    void addRendition(const RenditionRecord& rendition, QUndoStack* undoStack = nullptr);
    // An index out of range is ignored. The undo stack is not used.
    void removeRenditionAtIndex(std::size_t index, QUndoStack* undoStack = nullptr);

    QString description() const;

private:
    MutableNamedLayerImage() = default;
    MutableNamedLayerRendition* active() const;

    foundation::Point origin_;
    std::vector<RenditionRecord> renditions_;
    std::int32_t blendMode_ = 0;
    double opacity_ = 1.0;
    std::uint64_t activeRendition_ = 0;
};

using LayerRecord = std::shared_ptr<MutableNamedLayerImage>;

} // namespace kolvane
