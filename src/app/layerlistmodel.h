#pragma once

// The rows of the layer list: one per layer of the window's document, front layer first.
// The model keeps its own copy of the layers it shows and, when the document publishes a
// new stack, turns the difference into row removals, moves and insertions, so selections
// and open editors follow their layer instead of being reset. It never writes to the
// document itself except through the document's operations: a drop of rows is one move
// (one undo step), a drop of files adds layers there.

#include "document/layervalues.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QUuid>

#include <vector>

namespace kolvane {

class WindowContext;

class LayerListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        LayerIDRole = Qt::UserRole + 1, // QUuid
        // Whether the row offers its renditions (the format has two or more scales).
        HasRenditionsButtonRole,
        // Whether the layer has exactly as many renditions as the format has scales.
        RenditionsCompleteRole,
    };

    // What a drag of rows carries: the dragged layers' ids, one per line.
    static constexpr const char* kLayerIDsMimeType = "application/x-kolvane-layer-ids";

    // Enough for the 63-point thumbnail on a screen of twice the density.
    static constexpr int kThumbnailPixels = 126;

    explicit LayerListModel(WindowContext* context, QObject* parent = nullptr);

    // Brings the rows in line with the document's current layers.
    void sync();
    // The thumbnails follow the window's preview scale; the renditions button the format.
    void refreshAll();

    const std::vector<NamedLayerImage>& layers() const { return shown_; }
    int rowOf(const QUuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the name; DecorationRole: the thumbnail (a QImage, null when the layer
    // has no image at the preview scale). A large image comes scaled down to at most
    // kThumbnailPixels on its longer side (made once per image), so rows paint quickly.
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // row is the insertion index: 0 in front of every layer, rowCount() (or -1) behind the
    // last. Dragged layers move there as one undoable step (not at all when the window has
    // no undo stack); dropped files are added there.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    QImage thumbnail(const QImage& image) const;

    WindowContext* context_;
    std::vector<NamedLayerImage> shown_;
    // Scaled thumbnails by the cache key of the image they were made from.
    mutable QHash<qint64, QImage> thumbnails_;
};

} // namespace kolvane
