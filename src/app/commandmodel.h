#pragma once

// The menu commands and when they show. Linux has no shared menu bar: every window has its
// own, and the window that owns a menu is the focused window of these rules. The rules are
// a pure function of that window's state, so they can be checked without any window,
// including the case of no focused window at all.

#include "document/layervalues.h"

#include <QKeySequence>
#include <QString>

#include <array>
#include <optional>

namespace kolvane {

enum class Command {
    newDocument,
    newHKST,
    open,
    save,
    saveAs,
    revert,
    exportCompiled,
    close,
    quit,
    undo,
    redo,
    toggleLayerPanel,
    toggleInspector,
};

inline constexpr std::array<Command, 13> kAllCommands{
    Command::newDocument,    Command::newHKST, Command::open,           Command::save,
    Command::saveAs,         Command::revert,  Command::exportCompiled, Command::close,
    Command::quit,           Command::undo,    Command::redo,           Command::toggleLayerPanel,
    Command::toggleInspector};

// The focused window as the commands see it.
struct CommandContext {
    LayeredFileFormat format = LayeredFileFormat::kst;
    bool layerPanelVisible = true;
    bool inspectorPanelVisible = true;
    bool isLoading = false;
    bool isSaving = false;
    bool hasFile = false;
    bool modified = false;
    bool canUndo = false;
    bool canRedo = false;
    // A compiled export is installed in this build.
    bool exportAvailable = false;
};

struct CommandState {
    bool visible = false;
    bool enabled = false;
    const char* titleKey = "";
    QString title;
    QKeySequence shortcut;
};

CommandState commandState(Command command, const std::optional<CommandContext>& focused);

enum class PanelKind { layers, inspector };
// "Hide" while the panel shows, else "Show": what choosing the item will do.
QString panelToggleTitle(PanelKind panel, bool visible);

} // namespace kolvane
