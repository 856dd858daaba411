/*
 * Maps the preview settings to raw strings and picker titles, and implements the setters of both
 * view-state objects. Each setter stores its value before it signals, so a directly connected slot
 * that calls the getter sees the new value. Since no setter compares old and new, a slot that
 * answers a signal by calling the same setter unconditionally would recurse without end.
 */
#include "app/viewstate.h"

#include "foundation/l10n.h"

namespace kolvane {

using foundation::L10nKey;

namespace {
constexpr L10nKey<0> kContentModeFit{"CONTENT_MODE_FIT"};
constexpr L10nKey<0> kContentModeActual{"CONTENT_MODE_ACTUAL"};
constexpr L10nKey<0> kBackgroundDefault{"BG_CONF_DEFAULT"};
constexpr L10nKey<0> kBackgroundBlack{"BG_CONF_BLACK"};
constexpr L10nKey<0> kBackgroundWhite{"BG_CONF_WHITE"};
} // namespace

QString rawValue(PreviewContentMode mode) {
    return mode == PreviewContentMode::fit ? QStringLiteral("fit") : QStringLiteral("actual");
}

// Searches the listed modes through rawValue(), so writing and reading share one spelling. A mode
// missing from kAllPreviewContentModes could be written but not read back.
std::optional<PreviewContentMode> previewContentModeFromRaw(const QString& raw) {
    for (auto mode : kAllPreviewContentModes)
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

QString title(PreviewContentMode mode) {
    return foundation::text(mode == PreviewContentMode::fit ? kContentModeFit : kContentModeActual);
}

QString title(TVVisualizationState::Background background) {
    switch (background) {
    case TVVisualizationState::Background::defaultBackground:
        return foundation::text(kBackgroundDefault);
    case TVVisualizationState::Background::black:
        return foundation::text(kBackgroundBlack);
    case TVVisualizationState::Background::white:
        return foundation::text(kBackgroundWhite);
    }
    // Reached only by a value outside the enum. Without a default case, a compiler can point out a
    // new background that has no title.
    return {};
}

UIState::UIState(QObject* parent) : QObject(parent) {}

void UIState::setSelectedLayerID(std::optional<QUuid> id) {
    selectedLayerID_ = id;
    emit selectedLayerIDChanged();
}

void UIState::setContentMode(PreviewContentMode mode) {
    contentMode_ = mode;
    emit contentModeChanged();
    // Runs after contentModeChanged, so a directly connected slot of that signal can still find
    // pncEditing() true. The check avoids a pncEditingChanged when editing was already off.
    if (pncEditing_)
        setPncEditing(false);
}

void UIState::setPncEditing(bool editing) {
    pncEditing_ = editing;
    emit pncEditingChanged();
}

void UIState::setAspectLocking(AspectLocking locking) {
    aspectLocking_ = locking;
    emit aspectLockingChanged();
}

void UIState::setPreviewScale(RenditionContentScale scale) {
    previewScale_ = scale;
    emit previewScaleChanged();
}

TVVisualizationState::TVVisualizationState(QObject* parent) : QObject(parent) {}

void TVVisualizationState::setPreviewKind(PreviewKind kind) {
    previewKind_ = kind;
    emit previewKindChanged();
}

void TVVisualizationState::setBackground(Background background) {
    background_ = background;
    emit backgroundChanged();
}

} // namespace kolvane
