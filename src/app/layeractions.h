#pragma once

// What the layer sidebar does to the document, kept apart from the widgets so the list,
// its placeholder and the toolbar share one version of each. Every change goes through the
// document's edit operations, except the two documented direct writes: a layer's
// renditions, and dropping the layers left without renditions.

#include "app/binding.h"
#include "document/layervalues.h"

#include <QList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

class QMimeData;
class QWidget;

namespace kolvane {

class Dialogs;
class KSTDocument;
class WindowContext;

// Clears the selection first (so nothing goes on showing the layer), then removes the
// layer it named, without undo. Nothing happens without a selection; a selection naming
// a layer that no longer exists is only cleared.
void removeSelectedLayer(WindowContext& context);

// The local file a dropped URL names: a file URL without a host or for "localhost"; none
// for anything else (a web address, a file on another host).
std::optional<QString> localFilePath(const QUrl& url);
// Whether dropped data names at least one local file.
bool carriesLocalFiles(const QMimeData* data);

// Adds the dropped files as layers at the location, on the next turn of the event loop
// (the drop returns at once). Only local files are taken, in the order dropped; the add is
// made even when none is left, with the preview scale of that moment. A location past the
// end (layers removed meanwhile) puts the layers behind the last one.
void performFileInsert(WindowContext& context, qsizetype location, const QList<QUrl>& urls);

// Runs the image panel and adds the chosen files in front of every layer.
void addLayersFromOpenPanel(WindowContext& context, Dialogs& dialogs, QWidget* parent);

// Writes the layer array back without the layers that have no rendition, when there are
// any: a direct write, no undo, no refit; the selection is left alone.
void removeLayersWithoutRenditions(KSTDocument& document);

// The renditions of the layer with the id, inside the window's current document. The
// layer is found by id at every read and write, so a write lands on the right layer even
// after the list changed around it. A write replaces the array (a direct write: no undo,
// no refit) and, when the array changed, removes the layers left without renditions.
// Reading a layer that is gone gives no renditions; writing it does nothing.
Binding<std::vector<NamedLayerRendition>> renditionsBinding(WindowContext* context,
                                                            const QUuid& layerID);

} // namespace kolvane
