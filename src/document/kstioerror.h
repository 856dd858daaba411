#pragma once

// The save's own failures: the temporary package was not written or read back, or a
// layer's rendition had nothing to write.

#include "foundation/error.h"

namespace kolvane {

class KSTIOError final : public foundation::Error {
public:
    enum class Kind { exportTmpKST, unwritableImage };

    static KSTIOError exportTmpKST() { return KSTIOError(Kind::exportTmpKST); }
    // A rendition of the layer has neither an image nor a source to copy.
    static KSTIOError unwritableImage(QString layer, QString file) {
        KSTIOError e(Kind::unwritableImage);
        e.layer_ = std::move(layer);
        e.file_ = std::move(file);
        return e;
    }

    Kind kind() const { return kind_; }
    const QString& layer() const { return layer_; }
    const QString& file() const { return file_; }
    // "ERROR_SAVE_TMP_KST", or "ERROR_SAVE_LAYER_IMAGE_FORMATTED" with the layer and file.
    std::optional<QString> description() const override;

    bool operator==(const KSTIOError& o) const {
        return kind_ == o.kind_ && layer_ == o.layer_ && file_ == o.file_;
    }

private:
    explicit KSTIOError(Kind kind) : kind_(kind) {}
    Kind kind_;
    QString layer_;
    QString file_;
};

} // namespace kolvane
