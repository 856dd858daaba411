#include "app/documentio.h"

#include "foundation/queues.h"

#include <QCoreApplication>

#include <QFileInfo>

namespace kolvane {

namespace {
// Opening and saving through the document model: the read runs in the background inside
// the document; the write entry and the file write run on a worker, so the window stays
// responsive while a large package is made.
class PackageDocumentIO final : public DocumentIO {
public:
    std::shared_ptr<KSTDocument> openDocument(const QString& path) override {
        const ReadConfiguration configuration{path, QFileInfo(path).fileName(),
                                              foundation::FileType::forPath(path)};
        return std::make_shared<KSTDocument>(configuration);
    }

    void saveDocument(const std::shared_ptr<KSTDocument>& document, const QString& path,
                      LayeredFileFormat format,
                      std::function<void(const SaveOutcome&)> finished) override {
        WriteSnapshot snapshot = document->writeSnapshot();
        auto done = std::make_shared<std::function<void(const SaveOutcome&)>>(std::move(finished));
        QObject* mainThread = QCoreApplication::instance();
        foundation::runOn(foundation::userInitiatedPool(),
                          [snapshot, path, format, done, mainThread] {
                              SaveOutcome outcome;
                              const FileWrapperResult result =
                                  KSTDocument::fileWrapper(snapshot, contentType(format));
                              if (result.wrapper)
                                  outcome.success = result.wrapper->write(path);
                              else if (!result.errorPublished)
                                  outcome.refusal = result.error;
                              // Behind the document's own completion, which goes the same way.
                              foundation::postTo(mainThread, [done, outcome] { (*done)(outcome); });
                          });
    }
};
} // namespace

std::unique_ptr<DocumentIO> makeStandardDocumentIO() {
    return std::make_unique<PackageDocumentIO>();
}

std::unique_ptr<CompiledExporter> makeStandardCompiledExporter() {
    return nullptr;
}

} // namespace kolvane
