/*
 * Builds the document's errors and turns them into text for the user. Each factory sets a kind and
 * just the fields that kind uses; the text methods and the comparison then switch on the kind and
 * read the same fields back. Errors can nest: an export failure holds one underlying error and a
 * combined error holds a list, so both description and equality recurse through them. A new kind
 * therefore needs a factory, a description case and an equality case that agree on its fields.
 */
#include "document/kstdocumenterror.h"

#include "foundation/l10n.h"

namespace kolvane {

using foundation::L10nKey;

namespace {
// The number in angle brackets matches how many values are passed to foundation::format; keys with
// 0 go through foundation::text instead.
constexpr L10nKey<1> kOpenFailed{"ERROR_OPEN_KST_FORMATTED"};
constexpr L10nKey<2> kConvertReason{"ERROR_CONVERT_FORMAT_REASON_FORMATTED"};
constexpr L10nKey<1> kNewLayerRendition{"ERROR_NEW_LAYER_RENDITION_FORMATTED"};
constexpr L10nKey<2> kLayerLimit{"ERROR_LAYER_LIMIT_FORMATTED"};
constexpr L10nKey<1> kUnreadableImages{"ERROR_OPEN_UNREADABLE_IMAGES_FORMATTED"};
// Filled in the order file, layer, reason.
constexpr L10nKey<3> kUnreadableImageLine{"UNREADABLE_IMAGE_LINE_FORMATTED"};
constexpr L10nKey<0> kUnreadableImagesRest{"UNREADABLE_IMAGES_REST"};
constexpr L10nKey<0> kReasonMissing{"UNREADABLE_IMAGE_MISSING"};
constexpr L10nKey<0> kReasonAmbiguous{"UNREADABLE_IMAGE_AMBIGUOUS"};
constexpr L10nKey<0> kReasonTooLarge{"UNREADABLE_IMAGE_TOO_LARGE"};
constexpr L10nKey<0> kReasonDamaged{"UNREADABLE_IMAGE_DAMAGED"};
constexpr L10nKey<0> kReasonUndecodable{"UNREADABLE_IMAGE_UNDECODABLE"};

// Undecodable leaves the switch and is answered by the final return, which also covers a value
// outside the enumeration.
QString reasonText(UnreadableImage::Reason reason) {
    switch (reason) {
    case UnreadableImage::Reason::missing:
        return foundation::text(kReasonMissing);
    case UnreadableImage::Reason::ambiguous:
        return foundation::text(kReasonAmbiguous);
    case UnreadableImage::Reason::tooLarge:
        return foundation::text(kReasonTooLarge);
    case UnreadableImage::Reason::damaged:
        return foundation::text(kReasonDamaged);
    case UnreadableImage::Reason::undecodable:
        break;
    }
    return foundation::text(kReasonUndecodable);
}

// Compares what two pointers hold where that is possible. The same object, or two nulls, are equal
// at once. Otherwise both must be document errors with equal contents: two separate objects of
// another error type count as different even if their texts match, and a null never equals a
// non-null, since the cast of null gives null.
bool sameError(const foundation::ErrorPtr& a, const foundation::ErrorPtr& b) {
    if (a == b)
        return true;
    const auto* da = dynamic_cast<const KSTDocumentError*>(a.get());
    const auto* db = dynamic_cast<const KSTDocumentError*>(b.get());
    return da && db && *da == *db;
}
} // namespace

// Gives 3 for hkst and 5 for every other format, kct included. The maxLayers description takes its
// number from here, so the message follows a change of the limit.
int layerLimit(LayeredFileFormat f) {
    return f == LayeredFileFormat::hkst ? 3 : 5;
}

KSTDocumentError KSTDocumentError::importFile(QString fileName) {
    KSTDocumentError e(Kind::importFile);
    e.fileName_ = std::move(fileName);
    return e;
}

// The pointer may be null; description() then gives no text.
KSTDocumentError KSTDocumentError::exportFile(foundation::ErrorPtr error) {
    KSTDocumentError e(Kind::exportFile);
    e.error_ = std::move(error);
    return e;
}

KSTDocumentError KSTDocumentError::unsupportedConversion(LayeredFileFormat input,
                                                         LayeredFileFormat output) {
    KSTDocumentError e(Kind::unsupportedConversion);
    e.input_ = input;
    e.output_ = output;
    return e;
}

KSTDocumentError KSTDocumentError::newLayerRendition(Url url) {
    KSTDocumentError e(Kind::newLayerRendition);
    e.url_ = std::move(url);
    return e;
}

// The format is kept in input_, the field unsupportedConversion uses for its source format; the
// kind tells which meaning applies.
KSTDocumentError KSTDocumentError::maxLayers(LayeredFileFormat f) {
    KSTDocumentError e(Kind::maxLayers);
    e.input_ = f;
    return e;
}

KSTDocumentError KSTDocumentError::combined(std::vector<foundation::ErrorPtr> errors) {
    KSTDocumentError e(Kind::combined);
    e.errors_ = std::move(errors);
    return e;
}

// Copies each error into a shared object so that the list can mix document errors with others,
// then hands over to the overload above.
KSTDocumentError KSTDocumentError::combined(const std::vector<KSTDocumentError>& errors) {
    std::vector<foundation::ErrorPtr> wrapped;
    wrapped.reserve(errors.size());
    for (const auto& e : errors)
        wrapped.push_back(std::make_shared<const KSTDocumentError>(e));
    return combined(std::move(wrapped));
}

KSTDocumentError KSTDocumentError::unreadableImages(QString fileName, UnreadableImages images) {
    KSTDocumentError e(Kind::unreadableImages);
    e.fileName_ = std::move(fileName);
    e.images_ = std::move(images);
    return e;
}

// An empty optional means there is no text for this kind, which differs from an empty string.
std::optional<QString> KSTDocumentError::description() const {
    switch (kind_) {
    case Kind::importFile:
        return foundation::format(kOpenFailed, fileName_);
    case Kind::exportFile:
        return error_ ? error_->description() : std::nullopt;
    case Kind::unsupportedConversion:
        // The explanation for this kind comes from failureReason() instead.
        return std::nullopt;
    case Kind::newLayerRendition:
        return foundation::format(kNewLayerRendition, url_.lastPathComponent());
    case Kind::maxLayers:
        return foundation::format(kLayerLimit, longName(input_),
                                  QString::number(layerLimit(input_)));
    // Null entries and errors without a description are skipped, so no stray blank paragraphs
    // appear. Three errors of which the second has no text give two paragraphs; if none has text,
    // the result is a present but empty string.
    case Kind::combined: {
        QStringList parts;
        for (const auto& e : errors_)
            if (e)
                if (auto d = e->description())
                    parts << *d;
        return parts.join(QStringLiteral("\n\n"));
    }
    case Kind::unreadableImages:
        return foundation::format(kUnreadableImages, fileName_);
    }
    return std::nullopt;
}

// Only unreadable images have a suggestion: one line per image in stored order, then a blank line
// and the closing text.
std::optional<QString> KSTDocumentError::recoverySuggestion() const {
    if (kind_ != Kind::unreadableImages)
        return std::nullopt;
    QStringList lines;
    for (const UnreadableImage& image : images_)
        lines << foundation::format(kUnreadableImageLine, image.file, image.layer,
                                    reasonText(image.reason));
    return lines.join(u'\n') + QStringLiteral("\n\n") + foundation::text(kUnreadableImagesRest);
}

std::optional<QString> KSTDocumentError::failureReason() const {
    if (kind_ == Kind::unsupportedConversion)
        return foundation::format(kConvertReason, longName(input_), longName(output_));
    return std::nullopt;
}

// Compares just the fields the kind uses; the others keep their defaults and say nothing.
bool KSTDocumentError::operator==(const KSTDocumentError& o) const {
    if (kind_ != o.kind_)
        return false;
    switch (kind_) {
    case Kind::importFile:
        return fileName_ == o.fileName_;
    case Kind::exportFile:
        return sameError(error_, o.error_);
    case Kind::unsupportedConversion:
        return input_ == o.input_ && output_ == o.output_;
    case Kind::newLayerRendition:
        return url_ == o.url_;
    case Kind::maxLayers:
        return input_ == o.input_;
    case Kind::combined:
        // The four-iterator form also compares lengths, so a list never equals its own prefix.
        // Order counts: the errors A, B differ from B, A.
        return std::equal(errors_.begin(), errors_.end(), o.errors_.begin(), o.errors_.end(),
                          sameError);
    case Kind::unreadableImages:
        return fileName_ == o.fileName_ && images_ == o.images_;
    }
    return false;
}

} // namespace kolvane
