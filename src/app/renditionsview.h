#pragma once

// The content of a layer row's renditions popover: one column per slot (one per scale of
// the document's format), each with its slot control and, under it, the slot's scale name
// and, for a wide-gamut rendition, the gamut's name. Edits write the slots back through the
// renditions binding; nothing here registers an undo step.

#include "app/binding.h"
#include "app/renditionslots.h"

#include <QWidget>

class QLabel;
class QHBoxLayout;

namespace kolvane {

class Dialogs;

class RenditionsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHorizontalItemSpacing = 20;
    static constexpr int kVerticalItemSpacing = 10;
    static constexpr int kSpacingBetweenRenditionDescriptionTexts = 2;
    static constexpr int kPadding = 20;

    struct Column {
        QWidget* control; // a RenditionEditControl or a RenditionPickerControl
        QLabel* scaleName;
        QLabel* gamutName; // only under a P3 rendition
    };

    RenditionsView(Binding<Renditions> renditions, std::vector<RenditionContentScale> scales,
                   Binding<bool> preventDismissal, Dialogs* dialogs, QWidget* parent = nullptr);

    // Works the slots out again when the renditions differ from those shown.
    void refresh();
    const std::vector<Column>& columns() const { return columns_; }

    void removeRendition(std::size_t index);
    // Reads the file as the slot's rendition; an unreadable file changes nothing.
    void setRendition(std::size_t index, const foundation::Url& url, double scale);

private:
    void rebuild();

    Binding<Renditions> renditions_;
    std::vector<RenditionContentScale> scales_;
    Binding<bool> preventDismissal_;
    Dialogs* dialogs_;
    QHBoxLayout* row_;
    std::vector<Column> columns_;
    std::vector<QWidget*> columnWidgets_;
    Renditions shown_;
};

} // namespace kolvane
