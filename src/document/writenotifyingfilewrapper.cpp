/*
 * Saves a byte array through QSaveFile and reports one outcome three ways: the return value, the
 * optional error pointer and the completion.
 */
#include "document/writenotifyingfilewrapper.h"

#include <QFileInfo>
#include <QSaveFile>

namespace kolvane {

WriteNotifyingFileWrapper::WriteNotifyingFileWrapper(QByteArray regularFileContents)
    : contents_(std::move(regularFileContents)) {}

bool WriteNotifyingFileWrapper::write(const QString& destinationPath, foundation::ErrorPtr* error) {
    QSaveFile file(destinationPath);
    bool ok = file.open(QIODevice::WriteOnly);
    // A short write counts as failure, so commit() never puts partial contents in place.
    ok = ok && file.write(contents_) == contents_.size();
    ok = ok && file.commit();
    foundation::ErrorPtr failure;
    if (!ok) {
        const auto code = file.error() == QFileDevice::PermissionsError
                              ? foundation::FileError::Code::writeNoPermission
                              : foundation::FileError::Code::writeFailed;
        failure = foundation::FileError::make(code, QFileInfo(destinationPath).fileName(),
                                              file.errorString());
        // Must follow the reads above, because cancelling replaces the file's error string.
        file.cancelWriting();
    }
    // On success this overwrites an error left from an earlier call.
    if (error)
        *error = failure;
    if (writeCompletion_)
        writeCompletion_(failure);
    return ok;
}

} // namespace kolvane
