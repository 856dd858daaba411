// Frame time of the icon scene with the edge-bevel material against the same meshes drawn
// with a plain unlit texture, at two render-layer sizes, and the time to build a distance
// field against a plain pass over the same picture. Run under xvfb-run with llvmpipe.

#include "iconscene.h"

#include "skandor/skandor.h"
#include "skandor/svrenderlayer.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using svtest::IconScene;

namespace {

void frame(benchmark::State& state, skandor::Shading shading) {
    const int size = int(state.range(0));
    skandor::OffscreenRenderLayer layer(QSize(size, size));
    if (!layer.isValid()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    layer.setShading(shading);
    IconScene scene(&layer); // 1024 x 1024 textures, full hover
    scene.setTiltDegrees(-12, 9);
    scene.renderFrame();
    layer.renderWithoutReadback(); // uploads happen once, outside the measurement
    for (auto _ : state) {
        scene.renderFrame();
        layer.renderWithoutReadback();
    }
}

void litFrame(benchmark::State& s) {
    frame(s, skandor::Shading::Lit);
}
void unlitFrame(benchmark::State& s) {
    frame(s, skandor::Shading::Unlit);
}

template <bool distanceField> void picture(benchmark::State& state) {
    SvEngineRef engine = SvEngineCreate();
    SvServiceLocatorRef locator = SvEngineGetServiceLocator(engine);
    SvAssetManagerRef am = SvServiceLocatorGetAssetManager(locator);
    SvRenderManagerRef rm = SvServiceLocatorGetRenderManager(locator);
    const QImage image = IconScene::foregroundImage(0, 1024);
    const SvBitmap bitmap{image.width(), image.height(), int32_t(image.bytesPerLine()),
                          SvPixelFormatRGBA8, image.constBits()};
    for (auto _ : state) {
        if constexpr (distanceField)
            SvRelease(SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(am, rm, &bitmap, 0));
        else
            SvRelease(SvEdgeBevelCreateBaseColorTextureFromDmImage(am, rm, &bitmap, "", 0));
    }
    SvRelease(engine);
}

BENCHMARK(unlitFrame)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(litFrame)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(picture<false>)
    ->Name("baseColorTexture/1024")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(picture<true>)->Name("distanceField/1024")->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the mean time of each run, to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime(); // in the run's unit (ms)
    }
    std::map<std::string, double> ms;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string& a, const std::string& b) {
        if (!reporter.ms.count(a) || !reporter.ms.count(b) || reporter.ms[b] <= 0)
            return;
        std::printf("%-28s %8.2f ms, %-22s %8.2f ms, ratio %.2f\n", a.c_str(), reporter.ms[a],
                    b.c_str(), reporter.ms[b], reporter.ms[a] / reporter.ms[b]);
    };
    std::printf("\nedge-bevel frame against the unlit baseline (goal: ratio <= 2.5)\n");
    ratio("litFrame/512/min_time:2.000/real_time", "unlitFrame/512/min_time:2.000/real_time");
    ratio("litFrame/1024/min_time:2.000/real_time", "unlitFrame/1024/min_time:2.000/real_time");
    std::printf("distance field of a 1024 x 1024 picture (goal: under 30 ms)\n");
    ratio("distanceField/1024/real_time", "baseColorTexture/1024/real_time");
    benchmark::Shutdown();
    return 0;
}
