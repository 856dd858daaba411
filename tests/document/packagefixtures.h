#pragma once

// Hand-made packages for reader tests: a package is a list of entries written with libzip
// exactly as given (names unchecked, Unix modes set), so hostile archives are as easy to
// make as good ones.

#include "document/mutablelayerrecords.h"
#include "testzips.h"

#include <QByteArray>
#include <QColor>
#include <QJsonDocument>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace fixtures {

using Entry = testing_support::ZipEntry;

inline bool writeZip(const QString& path, const std::vector<Entry>& entries) {
    return testing_support::writeZip(path, entries);
}

// Entry name -> bytes of every file entry of an archive.
std::map<QString, QByteArray> readZip(const QString& path);

QByteArray json(const char* text);
QByteArray pngBytes(int w, int h, QColor color, bool alpha = false);
QByteArray jpegBytes(int w, int h, QColor color);

// A well-formed one-layer tree: the root description, the layer description (frame
// 0, 0, w x h) and an image set with the given image entries JSON and files.
std::vector<Entry> oneLayer(const QByteArray& imagesJson, const std::vector<Entry>& imageFiles,
                            double w = 4, double h = 4);

// A rendition record of a solid-colour image.
kolvane::RenditionRecord rendition(const QString& name, double scale, std::int64_t gamut,
                                   QColor color = Qt::red, int w = 4, int h = 4,
                                   const QString& filePath = {}, bool alpha = false);
kolvane::LayerRecord layer(std::vector<kolvane::RenditionRecord> renditions,
                           foundation::Rect frame);

// Whether the system unzip tool accepts the package.
bool unzipTests(const QString& path);

// What the independent checker (tools/check-package in the shared folder beside the
// repository, or the file KOLVANE_CHECK_PACKAGE names) says of a package.
struct PackageCheck {
    bool ran = false;
    QString findings; // why it could not run, or the problems it found; empty: none
};
PackageCheck checkPackage(const QString& path);

} // namespace fixtures

// Fails the test on what the independent checker finds in the package, and skips the rest
// of it, saying why, when the checker cannot run: an absent checker must not pass for a
// clean package. Put it last, since a skip ends the test. (For test files: it needs QTest.)
#define KOLVANE_VERIFY_PACKAGE_CHECK(path)                                                         \
    do {                                                                                           \
        const fixtures::PackageCheck check_ = fixtures::checkPackage(path);                        \
        if (!check_.ran)                                                                           \
            QSKIP(qPrintable(check_.findings));                                                    \
        QVERIFY2(check_.findings.isEmpty(), qPrintable(check_.findings));                          \
    } while (false)
