/*
 * Builds a folder chooser with an extra row for the files' base name. The wrapper creates the view
 * model first, then the dialog, then the row, which sends typed text to the model and takes model
 * changes back. The name is read from the model rather than from the widgets, so it can still be
 * asked for after the parent window has deleted the dialog.
 */
#include "document/ui/kctexportpanel.h"

#include "foundation/l10n.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace kolvane {

namespace {
constexpr foundation::L10nKey<0> kDefaultFileName{"KCT_EXPORT_DEFAULT_FILENAME"};
constexpr foundation::L10nKey<0> kTitle{"KCT_EXPORT_PANEL_TITLE"};
constexpr foundation::L10nKey<0> kPrompt{"KCT_EXPORT_PANEL_PROMPT"};
constexpr foundation::L10nKey<0> kFieldLabel{"KCT_EXPORT_PANEL_FILENAME_FIELD"};
constexpr double kCalloutFontScale = 0.92; // a little smaller than the body text
} // namespace

OpenPanelFilenameAccessoryViewModel::OpenPanelFilenameAccessoryViewModel(QObject* parent)
    : QObject(parent), filename_(foundation::text(kDefaultFileName)) {}

void OpenPanelFilenameAccessoryViewModel::setFilename(const QString& filename) {
    // Ends the loop of the two-way binding: a value that comes back unchanged emits nothing.
    if (filename == filename_)
        return;
    filename_ = filename;
    emit filenameChanged();
}

OpenPanelFilenameAccessoryView::OpenPanelFilenameAccessoryView(
    OpenPanelFilenameAccessoryViewModel* viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel),
      label_(new QLabel(foundation::text(kFieldLabel), this)), field_(new QLineEdit(this)) {
    auto* row = new QHBoxLayout(this); // owned by this widget
    row->setSpacing(horizontalSpacing);
    row->setContentsMargins(padding, padding, padding, padding);
    QFont callout = label_->font();
    callout.setPointSizeF(callout.pointSizeF() * kCalloutFontScale);
    label_->setFont(callout);
    QPalette secondary = label_->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    label_->setPalette(secondary);
    field_->setMaximumWidth(fieldWidth);
    // Filled before the connections below are made, so the initial name triggers neither of them.
    field_->setText(viewModel_->filename());
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addWidget(field_, 1, Qt::AlignVCenter);
    connect(field_, &QLineEdit::textChanged, viewModel_,
            &OpenPanelFilenameAccessoryViewModel::setFilename);
    connect(viewModel_, &OpenPanelFilenameAccessoryViewModel::filenameChanged, field_, [this] {
        // QLineEdit::setText() moves the cursor to the end even for equal text, which would
        // disturb typing in the middle of a name.
        if (field_->text() != viewModel_->filename())
            field_->setText(viewModel_->filename());
    });
}

KCTExportPanelWrapper::KCTExportPanelWrapper(QWidget* parent)
    : viewModel_(std::make_unique<OpenPanelFilenameAccessoryViewModel>()),
      exportPanel_(new QFileDialog(parent)) {
    QFileDialog* panel = exportPanel_;
    // Our own dialog, not the desktop's: only it can show the file name row.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setWindowTitle(foundation::text(kTitle));
    panel->setLabelText(QFileDialog::Accept, foundation::text(kPrompt));
    auto* accessory = new OpenPanelFilenameAccessoryView(viewModel_.get(), panel); // panel owns it
    // Rows count from 0, so rowCount() is the first free one: with rows 0 to 3 the accessory lands
    // in row 4, below the rest and across all columns.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    else
        panel->layout()->addWidget(accessory);
}

KCTExportPanelWrapper::~KCTExportPanelWrapper() {
    // Runs before the members are destroyed, so the view inside the dialog never outlives the
    // model it points to.
    delete exportPanel_.data(); // null when the parent window has already deleted it
}

QString KCTExportPanelWrapper::filename() const {
    // The default is substituted only here; the model and the field stay empty when the user
    // clears them.
    const QString& typed = viewModel_->filename();
    return typed.isEmpty() ? foundation::text(kDefaultFileName) : typed;
}

} // namespace kolvane
