#include "app/documentio.h"

#include "foundation/queues.h"

#include <QFileInfo>

namespace kolvane {

namespace {
// Until package reading and writing are built in, opening reports that the file could
// not be read, and saving is refused; neither touches any file.
class UnavailableDocumentIO final : public DocumentIO {
public:
    std::shared_ptr<KSTDocument> openDocument(const QString& path) override {
        auto document = std::make_shared<KSTDocument>(
            layeredFileFormatFromContentType(foundation::FileType::forPath(path)));
        document->setIsLoading(true);
        const QString name = QFileInfo(path).fileName();
        foundation::postTo(document.get(), [d = document.get(), name] {
            d->setError(KSTDocumentError::importFile(name));
            d->setIsLoading(false);
        });
        return document;
    }

    foundation::ErrorPtr saveDocument(const std::shared_ptr<KSTDocument>&, const QString& path,
                                      LayeredFileFormat, std::function<void(bool)>) override {
        return foundation::FileError::make(foundation::FileError::Code::featureUnsupported,
                                           QFileInfo(path).fileName());
    }
};
} // namespace

std::unique_ptr<DocumentIO> makeStandardDocumentIO() {
    return std::make_unique<UnavailableDocumentIO>();
}

std::unique_ptr<CompiledExporter> makeStandardCompiledExporter() {
    return nullptr;
}

} // namespace kolvane
