#pragma once

// Stand-ins for the shell's outside world: dialogs that answer from a script, document
// reading and writing that the test completes by hand, an export and previews that only
// record what they were given.

#include "app/dialogs.h"
#include "app/documentio.h"
#include "app/viewer.h"
#include "document/kstdocument.h"

#include <QImage>
#include <QPalette>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace shelltest {

using namespace kolvane;

class FakeDialogs final : public Dialogs {
public:
    struct Alert {
        AlertContent content;
        std::function<void()> acknowledge;
        bool open = true;
    };

    // Answers, taken in order; when a queue runs dry: cancel / no / none.
    std::deque<QStringList> openAnswers;
    std::deque<std::optional<SaveTarget>> saveAnswers;
    std::deque<SaveChangesAnswer> saveChangesAnswers;
    std::deque<bool> revertAnswers;
    std::deque<QStringList> imageAnswers;
    std::deque<std::optional<QString>> renditionImageAnswers;
    // Runs while an image panel is "up", before it answers.
    std::function<void()> whileImagePanelUp;

    // What was asked.
    int openRequests = 0;
    std::vector<std::pair<QString, LayeredFileFormat>> saveRequests; // suggested path, format
    QStringList saveChangesPrompts;                                  // document names
    QStringList revertPrompts;
    int imageRequests = 0;
    int renditionImageRequests = 0;
    std::vector<std::pair<QString, QString>> messages; // title, details
    std::vector<std::shared_ptr<Alert>> alerts;

    QStringList chooseDocumentsToOpen(QWidget*) override;
    std::optional<SaveTarget> chooseSaveTarget(QWidget*, const QString& suggestedPath,
                                               LayeredFileFormat suggestedFormat) override;
    SaveChangesAnswer askToSaveChanges(QWidget*, const QString& documentName) override;
    bool confirmRevert(QWidget*, const QString& documentName) override;
    QStringList chooseImagesToAdd(QWidget*) override;
    std::optional<QString> chooseRenditionImage(QWidget*) override;
    void showMessage(QWidget*, const QString& title, const QString& details) override;
    std::unique_ptr<PresentedAlert> presentAlert(QWidget*, const AlertContent& content,
                                                 std::function<void()> onAcknowledged) override;

    // The alerts still on screen.
    std::vector<std::shared_ptr<Alert>> openAlerts() const;
    // Presses the button of the only open alert.
    void pressAlertButton();
};

class FakeDocumentIO final : public DocumentIO {
public:
    struct Save {
        std::shared_ptr<KSTDocument> document;
        QString path;
        LayeredFileFormat format;
        std::function<void(const SaveOutcome&)> finished;
        bool done = false;
    };

    std::vector<std::pair<QString, std::shared_ptr<KSTDocument>>> opened;
    // Saves in progress and done; refused ones (the document model's rules: a kct
    // document only as kst, the others only in their own format) are not listed.
    std::vector<Save> saves;

    std::shared_ptr<KSTDocument> openDocument(const QString& path) override;
    void saveDocument(const std::shared_ptr<KSTDocument>& document, const QString& path,
                      LayeredFileFormat format,
                      std::function<void(const SaveOutcome&)> finished) override;

    // Publishes the read of the last document opened from the path: its layers, or the
    // importFile error when none are given.
    void finishOpen(const QString& path, std::optional<NamedLayerStack> stack);
    // A read that published the stack together with an error (unreadable images).
    void finishOpen(const QString& path, NamedLayerStack stack, const KSTDocumentError& error);
    // Completes the save at the index the way the document model does.
    void finishSave(std::size_t index, bool success);
    std::vector<Save*> runningSaves();
};

class FakeExporter final : public CompiledExporter {
public:
    // The document's layers at the time of each export.
    std::vector<NamedLayerStack> exported;
    void exportDocument(QWidget*, const std::shared_ptr<KSTDocument>& document) override {
        exported.push_back(document->layerStack());
    }
};

class FakePreviewFactory final : public PreviewFactory {
public:
    std::vector<Kind> made;
    QWidget* createPreview(Kind kind, WindowContext*) override {
        made.push_back(kind);
        auto* w = new QWidget; // the viewer takes it
        w->setObjectName(kind == Kind::flat ? QStringLiteral("flat") : QStringLiteral("spatial"));
        return w;
    }
};

// With KOLVANE_SCREENSHOT_DIR set, saves a picture of the widget there as <name>.png;
// false only when that fails.
bool keepScreenshot(QWidget* widget, const QString& name);
// The same for a picture taken otherwise (of the screen, for instance).
bool keepScreenshot(const QImage& picture, const QString& name);
// The same for a part of the widget, enlarged (three times unless asked otherwise), to
// judge small controls.
bool keepEnlargedScreenshot(QWidget* widget, const QRect& part, const QString& name,
                            int factor = 3);

// A layer with one small grey rendition.
NamedLayerImage makeLayer(const QString& name, foundation::Rect frame);
// The document's stack with the layers appended (a direct write: no undo step).
void appendLayers(KSTDocument& document, const QStringList& names);
// The names of the document's layers, front first.
QStringList layerNames(const KSTDocument& document);
// A complete dark palette, as a dark desktop theme gives one.
QPalette darkDesktopPalette();

} // namespace shelltest
