/*
 * Indexes an archive's entries by normalised path, so a package can be queried like a folder tree.
 * open fills items_ with what each path is and children_ with the names inside each folder; the
 * queries only read these maps. They expect paths in the index's own form, without outer or
 * doubled slashes or "." parts. find accepts a looser relative name and returns a path in that
 * form, ready for sizeOf and read.
 */
#include "document/packagearchive.h"

#include "plovet/archivereader.h"

#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace kolvane::package {

// Only a whole ".." component is refused: "a/../b" fails while "a..b" passes. The empty name
// passes too.
bool isSafeRelativeName(const QString& name) {
    if (name.startsWith(u'/') || name.contains(QChar(0)))
        return false;
    for (const QStringView part : QStringView(name).split(u'/'))
        if (part == u"..")
            return false;
    return true;
}

// "./a//b/" becomes "a/b", and "./" becomes the empty name, which stands for the root. A ".." part
// is kept, so refusing it is left to isSafeRelativeName.
QString normalizedName(const QString& name) {
    QStringList kept;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts))
        if (part != u".")
            kept << part;
    return kept.join(u'/');
}

QString joinedName(const QString& folder, const QString& name) {
    return folder.isEmpty() ? name : folder + u'/' + name;
}

namespace {

// The parent folder of a normalised name ("" for an item at the root).
QString parentOf(const QString& name) {
    const qsizetype slash = name.lastIndexOf(u'/');
    return slash < 0 ? QString() : name.left(slash);
}

QString lastComponent(const QString& name) {
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole name is returned.
    return name.mid(name.lastIndexOf(u'/') + 1);
}

// The name as UTF-8 text, or none when it is not valid UTF-8.
std::optional<QString> utf8Name(const QByteArray& raw) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode returns a lazy object, and its conversion to QString does the work. The text must
    // therefore be made before hasError is asked.
    QString text = decoder.decode(raw);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::unique_ptr<PackageArchive> PackageArchive::open(const QString& path, QString* error) {
    auto fail = [error](const QString& why) -> std::unique_ptr<PackageArchive> {
        if (error)
            *error = why;
        return nullptr;
    };
    QString why;
    auto reader = plovet::ArchiveReader::open(path, {}, &why);
    if (!reader)
        return fail(why);
    std::unique_ptr<PackageArchive> archive(new PackageArchive);
    // The root is a folder even in an empty archive, and it ends the walk up from each entry.
    archive->items_[QString()] = {true, 0};
    const auto& entries = reader->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto text = utf8Name(entries[i].name);
        if (!text)
            continue;
        const bool folder = text->endsWith(u'/');
        const QString name = normalizedName(*text);
        if (name.isEmpty())
            continue; // "./": the root itself
        // Every folder on the way exists, whether or not the archive lists it.
        QString up = parentOf(name);
        // For "a/b/c.png" this visits "a/b", "a" and the root. try_emplace leaves a known item as
        // it is, so a file already listed as "a" is found here and fails the open.
        for (;;) {
            auto [it, added] = archive->items_.try_emplace(up, Item{true, 0});
            if (!it->second.folder)
                return fail(QStringLiteral("%1 is both a file and a folder").arg(up));
            if (up.isEmpty())
                break;
            up = parentOf(up);
        }
        auto [it, added] = archive->items_.try_emplace(name, Item{folder, i});
        // Catches the opposite order: "a/b.png" has made "a" a folder, and then a file named "a"
        // arrives.
        if (it->second.folder != folder)
            return fail(QStringLiteral("%1 is both a file and a folder").arg(name));
        if (!folder)
            it->second.entry = i; // a later entry of the same name counts
    }
    // Filled from the finished map, so a name that occurs twice in the archive is listed once. The
    // root is left out because its parent is again the empty name, and it would list itself.
    for (const auto& [name, item] : archive->items_)
        if (!name.isEmpty())
            archive->children_[parentOf(name)] << lastComponent(name);
    // std::map iterates in code-unit order: the lists are sorted already.
    archive->reader_ = std::move(reader);
    return archive;
}

PackageArchive::~PackageArchive() = default;

bool PackageArchive::isFile(const QString& name) const {
    const auto it = items_.find(name);
    return it != items_.end() && !it->second.folder;
}

bool PackageArchive::isFolder(const QString& name) const {
    const auto it = items_.find(name);
    return it != items_.end() && it->second.folder;
}

QStringList PackageArchive::list(const QString& folder) const {
    const auto it = children_.find(folder);
    return it == children_.end() ? QStringList() : it->second;
}

// An exact match wins. Otherwise only the last component may differ in case; the folders must
// match exactly.
PackageArchive::Lookup PackageArchive::find(const QString& folder, const QString& relative) const {
    if (!isSafeRelativeName(relative))
        return {};
    const QString exact = joinedName(folder, normalizedName(relative));
    if (isFile(exact))
        return {exact, false};
    const QString parent = parentOf(exact);
    if (exact.isEmpty() || !isFolder(parent))
        return {};
    const QString wanted = lastComponent(exact);
    Lookup found;
    for (const QString& name : list(parent)) {
        const QString candidate = joinedName(parent, name);
        if (!isFile(candidate) || name.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        // A second match makes the name ambiguous, so no file is chosen: "Logo.png" finds a lone
        // "logo.png", but gives an empty file and true when "LOGO.PNG" lies beside it.
        if (!found.file.isEmpty())
            return {QString(), true};
        found.file = candidate;
    }
    return found;
}

qint64 PackageArchive::sizeOf(const QString& file) const {
    const auto it = items_.find(file);
    // A folder known only from the paths below it carries entry 0, which belongs to some other
    // item, so folders must not reach the reader.
    if (it == items_.end() || it->second.folder)
        return 0;
    const auto size = reader_->entries()[it->second.entry].size;
    return size > std::uint64_t(std::numeric_limits<qint64>::max())
               ? std::numeric_limits<qint64>::max()
               : qint64(size);
}

std::optional<QByteArray> PackageArchive::read(const QString& file, qint64 maxBytes, QString* why,
                                               bool prefixOnly) const {
    const auto it = items_.find(file);
    if (it == items_.end() || it->second.folder) {
        if (why)
            *why = QStringLiteral("no file %1").arg(file);
        return std::nullopt;
    }
    // A negative limit counts as 0; converted directly, -1 would become the largest unsigned value
    // and lift the limit.
    return reader_->read(it->second.entry, std::uint64_t(std::max<qint64>(maxBytes, 0)), why,
                         prefixOnly);
}

} // namespace kolvane::package
