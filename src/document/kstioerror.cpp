/*
 * Looks up one fixed localized text as the description of each KSTIOError.
 */
#include "document/kstioerror.h"

#include "foundation/l10n.h"

namespace kolvane {

namespace {
constexpr foundation::L10nKey<0> kSaveTmpKst{"ERROR_SAVE_TMP_KST"};
}

std::optional<QString> KSTIOError::description() const {
    return foundation::text(kSaveTmpKst);
}

} // namespace kolvane
