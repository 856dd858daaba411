// Document windows and the controller: titles and menus by format, the panel flags shared
// by menu and toolbar, the spinners, the error alert, the modified state, saving, closing,
// reverting, opening and quitting, and the focus of the window around a frame field's
// arrows. Dialogs and file access are fakes the test answers.

#include "app/apptoolbar.h"
#include "app/aspectlockingfield.h"
#include "app/busyindicator.h"
#include "app/contentview.h"
#include "app/documentcontroller.h"
#include "app/documenterroralert.h"
#include "app/frameeditingpanel.h"
#include "app/layerlist.h"
#include "app/sidebar.h"
#include "app/sidebars.h"
#include "app/stepperfield.h"
#include "app/viewer.h"
#include "app/windowcontext.h"
#include "foundation/l10n.h"
#include "shellfakes.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

using namespace kolvane;
using namespace shelltest;

namespace {
QString text(const char* key) {
    return foundation::l10n::lookup(key);
}

// A stack as a reader would publish it: named after the file, with layers.
NamedLayerStack readStack(const QString& fileName, const QStringList& names) {
    NamedLayerStack stack = NamedLayerStack::forFormat(LayeredFileFormat::kst);
    stack.name = fileName;
    for (const QString& n : names)
        stack.layers.push_back(makeLayer(n, foundation::Rect(0, 0, 300, 100)));
    stack.fitCanvasToLayers();
    return stack;
}
} // namespace

class TestDocumentWindow : public QObject {
    Q_OBJECT

    FakeDialogs dialogs_;
    FakeDocumentIO io_;
    FakeExporter exporter_;
    std::unique_ptr<DocumentController> controller_;
    QTemporaryDir dir_;

    ShellServices services(bool withExporter = true) {
        ShellServices s;
        s.dialogs = &dialogs_;
        s.io = &io_;
        s.exporter = withExporter ? &exporter_ : nullptr;
        return s;
    }

    void makeController(bool withExporter = true) {
        controller_ = std::make_unique<DocumentController>(services(withExporter));
        controller_->setPanelAnimationDuration(0);
    }

    // A window whose file has been read with the given layers.
    DocumentWindow* openedWindow(const QString& fileName, const QStringList& names) {
        const QString path = dir_.filePath(fileName);
        DocumentWindow* w = controller_->openFile(path);
        io_.finishOpen(path, readStack(fileName, names));
        return w;
    }

    // Runs the layout passes that are waiting. A pass may ask the layout above it for
    // another, which Qt sends only on the next round, so a few rounds are sent.
    static void settleLayouts() {
        for (int round = 0; round < 8; ++round)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    static bool waitClosed(QPointer<DocumentWindow> w) {
        return QTest::qWaitFor([&] { return w.isNull(); }, 10000);
    }

private slots:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(dir_.isValid());
    }

    void init() {
        dialogs_ = FakeDialogs();
        io_ = FakeDocumentIO();
        exporter_ = FakeExporter();
        makeController();
    }

    void cleanup() { controller_.reset(); }

    void newWindowTitlesAndExportItem_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("exportShown");
        QTest::newRow("kst") << int(LayeredFileFormat::kst) << "TV Layered Image.kst" << true;
        QTest::newRow("hkst") << int(LayeredFileFormat::hkst) << "Halvari Icon.hkst" << false;
    }
    void newWindowTitlesAndExportItem() {
        QFETCH(int, format);
        QFETCH(QString, title);
        QFETCH(bool, exportShown);
        DocumentWindow* w = controller_->newDocument(LayeredFileFormat(format));
        QCOMPARE(w->windowTitle(), title + QStringLiteral("[*]"));
        QVERIFY(!w->isWindowModified());
        QVERIFY(w->filePath().isEmpty());
        QCOMPARE(w->action(Command::exportCompiled)->isVisible(), exportShown);
        QVERIFY(w->action(Command::newHKST)->isVisible());
        QCOMPARE(w->action(Command::newHKST)->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
        QCOMPARE(w->action(Command::toggleLayerPanel)->text(), text("SIDEBAR_LAYER_HIDE"));
    }

    void compiledDocumentOffersExport() {
        DocumentWindow* w = openedWindow(QStringLiteral("image.kct"), {"a", "b"});
        QCOMPARE(w->document()->format(), LayeredFileFormat::kct);
        QVERIFY(w->action(Command::exportCompiled)->isVisible());
        QVERIFY(w->action(Command::exportCompiled)->isEnabled());
    }

    // NEW_HKST from a window that has focus opens a second window with an HKST document.
    void newIconWindowFromAnotherWindow() {
        DocumentWindow* first = controller_->newDocument(LayeredFileFormat::kst);
        first->activateWindow();
        first->action(Command::newHKST)->trigger();
        QCOMPARE(controller_->windows().size(), 2);
        DocumentWindow* icon = controller_->windows().last();
        QCOMPARE(icon->document()->format(), LayeredFileFormat::hkst);
        QVERIFY(icon->document()->canAddLayers(3));
        QVERIFY(!icon->document()->canAddLayers(4));
        QCOMPARE(first->document()->format(), LayeredFileFormat::kst);
        QVERIFY(icon->pos() != first->pos()); // cascaded
    }

    // The toolbar button and the menu item act on one flag; both wordings follow it.
    void panelFlagIsShared_data() {
        QTest::addColumn<bool>("layers");
        QTest::newRow("layer panel") << true;
        QTest::newRow("inspector") << false;
    }
    void panelFlagIsShared() {
        QFETCH(bool, layers);
        DocumentWindow* w = controller_->newDocument(LayeredFileFormat::kst);
        ContentView* content = w->contentView();
        QAction* menuItem =
            w->action(layers ? Command::toggleLayerPanel : Command::toggleInspector);
        QAction* button =
            layers ? w->appToolbar()->layerPanelAction() : w->appToolbar()->inspectorPanelAction();
        auto flag = [&] {
            return layers ? content->isLayerPanelVisible() : content->isInspectorPanelVisible();
        };
        const QString hide = text(layers ? "SIDEBAR_LAYER_HIDE" : "SIDEBAR_INSPECTOR_HIDE");
        const QString show = text(layers ? "SIDEBAR_LAYER_SHOW" : "SIDEBAR_INSPECTOR_SHOW");

        button->trigger();
        QVERIFY(!flag());
        QCOMPARE(menuItem->text(), show);
        QCOMPARE(button->toolTip(), show);
        menuItem->trigger();
        QVERIFY(flag());
        QCOMPARE(menuItem->text(), hide);
        QCOMPARE(button->toolTip(), hide);
        // The other panel is left alone.
        QVERIFY(layers ? content->isInspectorPanelVisible() : content->isLayerPanelVisible());
    }

    // With both panels hidden the preview area is alone and still at least 500 x 300,
    // at every step of the slide, in a window at its smallest.
    void hidingPanelsKeepsPreviewSize() {
        DocumentWindow* w = controller_->newDocument(LayeredFileFormat::kst);
        ContentView* content = w->contentView();
        content->setAnimationDuration(150);
        w->resize(1, 1); // clamped to the window's minimum
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QSize minimum = ContentView::kMinimumViewerSize;
        // At least the minimum, and on the window: a layout short of room parks its
        // widgets outside the window at their old size.
        auto viewerFits = [&] {
            const QWidget* viewer = content->viewer();
            const QRect onWindow(viewer->mapTo(w, QPoint(0, 0)), viewer->size());
            return viewer->width() >= minimum.width() && viewer->height() >= minimum.height() &&
                   w->rect().contains(onWindow);
        };
        QVERIFY(viewerFits());
        QCOMPARE(content->layerSideBar()->width(), 221);

        // Every step of the slide is checked once the layouts it asked for have run, as the
        // next paint shows it; sampling on a timer would catch a layout still pending.
        bool alwaysFits = true;
        int steps = 0;
        for (auto* animation : content->findChildren<QPropertyAnimation*>())
            connect(animation, &QVariantAnimation::valueChanged, this, [&] {
                settleLayouts();
                alwaysFits = alwaysFits && viewerFits();
                ++steps;
            });
        w->action(Command::toggleLayerPanel)->trigger();
        w->action(Command::toggleInspector)->trigger();
        QVERIFY(content->isAnimating());
        QTRY_VERIFY(!content->isAnimating());
        settleLayouts();
        QVERIFY(content->layerSideBar()->isHidden());
        QVERIFY(content->inspectorSideBar()->isHidden());
        QVERIFY(viewerFits());
        QCOMPARE(content->viewer()->width(), content->width());

        // Shown again in a narrow window: the window grows rather than the preview shrinking.
        w->resize(1, 1);
        settleLayouts();
        QVERIFY(viewerFits());
        w->action(Command::toggleLayerPanel)->trigger();
        w->action(Command::toggleInspector)->trigger();
        QTRY_VERIFY(!content->isAnimating());
        settleLayouts();
        QVERIFY(viewerFits());
        QCOMPARE(content->layerSideBar()->width(), 221);
        QCOMPARE(content->inspectorSideBar()->width(), 221);
        QVERIFY(steps > 0);
        QVERIFY(alwaysFits);
    }

    void toolbarSpinnerOnlyWhileSaving() {
        DocumentWindow* w = controller_->newDocument(LayeredFileFormat::kst);
        KSTDocument* d = w->document();
        QAction* spinner = w->appToolbar()->savingAction();
        BusyIndicator* preview = w->contentView()->viewer()->spinner();
        QVERIFY(!spinner->isVisible());
        d->setIsLoading(true);
        QVERIFY(!spinner->isVisible());
        QVERIFY(!preview->isHidden());
        d->setIsLoading(false);
        d->setIsSaving(true);
        QVERIFY(spinner->isVisible());
        QVERIFY(preview->isHidden());
        d->setIsSaving(false);
        QVERIFY(!spinner->isVisible());
    }

    // The stack that ends a load replaces the document's layers: until then the layer list
    // takes no edits (no drop, no add, no removal), so none can be lost.
    void layerListWaitsForTheLoadedStack() {
        DocumentWindow* w = controller_->newDocument(LayeredFileFormat::kst);
        KSTDocument* d = w->document();
        LayerSidebar* layers = w->contentView()->layerSidebar();
        QVERIFY(layers->isEnabled());
        d->setIsLoading(true);
        QVERIFY(!layers->isEnabled());
        d->setIsLoading(false);
        QVERIFY(layers->isEnabled());
    }

    // The window keeps its background when another window becomes active, also after the
    // desktop's palette has changed.
    void inactiveWindowLooksTheSame() {
        const auto restore =
            qScopeGuard([before = QApplication::palette()] { QApplication::setPalette(before); });
        auto desktop = [](QColor active, QColor inactive) {
            QPalette p = QApplication::palette();
            for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
                p.setColor(QPalette::Active, role, active);
                p.setColor(QPalette::Inactive, role, inactive);
            }
            p.setColor(QPalette::Inactive, QPalette::WindowText, Qt::gray);
            return p;
        };
        QApplication::setPalette(desktop(QColor(236, 236, 236), QColor(200, 210, 220)));
        DocumentWindow* w = controller_->newDocument(LayeredFileFormat::kst);
        auto same = [](const QWidget* widget) {
            const QPalette& p = widget->palette();
            for (auto role :
                 {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Button})
                if (p.color(QPalette::Inactive, role) != p.color(QPalette::Active, role))
                    return false;
            return true;
        };
        QVERIFY(same(w));
        QVERIFY(same(w->contentView()->layerSideBar()));
        QCOMPARE(w->palette().color(QPalette::Inactive, QPalette::Window), QColor(236, 236, 236));

        // The desktop's change reaches the window through a posted event.
        QApplication::setPalette(desktop(QColor(40, 40, 40), QColor(90, 90, 90)));
        QTRY_COMPARE(w->palette().color(QPalette::Active, QPalette::Window), QColor(40, 40, 40));
        QVERIFY(same(w));
        QVERIFY(same(w->contentView()->layerSideBar()));
    }

    // The toolbar's symbols are drawn in the button text colour and follow the desktop's
    // palette, so they stay visible on a dark one.
    void toolbarSymbolsFollowThePalette() {
        const auto restore =
            qScopeGuard([before = QApplication::palette()] { QApplication::setPalette(before); });
        DocumentWindow* w = controller_->newDocument(LayeredFileFormat::kst);
        // Whether the symbol's most opaque pixels are in the colour (give or take the
        // rounding of premultiplied pixels).
        auto drawnIn = [](QAction* action, QColor color) {
            const QImage image = action->icon().pixmap(20, 20).toImage();
            QColor best(Qt::transparent);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() > best.alpha())
                        best = image.pixelColor(x, y);
            return best.alpha() == 255 && qAbs(best.red() - color.red()) <= 2 &&
                   qAbs(best.green() - color.green()) <= 2 && qAbs(best.blue() - color.blue()) <= 2;
        };
        AppToolbar* toolbar = w->appToolbar();
        const QList<QAction*> buttons{toolbar->layerPanelAction(), toolbar->inspectorPanelAction()};
        for (QAction* a : buttons)
            QVERIFY(drawnIn(a, toolbar->palette().color(QPalette::ButtonText)));

        QPalette dark = QApplication::palette();
        dark.setColor(QPalette::Window, QColor(40, 40, 40));
        dark.setColor(QPalette::Button, QColor(50, 50, 50));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        QApplication::setPalette(dark);
        for (QAction* a : buttons)
            QTRY_VERIFY(drawnIn(a, QColor(230, 230, 230)));
    }

    void twoWindowsKeepSeparateState() {
        DocumentWindow* a = controller_->newDocument(LayeredFileFormat::kst);
        DocumentWindow* b = controller_->newDocument(LayeredFileFormat::kst);
        QVERIFY(a->context()->uiState() != b->context()->uiState());
        QVERIFY(a->context()->tvState() != b->context()->tvState());
        QVERIFY(a->context()->undoStack() != b->context()->undoStack());
        a->action(Command::toggleLayerPanel)->trigger();
        a->context()->uiState()->setSelectedLayerID(QUuid::createUuid());
        a->context()->tvState()->setBackground(TVVisualizationState::Background::black);
        QVERIFY(!a->contentView()->isLayerPanelVisible());
        QVERIFY(b->contentView()->isLayerPanelVisible());
        QCOMPARE(b->action(Command::toggleLayerPanel)->text(), text("SIDEBAR_LAYER_HIDE"));
        QVERIFY(!b->context()->uiState()->selectedLayerID());
        QCOMPARE(b->context()->tvState()->background(),
                 TVVisualizationState::Background::defaultBackground);
    }

    // One alert per error; its button clears the error; a later error shows it again; an
    // error replaced while shown changes the alert's text; an error cleared elsewhere
    // closes it.
    void errorAlert() {
        DocumentWindow* w = controller_->newDocument(LayeredFileFormat::kst);
        KSTDocument* d = w->document();
        d->setError(KSTDocumentError::maxLayers(LayeredFileFormat::kst));
        QCOMPARE(dialogs_.openAlerts().size(), std::size_t(1));
        const AlertContent first = dialogs_.openAlerts().front()->content;
        QCOMPARE(first.title, KSTDocumentError::maxLayers(LayeredFileFormat::kst).displayTitle());
        QCOMPARE(first.message, QString());
        QCOMPARE(first.buttonTitle, text("ALERT_DOCUMENT_ERROR_OK"));
        dialogs_.pressAlertButton();
        QVERIFY(!d->error());
        QVERIFY(dialogs_.openAlerts().empty());

        d->setError(KSTDocumentError::importFile(QStringLiteral("a.kst")));
        QCOMPARE(dialogs_.alerts.size(), std::size_t(2));
        d->setError(KSTDocumentError::importFile(QStringLiteral("b.kst")));
        QCOMPARE(dialogs_.alerts.size(), std::size_t(2));
        QCOMPARE(dialogs_.openAlerts().front()->content.title,
                 KSTDocumentError::importFile(QStringLiteral("b.kst")).displayTitle());
        d->setError(std::nullopt);
        QVERIFY(dialogs_.openAlerts().empty());
        QVERIFY(!w->errorAlert()->isShown());
    }

    // The real alert does not block, shows its texts literally and clears the error.
    void standardAlertDoesNotBlock() {
        StandardDialogs standard;
        ShellServices s = services();
        s.dialogs = &standard;
        DocumentWindow w(std::make_shared<KSTDocument>(LayeredFileFormat::kst), QString(), s);
        w.show();
        w.document()->setError(KSTDocumentError::importFile(QStringLiteral("<b>x</b>.kst")));
        auto* box = w.findChild<QMessageBox*>();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(box->text().contains(QStringLiteral("<b>x</b>.kst")));
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QPointer<QMessageBox> guard(box);
        box->buttons().first()->click();
        QVERIFY(!w.document()->error());
        QTRY_VERIFY(guard.isNull());
    }

    // A window that closes while its alert is up takes the alert with it.
    void closingWithTheAlertUp() {
        StandardDialogs standard;
        ShellServices s = services();
        s.dialogs = &standard;
        QPointer<DocumentWindow> w =
            new DocumentWindow(std::make_shared<KSTDocument>(LayeredFileFormat::kst), QString(), s);
        w->show();
        w->document()->setError(KSTDocumentError::maxLayers(LayeredFileFormat::kst));
        QPointer<QMessageBox> box = w->findChild<QMessageBox*>();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        w->requestClose();
        QVERIFY(waitClosed(w));
        QVERIFY(box.isNull());
    }

    // Any change of the layers marks the document, also those without an undo step, and
    // getting back to the saved layers unmarks it.
    void modifiedFollowsTheLayers() {
        DocumentWindow* w = openedWindow(QStringLiteral("m.kst"), {"a", "b"});
        KSTDocument* d = w->document();
        QVERIFY(!w->isModified());
        QCOMPARE(w->windowTitle(), QStringLiteral("m.kst[*]"));
        const QUuid a = d->layerStack().layers.front().id;
        d->setFrame(foundation::Rect(5, 5, 300, 100), a, w->context()->undoStack());
        QVERIFY(w->isModified());
        QVERIFY(w->isWindowModified());
        w->action(Command::undo)->trigger();
        QVERIFY(!w->isModified());
        w->action(Command::redo)->trigger();
        QVERIFY(w->isModified());
        w->action(Command::undo)->trigger();
        d->removeLayer(a); // no undo step, still a change
        QVERIFY(w->isModified());
        QVERIFY(w->action(Command::revert)->isEnabled());
    }

    // The title shows the file name as written; only the window's own marker becomes "*".
    void titleShowsTheFileNameAsWritten() {
        DocumentWindow* w = openedWindow(QStringLiteral("a[*]b.kst"), {"a"});
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowHandle()->title(), QStringLiteral("a[*]b.kst"));
        appendLayers(*w->document(), {"b"});
        QCOMPARE(w->windowHandle()->title(), QStringLiteral("a[*]b.kst*"));
    }

    void saveUntitled() {
        DocumentWindow* w = controller_->newDocument(LayeredFileFormat::kst);
        appendLayers(*w->document(), {"front"});
        const QString path = dir_.filePath(QStringLiteral("saved.kst"));
        dialogs_.saveAnswers.push_back(SaveTarget{path, LayeredFileFormat::kst});
        w->action(Command::save)->trigger();
        QCOMPARE(dialogs_.saveRequests.size(), std::size_t(1));
        QCOMPARE(dialogs_.saveRequests[0].first, QStringLiteral("TV Layered Image.kst"));
        QCOMPARE(io_.saves.size(), std::size_t(1));
        QCOMPARE(io_.saves[0].path, path);
        QVERIFY(w->appToolbar()->savingAction()->isVisible());
        QVERIFY(!w->action(Command::save)->isEnabled());
        w->action(Command::save)->trigger(); // ignored while saving
        QCOMPARE(io_.saves.size(), std::size_t(1));

        // An edit during the save is not in the file: the document stays modified.
        appendLayers(*w->document(), {"late"});
        io_.finishSave(0, true);
        QCOMPARE(w->filePath(), path);
        QCOMPARE(w->windowTitle(), QStringLiteral("saved.kst[*]"));
        QVERIFY(w->isModified());
        QVERIFY(!w->appToolbar()->savingAction()->isVisible());

        w->action(Command::save)->trigger(); // now straight to the file
        QCOMPARE(dialogs_.saveRequests.size(), std::size_t(1));
        io_.finishSave(1, true);
        QVERIFY(!w->isModified());
    }

    // A failed write keeps the changes marked and the window's file as it was.
    void saveFailure() {
        DocumentWindow* w = openedWindow(QStringLiteral("f.kst"), {"a"});
        appendLayers(*w->document(), {"b"});
        dialogs_.saveAnswers.push_back(
            SaveTarget{dir_.filePath(QStringLiteral("other.kst")), LayeredFileFormat::kst});
        w->action(Command::saveAs)->trigger();
        io_.finishSave(0, false);
        QCOMPARE(w->filePath(), dir_.filePath(QStringLiteral("f.kst")));
        QVERIFY(w->isModified());
        QCOMPARE(dialogs_.openAlerts().size(), std::size_t(1));
    }

    // Refused conversions are shown in a message with their reason; nothing is written.
    void saveRefusals_data() {
        QTest::addColumn<QString>("file"); // empty: a new KST document
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("detail");
        QTest::newRow("kst as hkst") << "" << true << int(LayeredFileFormat::hkst)
                                     << KSTDocumentError::unsupportedConversion(
                                            LayeredFileFormat::kst, LayeredFileFormat::hkst)
                                            .failureReason()
                                            .value();
        QTest::newRow("kct saved as itself")
            << "c.kct" << false << int(LayeredFileFormat::kct) << "Save it as a KST document.";
    }
    void saveRefusals() {
        QFETCH(QString, file);
        QFETCH(bool, saveAs);
        QFETCH(int, target);
        QFETCH(QString, detail);
        DocumentWindow* w = file.isEmpty() ? controller_->newDocument(LayeredFileFormat::kst)
                                           : openedWindow(file, {"a"});
        const QString name = w->displayName();
        if (saveAs)
            dialogs_.saveAnswers.push_back(
                SaveTarget{dir_.filePath(QStringLiteral("x.hkst")), LayeredFileFormat(target)});
        w->action(saveAs ? Command::saveAs : Command::save)->trigger();
        QVERIFY(io_.saves.empty());
        QCOMPARE(dialogs_.messages.size(), std::size_t(1));
        QCOMPARE(dialogs_.messages[0].first,
                 foundation::l10n::substitute(text("SAVE_FAILED_TITLE_FORMATTED"), {name}));
        QVERIFY2(dialogs_.messages[0].second.contains(detail),
                 qPrintable(dialogs_.messages[0].second));
        QVERIFY(w->action(Command::save)->isEnabled());
        QVERIFY(!w->appToolbar()->savingAction()->isVisible());
    }

    // A compiled document is offered as a KST file next to it.
    void saveAsSuggestion() {
        DocumentWindow* w = openedWindow(QStringLiteral("c.kct"), {"a"});
        w->action(Command::saveAs)->trigger();
        QCOMPARE(dialogs_.saveRequests.size(), std::size_t(1));
        QCOMPARE(dialogs_.saveRequests[0].first, dir_.filePath(QStringLiteral("c.kst")));
    }

    void saveTargetFromPanel_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("format");
        const int kst = int(LayeredFileFormat::kst), hkst = int(LayeredFileFormat::hkst),
                  kct = int(LayeredFileFormat::kct);
        QTest::newRow("bare name") << "/d/a" << kst << "/d/a.kst" << kst;
        QTest::newRow("own suffix wins") << "/d/a.hkst" << kst << "/d/a.hkst" << hkst;
        QTest::newRow("upper case suffix") << "/d/a.KST" << hkst << "/d/a.KST" << kst;
        QTest::newRow("compiled suffix") << "/d/a.kct" << kst << "/d/a.kct" << kct;
        QTest::newRow("other suffix") << "/d/a.png" << hkst << "/d/a.png.hkst" << hkst;
        QTest::newRow("dotted name") << "/d/my.file" << kst << "/d/my.file.kst" << kst;
    }
    void saveTargetFromPanel() {
        QFETCH(QString, chosen);
        QFETCH(int, filter);
        QFETCH(QString, path);
        QFETCH(int, format);
        QCOMPARE(resolveSaveTarget(chosen, LayeredFileFormat(filter)),
                 (SaveTarget{path, LayeredFileFormat(format)}));
        QCOMPARE(formatOfSaveFilter(saveNameFilters().at(1)), LayeredFileFormat::hkst);
    }

    // Closing: no prompt when nothing changed; Save / Discard / Cancel otherwise; a close
    // during a save waits for it.
    void closeFlows_data() {
        QTest::addColumn<bool>("modify");
        QTest::addColumn<bool>("untitled");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("saveOutcome"); // -1 no save, 0 fails, 1 succeeds
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("prompts");
        const int save = int(SaveChangesAnswer::save), discard = int(SaveChangesAnswer::discard),
                  cancel = int(SaveChangesAnswer::cancel);
        QTest::newRow("unmodified") << false << false << cancel << -1 << true << 0;
        QTest::newRow("cancel") << true << false << cancel << -1 << false << 1;
        QTest::newRow("discard") << true << false << discard << -1 << true << 1;
        QTest::newRow("save") << true << false << save << 1 << true << 1;
        QTest::newRow("save fails") << true << false << save << 0 << false << 1;
        QTest::newRow("untitled, panel cancelled") << true << true << save << -1 << false << 1;
        QTest::newRow("untitled, saved") << true << true << save << 1 << true << 1;
    }
    void closeFlows() {
        QFETCH(bool, modify);
        QFETCH(bool, untitled);
        QFETCH(int, answer);
        QFETCH(int, saveOutcome);
        QFETCH(bool, closed);
        QFETCH(int, prompts);
        QPointer<DocumentWindow> w = untitled ? controller_->newDocument(LayeredFileFormat::kst)
                                              : openedWindow(QStringLiteral("c.kst"), {"a"});
        if (modify)
            appendLayers(*w->document(), {"new"});
        dialogs_.saveChangesAnswers.push_back(SaveChangesAnswer(answer));
        if (untitled && saveOutcome >= 0)
            dialogs_.saveAnswers.push_back(
                SaveTarget{dir_.filePath(QStringLiteral("u.kst")), LayeredFileFormat::kst});
        std::optional<bool> result;
        w->requestClose([&](bool c) { result = c; });
        if (saveOutcome >= 0) {
            QCOMPARE(io_.runningSaves().size(), std::size_t(1));
            QVERIFY(!result); // waits for the write
            QVERIFY(w);
            io_.finishSave(0, saveOutcome == 1);
        } else {
            QVERIFY(io_.saves.empty());
        }
        QCOMPARE(result, std::optional<bool>(closed));
        QCOMPARE(dialogs_.saveChangesPrompts.size(), prompts);
        if (prompts)
            QCOMPARE(dialogs_.saveChangesPrompts[0],
                     untitled ? QStringLiteral("TV Layered Image.kst") : QStringLiteral("c.kst"));
        if (closed)
            QVERIFY(waitClosed(w));
        else
            QVERIFY(w && w->isVisible());
        QCOMPARE(controller_->windows().size(), closed ? 0 : 1);
    }

    // A close asked for while a save runs neither prompts nor drops the write: it closes
    // when the write is done.
    void closeDuringSave() {
        QPointer<DocumentWindow> w = openedWindow(QStringLiteral("s.kst"), {"a"});
        appendLayers(*w->document(), {"b"});
        w->action(Command::save)->trigger();
        QVERIFY(!w->close()); // the window manager's close button
        QVERIFY(w->isVisible());
        QVERIFY(dialogs_.saveChangesPrompts.isEmpty());
        io_.finishSave(0, true);
        QVERIFY(dialogs_.saveChangesPrompts.isEmpty());
        QVERIFY(waitClosed(w));
    }

    // A window closed while its file, or the file it reverts to, is still being read closes
    // without a prompt; the read that ends afterwards goes nowhere.
    void closeWhileReading_data() {
        QTest::addColumn<bool>("reverting");
        QTest::addColumn<bool>("readSucceeds");
        QTest::newRow("opening, read fails") << false << false;
        QTest::newRow("opening, read succeeds") << false << true;
        QTest::newRow("reverting, read succeeds") << true << true;
    }
    void closeWhileReading() {
        QFETCH(bool, reverting);
        QFETCH(bool, readSucceeds);
        const QString path = dir_.filePath(QStringLiteral("slow.kst"));
        QPointer<DocumentWindow> w = controller_->openFile(path);
        if (reverting) {
            io_.finishOpen(path, readStack(QStringLiteral("slow.kst"), {"a"}));
            appendLayers(*w->document(), {"mine"});
            dialogs_.revertAnswers.push_back(true);
            w->action(Command::revert)->trigger();
            QCOMPARE(io_.opened.size(), std::size_t(2));
        }
        std::optional<bool> closed;
        w->requestClose([&](bool c) { closed = c; });
        QCOMPARE(closed, std::optional<bool>(true));
        QVERIFY(dialogs_.saveChangesPrompts.isEmpty());
        QVERIFY(waitClosed(w));
        const std::size_t alertsBefore = dialogs_.alerts.size();
        io_.finishOpen(path, readSucceeds
                                 ? std::optional(readStack(QStringLiteral("slow.kst"), {"late"}))
                                 : std::nullopt);
        QCoreApplication::processEvents();
        QCOMPARE(dialogs_.alerts.size(), alertsBefore);
        QVERIFY(controller_->windows().isEmpty());
    }

    // Quitting while a window saves waits for the write and then goes on; a write that
    // fails meanwhile asks about the changes, and keeping the window stops the quit.
    void quitDuringSave_data() {
        QTest::addColumn<bool>("saveSucceeds");
        QTest::newRow("save succeeds") << true;
        QTest::newRow("save fails, window kept") << false;
    }
    void quitDuringSave() {
        QFETCH(bool, saveSucceeds);
        QPointer<DocumentWindow> saving = openedWindow(QStringLiteral("q.kst"), {"a"});
        QPointer<DocumentWindow> other = controller_->newDocument(LayeredFileFormat::kst);
        appendLayers(*saving->document(), {"b"});
        saving->action(Command::save)->trigger();
        QCOMPARE(io_.runningSaves().size(), std::size_t(1));
        std::optional<bool> done;
        controller_->quit([&](bool all) { done = all; });
        QVERIFY(saving && other);
        QVERIFY(!done);
        QVERIFY(dialogs_.saveChangesPrompts.isEmpty());

        dialogs_.saveChangesAnswers = {SaveChangesAnswer::cancel};
        io_.finishSave(0, saveSucceeds);
        QTRY_VERIFY(done);
        QCOMPARE(*done, saveSucceeds);
        QCOMPARE(io_.saves.size(), std::size_t(1));
        if (saveSucceeds) {
            QVERIFY(dialogs_.saveChangesPrompts.isEmpty());
            QVERIFY(waitClosed(saving));
            QVERIFY(waitClosed(other));
        } else {
            QCOMPARE(dialogs_.saveChangesPrompts, QStringList{"q.kst"});
            QVERIFY(saving && saving->isVisible() && saving->isModified());
            QCOMPARE(layerNames(*saving->document()), (QStringList{"a", "b"}));
            QVERIFY(other);
        }
    }

    // Revert reads the file into a new document; only a successful read replaces the
    // current one, and then the undo history and the selection go with it.
    void revert() {
        DocumentWindow* w = openedWindow(QStringLiteral("r.kst"), {"a", "b"});
        KSTDocument* before = w->document();
        const QUuid a = before->layerStack().layers.front().id;
        before->setFrame(foundation::Rect(1, 1, 300, 100), a, w->context()->undoStack());
        w->context()->uiState()->setSelectedLayerID(a);
        QVERIFY(w->action(Command::revert)->isEnabled());

        dialogs_.revertAnswers.push_back(false);
        w->action(Command::revert)->trigger();
        QCOMPARE(dialogs_.revertPrompts, QStringList{"r.kst"});
        QCOMPARE(io_.opened.size(), std::size_t(1));

        dialogs_.revertAnswers.push_back(true);
        w->action(Command::revert)->trigger();
        QCOMPARE(io_.opened.size(), std::size_t(2));
        QVERIFY(!w->contentView()->viewer()->spinner()->isHidden());
        QCOMPARE(w->document(), before); // still showing the current content
        io_.finishOpen(w->filePath(), readStack(QStringLiteral("r.kst"), {"x", "y", "z"}));
        QVERIFY(w->document() != before);
        QCOMPARE(layerNames(*w->document()), (QStringList{"x", "y", "z"}));
        QCOMPARE(w->context()->undoStack()->count(), 0);
        QVERIFY(!w->context()->uiState()->selectedLayerID());
        QVERIFY(!w->isModified());
        QVERIFY(w->contentView()->viewer()->spinner()->isHidden());
        // The window follows the new document.
        appendLayers(*w->document(), {"w"});
        QVERIFY(w->isWindowModified());
    }

    void revertOfUnreadableFileKeepsContent() {
        DocumentWindow* w = openedWindow(QStringLiteral("gone.kst"), {"a"});
        appendLayers(*w->document(), {"mine"});
        dialogs_.revertAnswers.push_back(true);
        w->action(Command::revert)->trigger();
        io_.finishOpen(w->filePath(), std::nullopt);
        QCOMPARE(layerNames(*w->document()), (QStringList{"a", "mine"}));
        QVERIFY(w->isModified());
        QCOMPARE(dialogs_.openAlerts().size(), std::size_t(1));
        QVERIFY(w->contentView()->viewer()->spinner()->isHidden());
    }

    // A file that opened without some of its images is open all the same, for opening and
    // for revert: the window keeps its file, shows the document, and names the images in
    // one alert.
    void filesWithUnreadableImagesOpen_data() {
        QTest::addColumn<bool>("reverting");
        QTest::newRow("open") << false;
        QTest::newRow("revert") << true;
    }
    void filesWithUnreadableImagesOpen() {
        QFETCH(bool, reverting);
        const QString name = QStringLiteral("partly.kst");
        const auto error = KSTDocumentError::unreadableImages(
            name, {{"b", "Layer 2.imagestacklayer/Content.imageset/b.png",
                    UnreadableImage::Reason::undecodable}});
        DocumentWindow* w = nullptr;
        if (reverting) {
            w = openedWindow(name, {"a"});
            appendLayers(*w->document(), {"mine"});
            dialogs_.revertAnswers.push_back(true);
            w->action(Command::revert)->trigger();
            QCOMPARE(io_.opened.size(), std::size_t(2));
        } else {
            w = controller_->openFile(dir_.filePath(name));
        }
        io_.finishOpen(w->filePath(), readStack(name, {"a", "b"}), error);
        QCOMPARE(layerNames(*w->document()), (QStringList{"a", "b"}));
        QCOMPARE(w->filePath(), dir_.filePath(name));
        QVERIFY(!w->isModified());
        QCOMPARE(dialogs_.openAlerts().size(), std::size_t(1));
        const AlertContent content = dialogs_.openAlerts().front()->content;
        QCOMPARE(content.title, *error.description());
        QVERIFY2(content.message.contains("b.png"), qPrintable(content.message));
    }

    // A file that cannot be read leaves an empty, untitled document: saving it must not
    // write over the unreadable file.
    void failedOpenForgetsTheFile() {
        const QString path = dir_.filePath(QStringLiteral("broken.kst"));
        DocumentWindow* w = controller_->openFile(path);
        QCOMPARE(w->windowTitle(), QStringLiteral("broken.kst[*]"));
        QVERIFY(!w->contentView()->viewer()->spinner()->isHidden());
        QVERIFY(!w->action(Command::save)->isEnabled());
        io_.finishOpen(path, std::nullopt);
        QVERIFY(w->contentView()->viewer()->spinner()->isHidden());
        QCOMPARE(dialogs_.openAlerts().size(), std::size_t(1));
        QVERIFY(w->filePath().isEmpty());
        QCOMPARE(w->windowTitle(), QStringLiteral("TV Layered Image.kst[*]"));
        w->action(Command::save)->trigger();
        QCOMPARE(dialogs_.saveRequests.size(), std::size_t(1)); // asks where instead
        QVERIFY(io_.saves.empty());
        // Opening it again tries anew.
        QVERIFY(controller_->openFile(path) != w);
    }

    void openingAnOpenFileRaisesItsWindow() {
        const QString path = dir_.filePath(QStringLiteral("twice.kst"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        DocumentWindow* w = controller_->openFile(path);
        const QString otherSpelling =
            dir_.path() + QStringLiteral("/../") + QDir(dir_.path()).dirName() + "/twice.kst";
        QCOMPARE(controller_->openFile(otherSpelling), w);
        dialogs_.openAnswers.push_back({path});
        w->action(Command::open)->trigger();
        QCOMPARE(dialogs_.openRequests, 1);
        QCOMPARE(io_.opened.size(), std::size_t(1));
        QCOMPARE(controller_->windows().size(), 1);
    }

    void startupWindows() {
        openStartupDocuments(*controller_, {});
        QCOMPARE(controller_->windows().size(), 1);
        QCOMPARE(controller_->windows().front()->document()->format(), LayeredFileFormat::kst);
        QVERIFY(io_.opened.empty());
        makeController();
        openStartupDocuments(*controller_, {dir_.filePath("a.kst"), dir_.filePath("b.hkst")});
        QCOMPARE(controller_->windows().size(), 2);
        QCOMPARE(io_.opened.size(), std::size_t(2));
        QCOMPARE(controller_->windows().last()->document()->format(), LayeredFileFormat::hkst);
    }

    // Quit asks each window and stops at the first the user keeps.
    void quitAsksEachWindow() {
        QPointer<DocumentWindow> clean = controller_->newDocument(LayeredFileFormat::kst);
        QPointer<DocumentWindow> edited = controller_->newDocument(LayeredFileFormat::kst);
        QPointer<DocumentWindow> other = controller_->newDocument(LayeredFileFormat::hkst);
        appendLayers(*edited->document(), {"a"});
        appendLayers(*other->document(), {"b"});
        dialogs_.saveChangesAnswers = {SaveChangesAnswer::cancel};
        std::optional<bool> done;
        clean->action(Command::quit)->trigger();
        controller_->quit([&](bool all) { done = all; }); // a second request while quitting
        QTRY_VERIFY(!controller_->isQuitting());
        QVERIFY(waitClosed(clean));
        QVERIFY(edited && other);
        QCOMPARE(done, std::optional<bool>(false));
        QCOMPARE(dialogs_.saveChangesPrompts.size(), 1);

        dialogs_.saveChangesAnswers = {SaveChangesAnswer::discard, SaveChangesAnswer::discard};
        done.reset();
        controller_->quit([&](bool all) { done = all; });
        QTRY_COMPARE(done, std::optional<bool>(true));
        QVERIFY(controller_->windows().isEmpty());
    }

    // An arrow press ends the edit of a frame field, and leaves the focus of any other
    // widget where it is: the layer list keeps it, and Delete still removes the selected
    // layer.
    void arrowPressLeavesTheListItsFocus() {
        DocumentWindow* w = openedWindow(QStringLiteral("arrows.kst"), {"front", "back"});
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        LayerListView* list = w->contentView()->layerSidebar()->list()->view();
        w->context()->uiState()->setSelectedLayerID(w->document()->layerStack().layers[0].id);
        StepperAspectLockingField* size =
            w->contentView()->inspectorSidebar()->frameEditing()->sizeField();
        list->setFocus();
        QCOMPARE(QApplication::focusWidget(), list);
        QTest::mouseClick(size->widthField()->incrementButton(), Qt::LeftButton);
        QCOMPARE(w->document()->layerStack().layers[0].frame.width(), 301.0);
        QCOMPARE(QApplication::focusWidget(), list);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QCOMPARE(layerNames(*w->document()), QStringList{"back"});

        // A width being typed is written before the other field's arrow steps (150 x 50
        // under the lock, then the height's step: 153 x 51).
        w->context()->uiState()->setSelectedLayerID(w->document()->layerStack().layers[0].id);
        QLineEdit* width = size->widthField()->lineEdit();
        width->setFocus();
        width->selectAll();
        QTest::keyClicks(width, QStringLiteral("150"));
        QTest::mouseClick(size->heightField()->incrementButton(), Qt::LeftButton);
        QCOMPARE(w->document()->layerStack().layers[0].frame.size, (foundation::Size{153, 51}));
        QVERIFY(!size->widthField()->isFieldFocused());
    }

    void compiledExportHandsOverTheStack() {
        DocumentWindow* w = controller_->newDocument(LayeredFileFormat::kst);
        w->action(Command::exportCompiled)->trigger();
        QCOMPARE(exporter_.exported.size(), std::size_t(1));
        QVERIFY(exporter_.exported[0].layers.empty());
        QCOMPARE(exporter_.exported[0].size, foundation::Size(0, 0));
        appendLayers(*w->document(), {"a", "b"});
        w->action(Command::exportCompiled)->trigger();
        QCOMPARE(exporter_.exported[1], w->document()->layerStack());
    }

    void compiledExportWaitsForItsPrerequisites() {
        // While the file is being read.
        DocumentWindow* loading = controller_->openFile(dir_.filePath("l.kst"));
        QVERIFY(loading->action(Command::exportCompiled)->isVisible());
        QVERIFY(!loading->action(Command::exportCompiled)->isEnabled());
        loading->exportCompiled();
        QVERIFY(exporter_.exported.empty());
        // Without an export built in.
        makeController(false);
        DocumentWindow* w = controller_->newDocument(LayeredFileFormat::kst);
        QVERIFY(w->action(Command::exportCompiled)->isVisible());
        QVERIFY(!w->action(Command::exportCompiled)->isEnabled());
        w->exportCompiled();
        QVERIFY(exporter_.exported.empty());
    }
};

QTEST_MAIN(TestDocumentWindow)
#include "tst_documentwindow.moc"
