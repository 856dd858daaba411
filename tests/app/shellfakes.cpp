/*
 * Queues hold the answers a test gives in advance, and lists record each dialog request, so a test
 * sets up the replies, drives the shell, then reads what was asked. Alerts are shared records: the
 * shell holds a handle that can update or close one, while the test can press its button. Opening
 * and saving a document only start the work and mark the document busy. The test ends it with
 * finishOpen or finishSave, which publish the result and clear the busy flag. The free functions
 * build sample layers and palettes and keep pictures of widgets.
 */
#include "shellfakes.h"

#include "testpictures.h"

#include <QFileInfo>
#include <QImage>

namespace shelltest {

namespace {
// The handle shares its record with FakeDialogs::alerts, so destroying it only marks the alert
// closed; the test can still read the content afterwards.
class FakeAlert final : public PresentedAlert {
public:
    explicit FakeAlert(std::shared_ptr<FakeDialogs::Alert> alert) : alert_(std::move(alert)) {}
    ~FakeAlert() override { alert_->open = false; }
    void update(const AlertContent& content) override { alert_->content = content; }

private:
    std::shared_ptr<FakeDialogs::Alert> alert_;
};

// Both arguments must deduce the same T, which is why callers spell out the fallback's type. A
// queued empty optional is consumed like any other answer, so a scripted cancel can stand between
// two real choices.
template <typename T> T take(std::deque<T>& queue, T fallback) {
    if (queue.empty())
        return fallback;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}
} // namespace

QStringList FakeDialogs::chooseDocumentsToOpen(QWidget*) {
    ++openRequests;
    return take(openAnswers, QStringList());
}

std::optional<SaveTarget> FakeDialogs::chooseSaveTarget(QWidget*, const QString& suggestedPath,
                                                        LayeredFileFormat suggestedFormat) {
    saveRequests.emplace_back(suggestedPath, suggestedFormat);
    return take(saveAnswers, std::optional<SaveTarget>());
}

SaveChangesAnswer FakeDialogs::askToSaveChanges(QWidget*, const QString& documentName) {
    saveChangesPrompts << documentName;
    return take(saveChangesAnswers, SaveChangesAnswer::cancel);
}

bool FakeDialogs::confirmRevert(QWidget*, const QString& documentName) {
    revertPrompts << documentName;
    return take(revertAnswers, false);
}

QStringList FakeDialogs::chooseImagesToAdd(QWidget*) {
    ++imageRequests;
    // Runs after the request is counted and before the queue is read, so the callback can still
    // push the answer this call returns.
    if (whileImagePanelUp)
        whileImagePanelUp();
    return take(imageAnswers, QStringList());
}

std::optional<QString> FakeDialogs::chooseRenditionImage(QWidget*) {
    ++renditionImageRequests;
    if (whileImagePanelUp)
        whileImagePanelUp();
    return take(renditionImageAnswers, std::optional<QString>());
}

void FakeDialogs::showMessage(QWidget*, const QString& title, const QString& details) {
    messages.emplace_back(title, details);
}

// The alert stays open only while the caller keeps the returned handle; discarding it closes the
// alert at once.
std::unique_ptr<PresentedAlert> FakeDialogs::presentAlert(QWidget*, const AlertContent& content,
                                                          std::function<void()> onAcknowledged) {
    auto alert = std::make_shared<Alert>(Alert{content, std::move(onAcknowledged), true});
    alerts.push_back(alert);
    return std::make_unique<FakeAlert>(alert);
}

std::vector<std::shared_ptr<FakeDialogs::Alert>> FakeDialogs::openAlerts() const {
    std::vector<std::shared_ptr<Alert>> open;
    for (const auto& a : alerts)
        if (a->open)
            open.push_back(a);
    return open;
}

// With no open alert, or with two or more, nothing is pressed, so a test should check the effect
// of the acknowledgement.
void FakeDialogs::pressAlertButton() {
    const auto open = openAlerts();
    if (open.size() != 1)
        return;
    // A real alert is gone once its button is pressed.
    open.front()->open = false;
    open.front()->acknowledge();
}

std::shared_ptr<KSTDocument> FakeDocumentIO::openDocument(const QString& path) {
    auto document = std::make_shared<KSTDocument>(
        layeredFileFormatFromContentType(foundation::FileType::forPath(path)));
    document->setIsLoading(true);
    opened.emplace_back(path, document);
    return document;
}

// Searches from the newest entry, so if a path was opened twice the second document gets the
// result. An unknown path changes nothing.
void FakeDocumentIO::finishOpen(const QString& path, std::optional<NamedLayerStack> stack) {
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
        if (it->first != path)
            continue;
        KSTDocument& d = *it->second;
        if (stack)
            d.setLayerStack(*stack);
        else
            d.setError(KSTDocumentError::importFile(QFileInfo(path).fileName()));
        // Cleared last, so the layers or the error are already in place once the document stops
        // loading.
        d.setIsLoading(false);
        return;
    }
}

void FakeDocumentIO::finishOpen(const QString& path, NamedLayerStack stack,
                                const KSTDocumentError& error) {
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
        if (it->first != path)
            continue;
        KSTDocument& d = *it->second;
        d.setLayerStack(std::move(stack));
        d.setError(error);
        d.setIsLoading(false);
        return;
    }
}

void FakeDocumentIO::saveDocument(const std::shared_ptr<KSTDocument>& document, const QString& path,
                                  LayeredFileFormat format,
                                  std::function<void(const SaveOutcome&)> finished) {
    // For example, kct to kct is refused with featureUnsupported and kst to kct with
    // unsupportedConversion, while kct to kst goes ahead.
    const LayeredFileFormat own = document->format();
    foundation::ErrorPtr refusal;
    if (own == LayeredFileFormat::kct && format != LayeredFileFormat::kst)
        refusal =
            foundation::FileError::make(foundation::FileError::Code::featureUnsupported, QString(),
                                        std::nullopt, QStringLiteral("Save it as a KST document."));
    else if (own != LayeredFileFormat::kct && format != own)
        refusal = std::make_shared<KSTDocumentError>(
            KSTDocumentError::unsupportedConversion(own, format));
    // A refusal calls back before this function returns, and the document is never marked as
    // saving.
    if (refusal) {
        finished({false, refusal});
        return;
    }
    document->setIsSaving(true);
    saves.push_back({document, path, format, std::move(finished)});
}

// The index counts finished saves too, and one out of range throws. A repeated call for the same
// save does nothing.
void FakeDocumentIO::finishSave(std::size_t index, bool success) {
    Save& s = saves.at(index);
    if (s.done)
        return;
    s.done = true;
    s.document->setIsSaving(false);
    if (!success)
        s.document->setError(KSTDocumentError::exportFile(
            foundation::FileError::make(foundation::FileError::Code::writeFailed, s.path)));
    else if (s.document->format() != s.format)
        s.document->setFormat(s.format);
    // A failed write leaves its error on the document; the outcome carries only false and a null
    // error, unlike a refusal.
    s.finished({success, nullptr});
}

// The pointers refer to elements of saves, so they may dangle once another save is accepted and
// the vector grows.
std::vector<FakeDocumentIO::Save*> FakeDocumentIO::runningSaves() {
    std::vector<Save*> running;
    for (auto& s : saves)
        if (!s.done)
            running.push_back(&s);
    return running;
}

bool keepScreenshot(QWidget* widget, const QString& name) {
    if (!testing_support::keepingPictures())
        return true;
    return keepScreenshot(widget->grab().toImage(), name);
}

bool keepScreenshot(const QImage& picture, const QString& name) {
    return testing_support::keepPicture(picture, name);
}

bool keepEnlargedScreenshot(QWidget* widget, const QRect& part, const QString& name, int factor) {
    if (!testing_support::keepingPictures())
        return true;
    const QImage image = widget->grab(part).toImage();
    // The size is in device pixels: at a pixel ratio of 2, a 20 x 10 part becomes 40 x 20, then
    // 120 x 60 at factor 3. The default fast scaling keeps pixel edges hard.
    return testing_support::keepPicture(image.scaled(image.size() * factor), name);
}

NamedLayerImage makeLayer(const QString& name, foundation::Rect frame) {
    NamedLayerImage layer;
    layer.id = QUuid::createUuid();
    layer.name = name;
    layer.frame = frame;
    QImage bitmap(4, 4, QImage::Format_ARGB32);
    bitmap.fill(Qt::gray);
    layer.renditions.push_back({QUuid::createUuid().toString(QUuid::WithoutBraces), name,
                                foundation::Image(bitmap), 2.0, foundation::DisplayGamut::sRGB,
                                std::nullopt});
    return layer;
}

// Edits a copy and writes it back once, with the canvas already fitted to the new layers.
void appendLayers(KSTDocument& document, const QStringList& names) {
    NamedLayerStack stack = document.layerStack();
    for (const QString& name : names)
        stack.layers.push_back(makeLayer(name, foundation::Rect(0, 0, 100, 60)));
    stack.fitCanvasToLayers();
    document.setLayerStack(stack);
}

QStringList layerNames(const KSTDocument& document) {
    QStringList names;
    for (const auto& l : document.layerStack().layers)
        names << l.name;
    return names;
}

// The constructor derives a full palette from one button colour; setColor without a group then
// overrides a role for active, inactive and disabled alike.
QPalette darkDesktopPalette() {
    QPalette p(QColor(53, 53, 53));
    p.setColor(QPalette::Window, QColor(45, 45, 45));
    p.setColor(QPalette::WindowText, QColor(225, 225, 225));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::Text, QColor(225, 225, 225));
    p.setColor(QPalette::Button, QColor(60, 60, 60));
    p.setColor(QPalette::ButtonText, QColor(225, 225, 225));
    return p;
}

} // namespace shelltest
