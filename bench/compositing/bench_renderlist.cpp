// One frame of a framework-shaped layer tree: evaluate the presentation values and build
// the render list, with the focus animations running. Prints microseconds per frame and
// the ratio to a 60 Hz frame budget (goal below 0.02), and, as a baseline measured in the
// same run, the same tree at rest; also the tree with its image layers turned so that they
// cross, which the render list has to cut apart.

#include "compositing/layer.h"
#include "compositing/mediaclock.h"
#include "compositing/renderlist.h"
#include "compositing/transaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace compositing;
using foundation::DmImage;
using foundation::Rect;
using foundation::Transform3D;

namespace {

// In seconds. It is both the time step between two frames and the budget that a frame's cost is
// divided by; times 1e6 it gives about 16667 us.
constexpr double kFrameBudget = 1.0 / 60; // 16.7 ms

// The two counts are only reported, never used to build anything: make() raises layers, while
// buildScene sets animations by hand.
struct Scene {
    std::shared_ptr<Layer> root;
    int layers = 0;
    int animations = 0;
};

// A flat fill is enough, since this benchmark builds render lists and never draws the pixels.
DmImage bitmap(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    return DmImage(image);
}

// Creating every layer here, transform layers included, keeps the printed count right. buildScene
// makes 20, with the hidden layers and the three of the mask chain among them.
template <typename L> std::shared_ptr<L> make(Scene& s, const Rect& frame) {
    auto l = std::make_shared<L>();
    l->setFrame(frame);
    ++s.layers;
    return l;
}

// The tree the stacked-image framework builds for a focused five-layer stack.
Scene buildScene(bool animated, bool crossing = false) {
    Scene s;
    const Rect b{0, 0, 400, 240};
    const DmImage picture = bitmap(800, 480), shadow = bitmap(80, 80), specular = bitmap(256, 256);
    // With actions disabled the setters below start no implicit animations, so the tree is truly
    // at rest unless the second transaction further down animates it.
    Transaction::begin();
    Transaction::setDisableActions(true);
    s.root = make<Layer>(s, b);
    for (double z : {-52.0, -51.0}) {
        auto sh = make<Layer>(s, {-10, -10, 420, 260});
        sh->setZPosition(z);
        sh->setContents(shadow);
        sh->setContentsCenter({0.5, 0.5, 0, 0});
        sh->setContentsScale(2);
        sh->setOpacity(0.3f);
        s.root->addSublayer(sh);
    }
    auto glow = make<Layer>(s, {0, 10, 400, 240});
    glow->setZPosition(-50);
    glow->setOpacity(0.4f);
    glow->setContents(shadow);
    s.root->addSublayer(glow);
    auto cursorContainer = make<Layer>(s, b);
    auto cursorRotation = make<TransformLayer>(s, b);
    auto cursor = make<Layer>(s, {-16, -16, 432, 272});
    cursor->setHidden(true);
    cursor->setBorderWidth(8);
    s.root->addSublayer(cursorContainer);
    cursorContainer->addSublayer(cursorRotation);
    cursorRotation->addSublayer(cursor);
    auto flat = make<Layer>(s, b);
    flat->setContents(picture);
    flat->setContentsGravity(ContentsGravity::resizeAspectFill);
    flat->setMasksToBounds(true);
    flat->setHidden(true);
    s.root->addSublayer(flat);

    auto container = make<Layer>(s, b);
    // The first argument names the filter; the key path animated below finds the brightness filter
    // by that name, so the two must match.
    container->setFilters({Filter::brightness("brightness"), Filter::hueRotation("hue")});
    s.root->addSublayer(container);
    auto imagePerspective = make<TransformLayer>(s, b);
    auto imageRotation = make<TransformLayer>(s, b);
    container->addSublayer(imagePerspective);
    imagePerspective->addSublayer(imageRotation);
    // The translations put the images at depths 0, 15, 30, 45 and 60. The scale leaves z alone, so
    // it does not change this spacing.
    for (int i = 0; i < 5; ++i) {
        auto image = make<Layer>(s, b);
        image->setContents(picture);
        image->setContentsGravity(ContentsGravity::resizeAspectFill);
        image->setZPosition(0.001 * i);
        image->setAllowsEdgeAntialiasing(true);
        image->setTransform(
            Transform3D::translation(0, 0, 15.0 * i).concat(Transform3D::scale(1.175, 1.175, 1)));
        // Turns the images by -0.3, -0.15, 0, 0.15 and 0.3 rad about y, and the second and fourth
        // by 0.1 about x as well. At 200 points from the axis, 0.15 rad shifts the depth by about
        // 30, twice the gap of 15 between neighbours, so their planes intersect. It extends the
        // transform set just above and so has to come after it.
        if (crossing)
            image->setTransform(Transform3D::rotation(0.15 * (i - 2), 0, 1, 0)
                                    .concat(Transform3D::rotation(0.1 * (i % 2), 1, 0, 0))
                                    .concat(image->transform()));
        if (i == 2)
            image->setCompositingFilter(CompositingFilter::multiply);
        imageRotation->addSublayer(image);
    }
    auto highlight = make<Layer>(s, b);
    highlight->setContents(specular);
    highlight->setOpacity(0.2f);
    highlight->setContentsRect({0.2, 0.4, 0.33, 0.2});
    imageRotation->addSublayer(highlight);
    // The mask is not below imageRotation and inherits none of its transforms, so it gets a
    // perspective and a rotation layer of its own. Whatever tilts the images must be set on both
    // chains, or the mask no longer lines up with them.
    auto maskPerspective = make<TransformLayer>(s, b);
    auto maskRotation = make<TransformLayer>(s, b);
    auto mask = make<Layer>(s, b);
    mask->setBackgroundColor(Color::rgba(0, 0, 0, 1));
    mask->setCornerRadius(30);
    mask->setCornerCurve(CornerCurve::continuous);
    mask->setAllowsEdgeAntialiasing(true);
    maskPerspective->addSublayer(maskRotation);
    maskRotation->addSublayer(mask);
    container->setMask(maskPerspective);
    Transaction::commit();

    if (animated) {
        // Long animations, so that they run for the whole measurement.
        Transaction::begin();
        // In seconds of the fake clock. The summary advances it by only 7 x 500 / 60, about 58 s,
        // so no animation ends during a round.
        Transaction::setAnimationDuration(1e6);
        const Transform3D perspective = Transform3D::perspective(900);
        const Transform3D tilt =
            Transform3D::rotation(-0.06, 0, 1, 0).concat(Transform3D::rotation(0.04, 1, 0, 0));
        imagePerspective->setTransform(perspective);
        maskPerspective->setTransform(perspective);
        imageRotation->setTransform(tilt);
        maskRotation->setTransform(tilt);
        mask->setTransform(Transform3D::scale(1.175, 1.175, 1));
        container->setPosition({206, 124});
        container->setValueForKeyPath("filters.brightness.inputAmount", 0.03);
        highlight->setContentsRect({0.25, 0.35, 0.33, 0.2});
        Transaction::commit();
        // One for each property changed in this transaction: five transforms, a position, a filter
        // amount and a contents rectangle. Adjust it when a setter is added or removed.
        s.animations = 8;
    }
    return s;
}

// Replaces the global media clock, so call it before buildScene: the animations then start on the
// same clock from which the caller takes its first time.
std::shared_ptr<FakeMediaClock> installClock() {
    auto clock = std::make_shared<FakeMediaClock>();
    setMediaClock(clock);
    return clock;
}

void frameLoop(benchmark::State& state, bool animated, bool crossing = false) {
    auto clock = installClock();
    const Scene scene = buildScene(animated, crossing);
    double t = clock->now();
    for (auto _ : state) {
        // The clock itself never moves; the time is passed in. Advancing it gives each frame new
        // presentation values to evaluate.
        t += kFrameBudget;
        RenderList list = buildRenderList(*scene.root, t);
        benchmark::DoNotOptimize(list.planes.data());
    }
    state.counters["layers"] = scene.layers;
    state.counters["animations"] = scene.animations;
    // The rate is iterations x budget / elapsed time, and inverting it gives time per frame over
    // budget. For example, 1000 frames in 0.1 s: 16.67 / 0.1 = 166.7, inverted 0.006.
    state.counters["ratio_to_frame_budget"] =
        benchmark::Counter(double(state.iterations()) * kFrameBudget,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FrameFocusedAnimating(benchmark::State& state) {
    frameLoop(state, true);
}
void BM_FrameAtRest(benchmark::State& state) {
    frameLoop(state, false);
}
void BM_FrameFocusedAnimatingCrossing(benchmark::State& state) {
    frameLoop(state, true, true);
}
BENCHMARK(BM_FrameFocusedAnimating)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAtRest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameFocusedAnimatingCrossing)->Unit(benchmark::kMicrosecond);

// Median microseconds per frame over a few rounds, for the summary line.
double measure(bool animated, Scene* out, bool crossing = false) {
    auto clock = installClock();
    const Scene scene = buildScene(animated, crossing);
    double t = clock->now();
    std::vector<double> rounds;
    // Time runs on from one round to the next. With seven rounds the median is the fourth after
    // sorting, so one disturbed round hardly matters.
    for (int r = 0; r < 7; ++r) {
        QElapsedTimer timer;
        timer.start();
        constexpr int kFrames = 500;
        for (int i = 0; i < kFrames; ++i) {
            t += kFrameBudget;
            RenderList list = buildRenderList(*scene.root, t);
            benchmark::DoNotOptimize(list.planes.data());
        }
        // Nanoseconds to microseconds, then per frame: a round of 10 ms gives 10000 / 500 = 20 us.
        rounds.push_back(double(timer.nsecsElapsed()) / 1e3 / kFrames);
    }
    std::sort(rounds.begin(), rounds.end());
    // The copy shares the root layer with the local scene; a caller that does not need the counts
    // passes null.
    if (out)
        *out = scene;
    return rounds[rounds.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Scene scene;
    // Measured apart from the registered benchmarks, so the summary appears even when a filter on
    // the command line leaves them out.
    const double animated = measure(true, &scene);
    const double rest = measure(false, nullptr);
    const double crossing = measure(true, nullptr, true);
    std::printf("\nframe with %d layers and %d running animations: %.1f us, ratio to the "
                "16.7 ms frame budget %.4f (goal < 0.02)\n",
                scene.layers, scene.animations, animated, animated / (kFrameBudget * 1e6));
    std::printf("baseline, the same tree at rest: %.1f us; animated / at rest: %.2f\n", rest,
                animated / rest);
    std::printf("the image layers crossing: %.1f us, ratio to the frame budget %.4f\n", crossing,
                crossing / (kFrameBudget * 1e6));
    benchmark::Shutdown();
    // Each measurement left its fake clock installed; it is removed only after the last render
    // list has been built.
    setMediaClock(nullptr);
    return 0;
}
