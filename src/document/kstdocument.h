#pragma once

// The document object of one window: it holds the layer stack, enforces the layer limit
// of its format, refits the canvas after every edit, records undo steps for frame changes
// and moves, and publishes its failures in error(). Everything here runs on the main
// thread; every published property signals on each assignment.

#include "document/kstdocumenterror.h"
#include "document/namedlayerstack.h"

#include <QObject>

#include <memory>
#include <optional>
#include <set>
#include <vector>

class QUndoStack;

namespace foundation {
class TempArea;
}

namespace kolvane {

class KSTDocument : public QObject {
    Q_OBJECT

public:
    // A new, empty document of the format.
    explicit KSTDocument(LayeredFileFormat format, QObject* parent = nullptr);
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
