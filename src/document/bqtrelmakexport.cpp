// The package utility's compiled export: the settings' layer limit and this utility's
// package writer, handed to the export.

#include "document/bqtrelmak.h"
#include "document/kctexport.h"

namespace kolvane {

void BqTrelmak::exportKCTToUserSelectedPathFromLayers(
    const std::vector<LayerRecord>& layers, const QStringList& fileNames, double canvasWidth,
    double canvasHeight, const KCTExportEnvironment& environment) const {
    // The writer keeps no state; the job uses a copy of this utility, so the caller may
    // drop its own at once.
    auto writer = [utility = *this](const QString& path, const QString& idiom,
                                    const std::vector<LayerRecord>& records,
                                    const QStringList& names, double width, double height,
                                    std::uint64_t choice) {
        return utility.exportKSTToPath(path, idiom, records, names, width, height,
                                       unsigned(choice));
    };
    exportKCT(max_layer_count_, std::move(writer), layers, fileNames, canvasWidth, canvasHeight,
              environment);
}

} // namespace kolvane
