/*
 * Shows the layers as a list, or a drop target while there are none, and runs the popover with one
 * layer's renditions. LayerListView handles the input: it decides what may be dropped and where,
 * keeps presses on the renditions button away from the row and emits signals, which LayerList
 * turns into document actions. Selection runs both ways between view and UI state, and syncing_
 * marks changes made by code so that they are not reported back. At most one popover is tracked,
 * by popover_, renditionsView_ and popoverLayer_, which are set and cleared together.
 */
#include "app/layerlist.h"

#include "app/layeractions.h"
#include "app/layercell.h"
#include "app/layerlistmodel.h"
#include "app/popover.h"
#include "app/renditionsview.h"
#include "app/style.h"
#include "app/windowcontext.h"
#include "foundation/l10n.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace kolvane {

using foundation::L10nKey;

namespace {
constexpr L10nKey<0> kPlaceholderCallout{"LAYER_PANEL_DRAG_PLACEHOLDER"};

constexpr int kDropIndicatorWidth = 2;
constexpr qreal kDropIndicatorDot = 3;

// The presence of the format alone marks a drag out of a layer list; its content is left to the
// model.
bool carriesLayers(const QMimeData* data) {
    return data && data->hasFormat(QString::fromLatin1(LayerListModel::kLayerIDsMimeType));
}

// The keypad flag is masked out so that the keypad's Delete counts too. With Shift, Control or
// another modifier the key goes to the list's normal handling.
bool isDeleteKey(const QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier &&
           (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace);
}
} // namespace

EmptyLayerList::EmptyLayerList(const QString& callout,
                               std::function<bool(const QMimeData*)> performDrop, QWidget* parent)
    : QWidget(parent), performDrop_(std::move(performDrop)) {
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    // Padding, outline and inner padding added up, so the wrapped text stays clear of the dashed
    // line.
    const int inset = kPadding + int(kLineWidth) + kCalloutPadding;
    column->setContentsMargins(inset, inset, inset, inset);
    callout_ = new QLabel;
    // Set before the text so that a callout with markup characters is shown literally and not
    // taken for rich text.
    callout_->setTextFormat(Qt::PlainText);
    callout_->setText(callout);
    callout_->setWordWrap(true);
    callout_->setAlignment(Qt::AlignCenter);
    callout_->setFont(style::largeTitleFont());
    column->addWidget(callout_);
    updateColours();
}

// The label has an explicit colour that would not follow a new palette by itself, so it is derived
// again here. Only the label's palette is set, so this widget's changeEvent is not triggered
// again.
void EmptyLayerList::updateColours() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, style::secondaryLabelColor(palette()));
    callout_->setPalette(p);
}

void EmptyLayerList::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        updateColours();
    QWidget::changeEvent(event);
}

void EmptyLayerList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(style::secondaryLabelColor(palette()), kLineWidth, Qt::CustomDashLine, Qt::RoundCap,
             Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Dashes are counted in line widths.
    pen.setDashPattern({kDash / kLineWidth, kDash / kLineWidth});
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The line is centred on the outline: keep all of it inside the padding.
    const qreal inset = kPadding + kLineWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCornerRadius,
                            kCornerRadius);
}

// Qt sends the moves and the drop of a drag only to a widget that accepted its entry, so the
// answer given here decides about the rest.
void EmptyLayerList::dragEnterEvent(QDragEnterEvent* event) {
    if (carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void EmptyLayerList::dragMoveEvent(QDragMoveEvent* event) {
    if (carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// The callback has the last word: without one, or when it returns false, the drop is refused.
void EmptyLayerList::dropEvent(QDropEvent* event) {
    if (performDrop_ && performDrop_(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

LayerListView::LayerListView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(false); // drawn here, between rows only
    // Makes the scroll bar count in pixels, the unit in which the drag timer adds dragScrollStep_.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setSpacing(0);
    setMouseTracking(true);
    // No background of its own: the sidebar's shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    dragScrollTimer_.setInterval(kDragScrollInterval);
    // The scroll bar limits its own value, so an unchanged value means that the end is reached and
    // the timer can stop. Otherwise the rows have moved under a resting pointer, which sends no
    // move event, and the drop position is worked out again from the cursor.
    connect(&dragScrollTimer_, &QTimer::timeout, this, [this] {
        QScrollBar* bar = verticalScrollBar();
        const int before = bar->value();
        bar->setValue(before + dragScrollStep_);
        if (bar->value() == before)
            dragScrollTimer_.stop();
        else
            setDropIndicator(dropIndexAt(viewport()->mapFromGlobal(QCursor::pos())));
    });
}

// Gives the row to insert before, switching at the middle of each row. With two rows of 80 pixels
// and no scrolling, y 30 gives 0, y 50 gives 1 and y 130 gives 2, which is behind the last row. An
// empty list gives 0.
int LayerListView::dropIndexAt(const QPoint& pos) const {
    const int count = model() ? model()->rowCount() : 0;
    for (int row = 0; row < count; ++row) {
        const QRect r = visualRect(model()->index(row, 0));
        if (pos.y() < r.center().y())
            return row;
    }
    return count;
}

// The empty rectangle contains no point, so the mouse handlers can pass the result of indexAt
// without checking whether it is valid or has a button.
QRect LayerListView::renditionsButtonRect(const QModelIndex& index) const {
    if (!index.isValid() || !index.data(LayerListModel::HasRenditionsButtonRole).toBool())
        return {};
    return LayerCellDelegate::renditionsButtonRect(visualRect(index), layoutDirection());
}

// The view only asks for the deletion. The key is accepted even when nothing is selected, so it
// does not travel on to a parent widget.
void LayerListView::keyPressEvent(QKeyEvent* event) {
    if (isDeleteKey(event)) {
        emit deleteRequested();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void LayerListView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // A press on a renditions button neither selects the row nor starts a drag.
    if (event->button() == Qt::LeftButton && renditionsButtonRect(index).contains(pos)) {
        // A persistent index follows its row when others are inserted or removed before the
        // release, and turns invalid if the row itself goes.
        pressedButton_ = index;
        event->accept();
        return;
    }
    pressedButton_ = QPersistentModelIndex();
    QListView::mousePressEvent(event);
}

void LayerListView::mouseMoveEvent(QMouseEvent* event) {
    // While a renditions button is held, movement is kept from QListView, which could otherwise
    // select rows or begin a drag.
    if (pressedButton_.isValid()) {
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void LayerListView::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedButton_.isValid()) {
        const QModelIndex index = pressedButton_;
        // Cleared before the signal goes out, so that whatever the click sets off finds the view
        // back in its normal state.
        pressedButton_ = QPersistentModelIndex();
        // Counts as a click only if the release is over the same button; sliding off it cancels.
        if (renditionsButtonRect(index).contains(event->position().toPoint()))
            emit renditionsButtonClicked(index);
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

// Replaces the base version, which deletes the dragged rows after a move. The offered actions are
// ignored, since a layer drag is always a move.
void LayerListView::startDrag(Qt::DropActions) {
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty() || !model())
        return;
    auto* drag = new QDrag(this); // Qt deletes it when the drag ends
    drag->setMimeData(model()->mimeData(indexes));
    // The drag carries a picture of the row, held where the pointer took it: 12 pixels below the
    // row's top gives a hot spot with y 12.
    const QRect row = visualRect(indexes.first());
    drag->setPixmap(viewport()->grab(row));
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - row.topLeft());
    // A drop on this list has made the move already; nothing is removed afterwards.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    // The call to exec returns once the drag is over, so this also clears the indicator and timer
    // of a drag that ended without a drop here.
    endDrag();
}

// Gives the event its answer and reports the same to the caller. The drop action set here is the
// one that dropEvent later passes to the model.
bool LayerListView::acceptDrag(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    // Layers move only within their own list.
    if (carriesLayers(data) && event->source() == this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return true;
    }
    // Layers from another list fail the test above and are kept out here too, even if their data
    // also named local files.
    if (!carriesLayers(data) && carriesLocalFiles(data)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }
    event->ignore();
    return false;
}

void LayerListView::dragEnterEvent(QDragEnterEvent* event) {
    dragMoved(event);
}

void LayerListView::dragMoveEvent(QDragMoveEvent* event) {
    dragMoved(event);
}

// Serves entering and moving alike. The base class handlers are not called, so scrolling at the
// edges and the indicator are both done here.
void LayerListView::dragMoved(QDropEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!acceptDrag(event)) {
        endDrag();
        return;
    }
    setDropIndicator(dropIndexAt(pos));
    // Held near the top or bottom edge, the drag scrolls the list.
    const QRect area = viewport()->rect();
    // In a viewport 300 pixels high with a margin of 16, y below 16 scrolls up, y above 283
    // scrolls down, and between them the step is 0.
    const int margin = autoScrollMargin();
    dragScrollStep_ = pos.y() < area.top() + margin      ? -kDragScrollStep
                      : pos.y() > area.bottom() - margin ? kDragScrollStep
                                                         : 0;
    // A running timer is left alone: start would begin its interval anew, and a steady flow of
    // move events could put off the timeout again and again.
    if (dragScrollStep_ == 0)
        dragScrollTimer_.stop();
    else if (!dragScrollTimer_.isActive())
        dragScrollTimer_.start();
}

// Can be called at any time, drag or not. The index -1 stands for no indicator.
void LayerListView::endDrag() {
    dragScrollTimer_.stop();
    dragScrollStep_ = 0;
    setDropIndicator(-1);
}

void LayerListView::dragLeaveEvent(QDragLeaveEvent*) {
    endDrag();
}

void LayerListView::dropEvent(QDropEvent* event) {
    // Clearing first loses nothing, because the target row is computed below from the position of
    // the drop, not from the indicator.
    endDrag();
    if (!acceptDrag(event) || !model())
        return;
    const int row = dropIndexAt(event->position().toPoint());
    // The row is the one to insert before, so the row count means behind the last; the invalid
    // parent stands for the top level of the list.
    if (!model()->dropMimeData(event->mimeData(), event->dropAction(), row, 0, QModelIndex()))
        event->ignore();
}

void LayerListView::setDropIndicator(int index) {
    // Move events arrive in quick succession, mostly within the same gap, and then cause no
    // repaint.
    if (index == dropIndicator_)
        return;
    dropIndicator_ = index;
    viewport()->update();
}

void LayerListView::paintEvent(QPaintEvent* event) {
    // The rows are painted first so that the indicator lies on top of them.
    QListView::paintEvent(event);
    const int count = model() ? model()->rowCount() : 0;
    if (dropIndicator_ < 0 || count == 0)
        return;
    // The line sits on the top edge of the row to insert before. Behind the last row there is
    // none, so it goes just below that row.
    const int y = dropIndicator_ < count ? visualRect(model()->index(dropIndicator_, 0)).top()
                                         : visualRect(model()->index(count - 1, 0)).bottom() + 1;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = palette().color(QPalette::Highlight);
    // Applied to the whole viewport just for its left and right edges, which line the indicator up
    // with the rows' backgrounds.
    const QRect content = LayerCellDelegate::backgroundRect(viewport()->rect());
    // Keeps the circle of radius 3 in view at both ends: y 0 becomes 4, and in a viewport 300 high
    // the largest y is 296.
    const qreal top =
        std::clamp<qreal>(y, kDropIndicatorDot + 1, viewport()->height() - kDropIndicatorDot - 1);
    painter.setPen(QPen(colour, kDropIndicatorWidth, Qt::SolidLine, Qt::RoundCap));
    // Starts 6 pixels in, at the right edge of the hollow circle, so the line does not cross it.
    painter.drawLine(QPointF(content.left() + 2 * kDropIndicatorDot, top),
                     QPointF(content.right(), top));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(content.left() + kDropIndicatorDot, top), kDropIndicatorDot,
                        kDropIndicatorDot);
}

LayerList::LayerList(WindowContext* context, QWidget* parent) : QWidget(parent), context_(context) {
    model_ = new LayerListModel(context_, this);
    view_ = new LayerListView;
    // A view does not take ownership of its delegate, so the view is passed as the parent.
    view_->setItemDelegate(new LayerCellDelegate(view_));
    view_->setModel(model_);
    placeholder_ = new EmptyLayerList(foundation::text(kPlaceholderCallout),
                                      [this](const QMimeData* data) { return performDrop(data); });
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(placeholder_);
    pages_->addWidget(view_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    connect(context_, &WindowContext::layerStackChanged, this, &LayerList::stackChanged);
    connect(context_, &WindowContext::formatChanged, this, [this] {
        // The rows depend on the format through their renditions button and its filled or outlined
        // symbol.
        model_->refreshAll();
        // The slots are made for the format's scales.
        if (popover_)
            popover_->dismiss();
    });
    connect(context_->uiState(), &UIState::previewScaleChanged, model_,
            &LayerListModel::refreshAll);
    connect(context_->uiState(), &UIState::selectedLayerIDChanged, this, &LayerList::showSelection);
    // Has to come after setModel, which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LayerList::takeSelection);
    connect(view_, &LayerListView::deleteRequested, this,
            [this] { removeSelectedLayer(*context_); });
    connect(view_, &LayerListView::renditionsButtonClicked, this, [this](const QModelIndex& i) {
        toggleRenditions(i.data(LayerListModel::LayerIDRole).toUuid());
    });
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &LayerList::repositionPopover);
    // The first fill takes the same path as later changes: rows, page and selection are all set
    // from the current state.
    stackChanged();
}

// The window owns the popover, so it could outlive this list unless it is dismissed here.
LayerList::~LayerList() {
    if (popover_)
        popover_->dismiss();
}

void LayerList::hideEvent(QHideEvent* event) {
    // A hidden panel takes its popover with it.
    if (popover_)
        popover_->dismiss();
    QWidget::hideEvent(event);
}

bool LayerList::showsPlaceholder() const {
    return pages_->currentWidget() == placeholder_;
}

// Index 0 is enough, as the placeholder shows only while there are no layers. The insert runs
// later, so true means that the drop was taken, not that a layer was added.
bool LayerList::performDrop(const QMimeData* data) {
    performFileInsert(*context_, 0, data ? data->urls() : QList<QUrl>());
    return true;
}

void LayerList::stackChanged() {
    {
        // Rows that go away take their selection with them; the window's selection stays.
        const QScopedValueRollback guard(syncing_, true);
        // Must come first: the page, the selection and the popover below all look up rows in the
        // model.
        model_->sync();
    }
    pages_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(placeholder_) : view_);
    showSelection();
    if (popover_) {
        // A popover whose layer is gone is closed. Otherwise its content is read again and it is
        // moved, since the layer's row may have shifted.
        if (model_->rowOf(popoverLayer_) < 0) {
            popover_->dismiss();
        } else {
            if (renditionsView_)
                renditionsView_->refresh();
            popover_->reposition();
        }
    }
}

void LayerList::showSelection() {
    // Restores the previous value and not plain false, so when takeSelection leads here through
    // the UI state's signal, its own guard stays in force.
    const QScopedValueRollback guard(syncing_, true);
    const std::optional<QUuid> id = context_->uiState()->selectedLayerID();
    const int row = id ? model_->rowOf(*id) : -1;
    QItemSelectionModel* selection = view_->selectionModel();
    // Only the view is cleared. The UI state keeps an id that has no row, so the row is selected
    // again if it comes back.
    if (row < 0) {
        selection->clearSelection();
        return;
    }
    const QModelIndex index = model_->index(row);
    if (!selection->isSelected(index))
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view_->scrollTo(index);
}

void LayerList::takeSelection() {
    // Without this test, rows removed during a sync would clear the window's selection as well.
    if (syncing_)
        return;
    // The view allows a single selected row, so the first is the only one; an empty list becomes
    // no selection.
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    const std::optional<QUuid> id =
        rows.isEmpty()
            ? std::nullopt
            : std::optional<QUuid>(rows.first().data(LayerListModel::LayerIDRole).toUuid());
    const QScopedValueRollback guard(syncing_, true);
    context_->uiState()->setSelectedLayerID(id);
}

Popover* LayerList::renditionsPopover() const {
    return popover_;
}

RenditionsView* LayerList::renditionsView() const {
    return renditionsView_;
}

std::optional<QUuid> LayerList::renditionsLayerID() const {
    return popover_ ? std::optional<QUuid>(popoverLayer_) : std::nullopt;
}

void LayerList::toggleRenditions(const QUuid& layerID) {
    if (popover_) {
        // Compared before the dismissal, whose handler resets popoverLayer_. The same layer's
        // button just closes the popover, another layer's button goes on to open a new one.
        const bool same = popoverLayer_ == layerID;
        popover_->dismiss();
        if (same)
            return;
    }
    const auto scales = supportedRenditionScales(context_->document()->format());
    // With fewer than two scales a row has no renditions button to attach to, and an unknown layer
    // has no row.
    if (scales.size() < 2 || model_->rowOf(layerID) < 0)
        return;

    // The anchor is kept by the popover, which may outlive the view and the model, so it holds
    // weak pointers.
    QPointer<LayerListView> view(view_);
    QPointer<LayerListModel> model(model_);
    // Worked out again at each call, with the row looked up by id, so it follows reordering and
    // scrolling. It gives none when the view is hidden, the layer is gone or its button is
    // scrolled out of sight.
    auto anchor = [view, model, layerID]() -> std::optional<QRect> {
        if (!view || !model || !view->isVisible())
            return std::nullopt;
        const int row = model->rowOf(layerID);
        if (row < 0)
            return std::nullopt;
        const QRect button = view->renditionsButtonRect(model->index(row));
        if (button.isEmpty() || !view->viewport()->rect().intersects(button))
            return std::nullopt;
        return QRect(view->viewport()->mapToGlobal(button.topLeft()), button.size());
    };
    auto* popover = new Popover(this, std::move(anchor)); // the window owns it; it deletes itself
    QPointer<Popover> guard(popover);
    // Lets the content hold the popover open through a weak pointer. After the popover is gone,
    // reading gives false and writing does nothing.
    Binding<bool> preventDismissal{[guard] { return guard && guard->preventsDismissal(); },
                                   [guard](bool prevent) {
                                       if (guard)
                                           guard->setPreventDismissal(prevent);
                                   }};
    auto* content = new RenditionsView(renditionsBinding(context_, layerID), scales,
                                       std::move(preventDismissal), dialogs_);
    popover->setContent(content);
    // The three fields are set before the popover is shown, so a stack change or dismissal from
    // then on finds a complete record.
    popover_ = popover;
    renditionsView_ = content;
    popoverLayer_ = layerID;
    connect(popover, &Popover::dismissed, this, [this, popover] {
        // A late signal from an earlier popover must not wipe the fields that describe its
        // successor.
        if (popover_ == popover) {
            popover_ = nullptr;
            renditionsView_ = nullptr;
            popoverLayer_ = QUuid();
        }
    });
    // Placed before it is shown, so it does not first appear elsewhere, and once more afterwards,
    // because showing can still settle its size.
    popover->reposition();
    popover->show();
    popover->reposition();
}

void LayerList::repositionPopover() {
    if (popover_)
        popover_->reposition();
}

} // namespace kolvane
