// The inspector: the selected layer's section and its frame fields, every frame edit as
// one undo step that undoes and redoes, the aspect taken from each selected layer, and the
// background-frame warning of HKST documents with its fix.

#include "app/aspectlockingfield.h"
#include "app/contentview.h"
#include "app/documentwindow.h"
#include "app/frameeditingpanel.h"
#include "app/layerlist.h"
#include "app/layerlistmodel.h"
#include "app/layertoolbar.h"
#include "app/layerwarnings.h"
#include "app/panelsection.h"
#include "app/sidebars.h"
#include "app/stepperfield.h"
#include "app/windowcontext.h"
#include "foundation/l10n.h"
#include "shellfakes.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kolvane;
using namespace shelltest;
using foundation::Rect;

Q_DECLARE_METATYPE(foundation::Rect)
Q_DECLARE_METATYPE(kolvane::LayeredFileFormat)

namespace {
// One window's inspector over a document with the given layers (front first).
struct Inspector {
    std::shared_ptr<KSTDocument> document;
    WindowContext context;
    InspectorSidebar sidebar;

    Inspector(LayeredFileFormat format, const std::vector<Rect>& frames)
        : document(withLayers(format, frames)), context(document), sidebar(&context) {
        sidebar.setReduceMotion(true);
        sidebar.resize(220, 700);
    }
    static std::shared_ptr<KSTDocument> withLayers(LayeredFileFormat format,
                                                   const std::vector<Rect>& frames) {
        auto d = std::make_shared<KSTDocument>(format);
        NamedLayerStack stack = d->layerStack();
        int i = 0;
        for (const Rect& f : frames)
            stack.layers.push_back(makeLayer(QStringLiteral("Layer %1").arg(++i), f));
        stack.fitCanvasToLayers();
        d->setLayerStack(stack);
        return d;
    }
    bool show() {
        sidebar.show();
        QApplication::setActiveWindow(&sidebar);
        return QTest::qWaitForWindowActive(&sidebar);
    }
    const NamedLayerImage& layer(int index) const {
        return document->layerStack().layers.at(index);
    }
    void select(int index) { context.uiState()->setSelectedLayerID(layer(index).id); }
    Rect frame(int index) const { return layer(index).frame; }
    QUndoStack* undo() { return context.undoStack(); }
    bool layerSectionShown() const { return sidebar.layerSection()->isVisibleTo(&sidebar); }
    StepperAspectLockingField* size() const { return sidebar.frameEditing()->sizeField(); }
    StepperFieldTuple* position() const { return sidebar.frameEditing()->positionField(); }
    QStringList shownFrame() const {
        return {size()->widthField()->lineEdit()->text(), size()->heightField()->lineEdit()->text(),
                position()->first()->lineEdit()->text(), position()->second()->lineEdit()->text()};
    }
    WarningView* banner() const { return sidebar.layerWarnings()->banner(); }
};

void commitTyped(StepperField* field, const QString& text) {
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
}

QStringList texts(const Rect& r) {
    QStringList t;
    for (double v : {r.width(), r.height(), r.x(), r.y()})
        t << QString::number(v);
    return t;
}

QString plain(QString message) {
    return message.replace(QChar(0xA0), u' ');
}
} // namespace

class TestInspector : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void withoutASelectedLayerOnlyThePreviewShows_data() {
        QTest::addColumn<bool>("staleID");
        QTest::newRow("nothing selected") << false;
        QTest::newRow("id of no layer") << true;
    }
    void withoutASelectedLayerOnlyThePreviewShows() {
        QFETCH(bool, staleID);
        Inspector i(LayeredFileFormat::kst, {{0, 0, 300, 100}});
        if (staleID)
            i.context.uiState()->setSelectedLayerID(QUuid::createUuid());
        QVERIFY(i.show());
        QVERIFY(!i.layerSectionShown());
        QVERIFY(i.sidebar.previewSection()->isVisible());
        QCOMPARE(i.sidebar.previewSection()->titleRow()->title(),
                 foundation::l10n::lookup("PREVIEW_SUBPANEL_TITLE"));
        // Frame writes without a layer to write to are dropped.
        InspectorSidebar::frameBinding(&i.context).set(Rect(1, 2, 3, 4));
        QCOMPARE(i.frame(0), Rect(0, 0, 300, 100));
        QCOMPARE(i.undo()->count(), 0);
        QCOMPARE(InspectorSidebar::frameBinding(&i.context).get(), Rect());
    }

    // The section is titled with the layer's name as written, follows the layer's values,
    // and goes when the layer does.
    void layerSectionFollowsTheSelectedLayer() {
        Inspector i(LayeredFileFormat::kst, {{10, 20, 300, 100}, {0, 0, 640, 480}});
        QVERIFY(i.show());
        i.select(1);
        QVERIFY(i.layerSectionShown());
        QCOMPARE(i.sidebar.layerSection()->titleRow()->title(), QStringLiteral("Layer 2"));
        QCOMPARE(i.shownFrame(), texts(i.frame(1)));
        i.select(0);
        QCOMPARE(i.sidebar.layerSection()->titleRow()->title(), QStringLiteral("Layer 1"));
        QCOMPARE(i.shownFrame(), texts(i.frame(0)));
        NamedLayerStack stack = i.document->layerStack();
        stack.layers[0].name = QStringLiteral("LAYER_PANEL_TITLE");
        stack.layers[0].frame = Rect(5, 6, 70, 80);
        i.document->setLayerStack(stack);
        QCOMPARE(i.sidebar.layerSection()->titleRow()->title(),
                 QStringLiteral("LAYER_PANEL_TITLE"));
        QCOMPARE(i.shownFrame(), texts(Rect(5, 6, 70, 80)));
        i.document->removeLayer(i.layer(0).id);
        QVERIFY(!i.layerSectionShown());
        QCOMPARE(i.context.uiState()->selectedLayerID().has_value(), true); // left as it was
    }

    // Selecting a layer takes its proportions into the window's lock, on or off; nothing
    // else touches the aspect.
    void selectingALayerRefreshesTheAspect_data() {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<Rect>("frame");
        QTest::addColumn<double>("aspect");
        QTest::newRow("locked") << true << Rect(0, 0, 300, 100) << 1.0 / 3;
        QTest::newRow("unlocked") << false << Rect(0, 0, 300, 100) << 1.0 / 3;
        QTest::newRow("tall") << true << Rect(-50, 0, 100, 400) << 4.0;
        // A side of zero has no proportions: the last aspect stays.
        QTest::newRow("zero width") << true << Rect(0, 0, 0, 100) << 0.75;
        QTest::newRow("zero height") << false << Rect(0, 0, 100, 0) << 0.75;
    }
    void selectingALayerRefreshesTheAspect() {
        QFETCH(bool, locked);
        QFETCH(Rect, frame);
        QFETCH(double, aspect);
        Inspector i(LayeredFileFormat::kst, {frame, {0, 0, 40, 30}});
        i.select(1);
        QCOMPARE(i.context.uiState()->aspectLocking(), (AspectLocking{true, 0.75}));
        i.context.uiState()->setAspectLocking({locked, 0.75});
        i.select(0);
        QCOMPARE(i.context.uiState()->aspectLocking(), (AspectLocking{locked, aspect}));
        i.context.uiState()->setSelectedLayerID(std::nullopt);
        QCOMPARE(i.context.uiState()->aspectLocking(), (AspectLocking{locked, aspect}));
        i.context.uiState()->setSelectedLayerID(QUuid::createUuid());
        QCOMPARE(i.context.uiState()->aspectLocking(), (AspectLocking{locked, aspect}));
    }

    // A committed width under the lock changes the height too and keeps the origin: one
    // frame change, one undo step; undo and redo move the fields with the frame.
    void sizeCommitIsOneUndoStep() {
        Inspector i(LayeredFileFormat::kst, {{10, 20, 300, 100}});
        QVERIFY(i.show());
        i.select(0);
        commitTyped(i.size()->widthField(), QStringLiteral("150"));
        const Rect edited(10, 20, 150, 50);
        QCOMPARE(i.frame(0), edited);
        QCOMPARE(i.document->layerStack().size, (foundation::Size{150, 50})); // refitted
        QCOMPARE(i.undo()->count(), 1);
        i.undo()->undo();
        QCOMPARE(i.frame(0), Rect(10, 20, 300, 100));
        QCOMPARE(i.shownFrame(), texts(Rect(10, 20, 300, 100)));
        i.undo()->redo();
        QCOMPARE(i.frame(0), edited);
        QCOMPARE(i.shownFrame(), texts(edited));
        i.undo()->undo();
        QCOMPARE(i.frame(0), Rect(10, 20, 300, 100));
        QCOMPARE(i.document->layerStack().size, (foundation::Size{300, 100}));
    }

    // Pressing an arrow of the focused width field: the focus loss writes the unchanged
    // size (ignored), the step writes (11, 22): one undo step.
    void arrowOnTheFocusedFieldIsOneUndoStep() {
        Inspector i(LayeredFileFormat::kst, {{0, 0, 10, 20}});
        QVERIFY(i.show());
        i.select(0);
        i.size()->widthField()->lineEdit()->setFocus();
        QTest::mouseClick(i.size()->widthField()->incrementButton(), Qt::LeftButton);
        QCOMPARE(i.frame(0), Rect(0, 0, 11, 22));
        QCOMPARE(i.undo()->count(), 1);
        i.undo()->undo();
        QCOMPARE(i.frame(0), Rect(0, 0, 10, 20));
        i.undo()->redo();
        QCOMPARE(i.frame(0), Rect(0, 0, 11, 22));
    }

    // Each committed coordinate or arrow press writes the whole origin once and keeps the
    // size; each is its own undo step.
    void positionCommitsKeepTheRest() {
        Inspector i(LayeredFileFormat::kst, {{10, 20, 300, 100}});
        QVERIFY(i.show());
        i.select(0);
        commitTyped(i.position()->first(), QStringLiteral("42"));
        QCOMPARE(i.frame(0), Rect(42, 20, 300, 100));
        QTest::mouseClick(i.position()->second()->decrementButton(), Qt::LeftButton);
        QTest::mouseClick(i.position()->second()->decrementButton(), Qt::LeftButton);
        QCOMPARE(i.frame(0), Rect(42, 18, 300, 100));
        QCOMPARE(i.undo()->count(), 3);
        i.undo()->undo();
        QCOMPARE(i.frame(0), Rect(42, 19, 300, 100));
        QCOMPARE(i.position()->second()->lineEdit()->text(), QStringLiteral("19"));
        i.undo()->redo();
        QCOMPARE(i.frame(0), Rect(42, 18, 300, 100));
        i.undo()->setIndex(0);
        QCOMPARE(i.frame(0), Rect(10, 20, 300, 100));
        QCOMPARE(i.shownFrame(), texts(Rect(10, 20, 300, 100)));
    }

    // Tabbing through all fields of a layer with a fractional side and a lock that no
    // longer matches it changes nothing and records nothing.
    void tabbingThroughTheFieldsChangesNothing() {
        Inspector i(LayeredFileFormat::kst, {{0.5, 0, 100.0 / 3, 7}});
        QVERIFY(i.show());
        i.select(0);
        i.context.uiState()->setAspectLocking({true, 2.0});
        i.size()->widthField()->lineEdit()->setFocus();
        for (int step = 0; step < 6; ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(i.frame(0), Rect(0.5, 0, 100.0 / 3, 7));
        QCOMPARE(i.undo()->count(), 0);
    }

    // With motion the section fades in and out; with reduced motion it swaps at once.
    void sectionChangesFadeUnlessMotionIsReduced() {
        Inspector i(LayeredFileFormat::kst, {{0, 0, 300, 100}, {0, 0, 50, 50}});
        i.sidebar.setReduceMotion(false);
        QVERIFY(i.show());
        i.select(0);
        QVERIFY(i.sidebar.isAnimating());
        QVERIFY(i.layerSectionShown());
        QTRY_VERIFY(!i.sidebar.isAnimating());
        i.select(1);
        QVERIFY(i.sidebar.isAnimating());
        QCOMPARE(i.shownFrame(), texts(i.frame(1))); // the new values at once, fading in
        QTRY_VERIFY(!i.sidebar.isAnimating());
        i.context.uiState()->setSelectedLayerID(std::nullopt);
        QVERIFY(i.sidebar.isAnimating());
        QVERIFY(i.layerSectionShown()); // still fading out with the last values
        QCOMPARE(i.shownFrame(), texts(i.frame(1)));
        QTRY_VERIFY(!i.layerSectionShown());

        i.sidebar.setReduceMotion(true);
        i.select(0);
        QVERIFY(!i.sidebar.isAnimating());
        QVERIFY(i.layerSectionShown());
        i.select(1);
        QVERIFY(!i.sidebar.isAnimating());
        QCOMPARE(i.shownFrame(), texts(i.frame(1)));
        i.context.uiState()->setSelectedLayerID(std::nullopt);
        QVERIFY(!i.layerSectionShown());
    }

    void rectStrings_data() {
        QTest::addColumn<Rect>("rect");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole numbers keep a fraction digit")
            << Rect(10, 0, 512, 512) << "{{10.0, 0.0}, {512.0, 512.0}}";
        QTest::newRow("negative") << Rect(-3, -0.5, 1, 2) << "{{-3.0, -0.5}, {1.0, 2.0}}";
        QTest::newRow("shortest round trip")
            << Rect(12.5, 0.1, 1.0 / 3, 512.5) << "{{12.5, 0.1}, {0.3333333333333333, 512.5}}";
        QTest::newRow("negative zero keeps its sign")
            << Rect(-0.0, 0, 1, 1) << "{{-0.0, 0.0}, {1.0, 1.0}}";
        QTest::newRow("large stays plain")
            << Rect(100000, 0, 1, 1) << "{{100000.0, 0.0}, {1.0, 1.0}}";
        QTest::newRow("huge and tiny take exponents")
            << Rect(1e16, 1e-7, 1, 1) << "{{1e+16, 1e-07}, {1.0, 1.0}}";
        QTest::newRow("not finite") << Rect(INFINITY, NAN, 1, 1) << "{{inf, nan}, {1.0, 1.0}}";
    }
    void rectStrings() {
        QFETCH(Rect, rect);
        QFETCH(QString, text);
        QCOMPARE(rectString(rect), text);
    }

    // The banner warns about the last layer of an HKST document only, whenever its frame
    // is not exactly the icon canvas.
    void bannerCondition_data() {
        QTest::addColumn<LayeredFileFormat>("format");
        QTest::addColumn<Rect>("background");
        QTest::addColumn<bool>("selectBackground");
        QTest::addColumn<bool>("warned");
        const auto hkst = LayeredFileFormat::hkst;
        QTest::newRow("background on the canvas") << hkst << Rect(0, 0, 512, 512) << true << false;
        QTest::newRow("background moved") << hkst << Rect(10, 0, 512, 512) << true << true;
        QTest::newRow("half a point taller") << hkst << Rect(0, 0, 512, 512.5) << true << true;
        QTest::newRow("foreground selected") << hkst << Rect(10, 0, 512, 512) << false << false;
        QTest::newRow("KST last layer")
            << LayeredFileFormat::kst << Rect(10, 0, 512, 512) << true << false;
        QTest::newRow("KCT last layer")
            << LayeredFileFormat::kct << Rect(10, 0, 100, 100) << true << false;
    }
    void bannerCondition() {
        QFETCH(LayeredFileFormat, format);
        QFETCH(Rect, background);
        QFETCH(bool, selectBackground);
        QFETCH(bool, warned);
        Inspector i(format, {{3, 3, 100, 100}, background});
        i.select(selectBackground ? 1 : 0);
        QCOMPARE(i.banner() != nullptr, warned);
        QCOMPARE(i.sidebar.layerWarnings()->isVisibleTo(&i.sidebar), warned);
    }

    // The fix sets the icon canvas in one undo step; undo brings the old frame and the
    // banner back, redo takes them away again.
    void fixIsOneUndoStep() {
        Inspector i(LayeredFileFormat::hkst, {{0, 0, 512, 512}, {10, 0, 512, 512}});
        QVERIFY(i.show());
        i.select(1);
        QVERIFY(i.banner());
        QCOMPARE(plain(i.banner()->message()),
                 foundation::format(foundation::L10nKey<2>("LAYER_WARN_FRAME %@ NOT_SIZE %@"),
                                    "{{10.0, 0.0}, {512.0, 512.0}}", "{512.0, 512.0}"));
        QCOMPARE(i.banner()->fixButton()->text(), foundation::l10n::lookup("LAYER_WARN_FIX"));
        QTest::mouseClick(i.banner()->fixButton(), Qt::LeftButton);
        QCOMPARE(i.frame(1), Rect(0, 0, 512, 512));
        QCOMPARE(i.undo()->count(), 1);
        QVERIFY(!i.banner());
        QCOMPARE(i.shownFrame(), texts(Rect(0, 0, 512, 512)));
        i.undo()->undo();
        QCOMPARE(i.frame(1), Rect(10, 0, 512, 512));
        QVERIFY(i.banner());
        QCOMPARE(i.position()->first()->lineEdit()->text(), QStringLiteral("10"));
        i.undo()->redo();
        QVERIFY(!i.banner());
        i.undo()->undo();
        QVERIFY(i.banner());
    }

    // A frame value typed but not yet committed is written before the fix: two steps, the
    // fix last.
    void fixEndsATextEditFirst() {
        Inspector i(LayeredFileFormat::hkst, {{0, 0, 512, 512}, {10, 0, 512, 512}});
        QVERIFY(i.show());
        i.select(1);
        StepperField* y = i.position()->second();
        y->lineEdit()->setFocus();
        y->lineEdit()->selectAll();
        QTest::keyClicks(y->lineEdit(), QStringLiteral("30"));
        QPushButton* fix = i.banner()->fixButton();
        fix->setFocusPolicy(Qt::NoFocus); // the click alone must end the edit
        fix->click();
        QCOMPARE(i.frame(1), Rect(0, 0, 512, 512));
        QCOMPARE(i.undo()->count(), 2);
        i.undo()->undo();
        QCOMPARE(i.frame(1), Rect(10, 30, 512, 512));
    }

    // A window taken down in the middle of a text edit keeps the typed value: the edit
    // ends as the window goes, and nothing of the half-destroyed window hears about it.
    void closingDuringAnEditWritesTheTypedValue_data() {
        QTest::addColumn<bool>("wholeWindow");
        QTest::newRow("inspector alone") << false;
        QTest::newRow("document window") << true;
    }
    void closingDuringAnEditWritesTheTypedValue() {
        QFETCH(bool, wholeWindow);
        const std::vector<Rect> frames{{1, 2, 30, 40}};
        auto i = std::make_unique<Inspector>(LayeredFileFormat::kst, frames);
        FakeDialogs dialogs;
        FakeDocumentIO io;
        std::unique_ptr<DocumentWindow> window;
        InspectorSidebar* sidebar = &i->sidebar;
        if (wholeWindow) {
            window = std::make_unique<DocumentWindow>(i->document, QString(),
                                                      ShellServices{&dialogs, &io});
            window->show();
            QApplication::setActiveWindow(window.get());
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
            sidebar = window->contentView()->inspectorSidebar();
        } else {
            QVERIFY(i->show());
        }
        sidebar->setReduceMotion(true);
        UIState* ui = wholeWindow ? window->context()->uiState() : i->context.uiState();
        ui->setSelectedLayerID(i->layer(0).id);
        StepperField* x = sidebar->frameEditing()->positionField()->first();
        x->lineEdit()->setFocus();
        x->lineEdit()->selectAll();
        QTest::keyClicks(x->lineEdit(), QStringLiteral("9"));
        const auto document = i->document;
        window.reset();
        i.reset();
        QCOMPARE(document->layerStack().layers.front().frame, Rect(9, 2, 30, 40));
    }

    // The layer list's selection drives the inspector in a whole window. A value typed for
    // one layer and not yet committed goes to that layer when another row is clicked, not
    // to the newly selected one; the delete keys in a frame field edit the text and leave
    // the layers alone; removing the layer under an edit writes the typed value nowhere.
    void layerListSelectionDrivesTheInspector() {
        auto document =
            Inspector::withLayers(LayeredFileFormat::kst, {{10, 20, 300, 100}, {0, 0, 40, 30}});
        FakeDialogs dialogs;
        FakeDocumentIO io;
        DocumentWindow window(document, QString(), ShellServices{&dialogs, &io});
        window.contentView()->setAnimationDuration(0);
        InspectorSidebar* inspector = window.contentView()->inspectorSidebar();
        inspector->setReduceMotion(true);
        window.resize(1000, 700);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        LayerListView* view = window.contentView()->layerSidebar()->list()->view();
        auto clickRow = [&](int row) {
            const QModelIndex index = view->model()->index(row, 0);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view->visualRect(index).center());
        };
        auto frame = [&](int row) { return document->layerStack().layers.at(row).frame; };
        UIState* ui = window.context()->uiState();
        QUndoStack* undo = window.context()->undoStack();
        auto* size = inspector->frameEditing()->sizeField();
        auto* position = inspector->frameEditing()->positionField();

        clickRow(0);
        QCOMPARE(ui->selectedLayerID(), document->layerStack().layers.at(0).id);
        QVERIFY(inspector->layerSection()->isVisible());
        QCOMPARE(inspector->layerSection()->titleRow()->title(), QStringLiteral("Layer 1"));
        QCOMPARE(ui->aspectLocking(), (AspectLocking{true, 1.0 / 3}));

        StepperField* width = size->widthField();
        width->lineEdit()->setFocus();
        width->lineEdit()->selectAll();
        QTest::keyClicks(width->lineEdit(), QStringLiteral("150"));
        clickRow(1);
        QCOMPARE(frame(0), Rect(10, 20, 150, 50));
        QCOMPARE(frame(1), Rect(0, 0, 40, 30));
        QCOMPARE(undo->count(), 1);
        QCOMPARE(inspector->layerSection()->titleRow()->title(), QStringLiteral("Layer 2"));
        QCOMPARE(width->lineEdit()->text(), QStringLiteral("40"));
        QCOMPARE(ui->aspectLocking(), (AspectLocking{true, 0.75}));

        StepperField* x = position->first();
        x->lineEdit()->setFocus();
        x->lineEdit()->selectAll();
        QTest::keyClick(x->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(x->lineEdit(), QStringLiteral("57"));
        QTest::keyClick(x->lineEdit(), Qt::Key_Left);
        QTest::keyClick(x->lineEdit(), Qt::Key_Delete);
        QCOMPARE(document->layerStack().layers.size(), size_t(2));
        QTest::keyClick(x->lineEdit(), Qt::Key_Return);
        QCOMPARE(frame(1), Rect(5, 0, 40, 30));
        QCOMPARE(undo->count(), 2);

        StepperField* y = position->second();
        y->lineEdit()->setFocus();
        y->lineEdit()->selectAll();
        QTest::keyClicks(y->lineEdit(), QStringLiteral("99"));
        QTest::mouseClick(window.contentView()->layerSidebar()->toolBar()->removeButton(),
                          Qt::LeftButton);
        QCOMPARE(document->layerStack().layers.size(), size_t(1));
        QVERIFY(!inspector->layerSection()->isVisible());
        clickRow(0);
        QCOMPARE(frame(0), Rect(10, 20, 150, 50));
        QCOMPARE(y->lineEdit()->text(), QStringLiteral("20"));
    }

    // The warning belongs to whichever layer is at the back.
    void movingALayerToTheBackMovesTheWarning() {
        Inspector i(LayeredFileFormat::hkst, {{20, 20, 256, 256}, {0, 0, 512, 512}});
        i.select(0);
        QVERIFY(!i.banner());
        i.document->moveLayers({0}, 2, i.undo());
        QVERIFY(i.banner());
        QVERIFY(plain(i.banner()->message())
                    .contains(QStringLiteral("{{20.0, 20.0}, {256.0, 256.0}}")));
        i.undo()->undo();
        QVERIFY(!i.banner());
    }
};

QTEST_MAIN(TestInspector)
#include "tst_inspector.moc"
