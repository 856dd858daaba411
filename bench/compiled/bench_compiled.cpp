// Opening a compiled file against opening the package it was compiled from, in the same
// run: a 5-layer package with a 1920 x 1080 (1x) and a 3840 x 2160 (2x) rendition per
// layer, compiled by trelmak at 2x.
//   compiled open: the KCT file read into a layer stack;
//   baseline:      the KST package read into a layer stack.
// The ratio (goal <= 0.5) is the last line printed: the compiled form needs no unpacking
// and holds one image per layer.

#include "document/bqtrelmak.h"
#include "document/documentimport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace kolvane;

namespace {

QTemporaryDir& work() {
    static QTemporaryDir dir;
    return dir;
}
QString package() {
    return work().filePath("Poster.kst");
}
QString compiled() {
    return work().filePath("Poster.kct");
}

// Smooth bands with a little grain: it compresses about as well as a photograph.
QImage layerImage(int width, int height, int layer) {
    QImage image(width, height, QImage::Format_ARGB32);
    quint32 grain = 2463534242u + quint32(layer);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            grain ^= grain << 13;
            grain ^= grain >> 17;
            grain ^= grain << 5;
            const int g = int(grain & 3);
            row[x] = qRgb((x * 255 / width + layer * 50 + g) & 0xff, (y * 255 / height + g) & 0xff,
                          ((x + y) / 16 + layer * 30) & 0xff);
        }
    }
    return image;
}

bool makeFixture() {
    std::vector<LayerRecord> layers;
    for (int i = 0; i < 5; ++i) {
        auto record = MutableNamedLayerImage::withRenditions(
            {std::make_shared<MutableNamedLayerRendition>(
                 foundation::Image(layerImage(1920, 1080, i)), QString("layer%1.png").arg(i), 1.0,
                 1, QString()),
             std::make_shared<MutableNamedLayerRendition>(
                 foundation::Image(layerImage(3840, 2160, i)), QString("layer%1@2x.png").arg(i),
                 2.0, 1, QString())},
            {0, 0});
        for (auto& r : record->renditions())
            r->setSize({1920, 1080});
        layers.push_back(record);
    }
    if (!BqTrelmak().exportKSTToPath(package(), "tv", layers, {}, 1920, 1080))
        return false;
    QProcess tool;
    tool.start(QStringLiteral(TRELMAK_PATH),
               {"-c", package(), "-o", compiled(), "-s", "2", "-p", "sRGB"});
    return tool.waitForFinished(-1) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

void BM_OpenCompiled(benchmark::State& state) {
    for (auto _ : state) {
        auto outcome = importCompiled(Url(compiled()));
        if (!outcome.stack || outcome.stack->layers.size() != 5)
            state.SkipWithError("compiled file not read");
        benchmark::DoNotOptimize(outcome);
    }
}

void BM_OpenPackage(benchmark::State& state) {
    for (auto _ : state) {
        auto outcome =
            importPackage(Url(package()), "Poster.kst", contentType(LayeredFileFormat::kst));
        if (!outcome.stack || outcome.stack->layers.size() != 5)
            state.SkipWithError("package not read");
        benchmark::DoNotOptimize(outcome);
    }
}

BENCHMARK(BM_OpenCompiled)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpenPackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class TimesReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> realTime;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            realTime[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!makeFixture()) {
        std::fputs("cannot make the fixture package and its compiled file\n", stderr);
        return 1;
    }
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double compiledTime = reporter.realTime["BM_OpenCompiled/iterations:3/real_time"];
    const double packageTime = reporter.realTime["BM_OpenPackage/iterations:3/real_time"];
    std::printf("open ratio (compiled file / package): %.2f (goal <= 0.5)\n",
                packageTime > 0 ? compiledTime / packageTime : 0.0);
    benchmark::Shutdown();
    return 0;
}
