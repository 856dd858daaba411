#pragma once

// The camera of the spatial preview: one camera entity that draws into the preview's render
// layer, moved once a frame by its movement inputs and by eased pose animations. In this
// system nothing forwards input to it, so it moves only by its reset animation. The
// animations are keyed by an integer id and advanced once a frame against the media clock
// (compositing/mediaclock.h). Main thread only (the engine's frame loop runs there).

#include "skandor/skandor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace kolvane {

class HalvariAppIconPreviewAnimation {
public:
    using AnimationBlock = std::function<void(double duration, double progress)>;
    using CompletionBlock = std::function<void(double duration)>;

    // Starts now, by the media clock.
    HalvariAppIconPreviewAnimation(std::int64_t animationId, double duration,
                                   AnimationBlock execute, CompletionBlock completion);

    std::int64_t animationId() const { return animationId_; }
    double duration() const { return duration_; }
    double startTime() const { return startTime_; }
    const CompletionBlock& completionBlock() const { return completionBlock_; }

    // Runs the animation block with the duration and the progress.
    void update(double progress);

private:
    std::int64_t animationId_;
    double duration_;
    AnimationBlock animationBlock_;
    CompletionBlock completionBlock_;
    double startTime_;
};

class HalvariAppIconPreviewAnimationManager {
public:
    using Animation = HalvariAppIconPreviewAnimation;

    // Returns the new animation's id; ids are never reused within one manager.
    std::int64_t addAnimation(double duration, Animation::AnimationBlock execute,
                              Animation::CompletionBlock completion = {});
    void removeAnimationWith(std::int64_t animationId);
    void removeAllAnimation();
    std::shared_ptr<Animation> getAnimationWithId(std::int64_t animationId) const;
    std::size_t animationCount() const { return animations_.size(); }

    // Advances every animation once: before its end with its progress, at or after it (an
    // animation of zero duration at once) with 1, then its completion, and it leaves.
    void update();

private:
    std::unordered_map<std::int64_t, std::shared_ptr<Animation>> animations_;
    std::int64_t availableAnimationID_ = 0;
};

class HalvariAppIconPreviewCamera
    : public std::enable_shared_from_this<HalvariAppIconPreviewCamera> {
public:
    struct Ray {
        SvFloat3 origin;
        SvFloat3 direction;
        float length = 30;
    };

    // Makes the camera entity "Main Camera", drawing into the render layer with a
    // transparent clear, at its start pose, and adds it to the scene (which keeps it).
    static std::shared_ptr<HalvariAppIconPreviewCamera> create(SvSceneRef scene,
                                                               std::uint32_t renderLayerHandle);
    HalvariAppIconPreviewCamera(const HalvariAppIconPreviewCamera&) = delete;
    HalvariAppIconPreviewCamera& operator=(const HalvariAppIconPreviewCamera&) = delete;

    // An eased move from the current pose to the target. Animations already running go on.
    void animateCameraWith(SvPose target, float duration);
    // The per-frame step: movement, then the animations. The pose is written only when it
    // changes, so that a camera at rest leaves the engine nothing to draw.
    void engineUpdate(float dt);
    // Whether the next frames move the camera on their own: an animation runs or a move key
    // is down. The host keeps asking for frames while this holds.
    bool isMoving() const;
    SvEntityRef getCameraEntity() const { return cameraEntity_; } // kept by the scene

    // Movement inputs.
    void onKeyDown(std::uint16_t keyCode);
    void onKeyUp(std::uint16_t keyCode);
    void onScrollWheel(SvFloat2 delta);
    void onRotationWithDegrees(float degrees);
    void onZoom(float magnification);
    void onMouseMove(SvFloat2 delta);
    void setAllowMovement(bool allow);
    bool allowMovement() const { return allowMovement_; }
    // A world-space ray from the camera through a point of a view of the size (origin at
    // the top left).
    Ray convertSvViewPoint(SvFloat2 viewPoint, SvFloat2 viewSize) const;

    HalvariAppIconPreviewAnimationManager& animationManager() { return animationManager_; }
    SvPose pose() const;

private:
    HalvariAppIconPreviewCamera() = default;
    float* factorForKey(std::uint16_t keyCode);

    float forwardMoveFactor_ = 0;
    float backMoveFactor_ = 0;
    float leftMoveFactor_ = 0;
    float rightMoveFactor_ = 0;
    float upMoveFactor_ = 0;
    float downMoveFactor_ = 0;
    float magnificationDelta_ = 0;
    float rotationDeltaInDegrees_ = 0;
    SvFloat2 panDelta_{0, 0};
    SvFloat2 mouseDragDelta_{0, 0};
    SvEntityRef cameraEntity_ = nullptr;
    SvTransformComponentRef transformComponent_ = nullptr;
    HalvariAppIconPreviewAnimationManager animationManager_;
    bool allowMovement_ = true;
};

} // namespace kolvane
