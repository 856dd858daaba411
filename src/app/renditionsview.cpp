/*
 * Shows a layer's renditions as columns and writes edits back. A click in a column's control leads
 * to removeRendition or setRendition, which work out a new list from the binding's current value,
 * store it and call refresh. That compares the stored value with shown_ and, if they differ, has
 * rebuild replace the whole row. A change made elsewhere appears at the next refresh.
 */
#include "app/renditionsview.h"

#include "app/panelsection.h"
#include "app/renditioncontrols.h"
#include "app/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kolvane {

RenditionsView::RenditionsView(Binding<Renditions> renditions,
                               std::vector<RenditionContentScale> scales,
                               Binding<bool> preventDismissal, Dialogs* dialogs, QWidget* parent)
    : QWidget(parent), renditions_(std::move(renditions)), scales_(std::move(scales)),
      preventDismissal_(std::move(preventDismissal)), dialogs_(dialogs) {
    row_ = new QHBoxLayout(this);
    row_->setSpacing(kHorizontalItemSpacing);
    row_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row_->setAlignment(Qt::AlignTop);
    rebuild();
}

void RenditionsView::refresh() {
    // Compares the stored renditions, not the slots: placeholders get new ids each time, so slot
    // lists with an empty slot would always differ and the controls would be replaced for nothing.
    if (renditions_.get() != shown_)
        rebuild();
}

void RenditionsView::rebuild() {
    shown_ = renditions_.get();
    // The old columns may be in the middle of handling the click that changed the slotList.
    for (QWidget* column : columnWidgets_) {
        // Taken out of the row and hidden at once, so the new columns do not share the space with
        // the old ones; the deletion itself waits for the event loop.
        row_->removeWidget(column);
        column->hide();
        column->deleteLater();
    }
    columnWidgets_.clear();
    columns_.clear();

    const Renditions slotList = renditionSlots(shown_, scales_);
    for (std::size_t i = 0; i < slotList.size(); ++i) {
        const NamedLayerRendition& slot = slotList[i];
        // renditionSlots gives one slot per scale in the same order, so i is valid for both lists.
        const RenditionContentScale scale = scales_[i];
        auto* column = new QWidget;
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(kVerticalItemSpacing);

        QWidget* control = nullptr;
        // The actions keep the index and not the slot, which lives only as long as this call. The
        // index stays right because the edits lay the slots out again from the same scales_.
        if (isFilled(slot))
            control = new RenditionEditControl(slot.image, [this, i] { removeRendition(i); });
        else
            control = new RenditionPickerControl(
                [this, i, scale](const foundation::Url& url) {
                    setRendition(i, url, rawValue(scale));
                },
                preventDismissal_, dialogs_);
        stack->addWidget(control, 0, Qt::AlignHCenter);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(kSpacingBetweenRenditionDescriptionTexts);
        QLabel* scaleName = plainLabel(localizedName(scale));
        texts->addWidget(scaleName, 0, Qt::AlignHCenter);
        QLabel* gamutName = nullptr;
        if (slot.displayGamut == DisplayGamut::P3) {
            gamutName = plainLabel(displayGamutName(DisplayGamut::P3));
            gamutName->setFont(style::captionFont());
            texts->addWidget(gamutName, 0, Qt::AlignHCenter);
        }
        stack->addLayout(texts);
        row_->addWidget(column, 0, Qt::AlignTop);
        columnWidgets_.push_back(column);
        columns_.push_back({control, scaleName, gamutName});
    }
}

void RenditionsView::removeRendition(std::size_t index) {
    renditions_.set(removingSlot(renditions_.get(), scales_, index));
    refresh();
}

void RenditionsView::setRendition(std::size_t index, const foundation::Url& url, double scale) {
    auto rendition = NamedLayerRendition::fromFile(url, scale);
    if (!rendition)
        return;
    renditions_.set(replacingSlot(renditions_.get(), scales_, index, std::move(*rendition)));
    refresh();
}

} // namespace kolvane
