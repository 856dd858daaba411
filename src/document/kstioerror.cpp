/*
 * Chooses the alert text of a failed save: an unwritable image is named by layer and file,
 * otherwise the general temporary-package message is used.
 */
#include "document/kstioerror.h"

#include "foundation/l10n.h"

namespace kolvane {

namespace {
constexpr foundation::L10nKey<0> kSaveTmpKst{"ERROR_SAVE_TMP_KST"};
constexpr foundation::L10nKey<2> kSaveLayerImage{"ERROR_SAVE_LAYER_IMAGE_FORMATTED"};
} // namespace

std::optional<QString> KSTIOError::description() const {
    if (kind_ == Kind::unwritableImage)
        return foundation::format(kSaveLayerImage, layer_, file_);
    return foundation::text(kSaveTmpKst);
}

} // namespace kolvane
