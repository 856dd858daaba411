#pragma once

// The size and position fields of the inspector, bound to the selected layer's frame.
// Each committed size or coordinate writes the whole frame once through the binding, so
// it is one frame change of the document with its own undo step.

#include "app/binding.h"
#include "app/stepperfield.h"
#include "foundation/geometry.h"

#include <QWidget>

namespace kolvane {

class StepperPositionField;
class StepperSizeField;
class UIState;

class FrameEditingPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr ClosedRange kPositionRange{-5000, 5000};
    static constexpr ClosedRange kSizeRange{1, 5000};

    FrameEditingPanel(Binding<foundation::Rect> frame, UIState* uiState, QWidget* parent = nullptr);

    // Shows the bound frame again.
    void refresh();

    StepperSizeField* sizeField() const { return size_; }
    StepperPositionField* positionField() const { return position_; }

private:
    StepperSizeField* size_;
    StepperPositionField* position_;
};

} // namespace kolvane
