#pragma once

// The package utility: reads KST and HKST packages into layer records and writes layer
// records as packages. Creating one prepares the settings (the first-run step) and takes
// the compiled-export layer limit from them.
//
// The class is split by concern: bqtrelmak.cpp (creation, author string), packagereader.cpp
// (reading), packagewriter.cpp (writing). The compiled export belongs in a file of its own
// beside them.
//
// Reading and writing run synchronously on the caller's thread and keep no state between
// calls. Reading unpacks nothing (entries are read from the archive into memory); a write
// stages its tree in a private folder made for that one call, so any number of reads and
// writes may run at once.

#include "document/mutablelayerrecords.h"
#include "document/unreadableimage.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kolvane {

struct KCTExportEnvironment;

class BqTrelmak {
public:
    BqTrelmak();

    // The compiled-export layer limit read from the settings at creation.
    qint64 maxLayerCount() const { return max_layer_count_; }

    // --- Reading ---

    struct ReadResult {
        // Back to front: the first record is the layer listed last in the package (the
        // background). Absent when the package could not be read: the archive was refused,
        // it has no top-level Contents.json, that file is not JSON, or a description is
        // damaged (wrong JSON types, a layer folder without an image set or without
        // descriptions, an unsafe "filename", a description over 1 MiB), a canvas or frame
        // value is beyond what a catalog can store (glintra::kct::isStorablePoints), there
        // are more than glintra::kct::kMaxLayers layers, or its images would take more than
        // foundation::kDecodedImagesLimitMB decoded. Present and empty for a readable
        // package without layers.
        std::optional<std::vector<LayerRecord>> layers;
        double canvasWidth = 0; // what was read before any failure
        double canvasHeight = 0;
        QString failure; // why there are no layers (also written to the log)
        // The renditions kept without an image because their file could not be read, in
        // the order of the records. With deferred images, only files the package lacks.
        UnreadableImages unreadableImages;
        // With deferred images: decodes a rendition's image from the package (null when it
        // cannot be), with the rendition's point size. Keeps the package open while held.
        std::function<foundation::Image(const MutableNamedLayerRendition&)> loadImage;
    };

    enum class ImageLoading {
        decoded, // every image decoded into the records (in parallel)
        deferred // none: loadImage decodes one when it is needed
    };

    // Reads the package at the path, straight from its archive (nothing is unpacked).
    // Every rendition's filePath is that path and its packageEntry the image's entry inside
    // the package (empty when the image set names a file the package lacks). An image set
    // entry that names no file is matched ignoring case when exactly one file of its folder
    // matches; the exact name wins.
    // A document asks for 8-bit images (it only shows them; saving copies the package's
    // files); the compiled export keeps deeper ones for its colour conversion.
    ReadResult readPackage(const QString& packagePath, ImageLoading loading = ImageLoading::decoded,
                           foundation::DecodeDepth depth = foundation::DecodeDepth::asStored) const;

    using ImportCallback = std::function<void(std::optional<std::vector<LayerRecord>> layers,
                                              double canvasWidth, double canvasHeight)>;
    // readPackage, handing the result to the callback exactly once before it returns.
    void importFromKST(const QString& packagePath, const ImportCallback& callback) const;

    // --- Writing ---

    // Which renditions of a layer with several renditions are written: 2 all, 1 the high
    // quality ones, 0 the standard ones, any other value none. A layer with exactly one
    // rendition always writes it.
    enum RenditionChoice : unsigned {
        standardRenditions = 0,
        highQualityRenditions = 1,
        allRenditions = 2
    };

    // Why a write failed.
    struct WriteError {
        QString reason; // for the log
        // Set when a rendition had nothing to write (no image, and no source file or
        // package entry to copy): the layer's name and the rendition's file name.
        QString layer;
        QString file;
    };

    // Writes the layers (front first) as a package at the path with the idiom keyword:
    // "halvari" or "ombrix" make a solid stack (HKST), any other keyword a plain one (KST).
    // The archive is written as the path's folder / its file name without extension + ".kst"
    // or ".hkst" (the path itself when its extension already is that). A rendition's image
    // file is copied from its source (filePath, else filenames[i] for layer i) when that is
    // a PNG or JPEG file, or byte for byte from its package entry (read from the source
    // package's archive, whether or not the image decoded), else encoded as PNG from its
    // image. Returns false, with the reason in *error, when the package could not be
    // written completely (a rendition with nothing to write included): no archive is then
    // left at the path, and nothing outside the archive path and private folders is
    // written.
    bool exportKSTToPath(const QString& path, const QString& idiom,
                         const std::vector<LayerRecord>& layers, const QStringList& filenames,
                         double canvasWidth, double canvasHeight,
                         unsigned renditionToExport = allRenditions,
                         WriteError* error = nullptr) const;

    // --- Compiled export (bqtrelmakexport.cpp; see document/kctexport.h) ---

    // Main thread. Exports the layers (front first) on the canvas as KCT files: more
    // layers than maxLayerCount() give the warning alert "Cannot export more than %ld
    // layers" and stop; then the folder panel runs modally (cancel stops silently); then a
    // job of its own writes each file in turn (a temporary package in a private folder,
    // then trelmak on it), and a failed file shows the critical "ERROR_EXPORT_KCT" alert.
    // The panel and alerts come from the environment's interaction (KCTExportDialogs in
    // document/ui/kctexportdialogs.h for the application); the layers are copied.
    void exportKCTToUserSelectedPathFromLayers(const std::vector<LayerRecord>& layers,
                                               const QStringList& fileNames, double canvasWidth,
                                               double canvasHeight,
                                               const KCTExportEnvironment& environment) const;

    // "Kolvane <major>.<minor>.<patch>.<build>" of this build, or "Kolvane" when the major
    // version is 0; computed once.
    static QString authorString();
    // The same from a short version string ("1.2.3") and a build number text.
    static QString authorString(const QString& shortVersion, const QString& buildVersion);

private:
    qint64 max_layer_count_ = 0;
};

} // namespace kolvane
