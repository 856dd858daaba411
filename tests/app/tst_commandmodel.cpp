// The menu rules: which items show for the focused window (or for none), their titles
// and shortcuts, and when they can be chosen.

#include "app/commandmodel.h"

#include <QTest>

using namespace kolvane;

namespace {
// Builds the context of a focused window, or none when no format is given, in which case the panel
// flags are ignored. Export is switched on here, so a test that wants it missing must clear the
// flag itself; fields not set here keep their defaults.
std::optional<CommandContext> focused(std::optional<LayeredFileFormat> format, bool layers = true,
                                      bool inspector = true) {
    if (!format)
        return std::nullopt;
    CommandContext c;
    c.format = *format;
    c.layerPanelVisible = layers;
    c.inspectorPanelVisible = inspector;
    c.exportAvailable = true;
    return c;
}
} // namespace

// Lets the optional travel through a QTest data column, which stores its values by metatype. The
// macro has to stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(std::optional<LayeredFileFormat>)

class TestCommandModel : public QObject {
    Q_OBJECT

private slots:
    // Visibility and titles over the focused document's format and the panel flags.
    void visibilityAndTitles_data() {
        QTest::addColumn<std::optional<LayeredFileFormat>>("format");
        QTest::addColumn<bool>("layers");
        QTest::addColumn<bool>("inspector");
        QTest::addColumn<bool>("exportShown");
        QTest::addColumn<QString>("layerKey"); // empty: the item is absent
        QTest::addColumn<QString>("inspectorKey");
        // The panel flags are true here but can have no effect, since there is no context to carry
        // them; the two empty keys expect both panel items to be hidden.
        QTest::newRow("no window")
            << std::optional<LayeredFileFormat>() << true << true << false << ""
            << "";
        QTest::newRow("kst, both shown")
            << std::optional(LayeredFileFormat::kst) << true << true << true << "SIDEBAR_LAYER_HIDE"
            << "SIDEBAR_INSPECTOR_HIDE";
        // The title names what choosing the item would do: the hidden layer panel (false) gives
        // the SHOW key, the visible inspector (true) gives the HIDE key.
        QTest::newRow("kct, layers hidden") << std::optional(LayeredFileFormat::kct) << false
                                            << true << true << "SIDEBAR_LAYER_SHOW"
                                            << "SIDEBAR_INSPECTOR_HIDE";
        // The export item is expected to be hidden although focused() marks export as available,
        // so it is the hkst format that removes it.
        QTest::newRow("hkst, inspector hidden") << std::optional(LayeredFileFormat::hkst) << true
                                                << false << false << "SIDEBAR_LAYER_HIDE"
                                                << "SIDEBAR_INSPECTOR_SHOW";
        QTest::newRow("hkst, both hidden") << std::optional(LayeredFileFormat::hkst) << false
                                           << false << false << "SIDEBAR_LAYER_SHOW"
                                           << "SIDEBAR_INSPECTOR_SHOW";
    }
    void visibilityAndTitles() {
        QFETCH(std::optional<LayeredFileFormat>, format);
        QFETCH(bool, layers);
        QFETCH(bool, inspector);
        QFETCH(bool, exportShown);
        QFETCH(QString, layerKey);
        QFETCH(QString, inspectorKey);
        const auto context = focused(format, layers, inspector);

        const CommandState exportItem = commandState(Command::exportCompiled, context);
        QCOMPARE(exportItem.visible, exportShown);
        // Compared in every row, including those where the item is hidden, so the title must not
        // depend on the context.
        QCOMPARE(QString::fromUtf8(exportItem.titleKey), QStringLiteral("EXPORT_BRINDLE_KCT"));

        const CommandState layerItem = commandState(Command::toggleLayerPanel, context);
        const CommandState inspectorItem = commandState(Command::toggleInspector, context);
        // An empty key stands for an absent item, so one column checks both visibility and title.
        // The title is compared only when an item is expected, which leaves a hidden item's title
        // open.
        QCOMPARE(layerItem.visible, !layerKey.isEmpty());
        QCOMPARE(inspectorItem.visible, !inspectorKey.isEmpty());
        if (!layerKey.isEmpty())
            QCOMPARE(QString::fromUtf8(layerItem.titleKey), layerKey);
        if (!inspectorKey.isEmpty())
            QCOMPARE(QString::fromUtf8(inspectorItem.titleKey), inspectorKey);

        // New documents of both kinds are always offered, with or without a window.
        for (Command c : {Command::newDocument, Command::newHKST, Command::open, Command::quit}) {
            QVERIFY(commandState(c, context).visible);
            QVERIFY(commandState(c, context).enabled);
        }
        // The document commands need a window.
        for (Command c : {Command::save, Command::saveAs, Command::revert, Command::close,
                          Command::undo, Command::redo})
            QCOMPARE(commandState(c, context).visible, context.has_value());
    }

    void shortcuts_data() {
        // Commands are stored as int, a type QTest already knows, and cast back to Command in the
        // test.
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("keys");
        QTest::newRow("new") << int(Command::newDocument) << "Ctrl+N";
        QTest::newRow("new hkst") << int(Command::newHKST) << "Ctrl+Alt+N";
        QTest::newRow("open") << int(Command::open) << "Ctrl+O";
        QTest::newRow("save") << int(Command::save) << "Ctrl+S";
        QTest::newRow("save as") << int(Command::saveAs) << "Ctrl+Shift+S";
        // An empty string expects no shortcut at all, as an empty key sequence converts to empty
        // text.
        QTest::newRow("revert") << int(Command::revert) << "";
        QTest::newRow("export") << int(Command::exportCompiled) << "";
        QTest::newRow("close") << int(Command::close) << "Ctrl+W";
        QTest::newRow("quit") << int(Command::quit) << "Ctrl+Q";
        QTest::newRow("undo") << int(Command::undo) << "Ctrl+Z";
        QTest::newRow("redo") << int(Command::redo) << "Ctrl+Shift+Z";
        QTest::newRow("layers") << int(Command::toggleLayerPanel) << "Ctrl+L";
        QTest::newRow("inspector") << int(Command::toggleInspector) << "Ctrl+I";
    }
    void shortcuts() {
        QFETCH(int, command);
        QFETCH(QString, keys);
        // A kst context is used because all the listed commands are shown for it, including
        // export, which hkst hides.
        const auto s = commandState(Command(command), focused(LayeredFileFormat::kst));
        // The portable form keeps the expected text the same on each platform and in each
        // language, where the native form may differ.
        QCOMPARE(s.shortcut.toString(QKeySequence::PortableText), keys);
    }

    // What the window's state allows.
    void enabling_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("saving");
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<bool>("exportAvailable");
        QTest::addColumn<bool>("enabled");
        const int save = int(Command::save), revert = int(Command::revert),
                  exp = int(Command::exportCompiled);
        // An untitled, unmodified document can be saved: neither a file nor a change is required,
        // only that no load or save is running.
        QTest::newRow("save idle") << save << false << false << false << false << true << true;
        QTest::newRow("save while loading")
            << save << true << false << true << false << true << false;
        QTest::newRow("save while saving")
            << save << false << true << true << true << true << false;
        // The one revert row that expects the item enabled. Each of the three rows after it
        // changes a single input, modified, hasFile or saving, and each change alone must disable
        // the item.
        QTest::newRow("revert modified file")
            << revert << false << false << true << true << true << true;
        QTest::newRow("revert unmodified")
            << revert << false << false << true << false << true << false;
        QTest::newRow("revert untitled")
            << revert << false << false << false << true << true << false;
        QTest::newRow("revert while saving")
            << revert << false << true << true << true << true << false;
        // The baseline for the export rows: no file and no changes are needed, only a finished
        // load and an available exporter.
        QTest::newRow("export idle") << exp << false << false << false << false << true << true;
        // Unlike save and revert, export stays enabled during a save.
        QTest::newRow("export while saving")
            << exp << false << true << false << false << true << true;
        // The file's layers are not there yet: an export would write an empty image.
        QTest::newRow("export while loading")
            << exp << true << false << true << false << true << false;
        // Differs from the idle row only in exportAvailable, so that flag alone must disable the
        // item.
        QTest::newRow("export not built in")
            << exp << false << false << false << false << false << false;
    }
    void enabling() {
        QFETCH(int, command);
        QFETCH(bool, loading);
        QFETCH(bool, saving);
        QFETCH(bool, hasFile);
        QFETCH(bool, modified);
        QFETCH(bool, exportAvailable);
        QFETCH(bool, enabled);
        // Dereferencing is fine because a format is given. The five state fields are overwritten
        // from the row, so nothing here rests on their defaults, and kst keeps the format from
        // hiding export.
        auto c = *focused(LayeredFileFormat::kst);
        c.isLoading = loading;
        c.isSaving = saving;
        c.hasFile = hasFile;
        c.modified = modified;
        c.exportAvailable = exportAvailable;
        QCOMPARE(commandState(Command(command), c).enabled, enabled);
    }

    // Starts from the default context, where nothing can be undone. Setting canUndo must enable
    // undo and leave redo disabled, which shows that the two items follow separate flags.
    void undoFollowsTheStack() {
        auto c = *focused(LayeredFileFormat::hkst);
        QVERIFY(!commandState(Command::undo, c).enabled);
        c.canUndo = true;
        QVERIFY(commandState(Command::undo, c).enabled);
        QVERIFY(!commandState(Command::redo, c).enabled);
    }

    // A hidden item is never enabled, so its shortcut does nothing either.
    void hiddenItemsAreDisabled() {
        // Both contexts hide something: without a window the document commands and panel items go,
        // and with hkst the export item goes. Visible items are passed over, since the rule says
        // nothing about them.
        for (auto context : {focused(std::nullopt), focused(LayeredFileFormat::hkst)})
            for (Command c : kAllCommands) {
                const auto s = commandState(c, context);
                if (!s.visible)
                    QVERIFY(!s.enabled);
            }
    }
};

// Runs with a QCoreApplication only, so the test needs no display. Code added here must therefore
// not create widgets.
QTEST_GUILESS_MAIN(TestCommandModel)
#include "tst_commandmodel.moc"
