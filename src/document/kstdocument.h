#pragma once

// The document object of one window: it holds the layer stack, enforces the layer limit
// of its format, refits the canvas after every edit, records undo steps for frame changes
// and moves, and publishes its failures in error(). Everything here runs on the main
// thread; every published property signals on each assignment.

#include "document/kstdocumenterror.h"
#include "document/namedlayerstack.h"
#include "document/writenotifyingfilewrapper.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <set>
#include <vector>

class QUndoStack;

namespace foundation {
class TempArea;
}

namespace kolvane {

class KSTDocument;

// What opening a file needs.
struct ReadConfiguration {
    QString sourcePath; // the file chosen by the user; only read
    QString fileName;   // its name as shown (normally the last path component); may be empty
    foundation::FileType fileType; // decides the format and how the file is read
};

// A save's view of the document, taken on the main thread.
struct WriteSnapshot {
    NamedLayerStack stack;
    LayeredFileFormat format = LayeredFileFormat::kst; // the document's format when taken
    // Keeps the document's private copy (which renditions read from a package point into)
    // alive until the save is done, even when the document is closed meanwhile.
    std::shared_ptr<foundation::TempArea> importArea;
    QPointer<KSTDocument> document;
};

// The outcome of the write entry: a wrapper to write, or an error.
struct FileWrapperResult {
    std::shared_ptr<WriteNotifyingFileWrapper> wrapper; // set when the package was made
    foundation::ErrorPtr error;                         // set when there is no wrapper
    // True when the document publishes the error itself (the package could not be made:
    // its error() becomes exportFile), so the caller shows nothing more. False for a
    // refusal (unsupported target type), which the caller shows and which leaves the
    // document untouched.
    bool errorPublished = false;
};

class KSTDocument : public QObject {
    Q_OBJECT

public:
    // A new, empty document of the format.
    explicit KSTDocument(LayeredFileFormat format, QObject* parent = nullptr);

    // Opening (main thread). Returns at once with isLoading() true and format() taken from
    // the file type (kst for an unknown type). On the background pool the file is copied
    // into a private folder (import_kst_copy/<uuid>/<file name>) and read: a kst or hkst
    // package (or a file of any other type) through the package reader, a kct file through
    // the compiled reader. Back on the main thread the document then either publishes the
    // stack (layerStackChanged; tmpFileURL() names the copy) or sets error() to importFile
    // with the file name and keeps its empty stack; isLoading() becomes false in both
    // cases (isLoadingChanged). A stack published without some of the file's images (a
    // package's rendition kept without its image, a catalog layer left out) comes with
    // error() set to unreadableImages, naming each once. A document released while loading drops the result and
    // its copy. Needs a QCoreApplication.
    explicit KSTDocument(const ReadConfiguration& configuration, QObject* parent = nullptr);

    ~KSTDocument() override;

    // kst, hkst, kct.
    static std::vector<foundation::FileType> readableContentTypes();
    // kst, hkst.
    static std::vector<foundation::FileType> writableContentTypes();

    const NamedLayerStack& layerStack() const { return layerStack_; }
    // A direct write (the views' bindings): no undo step, no refit.
    void setLayerStack(NamedLayerStack stack);

    bool isLoading() const { return isLoading_; }
    void setIsLoading(bool loading);
    bool isSaving() const { return isSaving_; }
    void setIsSaving(bool saving);
    LayeredFileFormat format() const { return format_; }
    void setFormat(LayeredFileFormat format);
    const std::optional<KSTDocumentError>& error() const { return error_; }
    void setError(std::optional<KSTDocumentError> error);

    // The private temporary copy of the opened file; absent for a new document.
    const std::optional<Url>& tmpFileURL() const { return tmpFileURL_; }
    // The folder that holds the copy. A save or export that reads renditions from the
    // copy keeps it alive by holding this.
    const std::shared_ptr<foundation::TempArea>& importArea() const { return importArea_; }
    void setImportCopy(std::shared_ptr<foundation::TempArea> area, Url file);

    // The snapshot a save writes.
    NamedLayerStack snapshot() const { return layerStack_; }

    // --- Saving ---
    //
    //   auto snapshot = doc->writeSnapshot();                     // main thread
    //   auto result = KSTDocument::fileWrapper(snapshot, type);   // any thread, blocks
    //   if (result.wrapper)
    //       result.wrapper->write(destinationPath, &error);       // any thread
    //
    // fileWrapper refuses a target type the document cannot be saved as: a kct document
    // saved as anything but kst gives FileError featureUnsupported whose recovery
    // suggestion is the "KCT_SAVE_RECOVERY" text; a kst or hkst document saved as another
    // type gives KSTDocumentError::unsupportedConversion. A refusal changes nothing in the
    // document. Otherwise isSaving() becomes true and the package is written into a private
    // folder: when that fails, the result has KSTIOError::exportTmpKST, or unwritableImage
    // naming the layer and file of a rendition with nothing to write (published: error()
    // becomes exportFile, isSaving() false) and nothing must be written to the destination.
    // When it succeeds, the result's wrapper holds the package bytes; its write() replaces
    // the destination atomically and reports: on success the document takes the saved
    // format and isSaving() becomes false; on failure write() returns false, the
    // destination keeps its old bytes, error() becomes exportFile with the file error and
    // the format stays. Every temporary item is gone when fileWrapper returns.

    // Main thread.
    WriteSnapshot writeSnapshot();
    static FileWrapperResult fileWrapper(const WriteSnapshot& snapshot,
                                         const foundation::FileType& fileType);

    std::optional<NamedLayerImage> layer(const QUuid& id) const;
    bool canAddLayers(qsizetype count) const;
    bool isLastLayer(const QUuid& id) const;

    // Moves or resizes one layer; one undo step on the stack when given. An unchanged
    // frame or an unknown id does nothing.
    void setFrame(const Rect& frame, const QUuid& layerID, QUndoStack* undoStack);
    // Adds one layer per image file at the index. The insertions and then the error (if
    // any) arrive as posted calls, after this returns.
    void addLayers(const std::vector<Url>& urls, qsizetype index, double scale);
    // Removes the layer, without undo.
    void removeLayer(const QUuid& id);
    // Moves the layers at the offsets before the layer at the destination (the count means
    // the end), keeping their order; one undo step on the stack when given. Offsets out of
    // range are ignored.
    void moveLayers(const std::set<qsizetype>& offsets, qsizetype destination,
                    QUndoStack* undoStack);

signals:
    void layerStackChanged();
    void isLoadingChanged();
    void isSavingChanged();
    void formatChanged();
    void errorChanged();

private:
    friend class SetFrameCommand;
    friend class MoveLayersCommand;

    // Main thread: the end of a save.
    void saveCompleted(foundation::ErrorPtr error, LayeredFileFormat savedFormat);

    void applyFrame(const QUuid& id, const Rect& frame);
    void applyOrder(const std::vector<QUuid>& order);
    void commit(NamedLayerStack stack);

    NamedLayerStack layerStack_;
    bool isLoading_ = false;
    bool isSaving_ = false;
    LayeredFileFormat format_;
    std::optional<KSTDocumentError> error_;
    std::optional<Url> tmpFileURL_;
    std::shared_ptr<foundation::TempArea> importArea_;
};

} // namespace kolvane
