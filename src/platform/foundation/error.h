#pragma once

// Errors as the document and the package code report them: a localized description
// (the alert's title), an optional failure reason and an optional recovery suggestion.

#include <QString>

#include <memory>
#include <optional>

namespace foundation {

class Error {
public:
    virtual ~Error() = default;
    virtual std::optional<QString> description() const = 0;
    virtual std::optional<QString> failureReason() const { return std::nullopt; }
    virtual std::optional<QString> recoverySuggestion() const { return std::nullopt; }

    // What to show as a title: the description, else the failure reason, else a generic
    // "could not be completed" text.
    QString displayTitle() const;
};

using ErrorPtr = std::shared_ptr<const Error>;

// Failures of file operations, with descriptions of their own.
class FileError final : public Error {
public:
    enum class Code {
        writeNoPermission, // saving refused for lack of permission
        writeFailed,       // saving failed for another reason (disk full, I/O error)
        readNoSuchFile,
        readNoPermission,
        readCorruptFile, // the file is not in the expected format
        readFailed,
        featureUnsupported,
    };

    explicit FileError(Code code, QString fileName = {}, std::optional<QString> reason = {},
                       std::optional<QString> recovery = {});

    Code code() const { return code_; }
    const QString& fileName() const { return fileName_; }

    std::optional<QString> description() const override;
    std::optional<QString> failureReason() const override { return reason_; }
    std::optional<QString> recoverySuggestion() const override { return recovery_; }

    static ErrorPtr make(Code code, QString fileName = {}, std::optional<QString> reason = {},
                         std::optional<QString> recovery = {});

private:
    Code code_;
    QString fileName_;
    std::optional<QString> reason_;
    std::optional<QString> recovery_;
};

} // namespace foundation
