// Opening a compiled file against opening the package it was compiled from, in the same
// run: a 5-layer package with a 1920 x 1080 (1x) and a 3840 x 2160 (2x) rendition per
// layer, compiled by trelmak at 2x.
//   compiled open: the KCT file read into a layer stack;
//   baseline:      the KST package read into a layer stack.
// The ratio (goal <= 0.5) is printed at the end: the compiled form holds one image per
// layer.
// Sizes: a package of two 4096 x 4096 layers (one picture each, the front one cut out)
// compiled with -s 1 -p sRGB and with -s 2 -p P3; each file's size over the package's is
// printed (goal <= 1.1), with the layer images as the catalog reader gives them.

#include "document/bqtrelmak.h"
#include "document/documentimport.h"
#include "glintra/catalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

using namespace kolvane;

namespace {

// BENCH_COMPILED_DIR names a folder that keeps the files for a look.
QDir work() {
    static QTemporaryDir dir;
    const QString kept = qEnvironmentVariable("BENCH_COMPILED_DIR");
    return QDir(kept.isEmpty() ? dir.path() : kept);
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

QString pairPackage() {
    return work().filePath("Pair.kst");
}

// Two pictures that compress like photographs: smooth light with the fine noise a lossy
// source leaves; the front one is a disc with a soft edge on a transparent ground.
QImage pairImage(int layer) {
    constexpr int n = 4096;
    QImage image(n, n, QImage::Format_ARGB32);
    quint32 grain = 88172645u + quint32(layer) * 7919u;
    for (int y = 0; y < n; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < n; ++x) {
            grain ^= grain << 13;
            grain ^= grain >> 17;
            grain ^= grain << 5;
            const int g = int(grain % 7) - 3;
            const double u = double(x) / n, v = double(y) / n;
            const int r =
                std::clamp(int(120 + 90 * std::sin(6 * u + layer) * std::cos(4 * v)) + g, 0, 255);
            const int gg = std::clamp(int(110 + 80 * std::cos(5 * v - 2 * u)) + g, 0, 255);
            const int b = std::clamp(int(100 + 70 * std::sin(3 * (u + v) + layer * 2)) + g, 0, 255);
            int a = 255;
            if (layer == 1) {
                const double d = std::hypot(u - 0.5, v - 0.5);
                a = std::clamp(int((0.35 - d) * 255 / 0.02), 0, 255);
            }
            row[x] = qRgba(r, gg, b, a);
        }
    }
    return image;
}

bool makePairPackage() {
    std::vector<LayerRecord> layers;
    for (int i : {1, 0}) { // front first
        auto record = MutableNamedLayerImage::withRenditions(
            {std::make_shared<MutableNamedLayerRendition>(foundation::Image(pairImage(i)),
                                                          QString("picture%1.png").arg(i), 1.0, 1,
                                                          QString())},
            {0, 0});
        record->setFrame({0, 0, 4096, 4096});
        layers.push_back(record);
    }
    return BqTrelmak().exportKSTToPath(pairPackage(), "tv", layers, {}, 4096, 4096);
}

// Compiles the pair and prints the compiled file's size against the package's.
void printCompiledSize(const char* scale, const char* gamut) {
    const QString out = work().filePath(QStringLiteral("Pair-%1-%2.kct").arg(scale, gamut));
    QProcess tool;
    tool.start(QStringLiteral(TRELMAK_PATH),
               {"-c", pairPackage(), "-o", out, "-s", scale, "-p", gamut});
    if (!tool.waitForFinished(-1) || tool.exitCode() != 0) {
        std::printf("-s %s -p %s: not compiled\n", scale, gamut);
        return;
    }
    QString pictures;
    foundation::ErrorPtr error;
    if (auto catalog = glintra::GlxCatalog::open(Url(out), &error))
        if (auto stack = catalog->defaultLayerStackWithScaleFactor(1.0, 0, 0, 0, 0))
            if (stack->layers())
                for (const auto& layer : *stack->layers())
                    pictures += QStringLiteral("%1 x %2 px (%3 x %4 pt)  ")
                                    .arg(layer->image.width())
                                    .arg(layer->image.height())
                                    .arg(layer->size.width)
                                    .arg(layer->size.height);
    const double package = QFileInfo(pairPackage()).size(), compiled = QFileInfo(out).size();
    std::printf("-s %s -p %s: package %.1f MB, compiled %.1f MB, ratio %.2f (goal <= 1.1); "
                "layers %s\n",
                scale, gamut, package / 1048576, compiled / 1048576, compiled / package,
                qPrintable(pictures));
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
    if (makePairPackage()) {
        printCompiledSize("1", "sRGB");
        printCompiledSize("2", "P3");
    } else {
        std::fputs("cannot write the pair package\n", stderr);
    }
    benchmark::Shutdown();
    return 0;
}
