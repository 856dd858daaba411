#pragma once

// The document's failures, as the window shows them: the description is the alert's title.

#include "document/layervalues.h"
#include "document/unreadableimage.h"
#include "foundation/error.h"

#include <vector>

namespace kolvane {

class KSTDocumentError final : public foundation::Error {
public:
    enum class Kind {
        importFile,
        exportFile,
        unsupportedConversion,
        newLayerRendition,
        maxLayers,
        combined,
        unreadableImages
    };

    static KSTDocumentError importFile(QString fileName);
    static KSTDocumentError exportFile(foundation::ErrorPtr error);
    static KSTDocumentError unsupportedConversion(LayeredFileFormat input,
                                                  LayeredFileFormat output);
    static KSTDocumentError newLayerRendition(Url url);
    static KSTDocumentError maxLayers(LayeredFileFormat format);
    static KSTDocumentError combined(std::vector<foundation::ErrorPtr> errors);
    static KSTDocumentError combined(const std::vector<KSTDocumentError>& errors);
    // The file opened, but without the images listed (each named once).
    static KSTDocumentError unreadableImages(QString fileName, UnreadableImages images);

    Kind kind() const { return kind_; }
    const QString& fileName() const { return fileName_; }        // importFile, unreadableImages
    const foundation::ErrorPtr& error() const { return error_; } // exportFile
    LayeredFileFormat inputFormat() const { return input_; }     // unsupportedConversion
    LayeredFileFormat outputFormat() const { return output_; }   // unsupportedConversion
    LayeredFileFormat format() const { return input_; }          // maxLayers
    const Url& url() const { return url_; }                      // newLayerRendition
    const std::vector<foundation::ErrorPtr>& errors() const { return errors_; } // combined
    const UnreadableImages& images() const { return images_; }                  // unreadableImages

    std::optional<QString> description() const override;
    std::optional<QString> failureReason() const override;
    // unreadableImages: one line per image, then what became of them.
    std::optional<QString> recoverySuggestion() const override;

    // Same case and payload; wrapped errors compare as document errors when they are
    // ones, by identity otherwise.
    bool operator==(const KSTDocumentError& other) const;

private:
    explicit KSTDocumentError(Kind kind) : kind_(kind) {}

    Kind kind_;
    QString fileName_;
    foundation::ErrorPtr error_;
    LayeredFileFormat input_ = LayeredFileFormat::kst;
    LayeredFileFormat output_ = LayeredFileFormat::kst;
    Url url_;
    std::vector<foundation::ErrorPtr> errors_;
    UnreadableImages images_;
};

// The layer limit of a format: 5 for kst and kct, 3 for hkst.
int layerLimit(LayeredFileFormat format);

} // namespace kolvane
