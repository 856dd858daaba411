// The preview camera without GL: its entity and view, the reset animation and its easing,
// the animation manager's passes, and the movement inputs that nothing forwards yet.

#include "preview/previewcamera.h"

#include "compositing/mediaclock.h"
#include "skandor/skandor_inspect.h"

#include <QTest>

#include <cmath>

using kolvane::HalvariAppIconPreviewAnimationManager;
using kolvane::HalvariAppIconPreviewCamera;

// Exercises the camera by hand: a test creates it in a bare scene, queues an animation or feeds an
// input, moves the fake clock, calls engineUpdate and reads the pose back. Two kinds of time meet
// here. Animations measure their progress on the media clock, while a held key moves the camera by
// the seconds passed to engineUpdate. Only the last test starts an engine, because it asks whether
// the camera's changes leave a frame to draw.
Q_DECLARE_METATYPE(SvFloat4)

namespace {

constexpr std::uint32_t kRenderLayer = 7;

// The tolerance is absolute and inclusive. A NaN on either side compares false, so a broken pose
// fails the check.
bool near(float a, float b, float eps = 1e-5f) {
    return std::fabs(a - b) <= eps;
}

// Leaves w out: it carries no position, so two poses that differ only there count as equal.
bool samePosition(SvFloat4 a, SvFloat4 b, float eps = 1e-5f) {
    return near(a.x, b.x, eps) && near(a.y, b.y, eps) && near(a.z, b.z, eps);
}

// q and -q are the same rotation.
bool sameRotation(SvQuatf a, SvQuatf b, float eps = 1e-5f) {
    // For unit quaternions the dot product is the cosine of half the angle between them. With eps
    // 1e-5 two rotations may lie about half a degree apart; a quaternion that is not of unit
    // length fails even against itself.
    return std::fabs(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) - 1) <= eps;
}

// Gives bytes rather than a QString so that QVERIFY2 can take the result as its message and two of
// them can be joined with +.
QByteArray show(SvFloat4 p) {
    return QStringLiteral("(%1, %2, %3)").arg(p.x).arg(p.y).arg(p.z).toUtf8();
}

// The eye must not lie on the y axis: the view would then run parallel to the up vector and the
// orientation would be undefined.
SvPose lookAt(SvFloat3 eye) {
    SvPose p = SvMakeLookAtPose(eye, {0, 0, 0, 0}, {0, 1, 0, 0});
    // Cleared so that the poses handed to the camera have a known w, whatever the call above
    // leaves there.
    p.position.w = 0;
    return p;
}

SvQuatf aboutY(float degrees) {
    // Half the angle in radians, hence 360 and not 180. For 80 degrees h is 0.698 and the result
    // about {0, 0.643, 0, 0.766}.
    const float h = degrees * float(M_PI) / 360;
    return {0, std::sin(h), 0, std::cos(h)};
}

} // namespace

class TestPreviewCamera : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so no case sees another's
    // clock or scene. The clock starts at 100 and not 0, which lets managerPasses tell a start
    // time read from the clock from a default.
    void init() {
        clock_ = std::make_shared<compositing::FakeMediaClock>(100.0);
        compositing::setMediaClock(clock_);
        scene_ = SvSceneCreate("SvPreview");
    }
    // Runs after a failed test as well, so the scene's reference and the global clock are given
    // back here and not at the end of each test.
    void cleanup() {
        SvRelease(scene_);
        compositing::setMediaClock(nullptr);
    }

    void cameraEntityAndView();
    void resetWithoutDurationLandsAtTheFirstUpdate();
    void resetEasesIn_data();
    void resetEasesIn();
    void animationsTakeTheShorterArc();
    void managerPasses();
    void frozenCameraDoesNothing();
    void keysMoveTheCamera_data();
    void keysMoveTheCamera();
    void otherInputs();
    void animationsOfAReleasedCameraDoNothing();
    void aCameraAtRestLeavesNothingToDraw();

private:
    // Moves the clock and nothing else: the camera notices at its next engineUpdate. Calls add up,
    // so 0.3, 0.4 and 0.5 make 1.2 seconds.
    void advance(double seconds) { clock_->advance(seconds); }
    // Kept under its fake type so that tests can advance it; setMediaClock got the same object.
    std::shared_ptr<compositing::FakeMediaClock> clock_;
    // Holds one reference from init() to cleanup().
    SvSceneRef scene_ = nullptr;
};

void TestPreviewCamera::cameraEntityAndView() {
    const auto camera = HalvariAppIconPreviewCamera::create(scene_, kRenderLayer);
    // A borrowed reference: the retain count below stays at 1 with the camera alive, so a caller
    // must not release it.
    const SvEntityRef e = camera->getCameraEntity();
    QCOMPARE(QString::fromUtf8(SvEntityGetName(e)), QStringLiteral("Main Camera"));
    QCOMPARE(SvInspectEntityGetScene(e), scene_);
    QCOMPARE(SvInspectRetainCount(e), std::uint32_t(1)); // the scene's reference only
    QVERIFY(SvEntityGetComponentByClass(e, SvComponentClassPerspectiveCamera));
    // The lookup returns the general component type. The cast is right only because it names the
    // class that was asked for.
    auto* views = reinterpret_cast<SvCameraViewDescriptorsComponentRef>(
        SvEntityGetComponentByClass(e, SvComponentClassCameraViewDescriptors));
    QCOMPARE(SvCameraViewDescriptorsComponentGetViewDescriptorCount(views), std::size_t(1));
    QVERIFY(camera->allowMovement());
    QCOMPARE(camera->animationManager().animationCount(), std::size_t(0));

    // The start pose: from below and in front, looking at the origin.
    const SvPose start = camera->pose();
    QVERIFY(samePosition(start.position, {0, -5, 5, 0}));
    QVERIFY(sameRotation(start.orientation, lookAt({0, -5, 5, 0}).orientation));
}

// animateCameraWith only queues. The count of 1 before the update and 0 after it shows that the
// pose is set, and the animation dropped, within engineUpdate.
void TestPreviewCamera::resetWithoutDurationLandsAtTheFirstUpdate() {
    const auto camera = HalvariAppIconPreviewCamera::create(scene_, kRenderLayer);
    camera->animateCameraWith(lookAt({0, 0, 0.5f, 0}), 0);
    QCOMPARE(camera->animationManager().animationCount(), std::size_t(1));
    camera->engineUpdate(0);
    const SvPose p = camera->pose();
    QVERIFY2(samePosition(p.position, {0, 0, 0.5f, 0}), show(p.position));
    QVERIFY(sameRotation(p.orientation, {0, 0, 0, 1})); // looking along -z
    QCOMPARE(camera->animationManager().animationCount(), std::size_t(0));
}

// The eased values follow t * t * (3 - 2 * t): 0.25 gives 0.0625 * 2.5 = 0.15625. The last row
// needs progress held at 1, since the formula would give -27 for t = 3.
void TestPreviewCamera::resetEasesIn_data() {
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<double>("eased");
    QTest::newRow("start") << 0.0 << 0.0;
    QTest::newRow("quarter") << 0.25 << 0.15625;
    QTest::newRow("half") << 0.5 << 0.5;
    QTest::newRow("end") << 1.0 << 1.0;
    QTest::newRow("after") << 3.0 << 1.0;
}

void TestPreviewCamera::resetEasesIn() {
    QFETCH(double, elapsed);
    QFETCH(double, eased);
    const auto camera = HalvariAppIconPreviewCamera::create(scene_, kRenderLayer);
    // Taken before the animation is queued, as the start that the expected position is worked out
    // from.
    const SvPose from = camera->pose();
    camera->animateCameraWith(lookAt({0, 0, 0.5f, 0}), 1);
    advance(elapsed);
    camera->engineUpdate(float(elapsed));
    const SvPose p = camera->pose();
    // A straight line from the start to (0, 0, 0.5). In the quarter row y is -5 + 5 * 0.15625 =
    // -4.21875 and z is 5 - 4.5 * 0.15625 = 4.296875.
    const SvFloat4 expected{float(from.position.x * (1 - eased)),
                            float(from.position.y + (0 - from.position.y) * eased),
                            float(from.position.z + (0.5 - from.position.z) * eased), 0};
    QVERIFY2(samePosition(p.position, expected),
             show(p.position) + " instead of " + show(expected));
    // The update that reaches the full duration also removes the animation, so an elapsed time of
    // exactly 1 already leaves none.
    QCOMPARE(camera->animationManager().animationCount(), std::size_t(elapsed < 1 ? 1 : 0));
}

void TestPreviewCamera::animationsTakeTheShorterArc() {
    const auto camera = HalvariAppIconPreviewCamera::create(scene_, kRenderLayer);
    auto* transform = reinterpret_cast<SvTransformComponentRef>(
        SvEntityGetComponentByClass(camera->getCameraEntity(), SvComponentClassTransform));
    const SvQuatf q = aboutY(40);
    // Written straight to the transform, past the camera. The camera must therefore take an
    // animation's start from the component and not from a pose of its own.
    SvTransformComponentSetWorldPose(transform, {{0, 0, 1, 0}, q});
    // The negated quaternion is the same rotation: the orientation stays put all the way.
    camera->animateCameraWith({{0, 0, 1, 0}, {-q.x, -q.y, -q.z, -q.w}}, 1);
    // These are steps, not times: the clock stands at 0.3, 0.7 and 1.2 seconds, so the last one
    // runs past the end. Mixing q and -q without flipping a sign would pass through a zero
    // quaternion on the way.
    for (double t : {0.3, 0.4, 0.5}) {
        advance(t);
        camera->engineUpdate(float(t));
        QVERIFY(sameRotation(camera->pose().orientation, q));
    }
    // Halfway from 0 to 80 degrees about y is 40.
    SvTransformComponentSetWorldPose(transform, {{0, 0, 1, 0}, {0, 0, 0, 1}});
    // The first animation has run out by now; clearing the manager makes sure that the new one
    // alone sets the pose.
    camera->animationManager().removeAllAnimation();
    camera->animateCameraWith({{0, 0, 1, 0}, aboutY(80)}, 1);
    // Easing maps 0.5 to 0.5, so half the time is also half the angle.
    advance(0.5);
    camera->engineUpdate(0.5f);
    QVERIFY(sameRotation(camera->pose().orientation, aboutY(40)));
}

void TestPreviewCamera::managerPasses() {
    HalvariAppIconPreviewAnimationManager manager;
    std::vector<QString> log;
    // The step gets the name by copy, because the parameter refers to a temporary QString that is
    // gone before update() runs. The log is shared by reference and prints progress before
    // duration, the reverse of the argument order.
    auto record = [&](const QString& name) {
        return [&log, name](double duration, double progress) {
            log.push_back(QStringLiteral("%1 %2/%3").arg(name).arg(progress).arg(duration));
        };
    };
    auto done = [&](const QString& name) {
        return [&log, name](double duration) {
            log.push_back(QStringLiteral("%1 done %2").arg(name).arg(duration));
        };
    };
    const auto a = manager.addAnimation(2, record("a"), done("a"));
    const auto b = manager.addAnimation(1, record("b"), done("b"));
    const auto c = manager.addAnimation(1, record("c")); // no completion
    const auto zero = manager.addAnimation(0, record("zero"), done("zero"));
    // Ids count up from 0 in the order of adding.
    QCOMPARE(std::vector({a, b, c, zero}), (std::vector<std::int64_t>{0, 1, 2, 3}));
    QCOMPARE(manager.getAnimationWithId(b)->duration(), 1.0);
    QCOMPARE(manager.getAnimationWithId(b)->startTime(), 100.0);

    // A zero duration finishes at once; the others step.
    manager.update();
    // Sorted because the checks do not rely on the order in which a pass visits its animations.
    std::sort(log.begin(), log.end());
    // A zero duration reports progress 1 instead of dividing 0 by 0, and completes in the same
    // pass.
    QCOMPARE(log, (std::vector<QString>{"a 0/2", "b 0/1", "c 0/1", "zero 1/0", "zero done 0"}));
    QVERIFY(!manager.getAnimationWithId(zero));

    // Two that end in the same update both take their last step and leave.
    log.clear();
    advance(1.5);
    manager.update();
    std::sort(log.begin(), log.end());
    // Progress is linear here, 1.5 / 2 = 0.75 for a, and held at 1 for b and c. The easing seen in
    // the camera's pose is thus not the manager's work.
    QCOMPARE(log, (std::vector<QString>{"a 0.75/2", "b 1/1", "b done 1", "c 1/1"}));
    QCOMPARE(manager.animationCount(), std::size_t(1));

    // Ids are not reused; removing one during a pass disturbs nothing.
    const auto d = manager.addAnimation(5, [&](double, double) { manager.removeAnimationWith(a); });
    // One animation is left at this point, so an id taken from the count would have been 1.
    QCOMPARE(d, std::int64_t(4));
    log.clear();
    // The step of d removes a while the manager is in the middle of its pass. The pass must
    // survive that, whichever of the two it visits first.
    manager.update();
    QVERIFY(!manager.getAnimationWithId(a));
    QCOMPARE(manager.animationCount(), std::size_t(1));
    manager.removeAllAnimation();
    QCOMPARE(manager.animationCount(), std::size_t(0));
    manager.removeAnimationWith(99); // unknown: nothing
}

void TestPreviewCamera::frozenCameraDoesNothing() {
    const auto camera = HalvariAppIconPreviewCamera::create(scene_, kRenderLayer);
    camera->onKeyDown(13);
    camera->animateCameraWith(lookAt({0, 0, 0.5f, 0}), 0);
    // Freezing drops the queued animation at once, without waiting for an update.
    camera->setAllowMovement(false);
    QCOMPARE(camera->animationManager().animationCount(), std::size_t(0));
    // Added while frozen, it is kept but not run: the update below leaves both the pose and the
    // count alone.
    camera->animateCameraWith(lookAt({0, 0, 0.5f, 0}), 0);
    const SvPose before = camera->pose();
    camera->onKeyDown(13);
    camera->engineUpdate(1);
    QVERIFY(samePosition(camera->pose().position, before.position));
    QCOMPARE(camera->animationManager().animationCount(), std::size_t(1));
    // With the key up and movement allowed again, the waiting animation runs.
    camera->onKeyUp(13);
    camera->setAllowMovement(true);
    camera->engineUpdate(1);
    QVERIFY(samePosition(camera->pose().position, {0, 0, 0.5f, 0}));
}

// The numbers are key codes and not characters, as the row names show. The two codes without a
// movement must leave the camera where it is.
void TestPreviewCamera::keysMoveTheCamera_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<SvFloat4>("moved"); // after one second at 0.5 units a second
    QTest::newRow("A left") << 0 << SvFloat4{-0.5f, 0, 0, 0};
    QTest::newRow("S back") << 1 << SvFloat4{0, 0, 0.5f, 0};
    QTest::newRow("D right") << 2 << SvFloat4{0.5f, 0, 0, 0};
    QTest::newRow("Q down") << 12 << SvFloat4{0, -0.5f, 0, 0};
    QTest::newRow("W forward") << 13 << SvFloat4{0, 0, -0.5f, 0};
    QTest::newRow("E up") << 14 << SvFloat4{0, 0.5f, 0, 0};
    QTest::newRow("other letter") << 3 << SvFloat4{0, 0, 0, 0};
    QTest::newRow("arrow") << 126 << SvFloat4{0, 0, 0, 0};
}

void TestPreviewCamera::keysMoveTheCamera() {
    QFETCH(int, key);
    QFETCH(SvFloat4, moved);
    const auto camera = HalvariAppIconPreviewCamera::create(scene_, kRenderLayer);
    // The start pose looks up at 45 degrees, where a step forward would change y and z together.
    // From here the camera's axes match the world's and each key changes one coordinate.
    camera->animateCameraWith(lookAt({0, 0, 1, 0}), 0);
    camera->engineUpdate(0); // at (0, 0, 1), looking along -z
    camera->onKeyDown(std::uint16_t(key));
    // The clock stands still: the full second comes from the argument alone.
    camera->engineUpdate(1);
    const SvFloat4 expected{moved.x, moved.y, 1 + moved.z, 0};
    QVERIFY2(samePosition(camera->pose().position, expected), show(camera->pose().position));
    camera->onKeyUp(std::uint16_t(key));
    // Another second with the key up must add nothing.
    camera->engineUpdate(1);
    QVERIFY(samePosition(camera->pose().position, expected));
}

void TestPreviewCamera::otherInputs() {
    const auto camera = HalvariAppIconPreviewCamera::create(scene_, kRenderLayer);
    camera->animateCameraWith(lookAt({0, 0, 1, 0}), 0);
    camera->engineUpdate(0);

    // The wheel pans, once.
    camera->onScrollWheel({2, 4});
    // Half of each wheel delta with x reversed, so {2, 4} gives (-1, 2). The second update finds
    // the delta used up.
    camera->engineUpdate(1);
    QVERIFY2(samePosition(camera->pose().position, {-1, 2, 1, 0}), show(camera->pose().position));
    camera->engineUpdate(1);
    QVERIFY(samePosition(camera->pose().position, {-1, 2, 1, 0}));

    // Magnifying moves along the view.
    camera->onZoom(0.02f);
    // A magnification of 0.02 moves the camera 0.5 forward, from z = 1 to 0.5.
    camera->engineUpdate(1);
    QVERIFY2(samePosition(camera->pose().position, {-1, 2, 0.5f, 0}),
             show(camera->pose().position));

    // Turning takes the value as radians.
    camera->onRotationWithDegrees(0.5f);
    // A value of 0.5 turns the camera by -28.65 degrees about y, which is to its right.
    camera->engineUpdate(1);
    QVERIFY(sameRotation(camera->pose().orientation, aboutY(float(-0.5 * 180 / M_PI))));

    // A drag stops a running animation and turns the camera, easing out.
    camera->animateCameraWith(lookAt({0, 0, 3, 0}), 10);
    camera->onMouseMove({10, 0});
    // One and not two: the drag's own animation has taken the place of the ten-second move.
    QCOMPARE(camera->animationManager().animationCount(), std::size_t(1));
    const SvQuatf before = camera->pose().orientation;
    camera->engineUpdate(0.016f);
    QVERIFY(!sameRotation(camera->pose().orientation, before));
    // Long enough for the drag to ease out but far short of ten seconds, so a count of 0 also
    // proves that the earlier move is gone.
    advance(0.6);
    camera->engineUpdate(0.016f);
    QCOMPARE(camera->animationManager().animationCount(), std::size_t(0));

    // A ray through the middle of the view points where the camera looks.
    const auto ray = camera->convertSvViewPoint({50, 50}, {100, 100});
    const SvFloat4 position = camera->pose().position;
    QVERIFY(samePosition({ray.origin.x, ray.origin.y, ray.origin.z, 0}, position));
    QCOMPARE(ray.length, 30.0f);
    const float l =
        std::sqrt(ray.direction.x * ray.direction.x + ray.direction.y * ray.direction.y +
                  ray.direction.z * ray.direction.z);
    // With a direction of length 1, the ray's length is a distance in scene units.
    QVERIFY(near(l, 1));
}

void TestPreviewCamera::animationsOfAReleasedCameraDoNothing() {
    auto camera = HalvariAppIconPreviewCamera::create(scene_, kRenderLayer);
    camera->animateCameraWith(lookAt({0, 0, 0.5f, 0}), 1);
    // The manager's animations hold the camera weakly: a step after it is gone is empty.
    auto animation = camera->animationManager().getAnimationWithId(0);
    // The handle is used after the camera has gone, so it must keep the animation alive by itself.
    QVERIFY(animation);
    // The camera's entity stays in the scene, which keeps it.
    auto* transform = reinterpret_cast<SvTransformComponentRef>(
        SvEntityGetComponentByClass(camera->getCameraEntity(), SvComponentClassTransform));
    const SvPose before = SvTransformComponentGetWorldPose(transform);
    std::weak_ptr<HalvariAppIconPreviewCamera> weak = camera;
    camera.reset();
    // A step holding the camera strongly would close a ring from camera to manager to animation
    // and back, and the camera would still be alive here.
    QVERIFY(weak.expired());
    animation->update(0.5);
    const SvPose after = SvTransformComponentGetWorldPose(transform);
    QVERIFY2(samePosition(after.position, before.position), show(after.position));
    QVERIFY(sameRotation(after.orientation, before.orientation));
}

// Frames are drawn only when something changes: a camera at rest changes nothing, and it says
// whether it moves on by itself (an animation, a key held) so that the host asks for frames.
void TestPreviewCamera::aCameraAtRestLeavesNothingToDraw() {
    SvEngineRef engine = SvEngineCreate();
    SvEngineConfigEx config{};
    config.size = sizeof config;
    config.version = 1;
    SvEngineDefaultConfigEx(&config);
    // Set after the call that fills in the defaults, which could otherwise overwrite them; size
    // and version go in before it.
    config.loggingFlags = config.diagnosticFlags = 0;
    SvEngineInitEx(engine, &config);
    SvECSManagerRef ecs = SvServiceLocatorGetECSManager(SvEngineGetServiceLocator(engine));
    SvECSManagerAddScene(ecs, scene_);
    SvEngineStart(engine);
    {
        // The inner scope ends the camera before its scene leaves the engine and the engine shuts
        // down.
        const auto camera = HalvariAppIconPreviewCamera::create(scene_, kRenderLayer);
        QVERIFY(!camera->isMoving());
        // The wait runs the event loop until the frames left over from starting have been drawn.
        // The check after engineUpdate runs no events, so a frame pending there could only come
        // from that call.
        QTRY_VERIFY(!SvInspectEngineFramePending(engine));
        camera->engineUpdate(0.016f);
        QVERIFY(!SvInspectEngineFramePending(engine));

        camera->animateCameraWith(lookAt({0, 0, 0.5f, 0}), 1);
        // True as soon as the animation is queued, before an update has moved anything; otherwise
        // the host would not ask for the first frame.
        QVERIFY(camera->isMoving());
        advance(0.5);
        camera->engineUpdate(0.5f);
        QVERIFY(SvInspectEngineFramePending(engine));
        QVERIFY(camera->isMoving());
        advance(0.6);
        // The clock is now at 1.1 seconds of 1, so this update ends the animation and the camera
        // reports rest straight away.
        camera->engineUpdate(0.6f);
        QVERIFY(!camera->isMoving());

        camera->onKeyDown(13);
        QVERIFY(camera->isMoving());
        camera->onKeyUp(13);
        QVERIFY(!camera->isMoving());
    }
    // Undoes the set-up in reverse. The scene itself lives on until cleanup() releases it.
    SvECSManagerRemoveScene(ecs, scene_);
    SvEngineDeinit(engine);
    SvRelease(engine);
}

// Needs no display: a QCoreApplication is enough for the event loop that QTRY_VERIFY runs.
QTEST_GUILESS_MAIN(TestPreviewCamera)
#include "tst_previewcamera.moc"
