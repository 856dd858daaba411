// The windows with the real package reading and writing: a saved document opens again in
// its own window with its layers, reverting reads the file back, closing waits for the
// write, refused and failed saves leave the file alone, a width typed into the inspector
// reaches what the document commands read, a file that is no document gets an alert and
// no window, and a damaged file opens as an empty untitled document that cannot be saved
// over it.

#include "app/apptoolbar.h"
#include "app/aspectlockingfield.h"
#include "app/busyindicator.h"
#include "app/contentview.h"
#include "app/documentcontroller.h"
#include "app/frameeditingpanel.h"
#include "app/sidebars.h"
#include "app/stepperfield.h"
#include "app/viewer.h"
#include "app/windowcontext.h"
#include "document/bqdefaults.h"
#include "document/bqtrelmak.h"
#include "foundation/l10n.h"
#include "shellfakes.h"
#include "testimages.h"
#include "testzips.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kolvane;
using namespace shelltest;

namespace {
// The export's panel answered by the test; its alerts recorded.
class ScriptedExport final : public KCTExportInteraction {
public:
    std::optional<KCTExportDestination> destination;
    int panels = 0;
    QStringList alerts;

    std::optional<KCTExportDestination> runExportPanel() override {
        ++panels;
        return destination;
    }
    void showErrorPromptWithMessage(const QString& message) override { alerts << message; }
    void showCriticalAlert(const QString& message) override { alerts << message; }
};

// Reading, writing and decoding run on background threads and in child processes; on a
// machine busy with other tests they can take far longer than usual. The waits end as soon
// as the work is done, so the bound only has to catch a hang.
constexpr int kBackgroundWork = 60000;

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestShellPackages : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    FakeDialogs dialogs_;
    std::unique_ptr<DocumentIO> io_;
    std::shared_ptr<ScriptedExport> export_;
    std::unique_ptr<CompiledExporter> exporter_;
    std::unique_ptr<DocumentController> controller_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    // A window with layers made from PNG files (added as a person adds them), once they
    // are in; null when they do not arrive.
    DocumentWindow* windowWithLayers(LayeredFileFormat format, const QStringList& names) {
        DocumentWindow* w = controller_->newDocument(format);
        std::vector<Url> urls;
        for (const QString& n : names) {
            testing_support::writePng(path(n + QStringLiteral(".png")), 64, 32, Qt::darkCyan);
            urls.push_back(Url(path(n + QStringLiteral(".png"))));
        }
        w->document()->addLayers(urls, 0, 2.0);
        const bool added = QTest::qWaitFor(
            [&] { return w->document()->layerStack().layers.size() == urls.size(); },
            kBackgroundWork);
        return added ? w : nullptr;
    }

    bool saveAs(DocumentWindow* w, const QString& file, LayeredFileFormat format) {
        dialogs_.saveAnswers.push_back(SaveTarget{path(file), format});
        w->action(Command::saveAs)->trigger();
        return QTest::qWaitFor([&] { return !w->commandContext().isSaving; }, kBackgroundWork);
    }

    // The frame of the only layer of the package at the path; none when it cannot be read.
    static std::optional<foundation::Rect> savedFrame(const QString& file) {
        const auto read = BqTrelmak().readPackage(file);
        if (!read.layers || read.layers->size() != 1 || !read.layers->front())
            return std::nullopt;
        return read.layers->front()->frame();
    }

private slots:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(dir_.isValid());
        // The package utility prepares the settings: keep them out of the user's.
        BqDefaults::setStandardStorePath(dir_.filePath(QStringLiteral("settings.ini")));
    }

    void cleanupTestCase() { BqDefaults::setStandardStorePath(QString()); }

    void init() {
        dialogs_ = FakeDialogs();
        io_ = makeStandardDocumentIO();
        export_ = std::make_shared<ScriptedExport>();
        exporter_ = makeCompiledExporter([this](QWidget*) { return export_; },
                                         QStringLiteral(KOLVANE_BINARY_DIR "/src/app/trelmak"));
        ShellServices s;
        s.dialogs = &dialogs_;
        s.io = io_.get();
        s.exporter = exporter_.get();
        controller_ = std::make_unique<DocumentController>(s);
        controller_->setPanelAnimationDuration(0);
    }

    void cleanup() { controller_.reset(); }

    void savedDocumentOpensAgain_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("file");
        QTest::newRow("kst") << int(LayeredFileFormat::kst) << "picture.kst";
        QTest::newRow("hkst") << int(LayeredFileFormat::hkst) << "icon.hkst";
    }
    void savedDocumentOpensAgain() {
        QFETCH(int, format);
        QFETCH(QString, file);
        DocumentWindow* w = windowWithLayers(LayeredFileFormat(format), {"back", "front"});
        QVERIFY(w);
        QVERIFY(w->isModified());
        QVERIFY(saveAs(w, file, LayeredFileFormat(format)));
        QVERIFY(!w->document()->error());
        QVERIFY(QFile::exists(path(file)));
        QCOMPARE(w->filePath(), path(file));
        QCOMPARE(w->windowTitle(), file + QStringLiteral("[*]"));
        QVERIFY(!w->isModified());
        QVERIFY(!w->appToolbar()->savingAction()->isVisible());

        // Closed and opened again: its own window, a spinner while it reads, the layers.
        QPointer<DocumentWindow> closed = w;
        w->requestClose();
        QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), kBackgroundWork);
        DocumentWindow* opened = controller_->openFile(path(file));
        QVERIFY(!opened->contentView()->viewer()->spinner()->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(!opened->document()->isLoading(), kBackgroundWork);
        QVERIFY(opened->contentView()->viewer()->spinner()->isHidden());
        QVERIFY(!opened->document()->error());
        QCOMPARE(layerNames(*opened->document()), (QStringList{"front.png", "back.png"}));
        QCOMPARE(opened->document()->format(), LayeredFileFormat(format));
        QVERIFY(!opened->isModified());
        QCOMPARE(opened->windowTitle(), file + QStringLiteral("[*]"));
        QCOMPARE(controller_->openFile(path(file)), opened);
    }

    void revertReadsTheFileBack() {
        DocumentWindow* w = windowWithLayers(LayeredFileFormat::kst, {"one"});
        QVERIFY(w);
        QVERIFY(saveAs(w, QStringLiteral("revert.kst"), LayeredFileFormat::kst));
        const QUuid id = w->document()->layerStack().layers.front().id;
        w->document()->setFrame(foundation::Rect(10, 10, 64, 32), id, w->context()->undoStack());
        w->document()->removeLayer(id);
        QVERIFY(w->isModified());
        dialogs_.revertAnswers.push_back(true);
        w->action(Command::revert)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(layerNames(*w->document()), QStringList{"one.png"},
                                  kBackgroundWork);
        QVERIFY(!w->isModified());
        QCOMPARE(w->context()->undoStack()->count(), 0);
    }

    // A width typed into the inspector, without Return or Tab, is in the document before a
    // command reads or ends it: the written file, the exported one and the questions see it.
    void typedWidthReachesTheCommand_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("save") << "save";
        QTest::newRow("save as") << "save as";
        QTest::newRow("close, saved at the question") << "close";
        QTest::newRow("quit, saved at the question") << "quit";
        QTest::newRow("window closed, saved at the question") << "window";
        QTest::newRow("revert") << "revert";
        QTest::newRow("compiled export") << "export";
    }
    void typedWidthReachesTheCommand() {
        QFETCH(QString, command);
        DocumentWindow* w = windowWithLayers(LayeredFileFormat::kst, {"one"});
        QVERIFY(w);
        QVERIFY(saveAs(w, QStringLiteral("typed.kst"), LayeredFileFormat::kst));
        QCOMPARE(savedFrame(path("typed.kst")), std::optional(foundation::Rect(0, 0, 64, 32)));
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->context()->uiState()->setSelectedLayerID(w->document()->layerStack().layers[0].id);
        QLineEdit* width = w->contentView()
                               ->inspectorSidebar()
                               ->frameEditing()
                               ->sizeField()
                               ->widthField()
                               ->lineEdit();
        width->setFocus();
        QVERIFY(width->hasFocus());
        width->selectAll();
        QTest::keyClicks(width, QStringLiteral("123"));
        QVERIFY(!w->isModified()); // typed, not yet committed
        // The aspect lock is on: the height follows at 1 : 2.
        const foundation::Rect typed(0, 0, 123, 61.5);
        QPointer<DocumentWindow> window = w;

        if (command == u"save") {
            QTest::keyClick(width, Qt::Key_S, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(!w->commandContext().isSaving, kBackgroundWork);
            QCOMPARE(savedFrame(path("typed.kst")), std::optional(typed));
            QVERIFY(!w->isModified());
            QVERIFY(!w->isWindowModified());
        } else if (command == u"save as") {
            dialogs_.saveAnswers.push_back(SaveTarget{path("copy.kst"), LayeredFileFormat::kst});
            QTest::keyClick(width, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_VERIFY_WITH_TIMEOUT(!w->commandContext().isSaving, kBackgroundWork);
            QCOMPARE(savedFrame(path("copy.kst")), std::optional(typed));
            QVERIFY(!w->isModified());
        } else if (command == u"close") {
            // Kept open at the question, the window shows the typed width as a change.
            dialogs_.saveChangesAnswers = {SaveChangesAnswer::cancel, SaveChangesAnswer::save};
            QTest::keyClick(width, Qt::Key_W, Qt::ControlModifier);
            QCOMPARE(dialogs_.saveChangesPrompts, QStringList{"typed.kst"});
            QVERIFY(window);
            QVERIFY(w->isWindowModified());
            QCOMPARE(width->text(), QStringLiteral("123"));
            QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier);
            QCOMPARE(dialogs_.saveChangesPrompts.size(), 2);
            QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kBackgroundWork);
            QCOMPARE(savedFrame(path("typed.kst")), std::optional(typed));
        } else if (command == u"quit" || command == u"window") {
            dialogs_.saveChangesAnswers = {SaveChangesAnswer::save};
            if (command == u"quit")
                QTest::keyClick(width, Qt::Key_Q, Qt::ControlModifier);
            else
                w->close(); // as the window's close button does
            QCOMPARE(dialogs_.saveChangesPrompts, QStringList{"typed.kst"});
            QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kBackgroundWork);
            QCOMPARE(savedFrame(path("typed.kst")), std::optional(typed));
        } else if (command == u"revert") {
            // Only a modified document can be reverted: the typed width makes it one as
            // soon as the menu opens.
            QMenu* file = w->menuBar()->actions().at(0)->menu();
            file->popup(w->mapToGlobal(QPoint(10, 10)));
            QVERIFY(w->action(Command::revert)->isEnabled());
            QVERIFY(w->isModified());
            dialogs_.revertAnswers.push_back(true);
            w->action(Command::revert)->trigger();
            file->hide();
            QCOMPARE(dialogs_.revertPrompts, QStringList{"typed.kst"});
            QTRY_COMPARE_WITH_TIMEOUT(w->document()->layerStack().layers.at(0).frame,
                                      foundation::Rect(0, 0, 64, 32), kBackgroundWork);
            QVERIFY(!w->isModified());
        } else {
            QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("typed")));
            export_->destination = KCTExportDestination{path("typed"), QStringLiteral("typed")};
            w->action(Command::exportCompiled)->trigger();
            const QString kct = path(QStringLiteral("typed/typed.kct"));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(kct), kBackgroundWork);
            DocumentWindow* compiled = controller_->openFile(kct);
            QTRY_VERIFY_WITH_TIMEOUT(!compiled->document()->isLoading(), kBackgroundWork);
            QCOMPARE(compiled->document()->layerStack().layers.size(), std::size_t(1));
            QCOMPARE(compiled->document()->layerStack().layers[0].frame, typed);
            // The export leaves the document as it is: modified, with the typed width.
            QVERIFY(w->isModified());
        }
    }

    // A close during the write waits for it; the file is complete afterwards.
    void closeDuringSaveKeepsTheWrite() {
        DocumentWindow* w = windowWithLayers(LayeredFileFormat::kst, {"a", "b", "c"});
        QVERIFY(w);
        dialogs_.saveAnswers.push_back(SaveTarget{path("closing.kst"), LayeredFileFormat::kst});
        w->action(Command::saveAs)->trigger();
        QPointer<DocumentWindow> guard = w;
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kBackgroundWork);
        QVERIFY(dialogs_.saveChangesPrompts.isEmpty());
        DocumentWindow* opened = controller_->openFile(path("closing.kst"));
        QTRY_VERIFY_WITH_TIMEOUT(!opened->document()->isLoading(), kBackgroundWork);
        QCOMPARE(opened->document()->layerStack().layers.size(), std::size_t(3));
    }

    // Refused by the document model: shown with the reason, nothing written.
    void refusedConversion() {
        DocumentWindow* w = windowWithLayers(LayeredFileFormat::kst, {"a"});
        QVERIFY(w);
        QVERIFY(saveAs(w, QStringLiteral("wrong.hkst"), LayeredFileFormat::hkst));
        QVERIFY(!QFile::exists(path("wrong.hkst")));
        QCOMPARE(dialogs_.messages.size(), std::size_t(1));
        QVERIFY2(dialogs_.messages[0].second.contains(
                     KSTDocumentError::unsupportedConversion(LayeredFileFormat::kst,
                                                             LayeredFileFormat::hkst)
                         .failureReason()
                         .value()),
                 qPrintable(dialogs_.messages[0].second));
        QVERIFY(!w->document()->error());
        QVERIFY(w->isModified());
        QVERIFY(w->filePath().isEmpty());
    }

    // A write that fails keeps the file as it was and the document marked.
    void failedWrite() {
        DocumentWindow* w = windowWithLayers(LayeredFileFormat::kst, {"a"});
        QVERIFY(w);
        QVERIFY(saveAs(w, QStringLiteral("missing-folder/x.kst"), LayeredFileFormat::kst));
        QVERIFY(w->document()->error());
        QCOMPARE(dialogs_.openAlerts().size(), std::size_t(1));
        QVERIFY(w->isModified());
        QVERIFY(w->filePath().isEmpty());
    }

    // The export command writes a compiled file that opens again as a compiled document.
    void compiledExportRoundTrip() {
        DocumentWindow* w = windowWithLayers(LayeredFileFormat::kst, {"back", "front"});
        QVERIFY(w);
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("export")));
        export_->destination = KCTExportDestination{path("export"), QStringLiteral("picture")};
        QVERIFY(w->action(Command::exportCompiled)->isEnabled());
        w->action(Command::exportCompiled)->trigger();
        QCOMPARE(export_->panels, 1);
        const QString kct = path(QStringLiteral("export/picture.kct"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(kct), kBackgroundWork);
        QVERIFY2(export_->alerts.isEmpty(), qPrintable(export_->alerts.join(u'\n')));

        DocumentWindow* compiled = controller_->openFile(kct);
        QTRY_VERIFY_WITH_TIMEOUT(!compiled->document()->isLoading(), kBackgroundWork);
        QVERIFY(!compiled->document()->error());
        QCOMPARE(compiled->document()->format(), LayeredFileFormat::kct);
        QCOMPARE(compiled->document()->layerStack().layers.size(), std::size_t(2));
        QVERIFY(compiled->action(Command::exportCompiled)->isVisible());
    }

    // Quitting right after an export has started closes the window, but the application
    // runs on until the export's files are written.
    void quitWaitsForAnExport() {
        DocumentWindow* w = windowWithLayers(LayeredFileFormat::kst, {"back", "front"});
        QVERIFY(w);
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("late")));
        export_->destination = KCTExportDestination{path("late"), QStringLiteral("late")};
        dialogs_.saveChangesAnswers = {SaveChangesAnswer::discard};
        QApplication::setQuitOnLastWindowClosed(true);
        const auto restore = qScopeGuard([] { QApplication::setQuitOnLastWindowClosed(false); });
        QPointer<DocumentWindow> window = w;
        QObject scope; // ends the timers below with the test
        QTimer::singleShot(0, &scope, [this, w] {
            w->action(Command::exportCompiled)->trigger();
            controller_->quit();
        });
        QTimer::singleShot(kBackgroundWork, &scope, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(window.isNull());
        QCOMPARE(export_->panels, 1);
        QVERIFY(QFile::exists(path(QStringLiteral("late/late.kct"))));
        QVERIFY2(export_->alerts.isEmpty(), qPrintable(export_->alerts.join(u'\n')));
    }

    void compiledExportCancelledOrAbsent() {
        DocumentWindow* w = windowWithLayers(LayeredFileFormat::kst, {"a"});
        QVERIFY(w);
        w->action(Command::exportCompiled)->trigger(); // the panel is cancelled
        QCOMPARE(export_->panels, 1);
        QVERIFY(export_->alerts.isEmpty());
        DocumentWindow* icon = controller_->newDocument(LayeredFileFormat::hkst);
        QVERIFY(!icon->action(Command::exportCompiled)->isVisible());
        icon->action(Command::exportCompiled)->trigger();
        QCOMPARE(export_->panels, 1);
    }

    // A file that is no document at all is not opened: one alert says why, and no window
    // comes up for it. A package or compiled file is a zip archive and opens whatever its
    // name; one named as a document is read, and a damaged one reported (below).
    void filesThatAreNoDocument_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes"); // of a text; a photo or a package otherwise
        QTest::addColumn<bool>("opens");
        QTest::newRow("photo") << "photo.png" << QByteArray() << false;
        QTest::newRow("text without a suffix") << "notes" << QByteArray("hello") << false;
        QTest::newRow("empty text") << "empty.txt" << QByteArray("") << false;
        QTest::newRow("package named as an archive") << "package.zip" << QByteArray() << true;
    }
    void filesThatAreNoDocument() {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, opens);
        if (opens) {
            DocumentWindow* w = windowWithLayers(LayeredFileFormat::kst, {"inside"});
            QVERIFY(w);
            QVERIFY(saveAs(w, QStringLiteral("inside.kst"), LayeredFileFormat::kst));
            QVERIFY(QFile::copy(path("inside.kst"), path(file)));
            QPointer<DocumentWindow> closed = w;
            w->requestClose();
            QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), kBackgroundWork);
        } else if (file.endsWith(u".png")) {
            QVERIFY(testing_support::writePng(path(file), 8, 8));
        } else {
            QVERIFY(testing_support::writeText(path(file), bytes));
        }
        const QByteArray before = contents(path(file));

        DocumentWindow* w = controller_->openFile(path(file));
        QCOMPARE(bool(w), opens);
        QCOMPARE(controller_->windows().size(), opens ? 1 : 0);
        if (opens) {
            QTRY_VERIFY_WITH_TIMEOUT(!w->document()->isLoading(), kBackgroundWork);
            QVERIFY(!w->document()->error());
            QCOMPARE(layerNames(*w->document()), QStringList{"inside.png"});
            QVERIFY(dialogs_.messages.empty());
        } else {
            const std::vector<std::pair<QString, QString>> alert{
                {QStringLiteral("“%1” couldn’t be opened.").arg(file),
                 QStringLiteral("It isn’t a KST, HKST or KCT document.")}};
            QCOMPARE(dialogs_.messages, alert);
            QVERIFY(dialogs_.openAlerts().empty());
        }
        QCOMPARE(contents(path(file)), before);

        // Named at start-up beside a document, or alone: nothing opens for it, and alone
        // nothing is left to run.
        cleanup();
        init();
        QVERIFY(testing_support::writeText(path("other.kst"), QByteArray("damaged")));
        QVERIFY(openStartupDocuments(*controller_, {path(file), path("other.kst")}));
        QCOMPARE(controller_->windows().size(), opens ? 2 : 1);
        cleanup();
        init();
        QCOMPARE(openStartupDocuments(*controller_, {path(file)}), opens);
        QCOMPARE(controller_->windows().size(), opens ? 1 : 0);
        QCOMPARE(dialogs_.messages.size(), std::size_t(opens ? 0 : 1));
    }

    // Damaged files: the error alert, an empty untitled document, and the file untouched
    // by a later Save.
    void damagedFiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a zip") << "garbage.kst" << QByteArray("this is not a package");
        QTest::newRow("empty") << "empty.hkst" << QByteArray();
        QTest::newRow("zip without description") << "nodesc.kst" << QByteArray();
    }
    void damagedFiles() {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        if (file == u"nodesc.kst") {
            QVERIFY(testing_support::writeZip(path(file), {{"readme.txt", "hello"}}));
        } else {
            QFile f(path(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const QByteArray before = contents(path(file));
        DocumentWindow* w = controller_->openFile(path(file));
        QTRY_VERIFY_WITH_TIMEOUT(!w->document()->isLoading(), kBackgroundWork);
        QCOMPARE(dialogs_.openAlerts().size(), std::size_t(1));
        QCOMPARE(dialogs_.openAlerts().front()->content.title,
                 KSTDocumentError::importFile(file).displayTitle());
        QVERIFY(w->document()->layerStack().layers.empty());
        QVERIFY(w->filePath().isEmpty());
        dialogs_.pressAlertButton();
        QVERIFY(!w->document()->error());
        w->action(Command::save)->trigger(); // asks where; the fake answers "cancel"
        QCOMPARE(dialogs_.saveRequests.size(), std::size_t(1));
        QCOMPARE(contents(path(file)), before);
    }
};

QTEST_MAIN(TestShellPackages)
#include "tst_shellpackages.moc"
