/*
 * Turns errors into localized text. The base class picks a title by asking the virtual getters in
 * turn, and a file error answers the description from its code, putting the file name into a
 * message chosen by a switch. Reason and recovery text come from the caller and are stored
 * unchanged.
 */
#include "foundation/error.h"
#include "foundation/l10n.h"

namespace foundation {

namespace {
// The number is the count of values a message takes: keys with 1 go through format(), keys with 0
// through text().
constexpr L10nKey<0> kGeneric{"ERROR_GENERIC"};
constexpr L10nKey<1> kWriteNoPermission{"FILE_ERROR_WRITE_NO_PERMISSION_FORMATTED"};
constexpr L10nKey<1> kWriteFailed{"FILE_ERROR_WRITE_FAILED_FORMATTED"};
constexpr L10nKey<1> kReadNoSuchFile{"FILE_ERROR_READ_NO_SUCH_FILE_FORMATTED"};
constexpr L10nKey<1> kReadNoPermission{"FILE_ERROR_READ_NO_PERMISSION_FORMATTED"};
constexpr L10nKey<1> kReadCorrupt{"FILE_ERROR_READ_CORRUPT_FORMATTED"};
constexpr L10nKey<1> kReadFailed{"FILE_ERROR_READ_FAILED_FORMATTED"};
constexpr L10nKey<0> kFeatureUnsupported{"FILE_ERROR_FEATURE_UNSUPPORTED"};
constexpr L10nKey<0> kUnnamedFile{"FILE_ERROR_UNNAMED_FILE"};
} // namespace

QString Error::displayTitle() const {
    // An empty string counts as missing here, so a blank description falls through to the reason.
    if (auto d = description(); d && !d->isEmpty())
        return *d;
    if (auto r = failureReason(); r && !r->isEmpty())
        return *r;
    return text(kGeneric);
}

FileError::FileError(Code code, QString fileName, std::optional<QString> reason,
                     std::optional<QString> recovery)
    : code_(code), fileName_(std::move(fileName)), reason_(std::move(reason)),
      recovery_(std::move(recovery)) {}

std::optional<QString> FileError::description() const {
    const QString name = fileName_.isEmpty() ? text(kUnnamedFile) : fileName_;
    switch (code_) {
    case Code::writeNoPermission:
        return format(kWriteNoPermission, name);
    case Code::writeFailed:
        return format(kWriteFailed, name);
    case Code::readNoSuchFile:
        return format(kReadNoSuchFile, name);
    case Code::readNoPermission:
        return format(kReadNoPermission, name);
    case Code::readCorruptFile:
        return format(kReadCorrupt, name);
    case Code::readFailed:
        return format(kReadFailed, name);
    case Code::featureUnsupported:
        return text(kFeatureUnsupported);
    }
    // Reached when code_ holds no named value; leaving out a default lets compilers warn about a
    // new Code without a message.
    return text(kGeneric);
}

ErrorPtr FileError::make(Code code, QString fileName, std::optional<QString> reason,
                         std::optional<QString> recovery) {
    return std::make_shared<const FileError>(code, std::move(fileName), std::move(reason),
                                             std::move(recovery));
}

} // namespace foundation
