#pragma once

// The width and height fields of a size with a lock button between them. While the lock
// is on, committing one side recomputes the other from the window's aspect ratio (height
// over width), so the layer keeps its proportions. The fields edit their own copy of the
// size; the bound size is written once per commit, as a whole.

#include "app/binding.h"
#include "app/stepperfield.h"
#include "app/viewstate.h"

#include <QWidget>

#include <optional>

class QToolButton;

namespace kolvane {

// Height over width of a size, taken as non-negative extents; none when that is not a
// finite number above zero (a side of zero), which no lock can keep.
std::optional<double> aspectOf(const foundation::Size& size);

class StepperAspectLockingField : public QWidget {
    Q_OBJECT

public:
    StepperAspectLockingField(Binding<foundation::Size> size, Binding<AspectLocking> aspectLocking,
                              ClosedRange sizeRange, QWidget* parent = nullptr);

    // Shows the bound size again; call whenever it may have changed.
    void refresh();
    // The fields' own copy of the size.
    double width() const { return width_; }
    double height() const { return height_; }

    StepperField* widthField() const { return widthField_; }
    StepperField* heightField() const { return heightField_; }
    QToolButton* lockButton() const { return lock_; }
    // Shows the lock state again; call whenever the window's aspect lock changed.
    void refreshLock();

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Side { width, height };
    void commitSide(Side side);
    void toggleLock();

    Binding<foundation::Size> size_;
    Binding<AspectLocking> aspectLocking_;
    ClosedRange range_;
    double width_ = 0;
    double height_ = 0;
    // The user changed that side since the copy was taken from the bound size.
    bool widthEdited_ = false;
    bool heightEdited_ = false;
    StepperField* widthField_;
    StepperField* heightField_;
    QToolButton* lock_;
};

// The size fields of the inspector, locked by the window's aspect lock.
class StepperSizeField : public StepperAspectLockingField {
    Q_OBJECT

public:
    StepperSizeField(Binding<foundation::Size> size, ClosedRange sizeRange, UIState* uiState,
                     QWidget* parent = nullptr);
};

} // namespace kolvane
