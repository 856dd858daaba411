/*
 * Turns a layer stack into one or two compiled files by writing a temporary package and running an
 * external tool over it. exportKCT handles the dialogs, the name check and the record copies, then
 * hands one job to a private pool. In that job each variant from kctExportVariants gets its own
 * package, which convertKSTToKCT compiles into the chosen folder. Alerts and the finished callback
 * travel back from the job through onMain.
 */
#include "document/kctexport.h"

#include "foundation/l10n.h"
#include "foundation/log.h"
#include "foundation/queues.h"
#include "foundation/temparea.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThreadPool>

namespace kolvane {

namespace {

using foundation::format;
using foundation::L10nKey;
using foundation::text;

constexpr L10nKey<1> kLayerLimit{"Cannot export more than %ld layers"};
constexpr L10nKey<0> kDefaultFileName{"KCT_EXPORT_DEFAULT_FILENAME"};
constexpr L10nKey<1> kInvalidFileName{"KCT_EXPORT_INVALID_FILENAME_FORMATTED"};
constexpr L10nKey<0> kExportFailed{"ERROR_EXPORT_KCT"};

const QString kTemporaryPackageName = QStringLiteral("kctExportTemp.kst");
const QString kPackageIdiom = QStringLiteral("tv");
// A compile takes seconds; a tool that has not ended after this is taken as hung.
constexpr int kToolStartTimeoutMs = 30 * 1000;
constexpr int kToolTimeoutMs = 10 * 60 * 1000;

// Handed to the package writer as renditionToExport: 0 and 1 go with the pair of files, 2 with the
// single file.
constexpr std::uint64_t kStandardRenditions = 0;
constexpr std::uint64_t kHighQualityRenditions = 1;
constexpr std::uint64_t kAllRenditions = 2;

// Each export is one job; its files are written one after the other inside it, while
// two exports may run side by side.
QThreadPool& exportPool() {
    static QThreadPool pool;
    // The lambda runs once, when the static is first initialised, so later callers get the pool
    // already configured.
    static const bool configured = [] {
        pool.setObjectName(QStringLiteral("kctExport"));
        pool.setMaxThreadCount(4);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// Runs on the main thread, or drops the call when the application is gone.
template <typename F> void onMain(F&& call) {
    // With no application object there is nothing to post to, so a job still running loses its
    // alerts and its finished callback.
    if (QCoreApplication* app = QCoreApplication::instance())
        foundation::postTo(app, std::forward<F>(call));
}

} // namespace

// One pass collects what the renditions contain, and the flags then pick the files. For the base
// name Icon, a layer with two renditions, one of them at scale 2.0 and gamut 2, gives
// Icon_StandardQuality.kct at 1.0 and sRGB, then Icon_HighQuality.kct at 2.0 and P3. With at most
// one rendition per layer, a single Icon.kct takes the high-quality values.
std::vector<KCTExportVariant> kctExportVariants(const std::vector<LayerRecord>& records,
                                                const QString& baseName) {
    bool anyScale2 = false, anyP3 = false, anySeveral = false;
    for (const auto& record : records) {
        if (!record)
            continue;
        anySeveral = anySeveral || record->renditionCount() >= 2;
        for (const auto& r : record->renditions()) {
            anyScale2 = anyScale2 || r->scale() == 2.0;
            anyP3 = anyP3 || r->displayGamut() == 2;
        }
    }
    const double hqScale = anyScale2 ? 2.0 : 1.0;
    const std::int64_t hqGamut = anyP3 ? 2 : 1;
    if (anySeveral)
        return {{baseName + QStringLiteral("_StandardQuality.kct"), 1.0, 1, kStandardRenditions},
                {baseName + QStringLiteral("_HighQuality.kct"), hqScale, hqGamut,
                 kHighQualityRenditions}};
    return {{baseName + QStringLiteral(".kct"), hqScale, hqGamut, kAllRenditions}};
}

// The separators go first, so "/.." becomes ".." and is refused too. Only an exact "." or ".." is
// refused: three dots pass that test, are trimmed to nothing and yield the default name, while
// ".icon" becomes "icon".
std::optional<QString> kctExportBaseName(const QString& typed) {
    QString name = typed;
    name.remove(u'/');
    name.remove(QChar(u'\0'));
    if (name == u"." || name == u"..")
        return std::nullopt;
    qsizetype dots = 0;
    while (dots < name.size() && name[dots] == u'.')
        ++dots;
    name.remove(0, dots); // a leading dot would hide the file
    return name.isEmpty() ? text(kDefaultFileName) : name;
}

// Each value is its own list entry, so paths with spaces need no quoting. A scale other than
// exactly 2.0 is sent as 1, and a gamut other than 2 as sRGB.
QStringList trelmakArguments(const QString& package, const QString& kct, double scale,
                             std::int64_t displayGamut) {
    return {
        QStringLiteral("-c"), package,
        QStringLiteral("-o"), kct,
        QStringLiteral("-s"), scale == 2.0 ? QStringLiteral("2") : QStringLiteral("1"),
        QStringLiteral("-p"), displayGamut == 2 ? QStringLiteral("P3") : QStringLiteral("sRGB")};
}

QString trelmakPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("trelmak"));
}

bool convertKSTToKCT(const QString& toolPath, const QString& package, const QString& kct,
                     double scale, std::int64_t displayGamut) {
    // Only an absolute path: QProcess would search PATH for a bare name.
    if (!QDir::isAbsolutePath(toolPath)) {
        qCWarning(foundation::lcDocument) << "no conversion tool at" << toolPath;
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.setStandardErrorFile(QProcess::nullDevice());
    // The null device gives the tool end of file at once, so it does not sit waiting for input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(toolPath, trelmakArguments(package, kct, scale, displayGamut));
    if (!process.waitForStarted(kToolStartTimeoutMs)) {
        qCWarning(foundation::lcDocument)
            << "conversion tool" << toolPath << "did not start:" << process.errorString();
        return false;
    }
    if (!process.waitForFinished(kToolTimeoutMs)) {
        qCWarning(foundation::lcDocument) << "conversion tool" << toolPath << "did not end";
        // kill does not wait for the end, so the second wait lets the process go before the
        // QProcess is destroyed and the caller removes the package.
        process.kill();
        process.waitForFinished();
        return false;
    }
    // The exit code means nothing after a crash, so the exit status is tested first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void exportKCT(qint64 maxLayerCount, KSTPackageWriter writePackage,
               const std::vector<LayerRecord>& records, const QStringList& fileNames,
               double canvasWidth, double canvasHeight, KCTExportEnvironment environment) {
    auto interaction = environment.interaction;
    // Holds environment by reference, so it may be used only on the early returns, before
    // environment is moved into the job.
    auto finish = [&environment] {
        if (environment.finished)
            onMain(environment.finished);
    };
    if (!interaction) {
        finish();
        return;
    }
    if (qint64(records.size()) > maxLayerCount) {
        interaction->showErrorPromptWithMessage(format(kLayerLimit, maxLayerCount));
        finish();
        return;
    }
    const auto destination = interaction->runExportPanel();
    if (!destination) {
        finish();
        return;
    }
    const auto baseName = kctExportBaseName(destination->filename);
    if (!baseName) {
        interaction->showErrorPromptWithMessage(format(kInvalidFileName, destination->filename));
        finish();
        return;
    }

    // The job reads its own copies: the window may go on editing the originals.
    std::vector<LayerRecord> snapshot;
    snapshot.reserve(records.size());
    for (const auto& r : records)
        if (r)
            snapshot.push_back(r->clone());
    const auto variants = kctExportVariants(snapshot, *baseName);
    const QString toolPath = environment.toolPath.isEmpty() ? trelmakPath() : environment.toolPath;
    const QDir folder(destination->folder);

    // The job owns what it uses, because this function may return while it runs. environment
    // brings sourceArea along, which keeps the files behind the renditions in place until writing
    // ends; mutable lets it be moved out again at the end.
    foundation::runOn(&exportPool(), [=, writePackage = std::move(writePackage),
                                      environment = std::move(environment)]() mutable {
        for (const auto& variant : variants) {
            // A private folder per file: exports and saves running at once never share
            // a temporary package.
            QString why;
            const auto area = foundation::TempArea::create(QStringLiteral("kct-export"), &why);
            bool written = false;
            if (area) {
                const QString package = area->filePath(kTemporaryPackageName);
                if (writePackage(package, kPackageIdiom, snapshot, fileNames, canvasWidth,
                                 canvasHeight, variant.renditionToExport))
                    written = convertKSTToKCT(toolPath, package, folder.filePath(variant.fileName),
                                              variant.scale, variant.displayGamut);
                else
                    qCWarning(foundation::lcDocument) << "the export package was not written";
                QFile::remove(package);
            } else {
                qCWarning(foundation::lcDocument) << "no temporary folder for the export:" << why;
            }
            // Covers a missing temporary folder, an unwritten package and a failed tool run alike.
            // The loop goes on, so two failing files bring two alerts.
            if (!written)
                onMain([interaction = environment.interaction] {
                    interaction->showCriticalAlert(text(kExportFailed));
                });
        }
        // The last references go on the main thread, where the interaction lives.
        onMain([environment = std::move(environment)] {
            if (environment.finished)
                environment.finished();
        });
    });
}

} // namespace kolvane
