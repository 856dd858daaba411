// The inspector in real windows on a display: a KST document with a selected layer shows
// its frame fields, an HKST background layer off the icon canvas shows the warning banner,
// and the frame handles lie over the layers' places in the preview. With
// KOLVANE_SCREENSHOT_DIR set, it leaves pictures of them there.

#include "app/aspectlockingfield.h"
#include "app/contentview.h"
#include "app/documentcontroller.h"
#include "app/documentwindow.h"
#include "app/frameeditingpanel.h"
#include "app/layereditingoverlay.h"
#include "app/layerlist.h"
#include "app/layerwarnings.h"
#include "app/panelsection.h"
#include "app/sidebars.h"
#include "app/stepperfield.h"
#include "app/style.h"
#include "app/viewer.h"
#include "app/windowcontext.h"
#include "shellfakes.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>

using namespace kolvane;
using namespace shelltest;
using foundation::Rect;

namespace {
// QVERIFY returns only from the function it stands in, so a screenshot that can't be kept marks
// the running test as failed but the caller carries on with its next line.
void keep(QWidget* w, const QString& name) {
    QVERIFY(keepScreenshot(w, name));
}

// Stands in for the flat preview: the layers' images at their places on the fitted canvas.
class PaintedPreview final : public QWidget {
public:
    explicit PaintedPreview(WindowContext* context) : context_(context) {
        // The empty qOverload picks the update() without arguments among QWidget's overloads.
        // Without this connection the widget would keep showing the old layers after an edit, such
        // as a frame being dragged.
        connect(context, &WindowContext::layerStackChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const NamedLayerStack& stack = context_->document()->layerStack();
        // Worked out afresh on each paint, because it depends on the widget's present size, the
        // stack's size and the content mode.
        const QRectF canvas =
            flatPreviewCanvasRect(size(), stack.size, context_->uiState()->contentMode());
        if (canvas.isEmpty())
            return;
        // One factor serves both axes, so this relies on the canvas rectangle keeping the stack's
        // proportions. With an 800 wide stack on a 400 wide canvas, k is 0.5 and a layer at x 100
        // is drawn 50 from the canvas's left edge.
        const double k = canvas.width() / stack.size.width;
        // The front layer comes first in the list, so the painting runs backwards: the rearmost
        // layer goes down first and the front one ends on top.
        for (auto it = stack.layers.rbegin(); it != stack.layers.rend(); ++it) {
            const QRectF r(canvas.topLeft() + QPointF(it->frame.x() * k, it->frame.y() * k),
                           QSizeF(it->frame.width() * k, it->frame.height() * k));
            p.drawImage(r, it->image(RenditionContentScale::scale2x).bitmap());
        }
    }

private:
    WindowContext* context_;
};

class PaintedPreviews final : public PreviewFactory {
public:
    // The kind is ignored, so each kind of preview is the same painted one. The widget is returned
    // without a parent, which leaves its ownership to the caller.
    QWidget* createPreview(Kind, WindowContext* context) override {
        return new PaintedPreview(context);
    }
};

// Makes a layer of one flat colour. The bitmap has a quarter of the frame's width and height, 128
// by 128 for a 512 square, which is enough since a flat colour looks the same when scaled up; the
// image is still given the full frame size. The first rendition is replaced, so makeLayer has to
// supply at least one.
NamedLayerImage colouredLayer(const QString& name, Rect frame, QColor color) {
    NamedLayerImage layer = makeLayer(name, frame);
    QImage pixels(QSize(int(frame.width() / 4), int(frame.height() / 4)), QImage::Format_ARGB32);
    pixels.fill(color);
    layer.renditions.front().image = foundation::Image(pixels, frame.size);
    return layer;
}
} // namespace

class TestInspectorLook : public QObject {
    Q_OBJECT

    FakeDialogs dialogs_;
    FakeDocumentIO io_;
    PaintedPreviews previews_;
    // Holds plain pointers to the fakes above. Being declared after them, it is destroyed before
    // them.
    std::unique_ptr<DocumentController> controller_;

    // Opens a document window of the given format holding the layers, listed front to back.
    // Returns null if the window isn't exposed in time, so callers check the result before using
    // it.
    DocumentWindow* window(LayeredFileFormat format, std::vector<NamedLayerImage> layers) {
        DocumentWindow* w = controller_->newDocument(format);
        // With animations off, the sidebars and sections reach their final state without
        // in-between frames that a screenshot or a pixel check could catch.
        w->contentView()->setAnimationDuration(0);
        w->contentView()->inspectorSidebar()->setReduceMotion(true);
        // The stack is changed as a copy and handed back in one call, so the document goes
        // straight to the finished layers and canvas size.
        NamedLayerStack stack = w->document()->layerStack();
        stack.layers = std::move(layers);
        stack.fitCanvasToLayers();
        w->document()->setLayerStack(stack);
        w->resize(1100, 700);
        // Keyboard focus goes to the active window, and the field tests depend on focus moving
        // between line edits.
        QApplication::setActiveWindow(w);
        if (!QTest::qWaitForWindowExposed(w))
            return nullptr;
        return w;
    }

    // An HKST window with a white glyph over a green background layer at the frame, the
    // background selected.
    DocumentWindow* hkstBackgroundSelected(const Rect& backgroundFrame) {
        DocumentWindow* w = window(
            LayeredFileFormat::hkst,
            {colouredLayer(QStringLiteral("Glyph"), Rect(0, 0, 512, 512), QColor(250, 250, 250)),
             colouredLayer(QStringLiteral("Background"), backgroundFrame, QColor(60, 160, 90))});
        if (w)
            w->context()->uiState()->setSelectedLayerID(
                w->document()->layerStack().layers.back().id);
        return w;
    }

private slots:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs a display");
    }
    void init() {
        controller_ = std::make_unique<DocumentController>(
            ShellServices{&dialogs_, &io_, nullptr, &previews_});
    }
    void cleanup() { controller_.reset(); }

    void kstLayerSelected() {
        DocumentWindow* w = window(LayeredFileFormat::kst,
                                   {colouredLayer(QStringLiteral("Front title"),
                                                  Rect(120, 80, 300, 100), QColor(230, 120, 40)),
                                    colouredLayer(QStringLiteral("Backdrop.png"),
                                                  Rect(0, 0, 1920, 1080), QColor(40, 90, 160))});
        QVERIFY(w);
        // The layer is picked in the layer list, as the user does.
        LayerListView* list = w->contentView()->layerSidebar()->list()->view();
        // Item views take mouse events on their viewport, and visualRect() is in viewport
        // coordinates. Row 0 is the front layer, as the comparison below confirms.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).center());
        QCOMPARE(w->context()->uiState()->selectedLayerID(),
                 w->document()->layerStack().layers.front().id);
        InspectorSidebar* inspector = w->contentView()->inspectorSidebar();
        QTRY_VERIFY(inspector->layerSection()->isVisible());
        // A typed width that the lock turns into a height with more than two digits.
        StepperField* width = inspector->frameEditing()->sizeField()->widthField();
        width->lineEdit()->setFocus();
        // The typed digits then replace the old width instead of being added to it.
        width->lineEdit()->selectAll();
        QTest::keyClicks(width->lineEdit(), QStringLiteral("250"));
        // Clicking into the height field ends the width edit.
        QTest::mouseClick(inspector->frameEditing()->sizeField()->heightField()->lineEdit(),
                          Qt::LeftButton);
        QTRY_VERIFY(inspector->frameEditing()->sizeField()->heightField()->isFieldFocused());
        QTest::qWait(50);
        keep(w, QStringLiteral("kst-layer-selected"));
        keep(inspector, QStringLiteral("inspector-frame-fields"));
        QVERIFY(keepEnlargedScreenshot(inspector, QRect(0, 0, inspector->width(), 300),
                                       QStringLiteral("inspector-frame-fields-enlarged")));

        // The focus ring is drawn in the accent colour around the focused field only.
        StepperField* height = inspector->frameEditing()->sizeField()->heightField();
        // Both boxes are sampled at their left edge, halfway down, where the ring would run. The
        // row comes from the image's own height, so it also holds on a scaled display.
        const QImage focused = height->box()->grab().toImage();
        const QImage unfocused = width->box()->grab().toImage();
        const QColor accent = style::accentColor(w->palette());
        const int y = focused.height() / 2;
        // Compares the summed difference of the three channels, which leaves some room for
        // antialiasing.
        auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                       std::abs(a.blue() - b.blue()) <
                   60;
        };
        QVERIFY(near(focused.pixelColor(0, y), accent));
        QVERIFY(!near(unfocused.pixelColor(0, y), accent));
        // The lock keeps the 300 to 100 ratio: 250 * 100 / 300 is 83.333…, which the document
        // holds unrounded while the field shows two decimals.
        QCOMPARE(w->document()->layerStack().layers.front().frame,
                 Rect(120, 80, 250, 250.0 * 100 / 300));
        QCOMPARE(height->lineEdit()->text(), QStringLiteral("83.33"));
    }

    void hkstBackgroundWarning() {
        // Ten to the right of the glyph's frame, with the same size. The fix button below has to
        // bring it back to 0, 0.
        DocumentWindow* w = hkstBackgroundSelected(Rect(10, 0, 512, 512));
        QVERIFY(w);
        InspectorSidebar* inspector = w->contentView()->inspectorSidebar();
        QTRY_VERIFY(inspector->layerWarnings()->banner());
        WarningView* banner = inspector->layerWarnings()->banner();
        QTRY_VERIFY(banner->isVisible());
        QTest::qWait(50);
        keep(w, QStringLiteral("hkst-background-warning"));
        keep(inspector, QStringLiteral("inspector-warning"));
        QVERIFY(keepEnlargedScreenshot(inspector, QRect(0, 0, inspector->width(), 200),
                                       QStringLiteral("inspector-warning-enlarged")));
        // The tint fills the banner to its edges, and the whole text fits in the sidebar.
        const QImage tinted = banner->grab().toImage();
        const QColor corner = tinted.pixelColor(1, 1);
        // A neutral grey has equal red and blue, so the margin of 20 shows that a warm tint
        // reaches the corner.
        QVERIFY2(corner.red() > corner.blue() + 20, qPrintable(corner.name()));
        QVERIFY(banner->messageLabel()->heightForWidth(banner->messageLabel()->width()) <=
                banner->messageLabel()->height());
        QVERIFY(banner->fixButton()->isVisible());
        QVERIFY(banner->geometry().right() <= inspector->width());
        QTest::mouseClick(banner->fixButton(), Qt::LeftButton);
        // The banner goes away once the fix is applied, so the pointer taken above must not be
        // used from here on.
        QTRY_VERIFY(!inspector->layerWarnings()->banner());
        QCOMPARE(w->document()->layerStack().layers.back().frame, Rect(0, 0, 512, 512));
    }

    void darkTheme() {
        DocumentWindow* w = hkstBackgroundSelected(Rect(0, 0, 512, 500));
        QVERIFY(w);
        InspectorSidebar* inspector = w->contentView()->inspectorSidebar();
        QTRY_VERIFY(inspector->layerWarnings()->banner());
        // The desktop switches to a dark theme while the window is open.
        QApplication::setPalette(darkDesktopPalette());
        QTest::qWait(50);
        keep(inspector, QStringLiteral("inspector-dark"));
        // The lock is drawn in the dark palette's light button text, not left dark.
        QToolButton* lock = inspector->frameEditing()->sizeField()->lockButton();
        const QImage symbol = lock->icon().pixmap(lock->iconSize()).toImage();
        // Counts pixels that are more than half opaque and light; the colour of nearly transparent
        // ones says nothing. Asking for more than ten keeps a few stray edge pixels from passing.
        int light = 0;
        for (int y = 0; y < symbol.height(); ++y)
            for (int x = 0; x < symbol.width(); ++x)
                if (symbol.pixelColor(x, y).alpha() > 128 &&
                    symbol.pixelColor(x, y).lightness() > 160)
                    ++light;
        QVERIFY(light > 10);
        // The palette belongs to the whole application and outlives this window, so it is put back
        // for the tests that follow.
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    void frameHandlesOverThePreview() {
        DocumentWindow* w = window(
            LayeredFileFormat::kst,
            {colouredLayer(QStringLiteral("Badge"), Rect(100, 50, 200, 100), QColor(220, 60, 60)),
             colouredLayer(QStringLiteral("Field"), Rect(0, 0, 800, 450), QColor(90, 140, 90))});
        QVERIFY(w);
        UIState* ui = w->context()->uiState();
        ui->setSelectedLayerID(w->document()->layerStack().layers.front().id);
        ui->setPncEditing(true);
        Viewer* viewer = w->contentView()->viewer();
        QTRY_VERIFY(viewer->editingOverlay());
        LayerEditingOverlay* overlay = viewer->editingOverlay();
        QTest::qWait(50);
        keep(w, QStringLiteral("frame-handles"));
        // The selected frame is edged in the accent colour alone: the dashes of the
        // outline beneath do not show through its antialiased edge, which reads the same
        // all along.
        {
            // Grabbed from the window, not from the overlay, so that the picture includes what
            // lies beneath the overlay.
            const QImage shown =
                w->grab(QRect(overlay->mapTo(w, QPoint()), overlay->size())).toImage();
            const double dpr = shown.devicePixelRatio();
            // Checks the row of the top edge, at y 50, and the rows just above and below. The
            // samples run from 110 to 290, which stays 10 clear of the corners at 100 and 300. The
            // overlay gives logical positions and the image has device pixels, hence the factor
            // dpr.
            for (int dy = -1; dy <= 1; ++dy) {
                int lightest = 0;
                int darkest = 255;
                for (double x = 110; x <= 290; x += 0.5) {
                    const QPointF p = overlay->toWidget({x, 50}) * dpr;
                    const int l = shown.pixelColor(int(p.x()), int(p.y()) + dy).lightness();
                    lightest = std::max(lightest, l);
                    darkest = std::min(darkest, l);
                }
                // Each row is judged by itself: antialiasing may make the rows differ from one
                // another, but a dash showing through would vary the lightness within a row.
                QVERIFY2(lightest - darkest < 12,
                         qPrintable(
                             QStringLiteral("row %1: %2..%3").arg(dy).arg(darkest).arg(lightest)));
            }
        }
        // A real drag of the bottom-right handle resizes the layer, as one undo step.
        const QPoint corner = overlay->toWidget({300, 150}).toPoint();
        const QPoint target = overlay->toWidget({400, 250}).toPoint();
        QTest::mousePress(overlay, Qt::LeftButton, {}, corner);
        // Moves in fifths of the way. Multiplying before dividing matters, as i / 5 alone would be
        // zero in whole numbers until the last step.
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(overlay, corner + (target - corner) * i / 5);
        // Taken before the release, while the drag is still going on.
        keep(w, QStringLiteral("frame-handles-resizing"));
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, target);
        const Rect frame = w->document()->layerStack().layers.front().frame;
        QCOMPARE(frame.origin, (foundation::Point{100, 50}));
        // The corners were rounded to whole widget pixels, so the edge may miss 400 slightly; the
        // origin must not move at all.
        QVERIFY(std::abs(frame.maxX() - 400) < 2);
        // The five moves must end up as a single entry, and the setup in window() must not have
        // left one of its own.
        QCOMPARE(w->context()->undoStack()->count(), 1);
        ui->setContentMode(PreviewContentMode::fit); // also ends frame editing
        QTRY_VERIFY(!viewer->editingOverlay());
    }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is declared in this source file, not in a header.
QTEST_MAIN(TestInspectorLook)
#include "tst_inspectorlook.moc"
