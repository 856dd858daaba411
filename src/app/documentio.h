#pragma once

// How the shell opens and saves documents. The reading and writing of packages belong to
// the document model; this interface is the one place where the shell reaches them.

#include "document/kctexport.h"
#include "document/kstdocument.h"
#include "foundation/error.h"

#include <functional>
#include <memory>

namespace kolvane {

class DocumentIO {
public:
    virtual ~DocumentIO() = default;

    // A document that reads the file in the background: it loads until it publishes the
    // file's layers, or an error and an empty stack.
    virtual std::shared_ptr<KSTDocument> openDocument(const QString& path) = 0;
    // False for a file that cannot hold a document at all (a photo, a text): it is not
    // opened, and no window is made for it.
    virtual bool mayOpen(const QString& /*path*/) const { return true; }

    struct SaveOutcome {
        bool success = false;
        // Set when the document cannot be saved in that format; the document is then
        // untouched (not saving, no error) and the caller shows why.
        foundation::ErrorPtr refusal;
    };

    // Writes the document to the path in the format. finished runs once on the main
    // thread when the write is done or refused; a failed write is published in the
    // document's error.
    virtual void saveDocument(const std::shared_ptr<KSTDocument>& document, const QString& path,
                              LayeredFileFormat format,
                              std::function<void(const SaveOutcome&)> finished) = 0;
};

// The compiled export of a document's current layers; it asks for the folder and shows
// its own alerts over the window.
class CompiledExporter {
public:
    virtual ~CompiledExporter() = default;
    // The document is shared: the export may outlive the window and still read renditions
    // from the document's copy of its file.
    virtual void exportDocument(QWidget* window, const std::shared_ptr<KSTDocument>& document) = 0;
};

} // namespace kolvane

namespace kolvane {

// The document reading and writing of this build.
std::unique_ptr<DocumentIO> makeStandardDocumentIO();
// The compiled export through the package utility, with its folder panel and alerts over
// the window.
std::unique_ptr<CompiledExporter> makeStandardCompiledExporter();
// The same with another panel and alerts, and another conversion tool (empty: the one
// beside the program); for tests.
std::unique_ptr<CompiledExporter> makeCompiledExporter(
    std::function<std::shared_ptr<KCTExportInteraction>(QWidget* window)> interaction,
    QString toolPath);

} // namespace kolvane
