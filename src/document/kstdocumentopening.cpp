// Opening a document: the private copy, the background read and the publication on the
// main thread.

#include "document/bqtrelmak.h"
#include "document/documentimport.h"
#include "document/kstdocument.h"
#include "document/layerconversion.h"

#include "foundation/l10n.h"
#include "foundation/log.h"
#include "foundation/queues.h"
#include "foundation/temparea.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace kolvane {

namespace {

constexpr foundation::L10nKey<0> kUnknownFilename{"UNKNOWN_FILENAME"};

// The copy's name: one path component, whatever the configuration holds.
QString copyName(const QString& fileName) {
    QString name = fileName.isEmpty() ? foundation::text(kUnknownFilename) : fileName;
    name.replace(u'/', u'_');
    name.remove(QChar(0));
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QStringLiteral("_");
    return name;
}

struct ReadOutcome {
    std::shared_ptr<foundation::TempArea> area; // holds the copy
    Url copy;
    std::optional<NamedLayerStack> stack;
    foundation::ErrorPtr error;
    UnreadableImages unreadable;
};

ReadOutcome readDocument(const ReadConfiguration& configuration) {
    ReadOutcome outcome;
    const QString name = copyName(configuration.fileName);
    outcome.area = foundation::TempArea::create(QStringLiteral("import"));
    bool copied = false;
    if (outcome.area) {
        const QString folder =
            QStringLiteral("import_kst_copy/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString path = outcome.area->filePath(folder + u'/' + name);
        copied = QDir(outcome.area->path()).mkpath(folder) &&
                 QFile::copy(configuration.sourcePath, path);
        outcome.copy = Url(path);
    }
    if (!copied) {
        std::fputs("failure to create temp file and/or directory.\n", stdout);
        std::fflush(stdout);
        outcome.area.reset();
        outcome.error = foundation::FileError::make(foundation::FileError::Code::writeNoPermission);
        return outcome;
    }
    ImportOutcome imported = configuration.fileType == contentType(LayeredFileFormat::kct)
                                 ? importCompiled(outcome.copy)
                                 : importPackage(outcome.copy, name, configuration.fileType);
    outcome.stack = std::move(imported.stack);
    outcome.error = std::move(imported.error);
    outcome.unreadable = std::move(imported.unreadable);
    if (!outcome.stack || outcome.error)
        outcome.area.reset(); // a failed open keeps no copy
    return outcome;
}

} // namespace

ImportOutcome importPackage(const Url& copy, const QString& fileName,
                            const foundation::FileType& fileType) {
    const BqTrelmak trelmak;
    // The document only shows its images: 8 bits are enough, and saving copies the
    // package's own files, so a deeper source loses nothing.
    BqTrelmak::ReadResult read = trelmak.readPackage(copy.path, BqTrelmak::ImageLoading::decoded,
                                                     foundation::DecodeDepth::atMost8Bits);
    if (!read.layers)
        // An unreadable package must not open as an empty document: a later Save would
        // replace the user's file with an empty package.
        return {std::nullopt,
                foundation::FileError::make(foundation::FileError::Code::readCorruptFile, fileName,
                                            read.failure),
                {}};
    NamedLayerStack stack;
    stack.id = QUuid::createUuid();
    stack.name = fileName;
    for (const LayerRecord& record : *read.layers)
        if (record)
            if (auto layer = namedLayerFromRecord(*record))
                stack.layers.push_back(std::move(*layer));
    std::reverse(stack.layers.begin(), stack.layers.end()); // front first
    stack.size = {read.canvasWidth, read.canvasHeight};
    stack.canvasFittingStrategy =
        layeredFileFormatFromContentType(fileType) == LayeredFileFormat::hkst
            ? CanvasFittingStrategy::none
            : CanvasFittingStrategy::largest;
    std::reverse(read.unreadableImages.begin(), read.unreadableImages.end()); // as the layers
    return {std::move(stack), nullptr, std::move(read.unreadableImages)};
}

KSTDocument::KSTDocument(const ReadConfiguration& configuration, QObject* parent)
    : KSTDocument(LayeredFileFormat::kst, parent) {
    format_ = layeredFileFormatFromContentType(configuration.fileType);
    isLoading_ = true;
    // The result goes through the application object and a guarded pointer: the job never
    // touches the document, which may be gone by the time it ends.
    QPointer<KSTDocument> self(this);
    QObject* mainThread = QCoreApplication::instance();
    foundation::runOn(foundation::userInitiatedPool(), [configuration, self, mainThread] {
        auto outcome = std::make_shared<ReadOutcome>(readDocument(configuration));
        foundation::postTo(mainThread, [configuration, self, outcome] {
            if (!self)
                return; // the copy goes with the outcome
            if (outcome->stack && !outcome->error) {
                self->setImportCopy(outcome->area, outcome->copy);
                self->setLayerStack(std::move(*outcome->stack));
                // The document is open; what it had to do without is named once.
                if (!outcome->unreadable.empty())
                    self->setError(KSTDocumentError::unreadableImages(
                        configuration.fileName, std::move(outcome->unreadable)));
            } else {
                qCWarning(foundation::lcDocument, "cannot open %s",
                          qUtf8Printable(configuration.fileName));
                self->setError(KSTDocumentError::importFile(configuration.fileName));
            }
            self->setIsLoading(false);
        });
    });
}

} // namespace kolvane
