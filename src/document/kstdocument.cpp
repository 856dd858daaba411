/*
 * Holds one window's layer stack and carries out its edits. An edit works on a copy of the stack
 * and hands it to commit, which refits the canvas and publishes through setLayerStack, so
 * observers get one signal with a finished stack. Frame changes and moves can also leave a command
 * on an undo stack; its redo and undo come back through applyFrame and applyOrder, which push
 * nothing. New layers are read first and inserted later by posted calls.
 */
#include "document/kstdocument.h"

#include "foundation/queues.h"
#include "foundation/temparea.h"

#include <QHash>
#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>

namespace kolvane {

// Commands apply their change in redo() and undo() without registering anything: a push
// while the stack is undoing would throw away the redo history.
class SetFrameCommand : public QUndoCommand {
public:
    SetFrameCommand(KSTDocument* doc, QUuid id, Rect oldFrame, Rect newFrame)
        : doc_(doc), id_(id), old_(oldFrame), new_(newFrame) {}
    // QUndoStack::push calls this at once, so it also makes the first change; setFrame does not
    // apply the frame itself when it has a stack.
    void redo() override {
        if (doc_)
            doc_->applyFrame(id_, new_);
    }
    void undo() override {
        if (doc_)
            doc_->applyFrame(id_, old_);
    }

private:
    // Becomes null when the document is destroyed, so commands left on a longer-lived undo stack
    // do nothing.
    QPointer<KSTDocument> doc_;
    QUuid id_;
    Rect old_;
    Rect new_;
};

// Undo and redo reorder the layers that exist by their ids and keep their contents, so a
// layer added after the move stays and a removed one does not come back.
class MoveLayersCommand : public QUndoCommand {
public:
    MoveLayersCommand(KSTDocument* doc, std::vector<QUuid> before, std::vector<QUuid> after)
        : doc_(doc), before_(std::move(before)), after_(std::move(after)) {}
    void redo() override {
        if (firstRedo_) { // the move itself was applied when the command was made
            firstRedo_ = false;
            return;
        }
        if (doc_)
            doc_->applyOrder(after_);
    }
    void undo() override {
        if (doc_)
            doc_->applyOrder(before_);
    }

private:
    QPointer<KSTDocument> doc_;
    std::vector<QUuid> before_;
    std::vector<QUuid> after_;
    bool firstRedo_ = true;
};

namespace {
std::vector<QUuid> idsOf(const std::vector<NamedLayerImage>& layers) {
    std::vector<QUuid> ids;
    ids.reserve(layers.size());
    for (const auto& l : layers)
        ids.push_back(l.id);
    return ids;
}
} // namespace

KSTDocument::KSTDocument(LayeredFileFormat format, QObject* parent)
    : QObject(parent), layerStack_(NamedLayerStack::forFormat(format)), format_(format) {}

// The import copy goes with the last holder of its area: this document, or a save or
// export that still reads from it.
KSTDocument::~KSTDocument() = default;

std::vector<foundation::FileType> KSTDocument::readableContentTypes() {
    return {contentType(LayeredFileFormat::kst), contentType(LayeredFileFormat::hkst),
            contentType(LayeredFileFormat::kct)};
}

std::vector<foundation::FileType> KSTDocument::writableContentTypes() {
    return {contentType(LayeredFileFormat::kst), contentType(LayeredFileFormat::hkst)};
}

void KSTDocument::setLayerStack(NamedLayerStack stack) {
    layerStack_ = std::move(stack);
    emit layerStackChanged();
}

void KSTDocument::setIsLoading(bool loading) {
    isLoading_ = loading;
    emit isLoadingChanged();
}

void KSTDocument::setIsSaving(bool saving) {
    isSaving_ = saving;
    emit isSavingChanged();
}

void KSTDocument::setFormat(LayeredFileFormat format) {
    format_ = format;
    emit formatChanged();
}

void KSTDocument::setError(std::optional<KSTDocumentError> error) {
    error_ = std::move(error);
    emit errorChanged();
}

void KSTDocument::setImportCopy(std::shared_ptr<foundation::TempArea> area, Url file) {
    importArea_ = std::move(area);
    tmpFileURL_ = std::move(file);
}

std::optional<NamedLayerImage> KSTDocument::layer(const QUuid& id) const {
    for (const auto& l : layerStack_.layers)
        if (l.id == id)
            return l;
    return std::nullopt;
}

// Compares against the current stack and reserves nothing, so a caller that inserts later has to
// ask again.
bool KSTDocument::canAddLayers(qsizetype count) const {
    return qsizetype(layerStack_.layers.size()) + count <= layerLimit(format_);
}

bool KSTDocument::isLastLayer(const QUuid& id) const {
    return !layerStack_.layers.empty() && layerStack_.layers.back().id == id;
}

// The canvas is refitted before the stack is assigned, so a listener to layerStackChanged does not
// see new layers with the old canvas.
void KSTDocument::commit(NamedLayerStack stack) {
    stack.fitCanvasToLayers();
    setLayerStack(std::move(stack));
}

void KSTDocument::applyFrame(const QUuid& id, const Rect& frame) {
    NamedLayerStack stack = layerStack_;
    auto it = std::find_if(stack.layers.begin(), stack.layers.end(),
                           [&](const NamedLayerImage& l) { return l.id == id; });
    // The layer can be gone by the time of an undo, since removeLayer leaves no undo step.
    // Returning here also avoids a signal for an unchanged frame.
    if (it == stack.layers.end() || it->frame == frame)
        return;
    it->frame = frame;
    commit(std::move(stack));
}

void KSTDocument::setFrame(const Rect& frame, const QUuid& layerID, QUndoStack* undoStack) {
    const auto current = layer(layerID);
    if (!current || current->frame == frame)
        return;
    if (undoStack)
        undoStack->push(
            new SetFrameCommand(this, layerID, current->frame, frame)); // the stack owns it
    else
        applyFrame(layerID, frame);
}

// Files are read during the call, while insertions are posted. Each file has a slot in the shared
// results, filled here or by its posted call on failure; the last posted call turns the slots into
// one error.
void KSTDocument::addLayers(const std::vector<Url>& urls, qsizetype index, double scale) {
    using Results = std::vector<std::optional<KSTDocumentError>>;
    const LayeredFileFormat fmt = format_;
    // The batch is refused as a whole: with a limit of 10 and 8 layers present, three files would
    // make 11, so none is read.
    if (!canAddLayers(qsizetype(urls.size()))) {
        foundation::postTo(this, [this, fmt] { setError(KSTDocumentError::maxLayers(fmt)); });
        return;
    }
    auto results = std::make_shared<Results>(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (!canAddLayers(1)) {
            (*results)[i] = KSTDocumentError::maxLayers(fmt);
            continue;
        }
        std::optional<Rect> frame;
        if (fmt == LayeredFileFormat::hkst)
            frame = Rect(0, 0, 512, 512);
        auto layer = NamedLayerImage::fromImageFile(urls[i], frame, scale);
        if (!layer) {
            (*results)[i] = KSTDocumentError::newLayerRendition(urls[i]);
            continue;
        }
        foundation::postTo(this, [this, results, i, index, layer = std::move(*layer)] {
            // The stack may have changed since the call: check the limit again and keep
            // the index inside the list.
            if (!canAddLayers(1)) {
                (*results)[i] = KSTDocumentError::maxLayers(format_);
                return;
            }
            NamedLayerStack stack = layerStack_;
            // With 4 layers, an index of 9 inserts at 4, the end, and -1 inserts at 0.
            const auto at = std::clamp<qsizetype>(index, 0, qsizetype(stack.layers.size()));
            stack.layers.insert(stack.layers.begin() + at, layer);
            commit(std::move(stack));
        });
    }
    // Posted after the insertions, so their limit failures are already in results. Two limit
    // errors and one unreadable file give two entries; with no failure, error() keeps its earlier
    // value.
    foundation::postTo(this, [this, results] {
        std::vector<KSTDocumentError> errors;
        bool limitReported = false;
        for (const auto& r : *results) {
            if (!r)
                continue;
            if (r->kind() == KSTDocumentError::Kind::maxLayers) {
                if (limitReported)
                    continue; // one limit message says it for every file that did not fit
                limitReported = true;
            }
            errors.push_back(*r);
        }
        if (!errors.empty())
            setError(KSTDocumentError::combined(errors));
    });
}

void KSTDocument::removeLayer(const QUuid& id) {
    NamedLayerStack stack = layerStack_;
    auto it = std::find_if(stack.layers.begin(), stack.layers.end(),
                           [&](const NamedLayerImage& l) { return l.id == id; });
    if (it == stack.layers.end())
        return;
    stack.layers.erase(it);
    commit(std::move(stack));
}

// Splits the layers into moved and remaining, then puts the moved ones back as a block. insertAt
// counts the remaining layers before destination, because taking layers out shifts the positions.
// For A B C D with offsets 0 and 2 and destination 3, moved is A C, remaining is B D, insertAt is
// 1 and the result is B A C D.
void KSTDocument::moveLayers(const std::set<qsizetype>& offsets, qsizetype destination,
                             QUndoStack* undoStack) {
    const auto& layers = layerStack_.layers;
    const qsizetype count = qsizetype(layers.size());
    if (destination < 0 || destination > count)
        return;
    std::vector<NamedLayerImage> moved;
    std::vector<NamedLayerImage> remaining;
    qsizetype insertAt = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (offsets.count(i)) {
            moved.push_back(layers[i]);
        } else {
            remaining.push_back(layers[i]);
            if (i < destination)
                ++insertAt;
        }
    }
    if (moved.empty())
        return;
    remaining.insert(remaining.begin() + insertAt, moved.begin(), moved.end());
    // For instance, moving offset 1 to destination 1 or 2 leaves the order as it was.
    if (idsOf(remaining) == idsOf(layers))
        return; // nothing moves: no change and no undo step
    // layers refers to the live stack, so the old order is read before commit replaces it, and the
    // new one before remaining is moved from.
    std::vector<QUuid> before = idsOf(layers);
    std::vector<QUuid> after = idsOf(remaining);
    NamedLayerStack stack = layerStack_;
    stack.layers = std::move(remaining);
    commit(std::move(stack));
    // Pushed after the change is made; the redo that push triggers is skipped through firstRedo_.
    if (undoStack)
        undoStack->push(
            new MoveLayersCommand(this, std::move(before), std::move(after))); // the stack owns it
}

// Sorts only the layers named in order, within the slots they occupy now. If order is A B C and
// the stack is now C X A, the slots are 0 and 2, the sorted layers are A C and the result is A X
// C: X keeps its place and the absent B is ignored.
void KSTDocument::applyOrder(const std::vector<QUuid>& order) {
    QHash<QUuid, std::size_t> rank;
    for (std::size_t i = 0; i < order.size(); ++i)
        rank.insert(order[i], i);
    NamedLayerStack stack = layerStack_;
    std::vector<std::size_t> positions;
    std::vector<NamedLayerImage> ordered;
    for (std::size_t i = 0; i < stack.layers.size(); ++i)
        if (rank.contains(stack.layers[i].id)) {
            positions.push_back(i);
            ordered.push_back(stack.layers[i]);
        }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const NamedLayerImage& a, const NamedLayerImage& b) {
                         return rank.value(a.id) < rank.value(b.id);
                     });
    for (std::size_t k = 0; k < positions.size(); ++k)
        stack.layers[positions[k]] = std::move(ordered[k]);
    commit(std::move(stack));
}

} // namespace kolvane
