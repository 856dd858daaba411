// Writes the fuzz targets' starting inputs with the project's own writers, so that they
// follow whatever the writers produce today: kolvane_fuzz_seeds <folder> makes one
// subfolder per target.

#include "fuzzsupport.h"

#include "document/bqtrelmak.h"
#include "glintra/catalogpng.h"
#include "glintra/kctformat.h"
#include "glintra/kctwriter.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

using kolvane::LayerRecord;
using kolvane::MutableNamedLayerImage;
using kolvane::MutableNamedLayerRendition;

namespace {

// Builds sample packages and catalogs, then saves each whole archive and selected entries of it as
// seeds under the folder held in g_out. main sets g_out before the first save, because save builds
// its paths from it. The same bytes can serve several targets: a whole archive goes to its own
// target and to archivecheck, while its entries are sorted to targets by their names. The helpers
// that read, write or encode end the process with status 1 on failure, so main uses their results
// without checking them.
QString g_out;

// Creates the target's folder on demand; mkpath also succeeds when the folder is already there, so
// calls for one target can repeat. A second seed with the same target and name replaces the first,
// so names must differ within a target.
void save(const QString& target, const QString& name, const QByteArray& bytes) {
    const QString folder = g_out + u'/' + target;
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "makeseeds: cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "makeseeds: cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    return file.readAll();
}

// Entry name -> bytes of the archive's file entries.
std::vector<std::pair<QString, QByteArray>> entries(const QByteArray& archive) {
    auto all = fuzzing::archiveEntries(archive);
    // Names ending in a slash stand for folders and have no content to use as a seed.
    std::erase_if(all, [](const auto& e) { return e.first.endsWith(u'/'); });
    return all;
}

// The image's logical size is its pixel size divided by scale, so 8 x 8 pixels at scale 2 give 4 x
// 4. The scale must not be zero.
kolvane::RenditionRecord rendition(const QImage& image, const QString& name, double scale,
                                   int gamut, const QString& filePath = {}) {
    return std::make_shared<MutableNamedLayerRendition>(
        foundation::Image(image, {double(image.width()) / scale, double(image.height()) / scale}),
        name, scale, gamut, filePath);
}

// The frame is given separately and not derived from the renditions, whose sizes may differ: the
// first layer of mixed.kst holds a 10 x 10 and a 6 x 4 picture in one 10 x 10 frame.
LayerRecord layer(std::vector<kolvane::RenditionRecord> renditions, foundation::Rect frame) {
    auto record = MutableNamedLayerImage::withRenditions(renditions, {0, 0});
    record->setFrame(frame);
    return record;
}

// The package writer produces a file, not bytes, so the package takes a detour through a scratch
// file that is read back and then removed.
QByteArray writePackage(const QString& name, const QString& idiom,
                        const std::vector<LayerRecord>& layers, double w, double h) {
    const QString path = fuzzing::scratchPath(name);
    if (!kolvane::BqTrelmak().exportKSTToPath(path, idiom, layers, {}, w, h)) {
        std::fprintf(stderr, "makeseeds: the package writer failed on %s\n", qPrintable(name));
        std::exit(1);
    }
    QByteArray bytes = readFile(path);
    QFile::remove(path);
    return bytes;
}

// The encoder hands back the bytes directly, so no scratch file is needed; the result may be
// dereferenced only after the check.
QByteArray catalog(const glintra::KctContents& contents) {
    QString why;
    const auto bytes = glintra::encodeCatalog(contents, &why);
    if (!bytes) {
        std::fprintf(stderr, "makeseeds: the catalog writer failed: %s\n", qPrintable(why));
        std::exit(1);
    }
    return *bytes;
}

QByteArray catalogPng(const QImage& image) {
    QString why;
    const auto bytes = glintra::encodeCatalogPng(image, &why);
    if (!bytes) {
        std::fprintf(stderr, "makeseeds: the PNG writer failed: %s\n", qPrintable(why));
        std::exit(1);
    }
    return *bytes;
}

} // namespace

int main(int argc, char** argv) {
    // Wrong usage returns 2, which keeps it apart from the 1 of a failed read, write or encoding.
    if (argc != 2) {
        std::fprintf(stderr, "usage: kolvane_fuzz_seeds <folder>\n");
        return 2;
    }
    fuzzing::initialize(&argc, &argv);
    g_out = QString::fromLocal8Bit(argv[1]);
    // Clears out seeds that an earlier run left under names no longer produced. Everything in the
    // folder goes, so the argument must name one that holds nothing else, and this has to come
    // before the first save.
    QDir(g_out).removeRecursively();

    const QColorSpace srgb(QColorSpace::SRgb);
    const QColorSpace p3(QColorSpace::DisplayP3);
    using fuzzing::testImage;

    // Packages: the reference one, a solid stack, one with a copied JPEG source and a deep
    // image, one without layers.
    const QString jpegPath = fuzzing::scratchPath(QStringLiteral("photo.jpg"));
    // Must be on disk before the list below is built, since the "photo.jpg" rendition in mixed.kst
    // passes this path as its source file.
    testImage(10, 10, QColor(120, 90, 30), QImage::Format_RGB32, srgb).save(jpegPath, "JPEG", 80);
    // The frames need not fit the canvas: in solid.hkst the glyph starts at 2 and is 4 wide, so it
    // reaches 6 on a canvas of 4.
    const std::vector<std::pair<QString, QByteArray>> packages{
        {"reference.kst", fuzzing::referencePackage()},
        {"solid.hkst",
         writePackage(
             "solid.hkst", "halvari",
             {layer({rendition(
                        testImage(8, 8, QColor(250, 250, 250, 120), QImage::Format_ARGB32, srgb),
                        "glyph", 2, 1)},
                    {2, 2, 4, 4}),
              layer({rendition(testImage(8, 8, QColor(30, 60, 200), QImage::Format_RGB32, srgb),
                               "plate", 2, 1)},
                    {0, 0, 4, 4})},
             4, 4)},
        {"mixed.kst",
         writePackage(
             "mixed.kst", "tv",
             {layer({rendition(testImage(10, 10, QColor(120, 90, 30), QImage::Format_RGB32, srgb),
                               "photo.jpg", 1, 1, jpegPath),
                     rendition(testImage(6, 4, QColor(10, 200, 90, 255), QImage::Format_RGBA64, p3),
                               "deep", 1, 2)},
                    {1, 2, 10, 10}),
              layer({rendition(testImage(12, 12, QColor(0, 0, 0), QImage::Format_RGB32, srgb),
                               "ground", 3, 1)},
                    {0, 0, 12, 12})},
             12, 12)},
        {"empty.kst", writePackage("empty.kst", "tv", {}, 0, 0)},
    };
    for (const auto& [name, bytes] : packages) {
        save(QStringLiteral("package"), name, bytes);
        save(QStringLiteral("archivecheck"), name, bytes);
        for (const auto& [entry, data] : entries(bytes)) {
            // Slashes become underscores because save creates only the target's folder, not
            // folders within a seed's name. The package's name in front keeps equal entries of
            // different packages apart: "a b/Contents.json" in solid.hkst becomes
            // "solid-hkst-a_b_Contents.json".
            const QString seed = QString(name).replace(u'.', u'-') + u'-' +
                                 QString(entry).replace(u'/', u'_').replace(u' ', u'_');
            // The stack description is matched by its whole name, the other two by their endings,
            // as the folders before them vary. Entries that match none of the three, such as
            // pictures, get no seed of their own here.
            if (entry == QLatin1StringView(fuzzing::kStackDescription))
                save(QStringLiteral("stackdescription"), seed, data);
            else if (entry.endsWith(QLatin1StringView(".imageset/Contents.json")))
                save(QStringLiteral("imagesetdescription"), seed, data);
            else if (entry.endsWith(QLatin1StringView("layer/Contents.json")))
                save(QStringLiteral("layerdescription"), seed, data);
        }
    }

    // Compiled files: the reference one, and one at scale 2 in P3 with a deep image and no
    // flattened image.
    glintra::KctContents deep;
    deep.scale = 2;
    deep.gamut = glintra::KctGamut::P3;
    deep.canvasSize = {8, 8};
    glintra::KctLayer only;
    only.frame = {0, 0, 8, 8};
    only.scale = 2;
    only.displayGamut = 1;
    only.size = {8, 8};
    // 16 x 16 pixels, because the layer's size of 8 x 8 is drawn at scale 2.
    only.image = testImage(16, 16, QColor(200, 100, 50, 180), QImage::Format_RGBA64, p3);
    // Copies the layer, so its fields have to be filled in before this line.
    deep.layers = {only};
    const std::vector<std::pair<QString, QByteArray>> catalogs{
        {"reference.kct", fuzzing::referenceCatalog()},
        {"deep.kct", catalog(deep)},
    };
    for (const auto& [name, bytes] : catalogs) {
        save(QStringLiteral("catalog"), name, bytes);
        save(QStringLiteral("archivecheck"), name, bytes);
        for (const auto& [entry, data] : entries(bytes)) {
            const QString seed =
                QString(name).replace(u'.', u'-') + u'-' + QString(entry).replace(u'/', u'_');
            // Every entry besides the catalog description is taken for a PNG, so a new kind of
            // entry from the catalog writer would land among the catalogpng seeds until it gets a
            // case here.
            if (entry == glintra::kct::kCatalogEntry)
                save(QStringLiteral("catalogdescription"), seed, data);
            else
                save(QStringLiteral("catalogpng"), seed, data);
        }
    }

    // PNGs of the other kinds the decoder takes: many bands, RGB without alpha, and a PNG
    // from the platform's writer (no bands: the fallback path).
    save(QStringLiteral("catalogpng"), QStringLiteral("tall.png"),
         catalogPng(testImage(3, 300, QColor(10, 20, 30, 200), QImage::Format_ARGB32, srgb)));
    save(QStringLiteral("catalogpng"), QStringLiteral("rgb.png"),
         catalogPng(testImage(5, 5, QColor(10, 20, 30), QImage::Format_RGB888, srgb)));
    {
        const QString plain = fuzzing::scratchPath(QStringLiteral("plain.png"));
        // Saved by Qt and not through catalogPng, as encodeCatalogPng would not give the platform
        // writer's form.
        testImage(6, 6, QColor(90, 20, 30, 100), QImage::Format_ARGB32, srgb).save(plain, "PNG");
        save(QStringLiteral("catalogpng"), QStringLiteral("plain.png"), readFile(plain));
        QFile::remove(plain);
    }
    QFile::remove(jpegPath);
    return 0;
}
