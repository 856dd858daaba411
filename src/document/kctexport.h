#pragma once

// The compiled export: a layer stack written as one or two KCT files through trelmak.
// The entry runs on the main thread: the layer limit, the folder panel, then one job on
// a worker thread that writes a temporary package and runs the tool for each file in
// turn. The panel and the alerts go through KCTExportInteraction, so the document library
// needs no widgets and tests never block on a dialog.

#include "document/mutablelayerrecords.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace foundation {
class TempArea;
}

namespace kolvane {

// What the user chose in the folder panel.
struct KCTExportDestination {
    QString folder;   // an existing folder
    QString filename; // as typed; the panel gives the default name for an empty field
};

// The modal panel and alerts of the export. Every call comes on the main thread. An
// implementation may be released on any thread.
class KCTExportInteraction {
public:
    virtual ~KCTExportInteraction() = default;
    // Runs the folder panel modally; none when the user does not confirm.
    virtual std::optional<KCTExportDestination> runExportPanel() = 0;
    // A modal warning alert with the message and one "OK" button.
    virtual void showErrorPromptWithMessage(const QString& message) = 0;
    // A modal critical alert with the message and the default button.
    virtual void showCriticalAlert(const QString& message) = 0;
};

// How the export is carried out beyond the records.
struct KCTExportEnvironment {
    std::shared_ptr<KCTExportInteraction> interaction; // required
    QString toolPath; // empty: trelmak next to the running executable
    // Held until the last file is written: renditions read from an opened package point
    // into the document's copy of it.
    std::shared_ptr<foundation::TempArea> sourceArea;
    // Called on the main thread when the export has ended, whichever way. May be empty.
    std::function<void()> finished;
};

// One file of an export.
struct KCTExportVariant {
    QString fileName;                    // in the chosen folder
    double scale = 1.0;                  // 1.0 or 2.0
    std::int64_t displayGamut = 1;       // 1 sRGB, 2 P3
    std::uint64_t renditionToExport = 2; // the package writer's rendition choice

    bool operator==(const KCTExportVariant&) const = default;
};

// The files to write for the records, in order: a standard and a high-quality file when
// some layer holds two or more renditions, else one file.
std::vector<KCTExportVariant> kctExportVariants(const std::vector<LayerRecord>& records,
                                                const QString& baseName);

// The typed name as one path component: "/" and NUL removed, then leading dots trimmed;
// "." and ".." are refused (none). An empty result is the default name.
std::optional<QString> kctExportBaseName(const QString& typed);

// trelmak's command line for one file.
QStringList trelmakArguments(const QString& package, const QString& kct, double scale,
                             std::int64_t displayGamut);

// trelmak beside the running executable (the application's folder, also after install).
QString trelmakPath();

// Runs the tool once and waits for it; true only when it started and exited with 0.
// Its standard error is discarded, its standard output goes to ours.
bool convertKSTToKCT(const QString& toolPath, const QString& package, const QString& kct,
                     double scale, std::int64_t displayGamut);

// The package writer as the export calls it: path, idiom, records, file names, canvas
// width and height, rendition choice; true when the package was written.
using KSTPackageWriter =
    std::function<bool(const QString& path, const QString& idiom,
                       const std::vector<LayerRecord>& records, const QStringList& fileNames,
                       double canvasWidth, double canvasHeight, std::uint64_t renditionToExport)>;

// The whole export. Records are taken front first and copied, so the caller may go on
// editing its own. Nothing is written when the layer count is above maxLayerCount (a
// warning), when the panel is cancelled, or when the name is refused (a warning). A file
// whose package or tool run fails shows the critical "ERROR_EXPORT_KCT" alert; the
// other file of the export is still attempted.
void exportKCT(qint64 maxLayerCount, KSTPackageWriter writePackage,
               const std::vector<LayerRecord>& records, const QStringList& fileNames,
               double canvasWidth, double canvasHeight, KCTExportEnvironment environment);

} // namespace kolvane
