/*
 * Puts up the file panels, questions and alerts, and turns what the user did into plain values.
 * The name filters are built from two format tables, and the save panel maps the chosen filter
 * text back to a format by building the same texts again. The file panels share lastDirectory_: an
 * accepted choice moves it, a cancelled one leaves it. Questions block in exec() until answered,
 * while presentAlert() returns a handle to an alert that stays open and reports later. File names
 * and messages are shown as plain or escaped text, so markup in them has no effect.
 */
#include "app/dialogs.h"

#include "foundation/l10n.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>

namespace kolvane {

using foundation::L10nKey;

namespace {
// Keys marked 1 take one argument, the file or document name, through foundation::format(); those
// marked 0 are read with foundation::text().
constexpr L10nKey<0> kOpenPanelTitle{"OPEN_PANEL_TITLE"};
constexpr L10nKey<0> kSavePanelTitle{"SAVE_PANEL_TITLE"};
constexpr L10nKey<0> kAllDocumentsFilter{"OPEN_FILTER_ALL_DOCUMENTS"};
constexpr L10nKey<1> kSaveChanges{"PROMPT_SAVE_CHANGES_FORMATTED"};
constexpr L10nKey<0> kSaveChangesDetail{"PROMPT_SAVE_CHANGES_DETAIL"};
constexpr L10nKey<1> kRevert{"PROMPT_REVERT_FORMATTED"};
constexpr L10nKey<0> kRevertDetail{"PROMPT_REVERT_DETAIL"};
constexpr L10nKey<0> kRevertButton{"PROMPT_REVERT_BUTTON"};
constexpr L10nKey<1> kReplace{"PROMPT_REPLACE_FORMATTED"};
constexpr L10nKey<0> kImagesFilter{"OPEN_FILTER_IMAGES"};

// The order here is the order of the filters in the save panel. A format missing from this table
// but present in kReadable, as kct is, can be opened but is not offered for saving.
constexpr std::array<LayeredFileFormat, 2> kWritable{LayeredFileFormat::kst,
                                                     LayeredFileFormat::hkst};
constexpr std::array<LayeredFileFormat, 3> kReadable{
    LayeredFileFormat::kst, LayeredFileFormat::hkst, LayeredFileFormat::kct};

QString pattern(LayeredFileFormat format) {
    return QStringLiteral("*.") + rawValue(format);
}

// The informative text of a message box has no plain-text mode of its own: escape it, so a
// file name that looks like markup is shown as written.
QString literal(const QString& text) {
    // Empty text stays empty, because converting it would give an empty paragraph and the box
    // would lay out a message that has nothing in it.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString filterFor(LayeredFileFormat format) {
    return QStringLiteral("%1 (%2)").arg(longName(format), pattern(format));
}

// Handle and box can each go first. If the user closes the box, or the parent window deletes it,
// box_ becomes null and the handle has nothing left to do; if the handle goes first, it closes the
// box.
class MessageBoxAlert final : public PresentedAlert {
public:
    MessageBoxAlert(QWidget* parent, const AlertContent& content, std::function<void()> done) {
        box_ = new QMessageBox(parent); // parented to the window; deleted when closed
        box_->setAttribute(Qt::WA_DeleteOnClose);
        box_->setWindowModality(Qt::WindowModal);
        box_->setIcon(QMessageBox::Warning);
        box_->setTextFormat(Qt::PlainText);
        button_ = box_->addButton(content.buttonTitle, QMessageBox::AcceptRole);
        box_->setDefaultButton(button_);
        box_->setEscapeButton(button_);
        update(content);
        // Once the user has closed the box it is gone: forget it before reporting, since the
        // report may destroy this handle.
        QObject::connect(box_, &QMessageBox::finished, box_, [this, done = std::move(done)] {
            // With box_ null, a destructor run from inside done() does not close the box a second
            // time. done() must stay the last statement, as no member may be touched after it.
            box_->disconnect(box_, nullptr, nullptr, nullptr);
            box_ = nullptr;
            done();
        });
        box_->open();
    }
    ~MessageBoxAlert() override {
        if (box_) {
            // The connections are cut before close(), since close() would otherwise emit
            // finished() and count as the user's acknowledgement.
            box_->disconnect();
            box_->close();
        }
    }
    void update(const AlertContent& content) override {
        if (!box_)
            return;
        box_->setText(content.title);
        box_->setInformativeText(literal(content.message));
        button_->setText(content.buttonTitle);
    }

private:
    QPointer<QMessageBox> box_;
    QPointer<QPushButton> button_;
};
} // namespace

// Only the part after the last dot counts, and the lower-cased copy serves the lookup alone, so
// the path keeps its spelling. A name such as icon.png keeps its .png and gets the document suffix
// after it.
SaveTarget resolveSaveTarget(const QString& chosenPath, LayeredFileFormat filterFormat) {
    const QString suffix = QFileInfo(chosenPath).suffix().toLower();
    if (auto format = layeredFileFormatFromRaw(suffix))
        return {chosenPath, *format};
    return {chosenPath + u'.' + rawValue(filterFormat), filterFormat};
}

QStringList saveNameFilters() {
    QStringList filters;
    for (auto format : kWritable)
        filters << filterFor(format);
    return filters;
}

// The first filter joins the patterns of all readable formats, so mixed documents show together;
// one filter per format follows, which makes four entries for the three formats.
QStringList openNameFilters() {
    QStringList patterns;
    for (auto format : kReadable)
        patterns << pattern(format);
    QStringList filters{
        QStringLiteral("%1 (%2)").arg(foundation::text(kAllDocumentsFilter), patterns.join(u' '))};
    for (auto format : kReadable)
        filters << filterFor(format);
    return filters;
}

LayeredFileFormat formatOfSaveFilter(const QString& filter) {
    // The comparison is on the whole text, so a filter is recognised only if filterFor() produced
    // it with the same long name and pattern.
    for (auto format : kWritable)
        if (filter == filterFor(format))
            return format;
    return LayeredFileFormat::kst;
}

QString chooseImagesMessage() {
    return QStringLiteral("Choose one or multiple images to add them as individual layers.");
}

QString imageNameFilter() {
    QStringList patterns;
    // The list comes from the image plugins Qt finds at run time. Duplicates are removed after
    // lower-casing, since two names that differ only in case give the same pattern.
    for (const QByteArray& suffix : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(suffix).toLower();
    patterns.removeDuplicates();
    return QStringLiteral("%1 (%2)").arg(foundation::text(kImagesFilter), patterns.join(u' '));
}

// The panel starts in the folder of the last accepted choice, or in the home folder when there has
// been none.
QStringList StandardDialogs::chooseImagesToAdd(QWidget* parent) {
    const QStringList paths = QFileDialog::getOpenFileNames(
        parent, chooseImagesMessage(), lastDirectory_.isEmpty() ? QDir::homePath() : lastDirectory_,
        imageNameFilter());
    if (!paths.isEmpty())
        lastDirectory_ = QFileInfo(paths.first()).absolutePath();
    return paths;
}

std::optional<QString> StandardDialogs::chooseRenditionImage(QWidget* parent) {
    const QString path = QFileDialog::getOpenFileName(
        parent, chooseImagesMessage(), lastDirectory_.isEmpty() ? QDir::homePath() : lastDirectory_,
        imageNameFilter());
    // Qt reports a cancelled panel as an empty path, which becomes nullopt here.
    if (path.isEmpty())
        return std::nullopt;
    lastDirectory_ = QFileInfo(path).absolutePath();
    return path;
}

QStringList StandardDialogs::chooseDocumentsToOpen(QWidget* parent) {
    const QStringList paths =
        QFileDialog::getOpenFileNames(parent, foundation::text(kOpenPanelTitle),
                                      lastDirectory_.isEmpty() ? QDir::homePath() : lastDirectory_,
                                      openNameFilters().join(QStringLiteral(";;")));
    if (!paths.isEmpty())
        lastDirectory_ = QFileInfo(paths.first()).absolutePath();
    return paths;
}

// Returns nullopt when the panel is cancelled and also when the user declines to replace a file.
// The path returned may differ from the one picked in the panel, because resolveSaveTarget() can
// add a suffix.
std::optional<SaveTarget> StandardDialogs::chooseSaveTarget(QWidget* parent,
                                                            const QString& suggestedPath,
                                                            LayeredFileFormat suggestedFormat) {
    QFileDialog panel(parent, foundation::text(kSavePanelTitle));
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setNameFilters(saveNameFilters());
    // A document suggested as kct starts with the kst filter, because the panel has no filter for
    // kct.
    const LayeredFileFormat initial = suggestedFormat == LayeredFileFormat::hkst
                                          ? LayeredFileFormat::hkst
                                          : LayeredFileFormat::kst;
    panel.selectNameFilter(filterFor(initial));
    // The panel adds the suffix itself, so it also asks before replacing an existing file.
    panel.setDefaultSuffix(rawValue(initial));
    // The default suffix has to follow the filter. Otherwise the panel would complete a bare name
    // with the old suffix, and that suffix would then win over the filter in resolveSaveTarget().
    QObject::connect(&panel, &QFileDialog::filterSelected, &panel, [&panel](const QString& f) {
        panel.setDefaultSuffix(rawValue(formatOfSaveFilter(f)));
    });
    // An absolute suggestion opens its own folder; a bare name falls back to the last folder used,
    // then to home.
    QFileInfo suggested(suggestedPath);
    panel.setDirectory(suggested.isAbsolute()
                           ? suggested.absolutePath()
                           : (lastDirectory_.isEmpty() ? QDir::homePath() : lastDirectory_));
    panel.selectFile(suggested.fileName());
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = panel.selectedFiles().first();
    const SaveTarget target =
        resolveSaveTarget(chosen, formatOfSaveFilter(panel.selectedNameFilter()));
    // A name with another suffix gets the document suffix only now: the panel has not
    // seen that file.
    if (target.path != chosen && QFileInfo::exists(target.path)) {
        QMessageBox box(QMessageBox::Warning, QString(), QString(),
                        QMessageBox::Yes | QMessageBox::Cancel, parent);
        box.setTextFormat(Qt::PlainText);
        box.setText(foundation::format(kReplace, QFileInfo(target.path).fileName()));
        // Pressing Enter without reading keeps the existing file.
        box.setDefaultButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Yes)
            return std::nullopt;
    }
    // Reached only with an accepted target, so a declined replacement leaves the remembered folder
    // alone.
    lastDirectory_ = QFileInfo(target.path).absolutePath();
    return target;
}

SaveChangesAnswer StandardDialogs::askToSaveChanges(QWidget* parent, const QString& documentName) {
    QMessageBox box(QMessageBox::Warning, QString(), QString(),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setWindowModality(Qt::WindowModal);
    box.setTextFormat(Qt::PlainText);
    box.setText(foundation::format(kSaveChanges, documentName));
    box.setInformativeText(foundation::text(kSaveChangesDetail));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveChangesAnswer::save;
    case QMessageBox::Discard:
        return SaveChangesAnswer::discard;
    // Escape is mapped to Cancel and ends here too, so nothing is discarded without a click on
    // Discard.
    default:
        return SaveChangesAnswer::cancel;
    }
}

bool StandardDialogs::confirmRevert(QWidget* parent, const QString& documentName) {
    QMessageBox box(QMessageBox::Warning, QString(), QString(), QMessageBox::Cancel, parent);
    box.setWindowModality(Qt::WindowModal);
    box.setTextFormat(Qt::PlainText);
    box.setText(foundation::format(kRevert, documentName));
    box.setInformativeText(foundation::text(kRevertDetail));
    QPushButton* revert =
        box.addButton(foundation::text(kRevertButton), QMessageBox::DestructiveRole);
    // Enter cancels, as reverting throws changes away.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // For a button added by hand the result of exec() is not a usable button code, so the clicked
    // button itself is compared. Any other way out gives false.
    return box.clickedButton() == revert;
}

void StandardDialogs::showMessage(QWidget* parent, const QString& title, const QString& details) {
    QMessageBox box(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok, parent);
    box.setWindowModality(Qt::WindowModal);
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    box.setInformativeText(literal(details));
    box.exec();
}

std::unique_ptr<PresentedAlert>
StandardDialogs::presentAlert(QWidget* parent, const AlertContent& content,
                              std::function<void()> onAcknowledged) {
    return std::make_unique<MessageBoxAlert>(parent, content, std::move(onAcknowledged));
}

} // namespace kolvane
