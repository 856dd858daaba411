#pragma once

// The host of the spatial icon preview: the view that the engine draws into and that turns
// the pointer into a relative position, the view controller that brings the engine up
// while its window is the main (most recently activated) one, drives the engine's frame
// callbacks, tilts the icon toward the pointer and hands the pointer on, the engine owner
// with its scene, light, render layer and render graph, and the layer tree that binds the
// icon renderer's root layer under an entity carrying the world scale and the tilt.
//
// The process runs at most one engine: the controller whose window was activated last owns
// it, and bringing an engine up tears the previous owner's down. Everything runs on the
// main thread, the engine's frame loop included.

#include "preview/driftlesslayer.h"
#include "preview/previewcamera.h"

#include "skandor/skandor.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

namespace skandor {
class RenderLayerView;
}

namespace kolvane {

// What the view tells its controller. Only the first three are ever sent; the camera
// forwarders are reached by nothing.
class HalvariAppIconPreviewViewInteractionHandler {
public:
    virtual ~HalvariAppIconPreviewViewInteractionHandler() = default;
    virtual void mouseDidEnter() = 0;
    virtual void mouseDidMoveToRelativePosition(SvFloat2 position) = 0;
    virtual void mouseDidExit() = 0;
    virtual void sendMouseDeltaToCamera(SvFloat2 delta) = 0;
    virtual void sendKeyDownToCamera(std::uint16_t keyCode) = 0;
    virtual void sendKeyUpToCamera(std::uint16_t keyCode) = 0;
    virtual void sendRotationGestureToCamera(float degrees) = 0;
    virtual void sendMagnifyGestureToCamera(float magnification) = 0;
    virtual void sendSmartMagnify() = 0;
    virtual void sendScrollWheelEvent(SvFloat2 delta) = 0;
};

// What the controller tells the preview: the pointer position, shifted (see the controller).
class HalvariAppIconPreviewViewControllerInteractionHandler {
public:
    virtual ~HalvariAppIconPreviewViewControllerInteractionHandler() = default;
    virtual void mouseDidMoveToRelativePosition(SvFloat2 position) = 0;
    virtual void mouseDidExit() = 0;
};

// The view: its drawable fills it, transparent where nothing is drawn. Pointer positions
// are relative: -1 at the left and bottom edges, +1 at the right and top edges. Clicks,
// drags, the wheel and gestures are taken and ignored.
class HalvariAppIconPreviewView : public QWidget {
    Q_OBJECT

public:
    HalvariAppIconPreviewView(HalvariAppIconPreviewViewInteractionHandler* handler,
                              const QRect& frame, QWidget* parent = nullptr);

    // The drawable that the engine's camera draws into.
    skandor::RenderLayerView* quarnLayer() const { return quarnLayer_; }
    // The handler is not owned; null stops the deliveries.
    void setInteractionHandler(HalvariAppIconPreviewViewInteractionHandler* handler) {
        handler_ = handler;
    }
    SvFloat2 relativePositionForEvent(const QPointF& positionInView) const;
    // Whether entering and moving are passed on: only while the application is active.
    static bool tracksPointer();

signals:
    void appeared();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    HalvariAppIconPreviewViewInteractionHandler* handler_;
    skandor::RenderLayerView* quarnLayer_; // child widget, owned through the Qt parent
};

class HalvariAppIconPreviewViewController;

// One engine with its scene "SvPreview", the studio light, the view's render layer and the
// system-shell render graph. Released, it stops the engine first, so no callback runs after.
class HalvariAppIconPreviewEngineOwner {
public:
    // Tears down the engine of the controller that brought one up last, then starts this
    // one for the owner, drawing into the drawable (the view's, or an offscreen one).
    HalvariAppIconPreviewEngineOwner(SvEngineCallback updateCallback,
                                     SvEngineCallback renderCallback, SvDrawableLayer* quarnLayer,
                                     HalvariAppIconPreviewViewController* owner);
    ~HalvariAppIconPreviewEngineOwner();
    HalvariAppIconPreviewEngineOwner(const HalvariAppIconPreviewEngineOwner&) = delete;
    HalvariAppIconPreviewEngineOwner& operator=(const HalvariAppIconPreviewEngineOwner&) = delete;

    SvEngineRef engine() const { return engine_; }
    std::uint32_t renderLayerHandle() const { return renderLayerHandle_; }
    SvSceneRef scene() const { return scene_; }
    SvAssetHandleRef renderGraphEmitter() const { return renderGraphEmitter_; }

    // Records one frame of the scene through the render graph into the render manager's
    // workload and commits it to the drawable.
    void recordFrame() const;

    // Logs the scene's entities.
    void printEntities() const;

private:
    SvEngineCallback updateCallback_;
    SvEngineCallback renderCallback_;
    SvEngineRef engine_ = nullptr;
    std::uint32_t renderLayerHandle_ = 0;
    SvSceneRef scene_ = nullptr;
    SvAssetHandleRef renderGraphEmitter_ = nullptr;
};

// The root layer bound to the engine under an entity of the tree's own, which carries the
// world scale (icon canvas points over the root layer's width) and the tilt. Released, it
// takes its entity out of the scene and unbinds the root layer.
class HalvariAppIconPreviewLayerTree {
public:
    static std::unique_ptr<HalvariAppIconPreviewLayerTree>
    layerTreeWithRootLayer(std::shared_ptr<DriftlessLayer> rootLayer, SvEngineRef engine,
                           SvSceneRef scene);
    ~HalvariAppIconPreviewLayerTree();
    HalvariAppIconPreviewLayerTree(const HalvariAppIconPreviewLayerTree&) = delete;
    HalvariAppIconPreviewLayerTree& operator=(const HalvariAppIconPreviewLayerTree&) = delete;

    // Degrees about the y axis, then about the x axis (the x rotation applies first).
    void setXYAxisTiltDegrees(SvFloat2 degrees);

    const std::shared_ptr<DriftlessLayer>& rootLayer() const { return rootLayer_; }
    SvEntityRef wrapperEntity() const { return wrapperEntity_; }
    SvEntityRef transformEntity() const { return transformEntity_; }
    SvTransformComponentRef transformComponent() const { return transformComponent_; }

private:
    HalvariAppIconPreviewLayerTree() = default;
    SvEngineRef engine_ = nullptr;
    SvSceneRef scene_ = nullptr;
    std::shared_ptr<DriftlessLayer> rootLayer_;
    SvEntityRef wrapperEntity_ = nullptr;
    SvEntityRef transformEntity_ = nullptr;
    SvTransformComponentRef transformComponent_ = nullptr;
};

struct HitTestResult {
    SvFloat3 intersection;
};

// Owns its view (made on first use of previewView()); a parent widget may hold the view,
// but the controller deletes it when it goes. Idle until its view has appeared in the main
// window; then it runs the engine and shows the assigned layer, until another controller
// brings its engine up or this one is released.
class HalvariAppIconPreviewViewController : public QObject,
                                            public HalvariAppIconPreviewViewInteractionHandler {
    Q_OBJECT

public:
    // The handler is held weakly; the frame is not used.
    HalvariAppIconPreviewViewController(
        std::weak_ptr<HalvariAppIconPreviewViewControllerInteractionHandler> interactionHandler,
        const QRect& frame = QRect());
    ~HalvariAppIconPreviewViewController() override;

    HalvariAppIconPreviewView* previewView();

    // The layer to show; kept while no engine runs and bound at the next bring-up.
    void assignLayerToRender(std::shared_ptr<DriftlessLayer> layer);
    void bringUpEngine();
    void tearDownEngine();
    void resetCameraWithDuration(float duration);
    // True when the view has no window or the window is not shown.
    bool shouldEngineUpdateExitEarly() const;
    void engineUpdate();
    void render();

    // The pointer position that the preview gets: shifted down by 0.15.
    static SvFloat2 shiftedPosition(SvFloat2 position);
    // The tilt toward a shifted position: 150 times it near the centre, falling to nothing
    // across the ring from 0.2 to 0.7.
    static SvFloat2 tiltDegrees(SvFloat2 shifted);

    // A ray from the camera through the view point, against the engine's collision world.
    std::optional<HitTestResult> hitTestAtPoint(const QPointF& point, const QSizeF& viewSize) const;

    const std::shared_ptr<DriftlessLayer>& layerToRender() const { return layerToRender_; }
    HalvariAppIconPreviewEngineOwner* engineOwner() const { return engineOwner_.get(); }
    HalvariAppIconPreviewCamera* camera() const { return camera_.get(); }
    HalvariAppIconPreviewLayerTree* currentLayerTree() const { return currentLayerTree_.get(); }

    // The controller that brought an engine up last, if it still exists.
    static HalvariAppIconPreviewViewController* activeOwner();

    // HalvariAppIconPreviewViewInteractionHandler
    void mouseDidEnter() override;
    void mouseDidMoveToRelativePosition(SvFloat2 position) override;
    void mouseDidExit() override;
    void sendMouseDeltaToCamera(SvFloat2 delta) override;
    void sendKeyDownToCamera(std::uint16_t keyCode) override;
    void sendKeyUpToCamera(std::uint16_t keyCode) override;
    void sendRotationGestureToCamera(float degrees) override;
    void sendMagnifyGestureToCamera(float magnification) override;
    void sendSmartMagnify() override;
    void sendScrollWheelEvent(SvFloat2 delta) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class HalvariAppIconPreviewEngineOwner;
    void viewDidAppear();
    void didBecomeMain();
    void requestFrame();

    std::unique_ptr<HalvariAppIconPreviewEngineOwner> engineOwner_;
    std::shared_ptr<DriftlessLayer> layerToRender_;
    std::shared_ptr<HalvariAppIconPreviewCamera> camera_;
    std::unique_ptr<HalvariAppIconPreviewLayerTree> currentLayerTree_;
    std::weak_ptr<HalvariAppIconPreviewViewControllerInteractionHandler> interactionHandler_;
    QPointer<HalvariAppIconPreviewView> view_;
    QPointer<QWidget> watchedWindow_;
};

} // namespace kolvane
