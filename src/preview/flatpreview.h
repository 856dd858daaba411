#pragma once

// The flat preview of a document's layers, shown by Quillary's HbStackedImageView.
//
// StackedImageView is the bridge: a value holding what the view should show (the stack,
// the preview scale, the viewer's focus, press and tilt, the sizing and the preset) that
// makes the framework view and then hands it only what differs from what it shows.
//
// JrKitParallaxViewer fills the preview area: hovering focuses the stack, the pointer's
// place over the area is the tilt direction and holding the mouse button presses it.
// While frame editing is on it leaves the pointer alone, rests the stack and shows the
// editing overlay it is given over it. It reads the document and the window's view state
// only through what it is handed. Main thread only.

#include "document/namedlayerstack.h"
#include "foundation/geometry.h"
#include "stackedimage/hbstackedimageview.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kolvane {

// The plain layered image (the standard preset) or the rounded app-icon presentation.
enum class FlatPreviewKind { image, icon };

class StackedImageView {
public:
    NamedLayerStack stack;
    RenditionContentScale scale = RenditionContentScale::scale2x;
    bool focused = false;
    bool pressed = false;
    foundation::Point offset;
    // Shown at its size in points; otherwise fitted into the proposal.
    bool actualSize = false;
    FlatPreviewKind previewKind = FlatPreviewKind::image;

    // A new preset for the kind: app icon or standard.
    static std::shared_ptr<JrStackedImageConfiguration> newConfiguration(FlatPreviewKind kind);

    // A framework view with the preset of the preview kind and no stack yet (the first
    // update brings it). Owned by the parent.
    HbStackedImageView* make(QWidget* parent) const;
    // In this order: a new stack adapter when the stack value or the scale differs from
    // the adapter's; a new preset, and a rebuild, when the corner radius differs from the
    // kind's; then focus, press and tilt, each only when it differs. Focus comes first, as
    // the view takes a press or a tilt only on a focused stack.
    void update(HbStackedImageView& view) const;
    // The size for a proposal (a dimension may be unspecified): the stack's size, or in
    // fit mode that size scaled down, never up, to fit the proposal keeping its aspect. A
    // zero proposal gives 1 by 1; an infinite or wholly unspecified one the stack's size.
    foundation::Size sizeThatFits(std::optional<double> width, std::optional<double> height) const;
};

class JrKitParallaxViewer : public QWidget {
    Q_OBJECT

public:
    // Room around the stack in fit mode, on every side.
    static constexpr int kFitPadding = 75;

    JrKitParallaxViewer(NamedLayerStack stack, RenditionContentScale scale, bool actualSize,
                        FlatPreviewKind previewKind, QWidget* parent = nullptr);
    ~JrKitParallaxViewer() override;

    void setLayerStack(NamedLayerStack stack);
    void setPreviewScale(RenditionContentScale scale);
    void setActualSize(bool actualSize);
    void setPreviewKind(FlatPreviewKind kind);

    // Frame editing: turning it on rests the stack (not focused, not pressed, no tilt) and
    // shows the editing overlay; while it is on the pointer does not reach the stack.
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    // Makes the overlay each time editing starts; it covers the whole area, is drawn above
    // the stack (also above its OpenGL surface) and takes the pointer there, and is
    // deleted when editing ends. Without a factory no overlay shows.
    void setEditingOverlayFactory(std::function<QWidget*()> factory);
    QWidget* editingOverlay() const { return overlay_; }

    // The viewer's own state, handed to the framework view.
    bool isFocused() const { return bridge_.focused; }
    bool isPressed() const { return bridge_.pressed; }
    foundation::Point offset() const { return bridge_.offset; }

    HbStackedImageView* stackedImageView() const { return view_; }
    const StackedImageView& bridge() const { return bridge_; }
    // Where the stack lies in the viewer.
    QRect stackRect() const;

    // The tilt for a pointer at a point of an area of the size: (-1, -1) at its top left,
    // (0, 0) at its centre, (1, 1) at its bottom right.
    static foundation::Point tiltForPointer(const QPointF& position, const QSizeF& area);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void layoutChildren();

    StackedImageView bridge_;
    HbStackedImageView* view_; // child widget, owned through the Qt parent
    std::function<QWidget*()> overlayFactory_;
    QWidget* overlay_ = nullptr; // while editing
    // What holds the overlay as its child: a surface above the stack, or the viewer.
    QWidget* overlayHolder_ = nullptr;
    bool editing_ = false;
};

} // namespace kolvane
