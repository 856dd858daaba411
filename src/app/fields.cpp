/*
 * Both fields keep the model as the source of truth: refresh() reads the bound value into the Qt
 * control with its signals blocked, and a user action writes the new value back. The picker works
 * through two index functions, so this code needs no knowledge of the item type.
 */
#include "app/fields.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kolvane {

CasePickerField::CasePickerField(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    combo_ = new QComboBox;
    column->addWidget(combo_);
    // activated is the user's choice only, so refreshing from the model never writes back.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        if (write_ && index >= 0 && index < combo_->count())
            write_(index);
    });
}

void CasePickerField::setItems(const QStringList& titles, std::function<int()> currentIndex,
                               std::function<void(int)> write) {
    // Both functions are stored first because refresh() below reads the index through the new one.
    currentIndex_ = std::move(currentIndex);
    write_ = std::move(write);
    // Clearing and filling the combo box changes its current index, which listeners on the combo
    // box should not see as a choice.
    const QSignalBlocker blocker(combo_);
    combo_->clear();
    combo_->addItems(titles);
    refresh();
}

QStringList CasePickerField::itemTitles() const {
    QStringList titles;
    for (int i = 0; i < combo_->count(); ++i)
        titles << combo_->itemText(i);
    return titles;
}

void CasePickerField::refresh() {
    const QSignalBlocker blocker(combo_);
    // An index of -1 leaves the box with no item selected.
    combo_->setCurrentIndex(currentIndex_ ? currentIndex_() : -1);
}

ToggleField::ToggleField(const QString& name, Binding<bool> selection, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // A lone "&" would otherwise mark a mnemonic and vanish.
    check_ = new QCheckBox(QString(name).replace(u'&', QStringLiteral("&&")));
    column->addWidget(check_);
    // clicked follows user action and is not emitted by setChecked(), so refresh() cannot write
    // back.
    connect(check_, &QCheckBox::clicked, this, [this](bool checked) { selection_.set(checked); });
    refresh();
}

void ToggleField::refresh() {
    const QSignalBlocker blocker(check_);
    check_->setChecked(selection_.get());
}

} // namespace kolvane
