#pragma once

// Every file panel, prompt and alert of the shell goes through this interface, so tests
// answer them without a dialog ever blocking. StandardDialogs shows the real ones.

#include "document/layervalues.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace kolvane {

struct SaveTarget {
    QString path;
    LayeredFileFormat format = LayeredFileFormat::kst;

    bool operator==(const SaveTarget&) const = default;
};

// What a path chosen in the save panel stands for: a name ending in a document suffix
// (any case) is saved in that format; any other name gets the suffix of the format whose
// filter was chosen.
SaveTarget resolveSaveTarget(const QString& chosenPath, LayeredFileFormat filterFormat);

// The save panel's filters and the open panel's, in the order they are offered.
QStringList saveNameFilters();
QStringList openNameFilters();
// The writable format of a save filter; kst for an unknown one.
LayeredFileFormat formatOfSaveFilter(const QString& filter);
// The filter of the image panels: every image type the decoder reads.
QString imageNameFilter();

// The message of the panels that choose image files; shown as written, never looked up.
QString chooseImagesMessage();

struct AlertContent {
    QString title;
    QString message;
    QString buttonTitle;

    bool operator==(const AlertContent&) const = default;
};

// An alert on screen; destroying the handle closes it without acknowledging it.
class PresentedAlert {
public:
    virtual ~PresentedAlert() = default;
    virtual void update(const AlertContent& content) = 0;
};

enum class SaveChangesAnswer { save, discard, cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Paths of the documents to open; empty when cancelled.
    virtual QStringList chooseDocumentsToOpen(QWidget* parent) = 0;
    // The path and format to save to; none when cancelled.
    virtual std::optional<SaveTarget> chooseSaveTarget(QWidget* parent,
                                                       const QString& suggestedPath,
                                                       LayeredFileFormat suggestedFormat) = 0;
    virtual SaveChangesAnswer askToSaveChanges(QWidget* parent, const QString& documentName) = 0;
    virtual bool confirmRevert(QWidget* parent, const QString& documentName) = 0;
    // Image files to add as layers, several at once; empty when cancelled.
    virtual QStringList chooseImagesToAdd(QWidget* parent) = 0;
    // One image file for a rendition; none when cancelled.
    virtual std::optional<QString> chooseRenditionImage(QWidget* parent) = 0;
    // A warning with one button; texts shown literally.
    virtual void showMessage(QWidget* parent, const QString& title, const QString& details) = 0;
    // A window-modal alert that does not block. onAcknowledged runs when the user closes
    // it (with its button or Escape), not when the handle closes it.
    virtual std::unique_ptr<PresentedAlert> presentAlert(QWidget* parent,
                                                         const AlertContent& content,
                                                         std::function<void()> onAcknowledged) = 0;
};

class StandardDialogs final : public Dialogs {
public:
    QStringList chooseDocumentsToOpen(QWidget* parent) override;
    std::optional<SaveTarget> chooseSaveTarget(QWidget* parent, const QString& suggestedPath,
                                               LayeredFileFormat suggestedFormat) override;
    SaveChangesAnswer askToSaveChanges(QWidget* parent, const QString& documentName) override;
    bool confirmRevert(QWidget* parent, const QString& documentName) override;
    QStringList chooseImagesToAdd(QWidget* parent) override;
    std::optional<QString> chooseRenditionImage(QWidget* parent) override;
    void showMessage(QWidget* parent, const QString& title, const QString& details) override;
    std::unique_ptr<PresentedAlert> presentAlert(QWidget* parent, const AlertContent& content,
                                                 std::function<void()> onAcknowledged) override;

private:
    // The folder of the last panel, for this run only.
    QString lastDirectory_;
};

} // namespace kolvane
