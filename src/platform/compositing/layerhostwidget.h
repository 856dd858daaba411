#pragma once

// A widget that shows a layer tree, drawn by the OpenGL renderer.
//
// The host owns one root layer and lays it out on its nominal rectangle: the widget's
// rectangle less the overflow margin, in widget coordinates (y down). The tree may draw
// into the margin (a stack that grows when focused, its shadows); a caller that places the
// host by the root's rectangle uses setNominalGeometry(). The root's contents scale
// follows the screen's device pixel ratio. Both are set with actions disabled, so resizing
// or moving between screens never animates.
//
// Frames are drawn when a transaction commits a change to what the tree shows, and then
// once per display refresh while an animation runs; an idle tree costs nothing. Where the
// tree draws nothing the widget is transparent.
//
// Where OpenGL cannot be shown in widgets (Qt's offscreen and minimal platforms, no
// OpenGL 3.3 context, a driver that cannot run the renderer) the host paints a plain
// placeholder instead and logs one warning; isAccelerated() tells which.

#include <QImage>
#include <QMargins>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace compositing {

class Layer;
class GlRenderer;
struct RenderList;

class LayerHostWidget : public QWidget {
    Q_OBJECT

public:
    explicit LayerHostWidget(QWidget* parent = nullptr);
    ~LayerHostWidget() override;

    // The hosted tree (null hosts nothing). The host keeps a strong reference.
    void setRootLayer(std::shared_ptr<Layer> root);
    const std::shared_ptr<Layer>& rootLayer() const { return root_; }

    // Room around the root's rectangle that the tree may draw into (negative values count
    // as 0).
    void setOverflowMargin(const QMargins& margin);
    QMargins overflowMargin() const { return margin_; }
    // Where the root layer lies, in widget coordinates.
    QRect nominalRect() const;
    // Places the widget so that the root lies on the rectangle (in the parent's
    // coordinates) with the overflow margin around it.
    void setNominalGeometry(const QRect& rect);

    // Whether the tree is drawn with OpenGL; false while the placeholder shows.
    bool isAccelerated() const { return surface_ != nullptr; }
    // Draws the current frame and returns it, premultiplied ARGB32 at the device pixel
    // ratio (the placeholder's picture when not accelerated).
    QImage grabFrame();
    // Frames drawn since the host was made.
    int frameCount() const { return frames_; }

signals:
    // A frame has been drawn.
    void frameDrawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Surface;
    friend class Surface;

    void layoutRoot();
    void applyScale();
    void treeCommitted();
    void requestFrame();
    void drawFrame(GlRenderer& renderer, unsigned framebuffer, const QSize& pixels);
    void fallBack(const char* why);

    std::shared_ptr<Layer> root_;
    QMargins margin_;
    Surface* surface_ = nullptr; // a child widget, owned by this widget
    std::unique_ptr<RenderList> shown_;
    QTimer frameTimer_;
    qint64 lastFrameStart_ = -1; // ms on the monotonic clock
    double appliedScale_ = 0;
    int commitObserver_ = 0;
    int frames_ = 0;
    bool drawing_ = false;
};

} // namespace compositing
