#pragma once

// The save's own failure: the temporary package could not be written or read back.

#include "foundation/error.h"

namespace kolvane {

class KSTIOError final : public foundation::Error {
public:
    enum class Kind { exportTmpKST };

    static KSTIOError exportTmpKST() { return KSTIOError(Kind::exportTmpKST); }

    Kind kind() const { return kind_; }
    // "ERROR_SAVE_TMP_KST".
    std::optional<QString> description() const override;

    bool operator==(const KSTIOError&) const = default;

private:
    explicit KSTIOError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

} // namespace kolvane
