/*
 * Opens a zip archive through one file descriptor, checks it, and serves its entries by index from
 * memory. The open step lists the entries only after the check has passed, and the list stays
 * unchanged from then on. Reads validate the request against that list first, then take the mutex
 * for the libzip work.
 */
#include "plovet/archivereader.h"

#include "plovet/archivecheckdetail.h"
#include "plovet/fdsource.h"
#include "plovet/zipentryread.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace plovet {

std::unique_ptr<ArchiveReader> ArchiveReader::open(const QString& path, const ArchiveLimits& limits,
                                                   QString* problem) {
    auto fail = [problem](const QString& why) -> std::unique_ptr<ArchiveReader> {
        if (problem)
            *problem = why;
        return nullptr;
    };
    // Non-blocking, so that a FIFO does not wait for a writer: anything but a regular file
    // is refused before it is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    std::unique_ptr<ArchiveReader> reader(new ArchiveReader);
    // The reader owns the descriptor at once, so every later failure closes it through the
    // destructor.
    reader->fd_ = fd;
    QString why;
    reader->archive_ = detail::openReadOnly(fd, &why);
    if (!reader->archive_)
        return fail(why);
    ArchiveLimits names = limits;
    names.inflateEntries = false;
    if (!checkOpened(reader->archive_, fd, names, &why))
        return fail(why);
    const zip_int64_t count = zip_get_num_entries(reader->archive_, 0);
    // The check above has refused a negative count and one over maxEntries, so the cast and the
    // reservation are bounded.
    reader->entries_.reserve(std::size_t(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // The raw flag keeps the name bytes as stored, without conversion. The check tolerates an
        // entry without a size, but read() depends on it, so such an entry fails the open here.
        if (zip_stat_index(reader->archive_, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
            return fail(QStringLiteral("unreadable entry %1").arg(i));
        reader->entries_.push_back({QByteArray(st.name), st.size});
    }
    return reader;
}

ArchiveReader::~ArchiveReader() {
    // The archive was opened over the descriptor, so it goes first. Either may be unset when
    // open() failed early.
    if (archive_)
        zip_discard(archive_);
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<QByteArray> ArchiveReader::read(std::size_t index, std::uint64_t maxBytes,
                                              QString* why, bool prefixOnly) const {
    auto fail = [why](const QString& text) -> std::optional<QByteArray> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    if (index >= entries_.size())
        return fail(QStringLiteral("no such entry"));
    const Entry& entry = entries_[index];
    const QString name = QString::fromUtf8(entry.name);
    if (!prefixOnly && entry.size > maxBytes)
        return fail(QStringLiteral("%1 is larger than %2 bytes").arg(name).arg(maxBytes));
    // For an entry of 500 bytes and maxBytes 100, a prefix read wants 100 and a full read was
    // refused above. A full read that gets here wants the whole entry.
    const std::uint64_t wanted = std::min(entry.size, maxBytes);
    // Stays within QByteArray's reach whatever the caller allows.
    if (wanted > std::uint64_t(std::numeric_limits<qsizetype>::max() / 2))
        return fail(QStringLiteral("%1 is too large to read").arg(name));

    // A libzip handle must not be used by two threads at once, so the lock covers opening,
    // reading, closing and the error text. The entry list needs no lock because nothing changes it
    // after open().
    const std::lock_guard lock(mutex_);
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (!file)
        return fail(QStringLiteral("%1 cannot be read: %2")
                        .arg(name, QString::fromUtf8(zip_strerror(archive_))));
    QByteArray data(qsizetype(wanted), Qt::Uninitialized);
    // The declared size goes along with the wanted one because the two differ for a shortened
    // prefix; the last argument is true only for a full read.
    const QString problem = readZipEntry(file, data.data(), wanted, entry.size, !prefixOnly);
    zip_fclose(file);
    if (!problem.isEmpty())
        return fail(QStringLiteral("%1 is damaged: %2").arg(name, problem));
    return data;
}

} // namespace plovet
