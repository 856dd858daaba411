/*
 * Changes the document on behalf of the layer widgets; no function here keeps state between calls.
 * Files come in by two routes that both end in addLayers: a drop is filtered and waits for the
 * next turn of the event loop, the panel's choice is added straight away at index 0. Rendition
 * edits copy the whole stack, change the copy and hand it back through setLayerStack, and the
 * removal of layers without renditions then works the same way on the stack just written.
 */
#include "app/layeractions.h"

#include "app/dialogs.h"
#include "app/windowcontext.h"

#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace kolvane {

void removeSelectedLayer(WindowContext& context) {
    // Copied by value, because the removal still needs the id after the selection has been
    // cleared.
    const std::optional<QUuid> selected = context.uiState()->selectedLayerID();
    if (!selected)
        return;
    const QUuid id = *selected;
    context.uiState()->setSelectedLayerID(std::nullopt);
    context.document()->removeLayer(id);
}

std::optional<QString> localFilePath(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // Percent escapes are decoded, so %20 comes back as the space that the path on disk has.
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

bool carriesLocalFiles(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(),
                       [](const QUrl& u) { return localFilePath(u).has_value(); });
}

void performFileInsert(WindowContext& context, qsizetype location, const QList<QUrl>& urls) {
    std::vector<Url> files;
    for (const QUrl& url : urls)
        if (const auto path = localFilePath(url))
            files.push_back(Url::fromLocalFile(*path));
    // Bound to the window's context: a window closed before the next turn adds nothing.
    QPointer<WindowContext> target(&context);
    // The lambda owns the filtered files, so the caller's URL list may be gone by the time it
    // runs.
    QTimer::singleShot(0, &context, [target, location, files = std::move(files)] {
        if (!target)
            return;
        KSTDocument* document = target->document();
        // Counted when the call runs, not when it was queued: location 5 with 3 layers left
        // becomes 3, and a negative location becomes 0.
        const qsizetype count = qsizetype(document->layerStack().layers.size());
        document->addLayers(files, std::clamp<qsizetype>(location, 0, count),
                            rawValue(target->uiState()->previewScale()));
    });
}

void addLayersFromOpenPanel(WindowContext& context, Dialogs& dialogs, QWidget* parent) {
    const QStringList paths = dialogs.chooseImagesToAdd(parent);
    if (paths.isEmpty())
        return;
    std::vector<Url> files;
    for (const QString& path : paths)
        files.push_back(Url::fromLocalFile(path));
    context.document()->addLayers(files, 0, rawValue(context.uiState()->previewScale()));
}

void removeLayersWithoutRenditions(KSTDocument& document) {
    const auto& layers = document.layerStack().layers;
    std::vector<NamedLayerImage> kept;
    std::copy_if(layers.begin(), layers.end(), std::back_inserter(kept),
                 [](const NamedLayerImage& l) { return !l.renditions.empty(); });
    // Equal arrays mean that the filter dropped nothing, so the document is not written at all.
    if (kept == layers)
        return;
    NamedLayerStack stack = document.layerStack();
    stack.layers = std::move(kept);
    document.setLayerStack(std::move(stack));
}

Binding<std::vector<NamedLayerRendition>> renditionsBinding(WindowContext* context,
                                                            const QUuid& layerID) {
    QPointer<WindowContext> target(context);
    auto get = [target, layerID]() -> std::vector<NamedLayerRendition> {
        if (!target)
            return {};
        const auto layer = target->document()->layer(layerID);
        return layer ? layer->renditions : std::vector<NamedLayerRendition>{};
    };
    auto set = [target, layerID](std::vector<NamedLayerRendition> renditions) {
        if (!target)
            return;
        KSTDocument& document = *target->document();
        NamedLayerStack stack = document.layerStack();
        const auto it = std::find_if(stack.layers.begin(), stack.layers.end(),
                                     [&](const NamedLayerImage& l) { return l.id == layerID; });
        if (it == stack.layers.end() || it->renditions == renditions)
            return;
        // The iterator points into the local copy, so it has to be used before that copy is moved
        // into the document.
        it->renditions = std::move(renditions);
        document.setLayerStack(std::move(stack));
        // Runs after the write because it reads the stack from the document again. Writing an
        // empty array therefore removes the layer itself.
        removeLayersWithoutRenditions(document);
    };
    return {get, set};
}

} // namespace kolvane
