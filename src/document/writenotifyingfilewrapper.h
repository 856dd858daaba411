#pragma once

// The saved package's bytes, handed from the document's write entry to whoever writes the
// destination file. Writing goes through QSaveFile (a temporary file beside the
// destination, renamed over it only when complete), so a failed or interrupted write
// leaves the old file as it was. Every write then calls the write completion with the
// error or none; the document's completion clears its saving flag and publishes a failure.

#include "foundation/error.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace kolvane {

class WriteNotifyingFileWrapper {
public:
    using WriteCompletion = std::function<void(foundation::ErrorPtr error)>;

    // A regular file with these contents; no write completion.
    explicit WriteNotifyingFileWrapper(QByteArray regularFileContents);

    const QByteArray& regularFileContents() const { return contents_; }
    const WriteCompletion& writeCompletion() const { return writeCompletion_; }
    void setWriteCompletion(WriteCompletion completion) {
        writeCompletion_ = std::move(completion);
    }

    // Writes the contents to the destination path atomically, then calls the write
    // completion (when set) with the error or none. Returns true when the destination
    // holds the new contents; false (with the error in *error) when it keeps its old ones.
    // Any thread.
    bool write(const QString& destinationPath, foundation::ErrorPtr* error = nullptr);

private:
    QByteArray contents_;
    WriteCompletion writeCompletion_;
};

} // namespace kolvane
