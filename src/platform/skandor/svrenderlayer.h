#pragma once

// The GPU drawables that cameras draw into, for C++ callers: a widget for windows and an
// offscreen layer for tests and benchmarks. Register either with
// SvRenderManagerRegisterRenderLayer; a committed frame reaches presentFrame, and the layer
// paints it with its own GL context current. Both live on the GUI thread.

#include "skandor/skandor.h"

#include <QImage>
#include <QSize>
#include <QWidget>

#include <memory>

namespace skandor {
struct FramePass;
}

// The drawable interface behind the C type SvDrawableLayer. Its destructor unregisters it
// from every render manager, so a camera never draws into a layer that is gone.
struct SvDrawableLayer {
    SvDrawableLayer();
    virtual ~SvDrawableLayer();
    SvDrawableLayer(const SvDrawableLayer&) = delete;
    SvDrawableLayer& operator=(const SvDrawableLayer&) = delete;

    // The pass to paint next (replacing any not yet painted); called on commit.
    virtual void presentFrame(std::shared_ptr<const skandor::FramePass> pass) = 0;
};

namespace skandor {

// How the layer shades meshes. Unlit draws the plain base colour: the baseline of the
// benchmarks, never used by the application.
enum class Shading { Lit, Unlit };

// Whether this process can make GL contexts for the render layers (version 3.0 or later);
// probed once.
bool glAvailable();

// A widget that shows the committed frames. Transparent where the frame is clear, so the
// widgets behind it show through. Where no GL context can be made it shows a placeholder
// text instead; frames presented to it are then dropped and nothing else changes.
class RenderLayerView : public QWidget, public SvDrawableLayer {
    Q_OBJECT
public:
    explicit RenderLayerView(QWidget* parent = nullptr);
    ~RenderLayerView() override;

    void presentFrame(std::shared_ptr<const FramePass> pass) override;

    // False while the placeholder is shown.
    bool showsFrames() const;
    // The size of the drawable in pixels: the widget's size times its device pixel ratio.
    QSize drawableSize() const;
    std::uint64_t paintedFrameCount() const;
    // Whether a presented frame waits to be painted.
    bool hasUnpaintedFrame() const;

    // For tests: makes new views behave as if no GL context could be made.
    static void setGlDisabledForTesting(bool disabled);

signals:
    void framePainted();

protected:
    // Shown again or resized, the view asks the engines drawing into it for a frame: frames
    // skipped while it was hidden would otherwise leave an old picture.
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPlaceholder();
    class GlView;
    GlView* gl_ = nullptr; // child widget, owned through the Qt parent
    QWidget* placeholder_ = nullptr;
    std::shared_ptr<const FramePass> pending_;
};

// A drawable without a window, of a fixed pixel size, that paints into an offscreen
// framebuffer on request.
class OffscreenRenderLayer : public SvDrawableLayer {
public:
    explicit OffscreenRenderLayer(QSize pixelSize);
    ~OffscreenRenderLayer() override;

    // False when no GL context could be made.
    bool isValid() const;
    void presentFrame(std::shared_ptr<const FramePass> pass) override;
    bool hasFrame() const;
    void setShading(Shading shading);
    // Paints the latest presented pass (a transparent frame before the first) and returns
    // the pixels, premultiplied, top row first; a null image when not valid.
    QImage render();
    // Paints without reading the pixels back (waits for the GPU to finish).
    void renderWithoutReadback();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace skandor
