#pragma once

// Reusable controls bound to a value: a pop-up choice among the cases of an enumeration
// (CasePickerField) and a labelled check box (ToggleField). They write through their
// binding only when the user acts; refresh() shows the bound value again after the model
// changed.

#include "app/binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace kolvane {

class CasePickerField : public QWidget {
    Q_OBJECT

public:
    // The items are the override options when present (even when empty), else the
    // options, in order, each shown with title(value). T needs == and a free title().
    template <typename T>
    static CasePickerField* create(Binding<T> selection, std::vector<T> options,
                                   std::optional<std::vector<T>> overrideOptions,
                                   QWidget* parent = nullptr) {
        auto* field = new CasePickerField(parent);
        const std::vector<T> items = overrideOptions ? *overrideOptions : std::move(options);
        QStringList titles;
        for (const T& item : items)
            titles << title(item);
        field->setItems(
            titles,
            [items, selection]() -> int {
                const T current = selection.get();
                const auto it = std::find(items.begin(), items.end(), current);
                return it == items.end() ? -1 : int(it - items.begin());
            },
            [items, selection](int index) { selection.set(items[std::size_t(index)]); });
        return field;
    }

    QComboBox* comboBox() const { return combo_; }
    QStringList itemTitles() const;
    // Shows the bound value; -1 (no item) when it is not among the items.
    void refresh();

private:
    explicit CasePickerField(QWidget* parent);
    void setItems(const QStringList& titles, std::function<int()> currentIndex,
                  std::function<void(int)> write);

    QComboBox* combo_;
    std::function<int()> currentIndex_;
    std::function<void(int)> write_;
};

class ToggleField : public QWidget {
    Q_OBJECT

public:
    // The name is shown as written.
    ToggleField(const QString& name, Binding<bool> selection, QWidget* parent = nullptr);

    QCheckBox* checkBox() const { return check_; }
    void refresh();

private:
    QCheckBox* check_;
    Binding<bool> selection_;
};

} // namespace kolvane
