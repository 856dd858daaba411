/*
 * Serves a copy of the document's layer stack as the rows of a Qt list model and turns drops on
 * the list into document operations. Row queries read shown_, which after construction changes
 * only in sync(). A drop works on the document instead and leaves shown_ alone, so the rows show
 * its result once sync() runs after the stack has changed. Scaled thumbnails are made on demand
 * while rows are read, and sync() prunes those whose image no layer holds any more.
 */
#include "app/layerlistmodel.h"

#include "app/layeractions.h"
#include "app/renditionslots.h"
#include "app/windowcontext.h"

#include <QImage>
#include <QMimeData>
#include <QSet>

#include <algorithm>
#include <set>

namespace kolvane {

namespace {
int indexOf(const std::vector<NamedLayerImage>& layers, const QUuid& id, std::size_t from = 0) {
    for (std::size_t i = from; i < layers.size(); ++i)
        if (layers[i].id == id)
            return int(i);
    return -1;
}

bool idsAreUnique(const std::vector<NamedLayerImage>& layers) {
    QSet<QUuid> seen;
    for (const auto& l : layers) {
        if (seen.contains(l.id))
            return false;
        seen.insert(l.id);
    }
    return true;
}

// The line break after the last id yields an empty piece, which parses to a null id and is
// skipped, as is any malformed line. Data without the format gives an empty list.
std::vector<QUuid> decodeIDs(const QMimeData* data) {
    std::vector<QUuid> ids;
    const QList<QByteArray> lines =
        data->data(QString::fromLatin1(LayerListModel::kLayerIDsMimeType)).split('\n');
    for (const QByteArray& line : lines) {
        const QUuid id = QUuid::fromString(QLatin1String(line.trimmed()));
        if (!id.isNull())
            ids.push_back(id);
    }
    return ids;
}
} // namespace

LayerListModel::LayerListModel(WindowContext* context, QObject* parent)
    : QAbstractListModel(parent), context_(context) {
    shown_ = context_->document()->layerStack().layers;
}

void LayerListModel::sync() {
    const std::vector<NamedLayerImage>& next = context_->document()->layerStack().layers;
    // The steps below match rows by id, so a duplicate on either side would make them pick the
    // wrong row.
    if (!idsAreUnique(next) || !idsAreUnique(shown_)) {
        // Rows cannot be told apart by id: start over.
        beginResetModel();
        shown_ = next;
        thumbnails_.clear();
        endResetModel();
        return;
    }
    // Rows whose layer is gone, from the back.
    for (int i = int(shown_.size()) - 1; i >= 0; --i) {
        // Going backwards keeps the indexes still to be visited valid after an erase.
        if (indexOf(next, shown_[std::size_t(i)].id) >= 0)
            continue;
        beginRemoveRows({}, i, i);
        shown_.erase(shown_.begin() + i);
        endRemoveRows();
    }
    // Then, front to back, each place gets its layer: moved from further down, or new.
    for (std::size_t i = 0; i < next.size(); ++i) {
        // Places before i already match the new stack, so shown_ has at least i entries here and
        // inserting at i is in range. With A B C D shown and C A E wanted, the removals leave A C,
        // C then moves to 0, A already fits, and E is inserted at 2.
        if (i < shown_.size() && shown_[i].id == next[i].id)
            continue;
        const int from = indexOf(shown_, next[i].id, i + 1);
        if (from >= 0) {
            // The source always lies below the destination, so i is the final row as well as the
            // insertion index and needs no adjustment for the removed row.
            beginMoveRows({}, from, from, {}, int(i));
            NamedLayerImage layer = std::move(shown_[std::size_t(from)]);
            shown_.erase(shown_.begin() + from);
            shown_.insert(shown_.begin() + std::ptrdiff_t(i), std::move(layer));
            endMoveRows();
        } else {
            beginInsertRows({}, int(i), int(i));
            shown_.insert(shown_.begin() + std::ptrdiff_t(i), next[i]);
            endInsertRows();
        }
    }
    // Both lists now have the same ids in the same order, hence the same length. What can still
    // differ is a layer's content, such as its name; rows just inserted are equal and send no
    // signal.
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (shown_[i] == next[i])
            continue;
        shown_[i] = next[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
    // Thumbnails of images no longer in any layer are let go.
    QSet<qint64> inUse;
    for (const NamedLayerImage& layer : shown_)
        for (const NamedLayerRendition& r : layer.renditions)
            inUse.insert(r.image.bitmap().cacheKey());
    thumbnails_.removeIf([&](const auto& entry) { return !inUse.contains(entry.key()); });
}

QImage LayerListModel::thumbnail(const QImage& image) const {
    // Small images, and null ones with their zero size, are returned as they are and never enter
    // the cache. A 252 by 126 image becomes 126 by 63.
    if (image.width() <= kThumbnailPixels && image.height() <= kThumbnailPixels)
        return image;
    const auto it = thumbnails_.constFind(image.cacheKey());
    if (it != thumbnails_.constEnd())
        return *it;
    const QImage scaled = image.scaled(kThumbnailPixels, kThumbnailPixels, Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
    thumbnails_.insert(image.cacheKey(), scaled);
    return scaled;
}

void LayerListModel::refreshAll() {
    // An empty list has no valid first or last index to report.
    if (!shown_.empty())
        emit dataChanged(index(0), index(int(shown_.size()) - 1));
}

int LayerListModel::rowOf(const QUuid& id) const {
    return indexOf(shown_, id);
}

int LayerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant LayerListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const NamedLayerImage& layer = shown_[std::size_t(index.row())];
    const auto scales = supportedRenditionScales(context_->document()->format());
    switch (role) {
    case Qt::DisplayRole:
        return layer.name;
    case Qt::DecorationRole:
        return thumbnail(layer.image(context_->uiState()->previewScale()).bitmap());
    case LayerIDRole:
        return layer.id;
    case HasRenditionsButtonRole:
        return scales.size() >= 2;
    case RenditionsCompleteRole:
        // Compares counts only, not which scales the renditions are for.
        return layer.renditions.size() == scales.size();
    default:
        return {};
    }
}

Qt::ItemFlags LayerListModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the list itself, which has to accept drops for a drop between
    // rows to be possible.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // Drops go between rows, never onto one.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

Qt::DropActions LayerListModel::supportedDragActions() const {
    return Qt::MoveAction;
}

Qt::DropActions LayerListModel::supportedDropActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

QStringList LayerListModel::mimeTypes() const {
    return {QString::fromLatin1(kLayerIDsMimeType), QStringLiteral("text/uri-list")};
}

QMimeData* LayerListModel::mimeData(const QModelIndexList& indexes) const {
    QByteArray ids;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.row() < rowCount())
            ids += shown_[std::size_t(index.row())].id.toByteArray() + '\n';
    auto* data = new QMimeData; // the drag that asked for it takes it
    data->setData(QString::fromLatin1(kLayerIDsMimeType), ids);
    return data;
}

// Looks only at the kind of data; dropMimeData can still refuse ids it does not find in the
// document.
bool LayerListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                     const QModelIndex&) const {
    if (!data)
        return false;
    if (data->hasFormat(QString::fromLatin1(kLayerIDsMimeType)))
        return true;
    return carriesLocalFiles(data);
}

bool LayerListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                  const QModelIndex& parent) {
    if (!data || action == Qt::IgnoreAction)
        return false;
    const int count = rowCount();
    // With three rows, -1 and 5 both become 3, while 1 stays 1.
    int destination = row < 0 || row > count ? count : row;
    if (parent.isValid())
        destination = parent.row(); // dropped onto a row: in front of it
    // Layer ids are tested first, so data that also carries files counts as a move of layers.
    if (data->hasFormat(QString::fromLatin1(kLayerIDsMimeType))) {
        QUndoStack* undo = context_->undoStack();
        if (!undo)
            return false;
        // The ids name the layers wherever they are now; ids of another document's layers
        // (a drag from another window) move nothing.
        const auto& layers = context_->document()->layerStack().layers;
        // The set sorts the positions and merges repeated ids, so the order of the ids in the data
        // does not matter.
        std::set<qsizetype> offsets;
        for (const QUuid& id : decodeIDs(data)) {
            const int at = indexOf(layers, id);
            // A single unknown id refuses the whole drop, before anything has moved.
            if (at < 0)
                return false;
            offsets.insert(at);
        }
        if (offsets.empty())
            return false;
        // The destination was counted in shown_, which can be longer than the document's stack
        // until the next sync(), so it is capped at the stack's size.
        context_->document()->moveLayers(
            offsets, std::min<qsizetype>(destination, qsizetype(layers.size())), undo);
        return true;
    }
    if (!carriesLocalFiles(data))
        return false;
    performFileInsert(*context_, destination, data->urls());
    return true;
}

} // namespace kolvane
