// Opening and saving a large package against the plain tools doing the same work in the
// same run: a 5-layer package of 3840 x 2160 PNG images, with a 1x and a 2x rendition per
// layer.
//   open: the package read into a layer stack, against unzip plus a sequential decode of
//         the same PNGs with QImageReader (goal: ratio <= 0.6);
//   save: the opened layers written as package bytes, against "zip -r" of the same tree
//         (goal: ratio <= 1.3).
// The ratios are the last lines printed.

#include "document/bqtrelmak.h"
#include "document/documentimport.h"
#include "document/layerconversion.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace kolvane;

namespace {

// Compares the package code with external zip tools on one fixture kept in a temporary directory,
// which is created on first use and removed when the program exits. makeFixture writes the package
// and unpacks it into a tree, and must run before the benchmarks: three of them read the package
// and the save baseline zips the tree. The reporter stores the times under the benchmarks' full
// names, and main looks them up by those exact strings to print the ratios.
QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

QString packagePath() {
    return workDir().filePath("large.kst");
}
// A directory of its own, so that zipping the tree does not pick up the package lying beside it.
QString treePath() {
    return workDir().filePath("tree");
}

// A picture that compresses like a photograph would rather than like a flat fill.
QImage picture(int seed) {
    QImage image(3840, 2160, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The unsigned products wrap around harmlessly. Just the low three bits are used, as
            // noise from 0 to 7 in the blue channel: for x = 1, y = 0 and seed 0 they are 1.
            const unsigned h =
                (unsigned(x) * 2654435761u) ^ (unsigned(y) * 40503u) ^ unsigned(seed);
            // The & binds tighter than the ^, so blue is masked first and then disturbed, and
            // stays within 0 to 255. At the last pixel, (3839 + 2159) / 23 is 260, which wraps to
            // 4 before the noise.
            line[x] = qRgba((x / 15 + seed * 40) & 0xff, (y / 9) & 0xff,
                            ((x + y) / 23) & 0xff ^ (h & 7), 255);
        }
    }
    return image;
}

void makeFixture() {
    std::vector<LayerRecord> layers;
    for (int i = 0; i < 5; ++i) {
        // Both renditions have the full pixel size, and the seeds i and i + 10 make them different
        // pictures: layer 2 uses seeds 2 and 12. The package so holds ten distinct images.
        std::vector<RenditionRecord> renditions{
            std::make_shared<MutableNamedLayerRendition>(
                foundation::Image(picture(i)), QString("layer%1").arg(i), 1.0, 1, QString()),
            std::make_shared<MutableNamedLayerRendition>(foundation::Image(picture(i + 10)),
                                                         QString("layer%1@2x").arg(i), 2.0, 1,
                                                         QString())};
        auto record = MutableNamedLayerImage::withRenditions(renditions, {0, 0});
        record->setFrame({0, 0, 1920, 1080});
        layers.push_back(record);
    }
    if (!BqTrelmak().exportKSTToPath(packagePath(), "tv", layers, {}, 1920, 1080))
        qFatal("cannot write the fixture package");
    // The directory has to exist before unzip can be started in it.
    QDir().mkpath(treePath());
    QProcess unzip;
    unzip.setWorkingDirectory(treePath());
    // The -o option overwrites without asking, since a question would leave the endless wait below
    // hanging.
    unzip.start("/usr/bin/unzip", {"-q", "-o", packagePath()});
    unzip.waitForFinished(-1);
}

void BM_OpenPackage(benchmark::State& state) {
    for (auto _ : state) {
        auto outcome =
            importPackage(Url(packagePath()), "large.kst", contentType(LayeredFileFormat::kst));
        // The null test comes first because the layer count is read through the stack.
        if (!outcome.stack || outcome.stack->layers.size() != 5)
            state.SkipWithError("package not read");
        benchmark::DoNotOptimize(outcome);
    }
}

void BM_OpenBaseline(benchmark::State& state) {
    for (auto _ : state) {
        // Creating and removing the directory happens inside the loop, so both count towards the
        // baseline's time.
        QTemporaryDir dir;
        QProcess unzip;
        unzip.setWorkingDirectory(dir.path());
        unzip.start("/usr/bin/unzip", {"-q", "-o", packagePath()});
        unzip.waitForFinished(-1);
        QStringList pngs;
        QDirIterator it(dir.path(), {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            pngs << it.next();
        // Directory iteration has no fixed order; sorting makes each pass decode the files in the
        // same sequence.
        pngs.sort();
        std::vector<QImage> images;
        for (const QString& p : pngs) {
            QImageReader reader(p);
            images.push_back(reader.read());
        }
        // Five layers with two renditions each make ten files.
        if (images.size() != 10)
            state.SkipWithError("tree not unpacked");
        benchmark::DoNotOptimize(images);
    }
}

void BM_SavePackage(benchmark::State& state) {
    // The package is opened before the loop, so decoding it is not counted as saving, and the same
    // records are written in each iteration.
    auto opened =
        importPackage(Url(packagePath()), "large.kst", contentType(LayeredFileFormat::kst));
    const auto records = mutableLayers(*opened.stack);
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString out = dir.filePath("export_kst_copy.kst");
        if (!BqTrelmak().exportKSTToPath(out, "tv", records, {}, 1920, 1080))
            state.SkipWithError("package not written");
        // Reading the file back is timed on purpose: the baseline does the same with its archive,
        // so both end with the bytes in memory.
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_SaveBaseline(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        // A new directory per iteration matters here, because zip would update an archive that
        // already exists instead of writing a fresh one.
        const QString out = dir.filePath("tree.zip");
        QProcess zip;
        zip.setWorkingDirectory(treePath());
        // Running inside the tree and naming "." stores relative paths in the archive.
        zip.start("zip", {"-q", "-r", out, "."});
        zip.waitForFinished(-1);
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        // Also catches a zip that could not be started, since there is then no file to read.
        if (bytes.isEmpty())
            state.SkipWithError("zip failed");
        benchmark::DoNotOptimize(bytes);
    }
}

// Real time is needed because the work of the unzip and zip processes does not appear in this
// process's own CPU time. The settings become part of the name, as in
// "BM_OpenPackage/iterations:3/real_time".
BENCHMARK(BM_OpenPackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpenBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SavePackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SaveBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps each benchmark's mean real time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The stored value is the time per iteration in the benchmark's own unit, here milliseconds.
    // The base class call keeps the usual console table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    makeFixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Looking up an absent name in the map yields 0, so a baseline that was filtered out on the
    // command line gives 0.0 rather than a division by zero. Times of 300 and 600 ms give 0.5.
    auto ratio = [&](const char* a, const char* b) {
        const double base = reporter.times[b];
        return base > 0 ? reporter.times[a] / base : 0.0;
    };
    // These strings must follow any change to the benchmarks' names, iteration counts or time
    // setting.
    std::printf(
        "open ratio (package read / unzip + sequential decode): %.2f (goal <= 0.6)\n",
        ratio("BM_OpenPackage/iterations:3/real_time", "BM_OpenBaseline/iterations:3/real_time"));
    std::printf(
        "save ratio (package write / zip -r): %.2f (goal <= 1.3)\n",
        ratio("BM_SavePackage/iterations:3/real_time", "BM_SaveBaseline/iterations:3/real_time"));
    benchmark::Shutdown();
    return 0;
}
