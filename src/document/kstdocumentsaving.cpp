// Saving a document: the write entry that refuses or makes the package, and the save
// completion on the main thread.

#include "document/bqtrelmak.h"
#include "document/kstdocument.h"
#include "document/kstioerror.h"
#include "document/layerconversion.h"

#include "foundation/l10n.h"
#include "foundation/log.h"
#include "foundation/queues.h"
#include "foundation/temparea.h"

#include <QCoreApplication>
#include <QFile>

namespace kolvane {

namespace {

// Goes with the refusal of a kct document in fileWrapper, as its recovery text.
constexpr foundation::L10nKey<0> kKctSaveRecovery{"KCT_SAVE_RECOVERY"};

// Runs the call on the main thread when the document still exists.
template <typename F> void postToDocument(const QPointer<KSTDocument>& document, F&& call) {
    // Callers may be on any thread, so the pointer is not tested here: the document could go
    // between the test and the call. The closure owns the callable, and the test waits until the
    // main thread runs it.
    foundation::postTo(QCoreApplication::instance(),
                       [document, call = std::forward<F>(call)]() mutable {
                           if (document)
                               call(document.data());
                       });
}

} // namespace

// The save works from these values and not from the live document. importArea_ travels along
// because renditions of an opened package name files in that private copy, and the save copies
// images from there.
WriteSnapshot KSTDocument::writeSnapshot() {
    return {layerStack_, format_, importArea_, QPointer<KSTDocument>(this)};
}

FileWrapperResult KSTDocument::fileWrapper(const WriteSnapshot& snapshot,
                                           const foundation::FileType& fileType) {
    // Any type without a format of its own maps to kst here, so target alone cannot tell whether a
    // save is allowed. The two checks below therefore compare fileType itself, and an unrelated
    // type is refused although target says kst.
    const LayeredFileFormat target = layeredFileFormatFromContentType(fileType);
    if (snapshot.format == LayeredFileFormat::kct &&
        fileType != contentType(LayeredFileFormat::kst))
        return {nullptr,
                foundation::FileError::make(foundation::FileError::Code::featureUnsupported, {},
                                            std::nullopt, foundation::text(kKctSaveRecovery)),
                false};
    // A kst or hkst document is written only in its own format: kst to hkst ends here as
    // unsupportedConversion(kst, hkst).
    if (snapshot.format != LayeredFileFormat::kct && fileType != contentType(snapshot.format))
        return {nullptr,
                std::make_shared<const KSTDocumentError>(
                    KSTDocumentError::unsupportedConversion(snapshot.format, target)),
                false};

    // Posted after the refusals, which return without a saveCompleted that would clear the state
    // again.
    postToDocument(snapshot.document, [](KSTDocument* doc) { doc->setIsSaving(true); });

    const bool solid = target == LayeredFileFormat::hkst;
    const QString idiom = solid ? QStringLiteral("halvari") : QStringLiteral("tv");
    const QString extension = solid ? rawValue(LayeredFileFormat::hkst) : rawValue(target);
    QByteArray bytes;
    bool made = false;
    // Stays empty when the temporary folder cannot be made, which selects the general exportTmpKST
    // failure below.
    BqTrelmak::WriteError writeError;
    {
        // The temporary package lives in a private folder of this save, gone once its
        // bytes are read.
        QString error;
        const auto area = foundation::TempArea::create(QStringLiteral("save"), &error);
        if (area) {
            const QString path = area->filePath(QStringLiteral("export_kst_copy.") + extension);
            made = BqTrelmak().exportKSTToPath(
                path, idiom, mutableLayers(snapshot.stack), {}, snapshot.stack.size.width,
                snapshot.stack.size.height, BqTrelmak::allRenditions, &writeError);
            // Declared after area, so the file is closed before the folder is removed.
            QFile package(path);
            if (made && package.open(QIODevice::ReadOnly)) {
                bytes = package.readAll();
                // readAll returns what it got even when reading fails, so only the error state
                // tells a cut-off package from a whole one.
                made = package.error() == QFileDevice::NoError;
            } else {
                made = false;
            }
        } else {
            qCWarning(foundation::lcDocument, "cannot create a temporary folder: %s",
                      qUtf8Printable(error));
        }
    }
    if (!made) {
        // A rendition with nothing to write is named: the user can replace or remove it.
        auto failure = std::make_shared<const KSTIOError>(
            writeError.layer.isEmpty() && writeError.file.isEmpty()
                ? KSTIOError::exportTmpKST()
                : KSTIOError::unwritableImage(writeError.layer, writeError.file));
        postToDocument(snapshot.document, [failure, target](KSTDocument* doc) {
            doc->saveCompleted(failure, target);
        });
        // The true flag appears only on this path, where the failure has also been posted to the
        // document.
        return {nullptr, failure, true};
    }

    auto wrapper = std::make_shared<WriteNotifyingFileWrapper>(std::move(bytes));
    // Making the bytes does not finish the save: the document counts as saving until this
    // completion reports how the write went.
    wrapper->setWriteCompletion([document = snapshot.document, target](foundation::ErrorPtr error) {
        postToDocument(document,
                       [error, target](KSTDocument* doc) { doc->saveCompleted(error, target); });
    });
    return {std::move(wrapper), nullptr, false};
}

void KSTDocument::saveCompleted(foundation::ErrorPtr error, LayeredFileFormat savedFormat) {
    setIsSaving(false);
    if (error) {
        setError(KSTDocumentError::exportFile(std::move(error)));
        return; // the saved format is taken over only by a save that happened
    }
    // Given the checks in fileWrapper, the formats differ after a kct document was written as kst;
    // from then on it is a kst document.
    if (format_ != savedFormat)
        setFormat(savedFormat);
}

} // namespace kolvane
