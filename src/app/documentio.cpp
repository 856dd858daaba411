#include "app/documentio.h"

#include "document/bqtrelmak.h"
#include "document/documentkind.h"
#include "document/layerconversion.h"
#include "document/ui/kctexportdialogs.h"
#include "foundation/queues.h"

#include <QCoreApplication>
#include <QEventLoopLocker>
#include <QFileInfo>
#include <QPointer>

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

    bool mayOpen(const QString& path) const override { return mayHoldLayeredDocument(path); }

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

// While an export runs the application keeps running, also once its last window has
// closed: its files are still being written and a failure still has to be shown. The hold
// ends on the main thread with the export, or with the application.
class ExportHold final : public QObject {
public:
    ExportHold() : QObject(QCoreApplication::instance()) {}

private:
    QEventLoopLocker locker_;
};

// The document's current layers, converted as a save converts them, on its canvas.
class PackageCompiledExporter final : public CompiledExporter {
public:
    PackageCompiledExporter(
        std::function<std::shared_ptr<KCTExportInteraction>(QWidget*)> interaction,
        QString toolPath)
        : interaction_(std::move(interaction)), toolPath_(std::move(toolPath)) {}

    void exportDocument(QWidget* window, const std::shared_ptr<KSTDocument>& document) override {
        const NamedLayerStack stack = document->layerStack();
        KCTExportEnvironment environment;
        environment.interaction = interaction_(window);
        environment.toolPath = toolPath_;
        // Renditions read from an opened package point into the document's copy of it.
        environment.sourceArea = document->importArea();
        const QPointer<ExportHold> hold = new ExportHold; // the application's child
        environment.finished = [hold] { delete hold.data(); };
        BqTrelmak().exportKCTToUserSelectedPathFromLayers(
            mutableLayers(stack), {}, stack.size.width, stack.size.height, environment);
    }

private:
    std::function<std::shared_ptr<KCTExportInteraction>(QWidget*)> interaction_;
    QString toolPath_;
};
} // namespace

std::unique_ptr<DocumentIO> makeStandardDocumentIO() {
    return std::make_unique<PackageDocumentIO>();
}

std::unique_ptr<CompiledExporter> makeStandardCompiledExporter() {
    return makeCompiledExporter(
        [](QWidget* window) { return std::make_shared<KCTExportDialogs>(window); }, QString());
}

std::unique_ptr<CompiledExporter> makeCompiledExporter(
    std::function<std::shared_ptr<KCTExportInteraction>(QWidget* window)> interaction,
    QString toolPath) {
    return std::make_unique<PackageCompiledExporter>(std::move(interaction), std::move(toolPath));
}

} // namespace kolvane
