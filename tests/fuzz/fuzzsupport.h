#pragma once

// What every fuzz target shares: a private temporary folder that must be empty again after
// every input, the input handed to a reader as a file, and the reference files whose one
// part a description target replaces.

#include <QByteArray>
#include <QColor>
#include <QColorSpace>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace fuzzing {

// Call first from LLVMFuzzerInitialize: gives the process a folder of its own, points the
// system temporary folder (TMPDIR) and the settings store into it, quiets the log (a
// reader warns for every damaged input) and makes the Qt application object.
void initialize(int* argc, char*** argv);

// The input as a file of that name in the process's input folder (beside, not inside,
// the temporary folder that the readers use). Aborts when it cannot be written.
QString writeInput(const std::uint8_t* data, std::size_t size, const QString& name);
QString writeInput(const QByteArray& data, const QString& name);

// Removes the input file, then checks at the byte level that the input folder and the
// temporary folder are empty: a reader must leave nothing behind, whatever its input. What
// is left is listed on stderr (names with their raw bytes escaped), removed, and the
// process aborts so that the fuzzer keeps the input.
void finishInput(const QString& inputPath, const char* target);

// A path for a file of the caller's own in the process's folder (outside the checked ones).
QString scratchPath(const QString& name);

// A picture with some variety in it, in the colour space.
QImage testImage(int w, int h, QColor color, QImage::Format format, const QColorSpace& space);

// The package that the description targets start from, written by the package writer:
// two layers, the front one with a 1x sRGB and a 2x P3 rendition, the back one with one
// opaque rendition, canvas 64 x 48. Its entries' names are in the constants below.
QByteArray referencePackage();
inline constexpr const char* kStackDescription = "Contents.json";
inline constexpr const char* kLayerDescription = "Layer 1.imagestacklayer/Contents.json";
inline constexpr const char* kImageSetDescription =
    "Layer 1.imagestacklayer/Content.imageset/Contents.json";

// The compiled file that the catalog description target starts from: two layers with
// images, one without, and the flattened image.
QByteArray referenceCatalog();

// The entries of the archive in their order, with their bytes (none for folders, whose
// names end in "/"); aborts when the archive or an entry cannot be read.
std::vector<std::pair<QString, QByteArray>> archiveEntries(const QByteArray& archive);

// The archive with the named entry's bytes replaced (every other entry as it was, in
// the same order); aborts when the archive cannot be read or written.
QByteArray replaceEntry(const QByteArray& archive, const QString& entry, const QByteArray& bytes);

} // namespace fuzzing
