/*
 * Gives the fuzz targets a private folder, input files, a check for leftovers and reference files
 * to vary. initialize runs first, because the paths used later are built from the folder strings
 * it fills. An input then passes through writeInput to the reader under test and ends in
 * finishInput, which lists both checked folders and aborts when something remains. For description
 * targets, referencePackage or referenceCatalog supplies the bytes at startup; replaceEntry
 * unpacks them through archiveEntries, swaps one entry and zips the result again. Setup failures
 * print a message and abort instead of returning an error.
 */
#include "fuzzsupport.h"

#include "document/bqdefaults.h"
#include "document/bqtrelmak.h"
#include "glintra/kctwriter.h"
#include "glintra/ziparchive.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fuzzing {

namespace {

std::string g_base;   // the process's own folder
std::string g_tmp;    // TMPDIR of the readers
std::string g_inputs; // where inputs are written

// Reports errno, so call it straight after the step that failed, before another call can change
// the value.
[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "kolvane-fuzz: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

// Drops everything below fatal; Qt itself ends the process once the handler returns from a fatal
// message.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// A name as its bytes, with everything outside printable ASCII escaped.
std::string shown(const std::string& name) {
    std::string out;
    // The bytes are taken as unsigned: a negative char would be sign-extended and print as
    // \xffffff80 instead of \x80.
    for (unsigned char c : name) {
        // The backslash is escaped as well, so the output is unambiguous: a newline shows as \x0a,
        // while a name that really contains those four characters shows as \x5cx0a.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    return out;
}

// Every item below the folder, by its raw name, depth first; readdir sees the names the
// way the file system holds them, whatever Qt could make of them.
void listItems(const std::string& folder, const std::string& prefix,
               std::vector<std::string>& items) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + '/' + name;
        struct stat st {};
        // lstat does not follow links, so a link to a folder is listed as a plain item and the
        // walk stays below the starting folder. If lstat fails, the zeroed st makes the item show
        // as 0 bytes, but it is still listed.
        const bool isFolder = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (isFolder) {
            // The folder's own line goes in before the descent, so an empty or unreadable
            // subfolder still counts as an item.
            items.push_back(prefix + shown(name) + '/');
            listItems(path, prefix + shown(name) + '/', items);
        } else {
            items.push_back(prefix + shown(name) + " (" + std::to_string(st.st_size) + " bytes)");
        }
    }
    ::closedir(dir);
}

// Level 0 is the starting folder, which is kept. Returning 0 even after a failed remove lets the
// walk go on to the remaining items. Folders need the depth-first order, since they can be removed
// only once empty.
int removeItem(const char* path, const struct stat*, int, struct FTW* ftw) {
    if (ftw->level > 0)
        ::remove(path);
    return 0;
}

// Empties the folder at the byte level (the folder itself stays).
void emptyFolder(const std::string& folder) {
    // Leftovers may lack permissions for their owner.
    ::nftw(
        folder.c_str(),
        [](const char* path, const struct stat* st, int, struct FTW*) {
            // Deleting an entry needs write and search permission on its folder, not on the entry,
            // so files are left as they are. With FTW_PHYS a link is reported as itself, and chmod
            // is not applied to its target.
            if (S_ISDIR(st->st_mode))
                ::chmod(path, 0700);
            return 0;
        },
        16, FTW_PHYS);
    ::nftw(folder.c_str(), removeItem, 16, FTW_DEPTH | FTW_PHYS);
}

// Runs at normal exit and also directly from finishInput. An empty g_base means that no folder was
// made yet.
void removeBase() {
    if (g_base.empty())
        return;
    emptyFolder(g_base);
    ::rmdir(g_base.c_str());
}

} // namespace

QImage testImage(int w, int h, QColor color, QImage::Format format, const QColorSpace& space) {
    QImage image(w, h, format);
    image.fill(color);
    // A row of hues, so that the PNGs hold more than one value.
    for (int x = 0; x < w; ++x)
        image.setPixelColor(x, 0, QColor::fromHsv((x * 37) % 360, 200, 220, color.alpha()));
    // This tags the pixels without converting them: the same numbers stand for different colours
    // in sRGB and Display P3.
    image.setColorSpace(space);
    return image;
}

// Needs initialize to have run; with g_base still empty the path would point into the root folder.
QString scratchPath(const QString& name) {
    return QString::fromStdString(g_base) + u'/' + name;
}

void initialize(int* argc, char*** argv) {
    const char* parent = std::getenv("TMPDIR");
    // The inherited TMPDIR is read here, before it is redirected below; unset or empty falls back
    // to /tmp. mkdtemp then replaces the X characters in this string in place, so g_base is
    // assigned after it.
    std::string base = std::string(parent && *parent ? parent : "/tmp") + "/kolvane-fuzz-XXXXXX";
    if (!::mkdtemp(base.data()))
        die("cannot make the fuzzer's folder");
    g_base = base;
    g_tmp = g_base + "/tmp";
    g_inputs = g_base + "/inputs";
    if (::mkdir(g_tmp.c_str(), 0700) != 0 || ::mkdir(g_inputs.c_str(), 0700) != 0)
        die("cannot make the fuzzer's folders");
    // Exit handlers and static destructors run in reverse order, so this one runs after app,
    // constructed below, is destroyed and while the folder strings still exist.
    std::atexit(removeBase);
    ::setenv("TMPDIR", g_tmp.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(quietMessages);
    // The package utility's first-run step writes to the settings store.
    kolvane::BqDefaults::setStandardStorePath(QString::fromStdString(g_base + "/settings.ini"));
    // QCoreApplication keeps references to its arguments, so they must live as long as it does.
    // Passing one name of our own keeps the fuzzer's options away from Qt.
    static int appArgc = 1;
    static char* appArgv[] = {(*argc > 0 ? (*argv)[0] : const_cast<char*>("fuzz")), nullptr};
    static QCoreApplication app(appArgc, appArgv);
}

QString writeInput(const std::uint8_t* data, std::size_t size, const QString& name) {
    const QString path = QString::fromStdString(g_inputs) + u'/' + name;
    QFile file(path);
    // WriteOnly truncates, so a shorter input leaves no tail of the previous one under the same
    // name. The file is closed on return, before a reader opens the path.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        die("cannot write the input");
    return path;
}

QString writeInput(const QByteArray& data, const QString& name) {
    return writeInput(reinterpret_cast<const std::uint8_t*>(data.constData()),
                      std::size_t(data.size()), name);
}

void finishInput(const QString& inputPath, const char* target) {
    // The result is ignored because an input that could not be removed turns up in the listing
    // below. A target that wrote no file passes an empty path, and the folders are still checked.
    QFile::remove(inputPath);
    std::vector<std::string> left;
    // The settings store and scratch files lie directly in g_base, outside these two folders, so
    // they do not count as leftovers.
    for (const std::string& folder : {g_tmp, g_inputs}) {
        std::vector<std::string> items;
        listItems(folder, folder + '/', items);
        left.insert(left.end(), items.begin(), items.end());
    }
    if (left.empty())
        return;
    std::fprintf(stderr,
                 "\n==kolvane-fuzz== %s: LEFT BEHIND: after this input, %zu temporary "
                 "item(s) remain (a reader must remove everything it makes):\n",
                 target, left.size());
    // Caps the report: with 43 items, 40 are printed, followed by "... and 3 more".
    const std::size_t shownCount = std::min<std::size_t>(left.size(), 40);
    for (std::size_t i = 0; i < shownCount; ++i)
        std::fprintf(stderr, "  %s\n", left[i].c_str());
    if (shownCount < left.size())
        std::fprintf(stderr, "  ... and %zu more\n", left.size() - shownCount);
    std::fprintf(stderr, "  (the fuzzer keeps the input as the crash file named below)\n");
    std::fflush(stderr);
    // std::abort skips exit handlers, so the removal registered in initialize would not happen.
    removeBase(); // the process ends here: nothing of it may stay either
    std::abort();
}

QByteArray referencePackage() {
    const QColorSpace srgb(QColorSpace::SRgb);
    const QColorSpace p3(QColorSpace::DisplayP3);
    // The logical size is pixels divided by scale: 16 x 12 at scale 2 gives 8 x 6, the same as the
    // 1x picture and the front layer's frame.
    auto rendition = [](const QImage& image, const QString& name, double scale, int gamut) {
        return std::make_shared<kolvane::MutableNamedLayerRendition>(
            foundation::Image(image,
                              {double(image.width()) / scale, double(image.height()) / scale}),
            name, scale, gamut, QString());
    };
    auto front = kolvane::MutableNamedLayerImage::withRenditions(
        {rendition(testImage(8, 6, QColor(200, 40, 40, 160), QImage::Format_ARGB32, srgb), "front",
                   1, 1),
         rendition(testImage(16, 12, QColor(40, 200, 40, 200), QImage::Format_ARGB32, p3),
                   "front-2x", 2, 2)},
        {0, 0});
    front->setFrame({10, 8, 8, 6});
    auto back = kolvane::MutableNamedLayerImage::withRenditions(
        {rendition(testImage(16, 12, QColor(20, 20, 120), QImage::Format_RGB32, srgb), "back", 1,
                   1)},
        {0, 0});
    back->setFrame({0, 0, 64, 48});

    const QString path = scratchPath(QStringLiteral("reference.kst"));
    if (!kolvane::BqTrelmak().exportKSTToPath(path, QStringLiteral("tv"), {front, back}, {}, 64,
                                              48))
        die("the package writer failed on the reference package");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        die("cannot read the reference package");
    QByteArray bytes = file.readAll();
    file.remove();
    return bytes;
}

QByteArray referenceCatalog() {
    const QColorSpace srgb(QColorSpace::SRgb);
    glintra::KctContents contents;
    contents.scale = 1;
    contents.canvasSize = {32, 24};
    glintra::KctLayer back;
    back.name = QStringLiteral("back");
    back.frame = {0, 0, 32, 24};
    back.size = {32, 24};
    back.image = testImage(32, 24, QColor(20, 20, 120), QImage::Format_RGB32, srgb);
    // Sets neither a name nor an image, so the file also covers a layer with nothing to draw.
    glintra::KctLayer empty;
    empty.frame = {4, 4, 8, 8};
    empty.size = {8, 8};
    glintra::KctLayer front;
    front.name = QStringLiteral("front");
    front.frame = {6, 5, 12, 9};
    front.opacity = 0.75;
    front.blendMode = 1;
    front.displayGamut = 1;
    front.size = {12, 9};
    front.image = testImage(12, 9, QColor(200, 40, 40, 160), QImage::Format_ARGB32, srgb);
    // The back layer comes first here, whereas referencePackage passes the front one first.
    contents.layers = {back, empty, front};
    contents.flattened = testImage(32, 24, QColor(90, 30, 90), QImage::Format_RGB32, srgb);
    QString why;
    const auto bytes = glintra::encodeCatalog(contents, &why);
    if (!bytes) {
        // The writer explains its failure in why, so that text is printed instead of the errno
        // that die would show.
        std::fprintf(stderr, "kolvane-fuzz: the reference catalog: %s\n", qPrintable(why));
        std::abort();
    }
    return *bytes;
}

std::vector<std::pair<QString, QByteArray>> archiveEntries(const QByteArray& archive) {
    const QString path = scratchPath(QStringLiteral("entries.zip"));
    {
        // The inner scope closes the file, so its buffered bytes are on disk before ZipReader
        // opens the path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size())
            die("cannot write the archive to read its entries");
    }
    glintra::ZipReader::OpenError openError;
    QString why;
    const auto reader = glintra::ZipReader::open(path, &openError, &why);
    if (!reader) {
        std::fprintf(stderr, "kolvane-fuzz: cannot read an archive: %s\n", qPrintable(why));
        std::abort();
    }
    std::vector<std::pair<QString, QByteArray>> entries;
    for (const auto& e : reader->entries()) {
        QByteArray data;
        if (!e.name.endsWith(u'/')) {
            const auto read = reader->read(e.name, e.size, &why);
            if (!read) {
                std::fprintf(stderr, "kolvane-fuzz: cannot read %s: %s\n", qPrintable(e.name),
                             qPrintable(why));
                std::abort();
            }
            data = *read;
        }
        // Folder entries are kept with empty data, so replaceEntry can write them back in their
        // place.
        entries.emplace_back(e.name, std::move(data));
    }
    QFile::remove(path);
    return entries;
}

QByteArray replaceEntry(const QByteArray& archive, const QString& entry, const QByteArray& bytes) {
    std::vector<glintra::ZipEntryToWrite> entries;
    for (auto& [name, data] : archiveEntries(archive)) {
        glintra::ZipEntryToWrite out;
        out.name = name;
        if (!name.endsWith(u'/')) {
            // Names must match exactly, folder part included; when none matches, the contents come
            // back unchanged and nothing is reported.
            out.data = name == entry ? bytes : std::move(data);
            // Compression is chosen by name, not copied from the source archive: Contents.json is
            // compressed, a .png is not.
            out.compress = name.endsWith(QLatin1StringView(".json"));
        }
        entries.push_back(std::move(out));
    }
    QString why;
    const auto result = glintra::zipInMemory(entries, &why);
    if (!result) {
        std::fprintf(stderr, "kolvane-fuzz: cannot rebuild the archive: %s\n", qPrintable(why));
        std::abort();
    }
    return *result;
}

} // namespace fuzzing
