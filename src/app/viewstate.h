#pragma once

// The view state of one document window: what is selected and how the preview is sized
// and scaled (UIState), and how the flat preview presents the image (TVVisualizationState).
// Every setter signals, also when the value does not change, so a view that writes the
// value it already shows still hears about it.

#include "document/layervalues.h"
#include "foundation/hashing.h"

#include <QObject>
#include <QUuid>

#include <array>
#include <optional>

namespace kolvane {

enum class PreviewContentMode { fit, actual };

inline constexpr std::array<PreviewContentMode, 2> kAllPreviewContentModes{
    PreviewContentMode::fit, PreviewContentMode::actual};

// "fit", "actual".
QString rawValue(PreviewContentMode mode);
// Exact match only: "Fit" gives none.
std::optional<PreviewContentMode> previewContentModeFromRaw(const QString& raw);
// The picker title.
QString title(PreviewContentMode mode);

struct AspectLocking {
    bool locked = true;
    double aspect = 1.0; // height divided by width

    bool operator==(const AspectLocking&) const = default;
};

class UIState : public QObject {
    Q_OBJECT

public:
    explicit UIState(QObject* parent = nullptr);

    const std::optional<QUuid>& selectedLayerID() const { return selectedLayerID_; }
    void setSelectedLayerID(std::optional<QUuid> id);
    PreviewContentMode contentMode() const { return contentMode_; }
    // Also ends frame-handle editing.
    void setContentMode(PreviewContentMode mode);
    bool pncEditing() const { return pncEditing_; }
    void setPncEditing(bool editing);
    const AspectLocking& aspectLocking() const { return aspectLocking_; }
    void setAspectLocking(AspectLocking locking);
    RenditionContentScale previewScale() const { return previewScale_; }
    void setPreviewScale(RenditionContentScale scale);

signals:
    void selectedLayerIDChanged();
    void contentModeChanged();
    void pncEditingChanged();
    void aspectLockingChanged();
    void previewScaleChanged();

private:
    std::optional<QUuid> selectedLayerID_;
    PreviewContentMode contentMode_ = PreviewContentMode::fit;
    bool pncEditing_ = false;
    AspectLocking aspectLocking_;
    RenditionContentScale previewScale_ = RenditionContentScale::scale2x;
};

class TVVisualizationState : public QObject {
    Q_OBJECT

public:
    enum class PreviewKind { image, icon };
    enum class Background { defaultBackground, black, white };

    static constexpr std::array<Background, 3> kAllBackgrounds{
        Background::defaultBackground, Background::black, Background::white};

    explicit TVVisualizationState(QObject* parent = nullptr);

    PreviewKind previewKind() const { return previewKind_; }
    void setPreviewKind(PreviewKind kind);
    Background background() const { return background_; }
    void setBackground(Background background);

signals:
    void previewKindChanged();
    void backgroundChanged();

private:
    PreviewKind previewKind_ = PreviewKind::image;
    Background background_ = Background::defaultBackground;
};

// The picker title.
QString title(TVVisualizationState::Background background);

} // namespace kolvane

template <> struct std::hash<kolvane::AspectLocking> {
    std::size_t operator()(const kolvane::AspectLocking& a) const noexcept {
        std::size_t seed = foundation::hashDouble(a.aspect);
        foundation::hashCombine(seed, std::hash<bool>{}(a.locked));
        return seed;
    }
};
