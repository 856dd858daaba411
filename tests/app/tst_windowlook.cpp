// Real windows on a display: the shortcuts reach the menus of the active window, and the
// window is drawn as it should be (the sidebar dividers, the preview background). With
// KOLVANE_SCREENSHOT_DIR set, it also leaves pictures of the windows there.

#include "app/apptoolbar.h"
#include "app/contentview.h"
#include "app/documentcontroller.h"
#include "app/panelsection.h"
#include "app/previewsettingspanel.h"
#include "app/sidebar.h"
#include "app/sidebars.h"
#include "app/style.h"
#include "app/viewer.h"
#include "app/windowcontext.h"
#include "foundation/l10n.h"
#include "shellfakes.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTest>

using namespace kolvane;
using namespace shelltest;

namespace {
// A failing QVERIFY returns from this helper only: the test is marked as failed, but its caller
// goes on with the next line.
void keep(QWidget* w, const QString& name) {
    QVERIFY(keepScreenshot(w, name));
}

// The start of the toolbar enlarged, to judge the symbols.
void keepEnlarged(QWidget* w, const QString& name) {
    // The area starts at the left edge and is twice as wide as it is high: a toolbar 40 high gives
    // 80 by 40.
    QVERIFY(keepEnlargedScreenshot(w, QRect(0, 0, w->height() * 2, w->height()), name, 4));
}
} // namespace

class TestWindowLook : public QObject {
    Q_OBJECT

    FakeDialogs dialogs_;
    FakeDocumentIO io_;
    // Declared after the fakes whose addresses it is given in init(), so that it is destroyed
    // before them.
    std::unique_ptr<DocumentController> controller_;

    // Qt's own notion of the active window is set as well: other tests on the same display
    // may hold the X input focus.
    DocumentWindow* activeWindow(LayeredFileFormat format) {
        DocumentWindow* w = controller_->newDocument(format);
        // The tests look at the panels right after a key press or a short wait, so no animation
        // may still be under way then.
        w->contentView()->setAnimationDuration(0);
        QApplication::setActiveWindow(w);
        if (!QTest::qWaitForWindowExposed(w))
            return nullptr;
        // A window that is not exposed in time gives null instead, which is why callers check the
        // pointer first.
        return w;
    }

    static void press(DocumentWindow* w, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        // Qt matches shortcuts against the active window, so it is set again before each key in
        // case it has changed since the window opened.
        QApplication::setActiveWindow(w);
        QTest::keyClick(w, key, modifiers);
    }

private slots:
    void initTestCase() {
        // By default Qt asks the application to quit when the last window closes, but here it must
        // go on from one test to the next.
        QApplication::setQuitOnLastWindowClosed(false);
        // A skip in initTestCase() skips all the tests of the class.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs a display");
    }

    void init() {
        ShellServices s;
        s.dialogs = &dialogs_;
        s.io = &io_;
        // Each test gets its own controller, so the window counts below do not depend on the tests
        // that ran before.
        controller_ = std::make_unique<DocumentController>(s);
    }
    void cleanup() {
        controller_.reset();
        // Undoes the dark palette of darkWindow(). It is done here because cleanup() also runs
        // when a test stops at a failed check.
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    void shortcutsReachTheActiveWindow() {
        DocumentWindow* w = activeWindow(LayeredFileFormat::kst);
        QVERIFY(w);
        press(w, Qt::Key_L, Qt::ControlModifier);
        // The key toggles the panel: the first press hides it and the later one shows it again, so
        // this fails if the panel starts hidden.
        QVERIFY(!w->contentView()->isLayerPanelVisible());
        press(w, Qt::Key_I, Qt::ControlModifier);
        QVERIFY(!w->contentView()->isInspectorPanelVisible());
        press(w, Qt::Key_L, Qt::ControlModifier);
        QVERIFY(w->contentView()->isLayerPanelVisible());
        press(w, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        // Two are the window opened above and the one the shortcut adds. The check is repeated for
        // a while, since the new window may come later than the key press.
        QTRY_COMPARE(controller_->windows().size(), 2);
        QCOMPARE(controller_->windows().last()->document()->format(), LayeredFileFormat::hkst);
    }

    void kstWindow() {
        DocumentWindow* w = activeWindow(LayeredFileFormat::kst);
        QVERIFY(w);
        // Runs the event loop for a moment so that pending layout and paint events are handled
        // before the pictures.
        QTest::qWait(50);
        keep(w, QStringLiteral("kst-window"));
        keepEnlarged(w->appToolbar(), QStringLiteral("toolbar"));
        // The File menu as it drops down: the export item shows for a KST document.
        QMenu* file = w->menuBar()->actions().first()->menu();
        // popup() returns at once, where exec() would block the test until the menu closes. The
        // items are read after it, so changes made as the menu is about to show are included.
        file->popup(w->mapToGlobal(QPoint(0, w->menuBar()->height())));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        keep(file, QStringLiteral("file-menu"));
        QStringList items;
        for (QAction* a : file->actions())
            if (a->isVisible() && !a->isSeparator())
                items << a->text();
        file->hide();
        QVERIFY(items.contains(foundation::l10n::lookup("EXPORT_BRINDLE_KCT")));
        QVERIFY(items.contains(foundation::l10n::lookup("NEW_HKST")));
        keep(w->contentView()->inspectorSidebar()->previewSection(),
             QStringLiteral("preview-settings"));
        const QImage image = w->grab().toImage();
        ContentView* content = w->contentView();
        // The image covers the whole window, while the sidebar geometry is relative to its parent,
        // so the content's position in the window is added.
        const QPoint origin = content->mapTo(w, QPoint(0, 0));
        const int y = origin.y() + content->height() / 2;
        const QRect leading = content->layerSideBar()->geometry().translated(origin);
        const QRect trailing = content->inspectorSideBar()->geometry().translated(origin);
        const QColor divider = style::sidebarDividerColor(w->palette());
        // QRect::right() is the last column inside the rectangle: a sidebar at 0 and 200 wide is
        // read at 199. The column before it, 198, must have another colour, so the leading divider
        // is one pixel wide.
        QCOMPARE(image.pixelColor(leading.right(), y), divider);
        QCOMPARE(image.pixelColor(trailing.left(), y), divider);
        QVERIFY(image.pixelColor(leading.right() - 1, y) != divider);
    }

    void hkstWindowOnBlack() {
        DocumentWindow* w = activeWindow(LayeredFileFormat::hkst);
        QVERIFY(w);
        w->context()->tvState()->setBackground(TVVisualizationState::Background::black);
        QTest::qWait(50);
        keep(w, QStringLiteral("hkst-window"));
        Viewer* viewer = w->contentView()->viewer();
        const QImage image = viewer->grab().toImage();
        // The two opposite corners are read; the last pixel is at width - 1 and height - 1.
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
        QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::black));
    }

    void darkWindow() {
        // Set before the window is made, so that the window starts out dark.
        QApplication::setPalette(darkDesktopPalette());
        DocumentWindow* w = activeWindow(LayeredFileFormat::kst);
        QVERIFY(w);
        w->document()->setIsLoading(true);
        QTest::qWait(50);
        keep(w, QStringLiteral("kst-window-dark"));
        ContentView* content = w->contentView();
        const QImage image = content->grab().toImage();
        // Here the content itself is grabbed, so the sidebar's geometry is used without a shift.
        QCOMPARE(image.pixelColor(content->layerSideBar()->geometry().right(), 100),
                 QColor(Qt::black));
        // A light palette comes back: the divider follows without a new window.
        QApplication::setPalette(QApplication::style()->standardPalette());
        // The desktop's palette reaches the window through a posted event.
        QTRY_VERIFY(!style::isDark(w->palette()));
        // A new grab is needed, as the first image keeps the pixels of the dark state.
        const QImage light = content->grab().toImage();
        QVERIFY(light.pixelColor(content->layerSideBar()->geometry().right(), 100) !=
                QColor(Qt::black));
    }
};

QTEST_MAIN(TestWindowLook)
#include "tst_windowlook.moc"
