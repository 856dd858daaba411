/*
 * Drives a preview camera entity once a frame from stored input and timed animations, and turns
 * points of a view into world-space rays. Input handlers only store factors and deltas;
 * engineUpdate combines them with the pose at the start of the frame, clears the deltas it used,
 * writes the new pose and then runs the animation manager. Animation steps reach the camera
 * through a weak pointer and either write a pose themselves or add to the drag delta that the next
 * frame's movement consumes. Progress comes from the media clock, not from dt, so an animation
 * keeps its length at uneven frame rates.
 */
#include "preview/previewcamera.h"

#include "compositing/mediaclock.h"

#include "skandor/svmath.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kolvane {

namespace math = skandor::math;

/* ---- Animations ---- */

HalvariAppIconPreviewAnimation::HalvariAppIconPreviewAnimation(std::int64_t animationId,
                                                               double duration,
                                                               AnimationBlock execute,
                                                               CompletionBlock completion)
    : animationId_(animationId), duration_(duration), animationBlock_(std::move(execute)),
      completionBlock_(std::move(completion)), startTime_(compositing::mediaTime()) {}

void HalvariAppIconPreviewAnimation::update(double progress) {
    // Calling an empty std::function throws, so an animation without a block just runs out its
    // time.
    if (animationBlock_)
        animationBlock_(duration_, progress);
}

std::int64_t HalvariAppIconPreviewAnimationManager::addAnimation(
    double duration, Animation::AnimationBlock execute, Animation::CompletionBlock completion) {
    const std::int64_t id = availableAnimationID_++;
    animations_[id] =
        std::make_shared<Animation>(id, duration, std::move(execute), std::move(completion));
    return id;
}

void HalvariAppIconPreviewAnimationManager::removeAnimationWith(std::int64_t animationId) {
    animations_.erase(animationId);
}

// Dropped animations get neither a last step at 1 nor their completion, so whatever they were
// moving stays where their latest step left it.
void HalvariAppIconPreviewAnimationManager::removeAllAnimation() {
    animations_.clear();
}

std::shared_ptr<HalvariAppIconPreviewAnimation>
HalvariAppIconPreviewAnimationManager::getAnimationWithId(std::int64_t animationId) const {
    const auto it = animations_.find(animationId);
    return it == animations_.end() ? nullptr : it->second;
}

void HalvariAppIconPreviewAnimationManager::update() {
    const double now = compositing::mediaTime();
    // A step may add or remove animations: walk a copy.
    std::vector<std::shared_ptr<Animation>> pass;
    pass.reserve(animations_.size());
    // An animation added by a step first runs in the next pass. One that a step removes still runs
    // in this pass, kept alive by the copied shared_ptr.
    for (const auto& [id, animation] : animations_)
        pass.push_back(animation);
    std::vector<std::int64_t> finished;
    for (const auto& animation : pass) {
        // Started at 10.0 with a duration of 0.5, an animation seen at 10.2 has progress 0.4, and
        // from 10.5 on it is finished. A zero duration divides to infinity or NaN; both fail the
        // test below and so count as finished.
        const double progress = (now - animation->startTime()) / animation->duration();
        if (progress < 1) {
            animation->update(progress);
            continue;
        }
        animation->update(1.0);
        if (animation->completionBlock())
            animation->completionBlock()(animation->duration());
        finished.push_back(animation->animationId());
    }
    // Erased only after the loop, so a finished animation can still be found by its id while its
    // completion runs. Erasing an id that a step has already removed does nothing.
    for (const std::int64_t id : finished)
        removeAnimationWith(id);
}

/* ---- Camera ---- */

namespace {

// Eases in and out with zero slope at both ends: 0.25 gives 0.15625, 0.5 gives 0.5. The clamp
// keeps progress outside 0 to 1 from overshooting.
double smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double sinOverX(double x) {
    return x == 0 ? 1.0 : std::sin(x) / x;
}

// Along the shorter arc; the start when both are the same rotation.
SvQuatf slerp(SvQuatf a, SvQuatf b, double s) {
    double q0[4] = {a.x, a.y, a.z, a.w};
    double q1[4] = {b.x, b.y, b.z, b.w};
    double dot = 0;
    for (int i = 0; i < 4; ++i)
        dot += q0[i] * q1[i];
    // q and -q are the same rotation; negating one end when the dot product is negative picks the
    // shorter way round.
    if (dot < 0)
        for (double& c : q1)
            c = -c;
    double diff = 0, sum = 0;
    for (int i = 0; i < 4; ++i) {
        diff += (q0[i] - q1[i]) * (q0[i] - q1[i]);
        sum += (q0[i] + q1[i]) * (q0[i] + q1[i]);
    }
    // The angle between the two quaternions, from the lengths of their difference and sum. This
    // stays accurate for nearly equal rotations, where an arccosine of the dot product loses
    // precision. After the sign flip it is at most a quarter turn, so sinOverX(theta) below cannot
    // reach zero.
    const double theta = 2 * std::atan2(std::sqrt(diff), std::sqrt(sum));
    // The usual sin((1 - s) * theta) / sin(theta) weights, written with sinOverX so that theta = 0
    // gives plain 1 - s and s instead of 0 / 0.
    const double w0 = (1 - s) * sinOverX((1 - s) * theta) / sinOverX(theta);
    const double w1 = s * sinOverX(s * theta) / sinOverX(theta);
    double r[4], length = 0;
    for (int i = 0; i < 4; ++i) {
        r[i] = q0[i] * w0 + q1[i] * w1;
        length += r[i] * r[i];
    }
    length = std::sqrt(length);
    // Written as a negation so that a NaN length also ends in the identity rotation.
    if (!(length > 0))
        return {0, 0, 0, 1};
    return {float(r[0] / length), float(r[1] / length), float(r[2] / length), float(r[3] / length)};
}

math::Quat aboutAxis(math::Vec3 axis, float radians) {
    return math::axisAngle(math::normalized(axis, {0, 1, 0}), radians);
}

// A point of clip space mapped back through the inverse projection, with the divide by w.
math::Vec3 unproject(const math::Mat4& inverseProjection, math::Vec3 ndc) {
    float r[4];
    for (int row = 0; row < 4; ++row)
        r[row] = inverseProjection.c[0][row] * ndc.x + inverseProjection.c[1][row] * ndc.y +
                 inverseProjection.c[2][row] * ndc.z + inverseProjection.c[3][row];
    const float w = r[3] != 0 ? r[3] : 1;
    return {r[0] / w, r[1] / w, r[2] / w};
}

constexpr float kDegrees = float(M_PI / 180);
constexpr float kDragDegreesPerUnit = -0.2f;
constexpr float kMagnificationSpeed = 25;
constexpr float kMoveSpeed = 0.5f; // units per second
constexpr double kDragMomentumSeconds = 0.5;

} // namespace

std::shared_ptr<HalvariAppIconPreviewCamera>
HalvariAppIconPreviewCamera::create(SvSceneRef scene, std::uint32_t renderLayerHandle) {
    // Uses new because the constructor is private, out of reach of make_shared. The shared_ptr has
    // to exist for weak_from_this to work in the animation blocks.
    std::shared_ptr<HalvariAppIconPreviewCamera> camera(new HalvariAppIconPreviewCamera);
    SvEntityRef entity = SvEntityCreate();
    SvEntitySetName(entity, "Main Camera");
    SvEntityGetOrAddComponentByClass(entity, SvComponentClassPerspectiveCamera);
    auto* views = reinterpret_cast<SvCameraViewDescriptorsComponentRef>(
        SvEntityGetOrAddComponentByClass(entity, SvComponentClassCameraViewDescriptors));
    SvCameraViewDescriptorRef view = SvCameraViewDescriptorsComponentAddViewDescriptor(views);
    SvCameraViewDescriptorClearSpecifyCommands(view);
    SvCameraViewDescriptorAddSpecifyCommandFromLayer(view, "Color", renderLayerHandle, 0);
    SvSettingsStructRef settings = SvCameraViewDescriptorCopySettings(view);
    SvSettingsStructAddFloat4(settings, "clearColor", {0, 0, 0, 0});
    SvCameraViewDescriptorSetSettings(view, settings);
    SvRelease(settings);
    camera->transformComponent_ = reinterpret_cast<SvTransformComponentRef>(
        SvEntityGetOrAddComponentByClass(entity, SvComponentClassTransform));
    SvPose start = SvMakeLookAtPose({0, -5, 5, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
    start.position.w = 0;
    SvTransformComponentSetWorldPose(camera->transformComponent_, start);
    camera->cameraEntity_ = entity;
    SvSceneAddEntity(scene, entity);
    SvRelease(entity); // the scene keeps it
    return camera;
}

SvPose HalvariAppIconPreviewCamera::pose() const {
    return SvTransformComponentGetWorldPose(transformComponent_);
}

// The start pose is captured once, here, so each step is computed from fixed ends and rounding
// does not build up. The block holds the camera weakly because the camera owns the manager that
// owns the block; a strong pointer would keep all three alive.
void HalvariAppIconPreviewCamera::animateCameraWith(SvPose target, float duration) {
    const SvPose start = pose();
    std::weak_ptr<HalvariAppIconPreviewCamera> weak = weak_from_this();
    animationManager_.addAnimation(double(duration), [weak, start, target](double, double t) {
        const auto camera = weak.lock();
        if (!camera)
            return;
        const double s = smoothstep(t);
        auto mix = [s](float a, float b) { return float(a + (b - a) * s); };
        SvPose p;
        p.position = {
            mix(start.position.x, target.position.x), mix(start.position.y, target.position.y),
            mix(start.position.z, target.position.z), mix(start.position.w, target.position.w)};
        p.orientation = slerp(start.orientation, target.orientation, s);
        SvTransformComponentSetWorldPose(camera->transformComponent_, p);
    });
}

// With movement off nothing runs here, the animations included.
void HalvariAppIconPreviewCamera::engineUpdate(float dt) {
    if (!allowMovement_)
        return;
    const math::Mat4 world = math::fromSv(SvTransformComponentGetWorldMatrix(transformComponent_));
    // Axes from the start of the frame; every movement below uses these, even after q has been
    // turned.
    const math::Vec3 right = world.column3(0), up = world.column3(1), back = world.column3(2);
    const float speed = dt * kMoveSpeed;

    math::Vec3 d = -back * (forwardMoveFactor_ - backMoveFactor_) -
                   right * (leftMoveFactor_ - rightMoveFactor_) +
                   math::Vec3{0, 1, 0} * (upMoveFactor_ - downMoveFactor_);
    // Caps combined directions: forward and right together have length 1.41 and are cut to 1, so a
    // diagonal is no faster than a straight move. Opposite keys cancel to zero, which is left
    // alone.
    if (math::length(d) > 1)
        d = math::normalized(d);

    const SvPose current = pose();
    math::Vec3 p = math::fromSv4(current.position) + d * speed;
    math::Quat q = math::fromSv(current.orientation);

    if (rotationDeltaInDegrees_ != 0) {
        // The value is taken as radians.
        q = math::axisAngle({0, 1, 0}, -rotationDeltaInDegrees_ * dt) * q;
        rotationDeltaInDegrees_ = 0;
    }
    if (panDelta_.x != 0 || panDelta_.y != 0) {
        p = p + right * (-panDelta_.x * speed) + up * (panDelta_.y * speed);
        panDelta_ = {0, 0};
    }
    // Positive magnification moves the camera forward: 0.1 at dt = 1/60 gives about 0.04 units.
    if (magnificationDelta_ != 0) {
        p = p + back * (-magnificationDelta_ * dt * kMagnificationSpeed);
        magnificationDelta_ = 0;
    }
    // Not scaled by dt, since the delta is already a distance: 10 units across turn the camera by
    // -2 degrees.
    if (mouseDragDelta_.x != 0 || mouseDragDelta_.y != 0) {
        const math::Quat yaw =
            math::axisAngle({0, 1, 0}, mouseDragDelta_.x * kDragDegreesPerUnit * kDegrees);
        const math::Quat pitch =
            aboutAxis(right, mouseDragDelta_.y * kDragDegreesPerUnit * kDegrees);
        // The rightmost factor applies first: pitch about the old right axis, then yaw about the
        // world's vertical. Swapped, the pitch would use an axis the yaw had already left behind.
        q = yaw * pitch * q;
        mouseDragDelta_ = {0, 0};
    }
    if (p != math::fromSv4(current.position) || q != math::fromSv(current.orientation))
        SvTransformComponentSetWorldPose(transformComponent_,
                                         {math::toSv4(p, current.position.w), math::toSv(q)});
    // Runs last, so a pose animation overrides this frame's movement, and drag momentum added here
    // takes effect in the next frame.
    animationManager_.update();
}

bool HalvariAppIconPreviewCamera::isMoving() const {
    return animationManager_.animationCount() > 0 || forwardMoveFactor_ != 0 ||
           backMoveFactor_ != 0 || leftMoveFactor_ != 0 || rightMoveFactor_ != 0 ||
           upMoveFactor_ != 0 || downMoveFactor_ != 0;
}

// The codes are macOS virtual key codes, which name key positions; the letters are those of a US
// layout. Null means the key does not move the camera.
float* HalvariAppIconPreviewCamera::factorForKey(std::uint16_t keyCode) {
    switch (keyCode) {
    case 0: // A
        return &leftMoveFactor_;
    case 1: // S
        return &backMoveFactor_;
    case 2: // D
        return &rightMoveFactor_;
    case 12: // Q
        return &downMoveFactor_;
    case 13: // W
        return &forwardMoveFactor_;
    case 14: // E
        return &upMoveFactor_;
    default:
        return nullptr;
    }
}

void HalvariAppIconPreviewCamera::onKeyDown(std::uint16_t keyCode) {
    if (float* f = factorForKey(keyCode))
        *f = 1;
}

void HalvariAppIconPreviewCamera::onKeyUp(std::uint16_t keyCode) {
    if (float* f = factorForKey(keyCode))
        *f = 0;
}

// Adds up, so several events between two frames all count; rotation and zoom instead keep only the
// latest value.
void HalvariAppIconPreviewCamera::onScrollWheel(SvFloat2 delta) {
    panDelta_.x += delta.x;
    panDelta_.y += delta.y;
}

void HalvariAppIconPreviewCamera::onRotationWithDegrees(float degrees) {
    rotationDeltaInDegrees_ = degrees;
}

void HalvariAppIconPreviewCamera::onZoom(float magnification) {
    magnificationDelta_ = magnification;
}

// The drag goes on for a moment, easing out.
void HalvariAppIconPreviewCamera::onMouseMove(SvFloat2 delta) {
    // A new drag replaces the momentum of the previous one and also stops a running pose
    // animation, which would otherwise overwrite the drag.
    animationManager_.removeAllAnimation();
    mouseDragDelta_.x += delta.x;
    mouseDragDelta_.y += delta.y;
    std::weak_ptr<HalvariAppIconPreviewCamera> weak = weak_from_this();
    animationManager_.addAnimation(kDragMomentumSeconds, [weak, delta](double, double t) {
        const auto camera = weak.lock();
        if (!camera)
            return;
        // Falls from 1 to 0: a quarter of the way through, about 0.84 of the delta is added again,
        // and the last step adds nothing, so the motion fades without a jump.
        const float remaining = float(1 - smoothstep(t));
        camera->mouseDragDelta_.x += delta.x * remaining;
        camera->mouseDragDelta_.y += delta.y * remaining;
    });
}

void HalvariAppIconPreviewCamera::setAllowMovement(bool allow) {
    allowMovement_ = allow;
    if (allow)
        return;
    // Clearing the factors means a key held through the pause moves the camera again only after
    // another onKeyDown.
    animationManager_.removeAllAnimation();
    forwardMoveFactor_ = backMoveFactor_ = leftMoveFactor_ = rightMoveFactor_ = 0;
    upMoveFactor_ = downMoveFactor_ = 0;
    magnificationDelta_ = 0;
    panDelta_ = {0, 0};
    mouseDragDelta_ = {0, 0};
}

HalvariAppIconPreviewCamera::Ray
HalvariAppIconPreviewCamera::convertSvViewPoint(SvFloat2 viewPoint, SvFloat2 viewSize) const {
    const float aspect = viewSize.y > 0 ? viewSize.x / viewSize.y : 1;
    auto* camera = reinterpret_cast<SvPerspectiveCameraComponentRef>(
        SvEntityGetComponentByClass(cameraEntity_, SvComponentClassPerspectiveCamera));
    const math::Mat4 inverseProjection =
        math::inverse(math::fromSv(SvPerspectiveCameraComponentGetProjection(camera, aspect)));
    const math::Mat4 world = math::fromSv(SvTransformComponentGetWorldMatrix(transformComponent_));
    // Normalised device coordinates, y up.
    const float x = viewSize.x > 0 ? 2 * viewPoint.x / viewSize.x - 1 : 0;
    // View y grows downwards, so it is flipped: in a 200 by 100 view the point (150, 25) becomes
    // (0.5, 0.5). An empty view falls back to the centre.
    const float y = viewSize.y > 0 ? 1 - 2 * viewPoint.y / viewSize.y : 0;
    const math::Vec3 nearPoint = unproject(inverseProjection, {x, y, -1});
    const math::Vec3 farPoint = unproject(inverseProjection, {x, y, 1});
    // The ray starts at the camera's own position, not on the near plane; the two unprojected
    // points serve only for its direction.
    const math::Vec3 origin = math::transformPoint(world, {0, 0, 0});
    const math::Vec3 direction =
        math::normalized(math::transformVector(world, farPoint - nearPoint), {0, 0, -1});
    Ray ray;
    ray.origin = math::toSv3(origin);
    ray.direction = math::toSv3(direction);
    return ray;
}

} // namespace kolvane
