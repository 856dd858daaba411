// The memory the application holds for a large document, against a small one measured in
// the same run: kolvane is started on each package under the X display this runs on, its
// resident memory is sampled from /proc while it loads, read again once it has settled (at
// rest: the flattened picture shown) and once the pointer has focused the preview (the
// image layers drawn). The packages:
//   base:    three small layers (400 x 240);
//   8-bit:   five 3840 x 2160 layers of a 1920 x 1080 canvas at 2x, as 8-bit PNGs;
//   16-bit:  the same five pictures as 16-bit PNGs.
// Printed per large package: the memory above the base, as a multiple of the decoded 8-bit
// pixels (five times 3840 x 2160 x 4 bytes), at rest, focused and at the loading peak
// (goals: focused <= 1.5, peak <= 2).
// Run under a display, e.g.
//   xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" build/release/bench/document/bench_memory
// Needs xdotool to move the pointer. An argument "keep" leaves the packages in the current
// folder (and reuses them there); BENCH_MEMORY_SHOTS=1 keeps a screenshot of each focused
// window there too.

#include "document/bqtrelmak.h"
#include "document/layerconversion.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <optional>

using namespace kolvane;

namespace {

constexpr int kWidth = 3840, kHeight = 2160, kLayers = 5;
constexpr double kDecoded8 = double(kLayers) * kWidth * kHeight * 4;
constexpr double kMB = 1024.0 * 1024.0;

// Smooth bands with grain, like a photograph; the layers in front of the background (the
// last) are cut out, so they carry alpha.
QImage picture(int layer, bool deep) {
    QImage image(kWidth, kHeight, deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    quint32 grain = 2463534242u + quint32(layer);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            grain ^= grain << 13;
            grain ^= grain >> 17;
            grain ^= grain << 5;
            const int g = int(grain & 255);
            const bool inside = layer == kLayers - 1 || ((x / 480 + y / 270 + layer) % 3 != 0);
            const int r = (x * 255 / kWidth + layer * 50) & 0xff;
            const int gg = (y * 255 / kHeight) & 0xff;
            const int b = ((x + y) / 16 + layer * 30) & 0xff;
            if (deep) {
                auto* row = reinterpret_cast<QRgba64*>(image.scanLine(y));
                row[x] = inside ? QRgba64::fromRgba64(quint16(r * 257 + g), quint16(gg * 257 + g),
                                                      quint16(b * 257 + g), 65535)
                                : QRgba64::fromRgba64(0, 0, 0, 0);
            } else {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                row[x] = inside ? qRgba(r ^ (g & 3), gg, b, 255) : 0;
            }
        }
    }
    return image;
}

QImage smallPicture(int layer) {
    QImage image(400, 240, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(layer * 100, 200, 200));
    return image;
}

bool writePackage(const QString& path, bool large, bool deep) {
    std::vector<LayerRecord> layers;
    const int count = large ? kLayers : 3;
    for (int i = 0; i < count; ++i) {
        const QImage image = large ? picture(i, deep) : smallPicture(i);
        auto record = MutableNamedLayerImage::withRenditions(
            {std::make_shared<MutableNamedLayerRendition>(
                foundation::Image(image), QString("layer%1@2x.png").arg(i), 2.0, 1, QString())},
            {0, 0});
        record->setFrame({0, 0, image.width() / 2.0, image.height() / 2.0});
        layers.push_back(record);
    }
    const double w = large ? kWidth / 2.0 : 200, h = large ? kHeight / 2.0 : 120;
    return BqTrelmak().exportKSTToPath(path, "tv", layers, {}, w, h);
}

struct Memory {
    qint64 rss = 0; // kB
    qint64 hwm = 0; // kB, the peak so far
};

std::optional<Memory> memoryOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    Memory m;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const auto value = [&] { return line.mid(6).trimmed().split(' ').value(0).toLongLong(); };
        if (line.startsWith("VmRSS:"))
            m.rss = value();
        else if (line.startsWith("VmHWM:"))
            m.hwm = value();
    }
    return m;
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Samples until the resident size has stayed within 2 MB for the given time; the peak seen.
Memory settle(qint64 pid, int quietMs, qint64* peak) {
    QElapsedTimer quiet, total;
    quiet.start();
    total.start();
    Memory last = memoryOf(pid).value_or(Memory{});
    while (quiet.elapsed() < quietMs && total.elapsed() < 120000) {
        QThread::msleep(20);
        const auto m = memoryOf(pid);
        if (!m)
            break;
        *peak = std::max(*peak, m->hwm);
        if (std::abs(m->rss - last.rss) > 2048) {
            quiet.restart();
            last = *m;
        }
    }
    return memoryOf(pid).value_or(last);
}

struct Figures {
    double rest = 0, focused = 0, peak = 0; // MB
    bool ok = false;
};

Figures measure(const QString& kolvane, const QString& package) {
    Figures f;
    // The pointer starts far from the window.
    run("xdotool", {"mousemove", "1900", "1190"});
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(kolvane, {package});
    if (!app.waitForStarted())
        return f;
    const qint64 pid = app.processId();
    qint64 peak = 0;
    const Memory rest = settle(pid, 4000, &peak);
    f.peak = peak / 1024.0;
    f.rest = rest.rss / 1024.0;
    const QString window =
        run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
            .split('\n', Qt::SkipEmptyParts)
            .value(0);
    if (!window.isEmpty()) {
        // The preview fills the middle of the window, between the sidebars.
        const QStringList geometry =
            run("xdotool", {"getwindowgeometry", "--shell", window}).split('\n');
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString& line : geometry) {
            const int v = line.section('=', 1).toInt();
            if (line.startsWith("X="))
                x = v;
            else if (line.startsWith("Y="))
                y = v;
            else if (line.startsWith("WIDTH="))
                w = v;
            else if (line.startsWith("HEIGHT="))
                h = v;
        }
        run("xdotool", {"mousemove", QString::number(x + w / 2), QString::number(y + h / 2)});
        QThread::msleep(300);
        run("xdotool", {"mousemove", QString::number(x + w / 2 + 5), QString::number(y + h / 2)});
        qint64 focusedPeak = 0;
        const Memory focused = settle(pid, 4000, &focusedPeak);
        f.focused = focused.rss / 1024.0;
        if (qEnvironmentVariableIsSet("BENCH_MEMORY_SHOTS"))
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QFileInfo(package).completeBaseName() + QStringLiteral("-focused.png"));
        f.ok = true;
    }
    app.terminate();
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished();
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("needs an X display (run it under xvfb-run)\n", stderr);
        return 1;
    }
    QGuiApplication app(argc, argv);
    const bool keep = app.arguments().contains(QStringLiteral("keep"));
    QTemporaryDir temp;
    const QString dir = keep ? QDir::currentPath() : temp.path();
    const QString base = dir + "/Base.kst", eight = dir + "/Large8.kst",
                  sixteen = dir + "/Large16.kst";
    for (const auto& [path, large, deep] :
         {std::tuple{base, false, false}, std::tuple{eight, true, false},
          std::tuple{sixteen, true, true}}) {
        if (!QFileInfo::exists(path) && !writePackage(path, large, deep)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    // BENCH_MEMORY_KOLVANE names another build of the program to measure.
    const QString kolvane =
        qEnvironmentVariable("BENCH_MEMORY_KOLVANE", QStringLiteral(KOLVANE_PATH));
    const Figures b = measure(kolvane, base);
    const Figures e = measure(kolvane, eight);
    const Figures s = measure(kolvane, sixteen);
    if (!b.ok || !e.ok || !s.ok) {
        std::fputs("a run did not show its window\n", stderr);
        return 1;
    }
    const double decoded = kDecoded8 / kMB;
    std::printf("%-26s %9s %9s %9s %9s\n", "package (MB)", "file", "rest", "focused", "peak");
    const auto row = [&](const char* what, const QString& path, const Figures& f) {
        std::printf("%-26s %9.0f %9.0f %9.0f %9.0f\n", what, QFileInfo(path).size() / kMB, f.rest,
                    f.focused, f.peak);
    };
    row("base (3 small layers)", base, b);
    row("five 8-bit PNGs", eight, e);
    row("five 16-bit PNGs", sixteen, s);
    std::printf("decoded 8-bit pixels: %.0f MB\n", decoded);
    const auto ratios = [&](const char* what, const Figures& f) {
        std::printf("%s above the base / decoded pixels: rest %.2f, focused %.2f (goal <= 1.5), "
                    "peak %.2f (goal <= 2)\n",
                    what, (f.rest - b.rest) / decoded, (f.focused - b.focused) / decoded,
                    (f.peak - b.peak) / decoded);
    };
    ratios("8-bit", e);
    ratios("16-bit", s);
    return 0;
}
