// The stacked-image container's costs that the pointer and the shadows put on a frame:
//  - a pointer move over a focused five-layer stack (tilt, translation, specular window,
//    filter values, committed), against a full state change (focus and unfocus, every
//    transform, shadow and filter rebuilt) as the baseline;
//  - a shadow bitmap from the cache, against drawing it, as the baseline.
// Prints each ratio and the pointer move's share of a 60 Hz frame budget.

#include "compositing/mediaclock.h"
#include "compositing/transaction.h"
#include "stackedimage/jrstackedimagecontainerlayer.h"
#include "stackedimage/shadowcontents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using compositing::Transaction;
using foundation::Rect;
using foundation::Size;

namespace {

constexpr double kFrameBudget = 1.0 / 60;

class Picture : public JrNamedLayerImage {
public:
    explicit Picture(foundation::Image image) : image_(std::move(image)) {}
    QString name() const override { return QStringLiteral("layer"); }
    Rect frame() const override { return {0, 0, 1920, 1080}; }
    double opacity() const override { return 1; }
    std::int32_t blendMode() const override { return 0; }
    foundation::Image imageObj() const override { return image_; }

private:
    foundation::Image image_;
};

class Stack : public JrNamedLayerStack {
public:
    Stack() {
        QImage bitmap(480, 270, QImage::Format_ARGB32_Premultiplied);
        bitmap.fill(Qt::darkCyan);
        flat_ = foundation::DmImage(bitmap);
        for (int i = 0; i < 5; ++i)
            layers_.push_back(std::make_shared<Picture>(foundation::Image(bitmap, {1920, 1080})));
    }
    QString name() const override { return QStringLiteral("stack"); }
    std::vector<std::shared_ptr<JrNamedLayerImage>> layers() const override { return layers_; }
    Size size() const override { return {1920, 1080}; }
    double scale() const override { return 1; }
    foundation::DmImage flattenedImage() const override { return flat_; }

private:
    std::vector<std::shared_ptr<JrNamedLayerImage>> layers_;
    foundation::DmImage flat_;
};

struct Scene {
    std::shared_ptr<compositing::FakeMediaClock> clock =
        std::make_shared<compositing::FakeMediaClock>();
    std::shared_ptr<JrStackedImageContainerLayer> container =
        JrStackedImageContainerLayer::create();

    Scene() {
        compositing::setMediaClock(clock);
        Transaction::begin();
        Transaction::setDisableActions(true);
        container->setConfiguration(JrStackedImageConfiguration::newStandardConfiguration());
        container->setLayerStack(std::make_shared<Stack>());
        container->setBounds({0, 0, 960, 540});
        container->setContentsScale(2);
        Transaction::commit();
        container->setSelected(true, false);
        Transaction::flush();
    }
    ~Scene() {
        Transaction::flush();
        container.reset();
        compositing::setMediaClock(nullptr);
    }

    // One pointer step across the stack, committed as a frame would commit it.
    void pointerMove(int i) {
        const double x = double(i % 200) / 100 - 1;
        container->setFocusDirection({x, -x / 2});
        Transaction::flush();
        clock->advance(kFrameBudget);
    }
    // A full change of state and back.
    void stateChange() {
        container->setSelected(false, false);
        Transaction::flush();
        container->setSelected(true, false);
        Transaction::flush();
        clock->advance(kFrameBudget);
    }
};

void shadowFromCache() {
    benchmark::DoNotOptimize(quillary::cachedShadowContents(false, 70, 0));
}
void shadowDrawn() {
    quillary::shadowImageCache().clear();
    benchmark::DoNotOptimize(quillary::cachedShadowContents(false, 70, 0));
}

void BM_PointerMove(benchmark::State& state) {
    Scene scene;
    int i = 0;
    for (auto _ : state)
        scene.pointerMove(i++);
}
void BM_StateChange(benchmark::State& state) {
    Scene scene;
    for (auto _ : state)
        scene.stateChange();
}
void BM_ShadowFromCache(benchmark::State& state) {
    for (auto _ : state)
        shadowFromCache();
}
void BM_ShadowDrawn(benchmark::State& state) {
    for (auto _ : state)
        shadowDrawn();
}
BENCHMARK(BM_PointerMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowFromCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowDrawn)->Unit(benchmark::kMicrosecond);

// Median microseconds per call over a few rounds.
double measure(const std::function<void(int)>& step, int calls) {
    std::vector<double> rounds;
    int i = 0;
    for (int r = 0; r < 7; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int k = 0; k < calls; ++k)
            step(i++);
        rounds.push_back(double(timer.nsecsElapsed()) / 1e3 / calls);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double move = 0, change = 0;
    {
        Scene scene;
        move = measure([&](int i) { scene.pointerMove(i); }, 400);
        change = measure([&](int) { scene.stateChange(); }, 100);
    }
    const double cached = measure([](int) { shadowFromCache(); }, 2000);
    const double drawn = measure([](int) { shadowDrawn(); }, 10);
    // A state change is two full updates (out and back in); a pointer move skips the image
    // layers, the perspective and the shadows.
    std::printf("pointer move: %.1f us, state change and back: %.1f us, ratio %.3f (goal: below "
                "1)\n",
                move, change, move / change);
    std::printf("pointer move share of a 60 Hz frame: %.4f\n", move / (kFrameBudget * 1e6));
    std::printf("shadow bitmap from the cache: %.2f us, drawn: %.1f us, ratio %.5f\n", cached,
                drawn, cached / drawn);
    return 0;
}
