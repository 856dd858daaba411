// The layer sidebar in a real window on a display: the renditions popover stays open while
// a modal file panel is up (a plain popup window would close), closes again on a click
// outside it afterwards, and follows its row. With KOLVANE_SCREENSHOT_DIR set, it also
// leaves pictures of a window with three layers and the popover open.

#include "app/contentview.h"
#include "app/documentcontroller.h"
#include "app/layerlist.h"
#include "app/layerlistmodel.h"
#include "app/popover.h"
#include "app/renditioncontrols.h"
#include "app/renditionsview.h"
#include "app/sidebars.h"
#include "app/windowcontext.h"
#include "shellfakes.h"
#include "testpictures.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kolvane;
using namespace shelltest;

namespace {
// The whole screen (the popover is a window of its own), and the part around the layer
// sidebar enlarged, to judge the details.
void keepScreen(const QString& name, QWidget* sidebar) {
    if (!testing_support::keepingPictures())
        return;
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QVERIFY(testing_support::keepPicture(shot, name));
    const QRect area(sidebar->mapToGlobal(QPoint(0, 0)), QSize(sidebar->width() + 220, 330));
    const QImage detail = shot.copy(area);
    QVERIFY(testing_support::keepPicture(detail.scaled(detail.size() * 2),
                                         name + QStringLiteral("-detail")));
}

// Three pictures with transparent parts, as a person would add them: a sky, hills in
// front of it and a sun.
QStringList writePictures(const QTemporaryDir& dir) {
    QStringList paths;
    {
        QImage sky(400, 240, QImage::Format_ARGB32);
        QPainter p(&sky);
        QLinearGradient g(0, 0, 0, 240);
        g.setColorAt(0, QColor(40, 90, 200));
        g.setColorAt(1, QColor(170, 210, 250));
        p.fillRect(sky.rect(), g);
        p.end();
        paths << dir.filePath(QStringLiteral("Sky.png"));
        sky.save(paths.last());
    }
    {
        QImage hills(400, 240, QImage::Format_ARGB32);
        hills.fill(Qt::transparent);
        QPainter p(&hills);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(50, 150, 60));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(-80, 150, 330, 200));
        p.setBrush(QColor(30, 120, 50));
        p.drawEllipse(QRectF(160, 130, 320, 220));
        p.end();
        paths << dir.filePath(QStringLiteral("Hills.png"));
        hills.save(paths.last());
    }
    {
        QImage sun(120, 120, QImage::Format_ARGB32);
        sun.fill(Qt::transparent);
        QPainter p(&sun);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(250, 200, 40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(20, 20, 80, 80));
        p.end();
        paths << dir.filePath(QStringLiteral("Sun.png"));
        sun.save(paths.last());
    }
    return paths;
}
} // namespace

class TestLayerSidebarWindow : public QObject {
    Q_OBJECT

    FakeDialogs dialogs_;
    FakeDocumentIO io_;
    std::unique_ptr<DocumentController> controller_;
    QTemporaryDir dir_;

    // A KST window holding the three pictures, front layer (the sun) first.
    DocumentWindow* windowWithPictures() {
        DocumentWindow* w = controller_->newDocument(LayeredFileFormat::kst);
        w->contentView()->setAnimationDuration(0);
        std::vector<Url> files;
        for (const QString& path : writePictures(dir_))
            files.push_back(Url::fromLocalFile(path));
        w->document()->addLayers(files, 0, 2.0);
        QApplication::setActiveWindow(w);
        if (!QTest::qWaitForWindowExposed(w))
            return nullptr;
        // The insertions arrive as posted calls.
        if (!QTest::qWaitFor([w] { return w->document()->layerStack().layers.size() == 3; }))
            return nullptr;
        return w;
    }

    static LayerList* listOf(DocumentWindow* w) { return w->contentView()->layerSidebar()->list(); }

    static void clickButton(LayerList* list, int row) {
        LayerListView* view = list->view();
        const QRect button = view->renditionsButtonRect(list->model()->index(row));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button.center());
    }

private slots:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs a display");
        QVERIFY(dir_.isValid());
    }

    void init() {
        dialogs_ = FakeDialogs();
        ShellServices s;
        s.dialogs = &dialogs_;
        s.io = &io_;
        controller_ = std::make_unique<DocumentController>(s);
    }
    void cleanup() { controller_.reset(); }

    void popoverStaysOpenWhileAModalPanelIsUp() {
        DocumentWindow* w = windowWithPictures();
        QVERIFY(w);
        LayerList* list = listOf(w);
        clickButton(list, 0);
        QVERIFY(list->renditionsPopover());
        QPointer<Popover> popover = list->renditionsPopover();
        QVERIFY(QTest::qWaitForWindowExposed(popover));

        // The sun has only its 2x image: its 1x slot is empty and opens the panel, which
        // here is a real modal dialog.
        auto* picker =
            qobject_cast<RenditionPickerControl*>(list->renditionsView()->columns().at(0).control);
        QVERIFY(picker);
        bool openDuringPanel = false;
        dialogs_.whileImagePanelUp = [&] {
            QDialog panel(popover);
            panel.setModal(true);
            QTimer::singleShot(100, &panel, [&] {
                // A press outside the popover while the panel is up.
                QTest::mouseClick(w->contentView()->viewer(), Qt::LeftButton);
                openDuringPanel = popover && popover->isVisible();
                panel.reject();
            });
            panel.exec();
        };
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->slotRect().center());
        QVERIFY(openDuringPanel);
        QVERIFY(popover && popover->isVisible());
        QVERIFY(!popover->preventsDismissal());

        // Afterwards a click outside closes it.
        QTest::mouseClick(w->contentView()->viewer(), Qt::LeftButton);
        QTRY_VERIFY(!popover);
        QVERIFY(!list->renditionsPopover());
    }

    // A real drag of a row with the pointer: one move, one undo step, and nothing removed
    // once the drag is over.
    void rowDraggedWithThePointer() {
        // It moves the display's real pointer, so it runs only on a display of its own.
        if (qEnvironmentVariable("KOLVANE_POINTER_TESTS") != QLatin1String("1"))
            QSKIP("runs on its own display (tst_layerdrag)");
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty())
            QSKIP("needs xdotool to move the pointer");
        DocumentWindow* w = windowWithPictures();
        QVERIFY(w);
        w->raise();
        w->activateWindow();
        LayerListView* view = listOf(w)->view();
        const QStringList before = layerNames(*w->document());
        auto onName = [view](int row, double fraction) {
            const QRect r = view->visualRect(view->model()->index(row, 0));
            return view->viewport()->mapToGlobal(
                QPoint(r.left() + 100, r.top() + int(r.height() * fraction)));
        };
        const QPoint from = onName(0, 0.5);
        const QPoint to = onName(2, 0.8); // behind the last row
        auto at = [](QPoint p) {
            return QStringList{QString::number(p.x()), QString::number(p.y())};
        };
        QStringList steps =
            QStringList{"mousemove"} + at(from) +
            QStringList{"sleep", "0.3", "mousedown", "1", "sleep", "0.2", "mousemove"} +
            at(from + QPoint(0, 12)) + QStringList{"sleep", "0.2", "mousemove"} +
            at(to - QPoint(0, 20)) + QStringList{"sleep", "0.2", "mousemove"} + at(to) +
            QStringList{"sleep", "0.3", "mouseup", "1"};
        QProcess pointer;
        pointer.start(xdotool, steps);
        QVERIFY(pointer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(pointer.state() == QProcess::NotRunning, 10000);
        QTRY_COMPARE(layerNames(*w->document()), QStringList({before[1], before[2], before[0]}));
        QTest::qWait(200);
        QCOMPARE(layerNames(*w->document()), QStringList({before[1], before[2], before[0]}));
        QCOMPARE(w->context()->undoStack()->count(), 1);
        w->context()->undoStack()->undo();
        QCOMPARE(layerNames(*w->document()), before);
    }

    void windowWithThreeLayers() {
        DocumentWindow* w = windowWithPictures();
        QVERIFY(w);
        LayerList* list = listOf(w);
        // The sun also gets a 1x image, so its button shows the filled symbol.
        auto sun = w->document()->layerStack().layers.front();
        auto oneX =
            NamedLayerRendition::fromFile(Url::fromLocalFile(dir_.filePath("Sun.png")), 1.0);
        QVERIFY(oneX);
        sun.renditions.insert(sun.renditions.begin(), *oneX);
        NamedLayerStack stack = w->document()->layerStack();
        stack.layers.front() = sun;
        w->document()->setLayerStack(stack);
        w->context()->uiState()->setSelectedLayerID(stack.layers[1].id);
        QTest::qWait(100);
        LayerSidebar* sidebar = w->contentView()->layerSidebar();
        keepScreen(QStringLiteral("layers-window"), sidebar);

        clickButton(list, 0);
        QVERIFY(list->renditionsPopover());
        QVERIFY(QTest::qWaitForWindowExposed(list->renditionsPopover()));
        QTest::qWait(100);
        keepScreen(QStringLiteral("layers-popover-filled"), sidebar);
        // The popover sits on the trailing side of the row's button, arrow pointing at it.
        const QRect popover = list->renditionsPopover()->frameGeometry();
        const QRect anchor = list->renditionsPopover()->anchorRect();
        QVERIFY(popover.left() > anchor.right() - 2);
        QVERIFY(popover.top() < anchor.center().y() && popover.bottom() > anchor.center().y());

        // The same under a dark palette.
        QApplication::setPalette(darkDesktopPalette());
        QTest::qWait(100);
        keepScreen(QStringLiteral("layers-popover-dark"), sidebar);
        QApplication::setPalette(QApplication::style()->standardPalette());

        clickButton(list, 0);
        QTRY_VERIFY(!list->renditionsPopover());
        clickButton(list, 1);
        QVERIFY(list->renditionsPopover());
        QVERIFY(QTest::qWaitForWindowExposed(list->renditionsPopover()));
        QTest::qWait(100);
        keepScreen(QStringLiteral("layers-popover-empty-slot"), sidebar);
        list->renditionsPopover()->dismiss();

        // Emptied, the list shows its placeholder.
        const auto layers = w->document()->layerStack().layers; // each removal replaces them
        for (const auto& layer : layers)
            w->document()->removeLayer(layer.id);
        QTest::qWait(100);
        keepScreen(QStringLiteral("layers-empty"), sidebar);
    }
};

QTEST_MAIN(TestLayerSidebarWindow)
#include "tst_layersidebarwindow.moc"
