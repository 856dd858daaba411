/*
 * Maps a command and the state of the focused window to what a menu item shows: visibility,
 * enablement, title and shortcut. One switch holds the rule of each command and passes it to a
 * shared helper that looks up the text. Nothing is cached, so a caller has to ask again after the
 * window's state changes.
 */
#include "app/commandmodel.h"

#include "foundation/l10n.h"

namespace kolvane {

using foundation::L10nKey;

namespace {
constexpr L10nKey<0> kNew{"MENU_NEW"};
constexpr L10nKey<0> kNewHKST{"NEW_HKST"};
constexpr L10nKey<0> kOpen{"MENU_OPEN"};
constexpr L10nKey<0> kSave{"MENU_SAVE"};
constexpr L10nKey<0> kSaveAs{"MENU_SAVE_AS"};
constexpr L10nKey<0> kRevert{"MENU_REVERT"};
constexpr L10nKey<0> kExportCompiled{"EXPORT_BRINDLE_KCT"};
constexpr L10nKey<0> kClose{"MENU_CLOSE"};
constexpr L10nKey<0> kQuit{"MENU_QUIT"};
constexpr L10nKey<0> kUndo{"MENU_UNDO"};
constexpr L10nKey<0> kRedo{"MENU_REDO"};
constexpr L10nKey<0> kLayerHide{"SIDEBAR_LAYER_HIDE"};
constexpr L10nKey<0> kLayerShow{"SIDEBAR_LAYER_SHOW"};
constexpr L10nKey<0> kInspectorHide{"SIDEBAR_INSPECTOR_HIDE"};
constexpr L10nKey<0> kInspectorShow{"SIDEBAR_INSPECTOR_SHOW"};

// Picks the title by the present state of the panel, so a visible panel gets the key for hiding
// it. Both the menu items and panelToggleTitle() come through here and cannot disagree.
L10nKey<0> panelKey(PanelKind panel, bool visible) {
    if (panel == PanelKind::layers)
        return visible ? kLayerHide : kLayerShow;
    return visible ? kInspectorHide : kInspectorShow;
}

CommandState make(L10nKey<0> key, QKeySequence shortcut, bool visible, bool enabled) {
    // A hidden command is also disabled whatever its own rule says, so the cases below need not
    // repeat the window condition in their enabled argument.
    return {visible, visible && enabled, key.name, foundation::text(key), shortcut};
}

QKeySequence keys(QKeyCombination combination) {
    return QKeySequence(combination);
}
} // namespace

QString panelToggleTitle(PanelKind panel, bool visible) {
    return foundation::text(panelKey(panel, visible));
}

CommandState commandState(Command command, const std::optional<CommandContext>& focused) {
    const bool window = focused.has_value();
    // Without a window the defaults stand in, which lets every case read the context. Those
    // defaults count as idle, so it is the window flag that hides and disables the window commands
    // then.
    const CommandContext c = focused.value_or(CommandContext{});
    const bool idle = !c.isLoading && !c.isSaving;
    switch (command) {
    case Command::newDocument:
        return make(kNew, keys(Qt::CTRL | Qt::Key_N), true, true);
    case Command::newHKST:
        return make(kNewHKST, keys(Qt::CTRL | Qt::ALT | Qt::Key_N), true, true);
    case Command::open:
        return make(kOpen, keys(Qt::CTRL | Qt::Key_O), true, true);
    // Saving depends on idleness alone: an unmodified document can be saved too.
    case Command::save:
        return make(kSave, keys(Qt::CTRL | Qt::Key_S), window, idle);
    case Command::saveAs:
        return make(kSaveAs, keys(Qt::CTRL | Qt::SHIFT | Qt::Key_S), window, idle);
    case Command::revert:
        // Needs a file to go back to and changes to discard, and waits for a running load or save.
        // It has no shortcut.
        return make(kRevert, {}, window, idle && c.hasFile && c.modified);
    // Shown for two formats only, and disabled rather than hidden when the build has no exporter.
    // A running save does not block it, unlike the save commands.
    case Command::exportCompiled:
        // Exporting while the file is still being read would export an empty stack.
        return make(kExportCompiled, {},
                    window &&
                        (c.format == LayeredFileFormat::kst || c.format == LayeredFileFormat::kct),
                    c.exportAvailable && !c.isLoading);
    // Stays enabled during a load or save, since this rule looks only at whether there is a
    // window.
    case Command::close:
        return make(kClose, keys(Qt::CTRL | Qt::Key_W), window, true);
    case Command::quit:
        return make(kQuit, keys(Qt::CTRL | Qt::Key_Q), true, true);
    case Command::undo:
        return make(kUndo, keys(Qt::CTRL | Qt::Key_Z), window, c.canUndo);
    case Command::redo:
        return make(kRedo, keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), window, c.canRedo);
    case Command::toggleLayerPanel:
        return make(panelKey(PanelKind::layers, c.layerPanelVisible), keys(Qt::CTRL | Qt::Key_L),
                    window, true);
    case Command::toggleInspector:
        return make(panelKey(PanelKind::inspector, c.inspectorPanelVisible),
                    keys(Qt::CTRL | Qt::Key_I), window, true);
    }
    // Reached only by a value outside the enumerators, which gives a hidden, disabled state. With
    // no default label above, compilers can warn when a new command lacks a case.
    return {};
}

} // namespace kolvane
