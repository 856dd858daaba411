// The building blocks of the window: panel sections, the picker and toggle fields, the
// sidebar container, the preview settings and the preview area.

#include "app/busyindicator.h"
#include "app/fields.h"
#include "app/panelsection.h"
#include "app/previewsettingspanel.h"
#include "app/sidebar.h"
#include "app/style.h"
#include "app/viewer.h"
#include "app/windowcontext.h"
#include "shellfakes.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace kolvane;
using namespace shelltest;
using Background = TVVisualizationState::Background;
using PreviewKind = TVVisualizationState::PreviewKind;

namespace {
// Renders the widget, children included, into an image and reads one colour from it. The point is
// in the widget's own coordinates, which match the image's pixels only at a device pixel ratio of
// 1.
QColor pixel(QWidget& w, QPoint at) {
    return w.grab().toImage().pixelColor(at);
}

// Sets just three roles; the others keep the values of a default QPalette. Its Window lightness of
// 40 against 236 in the light palette is what gives the spinner and divider tests two clearly
// different grounds.
QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(40, 40, 40));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    return p;
}

// Tests call this once to dress a widget and again to work out the expected colour, so it has to
// give the same colours on each call.
QPalette lightPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(236, 236, 236));
    p.setColor(QPalette::WindowText, QColor(20, 20, 20));
    p.setColor(QPalette::Base, Qt::white);
    return p;
}

// A viewer filling a window of the palette.
struct ShownViewer {
    // Owns the viewer through Qt's parent link, so the raw pointer below is never deleted by hand
    // and is valid as long as this struct lives.
    QWidget window;
    Viewer* viewer;

    // The context has to outlive this object, so the tests declare it first. No preview factory is
    // passed, which leaves just the background and the spinner to look at.
    ShownViewer(WindowContext* context, const QPalette& palette, QSize size) {
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        viewer = new Viewer(context, nullptr, &window);
        window.resize(size);
        // The window has no layout, so the viewer is sized by hand. Placed at (0, 0), its
        // coordinates equal those of the window, and the spinner test relies on that when it reads
        // pixels from a grab of the window.
        viewer->setGeometry(QRect(QPoint(0, 0), size));
        window.show();
    }
};

// Builds a document of the given format with layers named L0, L1 and so on; with the default count
// of 0 the layer stack is left untouched.
std::shared_ptr<KSTDocument> document(LayeredFileFormat format, int layers = 0) {
    auto d = std::make_shared<KSTDocument>(format);
    QStringList names;
    for (int i = 0; i < layers; ++i)
        names << QStringLiteral("L%1").arg(i);
    if (layers)
        appendLayers(*d, names);
    return d;
}
} // namespace

// Each test builds its own document, context and widgets on the stack, so no state passes from one
// to the next. Objects handed over by pointer or reference are declared before their users,
// because locals are destroyed in reverse order.
class TestPanels : public QObject {
    Q_OBJECT

private slots:
    void sectionTitles_data() {
        QTest::addColumn<QString>("title");
        QTest::newRow("empty") << "";
        // A layer may be named like a text key or like markup; both show as written.
        QTest::newRow("key-like") << "LAYER_PANEL_TITLE";
        QTest::newRow("markup") << "<b>bold</b> <img src=x>";
    }
    void sectionTitles() {
        QFETCH(QString, title);
        PanelSection section(title, new QWidget);
        // An ordinary title serves as the yardstick: the section under test must get the same row
        // height, even when its title is empty and has no text to give it one.
        PanelSection reference(QStringLiteral("Layers"), new QWidget);
        section.resize(220, 200);
        reference.resize(220, 200);
        section.show();
        reference.show();
        QCOMPARE(section.titleRow()->label()->text(), title);
        // A QLabel left on its automatic format would detect the tags in the "markup" row and
        // render them as rich text.
        QCOMPARE(section.titleRow()->label()->textFormat(), Qt::PlainText);
        // The row keeps its full height with the insets, and the divider spans the width.
        QCOMPARE(section.titleRow()->height(), reference.titleRow()->height());
        QVERIFY(section.titleRow()->label()->height() >=
                QFontMetrics(style::headlineFont()).height() + 20);
        QCOMPARE(section.titleRow()->divider()->height(), 1);
        QCOMPARE(section.titleRow()->divider()->width(), section.width());
        // QRect::bottom() is the last row inside the rectangle, so the content starts one pixel
        // below it, with neither a gap nor an overlap.
        QCOMPARE(section.content()->y(), section.titleRow()->geometry().bottom() + 1);
    }

    // A long title, such as a layer's file name, does not widen the panel: it is cut short
    // with an ellipsis and shown whole in its tooltip. A title that fits has no tooltip.
    void longTitleKeepsThePanelWidth() {
        const QString name =
            QStringLiteral("background_layer_exported_from_the_camera_2024_final_v2.png");
        QWidget panel;
        auto* column = new QVBoxLayout(&panel);
        column->setContentsMargins(0, 0, 0, 0);
        auto* longSection = new PanelSection(name, new QWidget);
        auto* shortSection = new PanelSection(QStringLiteral("Layers"), new QWidget);
        column->addWidget(longSection);
        column->addWidget(shortSection);
        // Checked before the resize, because a top-level layout enforces its minimum size: a wider
        // minimum would make the resize to 220 below stop short.
        QVERIFY(panel.minimumSizeHint().width() <= 220);
        panel.resize(220, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QLabel* label = longSection->titleRow()->label();
        QCOMPARE(label->width(), 220);
        // The label still holds the full name; the shortening happens in what it paints, so code
        // that reads the text gets the real title.
        QCOMPARE(label->text(), name);

        QCOMPARE(label->toolTip(), name);
        QCOMPARE(shortSection->titleRow()->label()->toolTip(), QString());
        // Given room, the title shows whole again.
        panel.resize(900, 200);
        // The new size of a top-level window may arrive through the event loop, so the width is
        // polled before the tooltip that depends on it is checked.
        QTRY_COMPARE(label->width(), 900);
        QCOMPARE(label->toolTip(), QString());
        panel.resize(220, 200);
        QTRY_COMPARE(label->width(), 220);

        // The shortened text keeps clear of the trailing inset.
        const QImage row = label->grab().toImage();
        // The corner pixel lies outside the text and stands for the background. In a row 220 wide
        // the loop then compares columns 200 to 219 over the full height, and a single differing
        // pixel fails the test.
        const QColor background = row.pixelColor(0, 0);
        bool insetClear = true;
        for (int x = row.width() - 20; x < row.width(); ++x)
            for (int y = 0; y < row.height(); ++y)
                insetClear = insetClear && row.pixelColor(x, y) == background;
        QVERIFY(insetClear);
    }

    // The picker offers the override when there is one, even an empty one.
    void pickerItems_data() {
        QTest::addColumn<bool>("hasOverride");
        // Scales travel as plain ints and are cast back to the enum in the test, so 0 and 1 here
        // must be the values behind "1x" and "2x".
        QTest::addColumn<QList<int>>("overrideScales");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("options") << false << QList<int>() << QStringList{"1x", "2x", "3x"};
        QTest::newRow("override") << true << QList<int>{0, 1} << QStringList{"1x", "2x"};
        QTest::newRow("empty override") << true << QList<int>() << QStringList();
    }
    void pickerItems() {
        QFETCH(bool, hasOverride);
        QFETCH(QList<int>, overrideScales);
        QFETCH(QStringList, titles);
        RenditionContentScale value = RenditionContentScale::scale2x;
        std::optional<std::vector<RenditionContentScale>> override;
        if (hasOverride) {
            // Makes the optional hold an empty list, which is different from holding nothing: the
            // empty list yields no items, while an unset optional yields the full set of options.
            override.emplace();
            for (int s : overrideScales)
                override->push_back(RenditionContentScale(s));
        }
        // The picker reaches the value through a getter and a setter that capture the local by
        // reference, so the value must be declared before the picker and outlive it.
        std::unique_ptr<CasePickerField> picker(CasePickerField::create<RenditionContentScale>(
            {[&] { return value; }, [&](RenditionContentScale s) { value = s; }},
            {kAllRenditionContentScales.begin(), kAllRenditionContentScales.end()}, override));
        QCOMPARE(picker->itemTitles(), titles);
        // The value is 2x, which is second in the full list and in the override {1x, 2x}, hence
        // index 1 in both. A combo box without items reports -1.
        QCOMPARE(picker->comboBox()->currentIndex(), titles.isEmpty() ? -1 : 1);
    }

    // Choosing writes the value; showing a changed model value writes nothing back.
    void pickerWritesOnlyOnChoice() {
        PreviewContentMode value = PreviewContentMode::fit;
        int writes = 0;
        std::unique_ptr<CasePickerField> picker(CasePickerField::create<PreviewContentMode>(
            {[&] { return value; },
             [&](PreviewContentMode m) {
                 value = m;
                 ++writes;
             }},
            {kAllPreviewContentModes.begin(), kAllPreviewContentModes.end()}, std::nullopt));
        // Changes the variable directly, past the setter, so the counter stays at 0 unless the
        // refresh itself writes back.
        value = PreviewContentMode::actual;
        picker->refresh();
        QCOMPARE(picker->comboBox()->currentIndex(), 1);
        QCOMPARE(writes, 0);
        // QComboBox emits activated only when a user picks an item, not when code sets the index.
        // Emitting it by hand plays the part of that choice; index 0 is "fit".
        emit picker->comboBox()->activated(0);
        QCOMPARE(value, PreviewContentMode::fit);
        QCOMPARE(writes, 1);
    }

    void toggleNameIsLiteral() {
        bool on = false;
        ToggleField toggle(QStringLiteral("Icon & tile"),
                           {[&] { return on; }, [&](bool v) { on = v; }});
        // A single ampersand in a check box's text marks the next character as its keyboard
        // shortcut and is not drawn. Doubling it makes one literal ampersand appear.
        QCOMPARE(toggle.checkBox()->text(), QStringLiteral("Icon && tile"));
        toggle.checkBox()->click();
        QVERIFY(on);
    }

    // The divider faces the middle of the window, 1 pixel wide, black only in a dark
    // palette; a palette change repaints it in place.
    void sidebarDivider_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<int>("dividerX");
        // The full width is 220 of content plus 1 of divider. A leading bar has its content at 0
        // to 219 and the divider at 220; a trailing bar has the divider at 0 and the content from
        // 1. Right to left swaps the two sides.
        QTest::newRow("leading") << int(SideBar::Position::leading) << Qt::LeftToRight << 220;
        QTest::newRow("trailing") << int(SideBar::Position::trailing) << Qt::LeftToRight << 0;
        QTest::newRow("leading, right to left")
            << int(SideBar::Position::leading) << Qt::RightToLeft << 0;
    }
    void sidebarDivider() {
        QFETCH(int, position);
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(int, dividerX);
        auto* content = new QWidget;
        SideBar bar(SideBar::Position(position), content, 220);
        bar.setLayoutDirection(direction);
        bar.resize(bar.fullWidth(), 100);
        bar.setPalette(lightPalette());
        bar.show();
        QCOMPARE(bar.width(), 221);
        QCOMPARE(bar.dividerRect(), QRect(dividerX, 0, 1, 100));
        QCOMPARE(content->geometry().width(), 220);
        QVERIFY(!content->geometry().intersects(bar.dividerRect()));

        const QColor separator = style::separatorColor(lightPalette());
        QCOMPARE(pixel(bar, {dividerX, 50}), separator);
        // The neighbour of the divider on the content's side: 1 when the divider is at 0, and 219
        // when it is at 220. The content is a bare QWidget that paints nothing, so the sidebar's
        // own background shows there.
        const int inside = dividerX == 0 ? 1 : dividerX - 1;
        QCOMPARE(pixel(bar, {inside, 50}), style::sidebarBackgroundColor(lightPalette()));

        // Remembered so that the check after the palette change proves the same content widget is
        // still in use and was not rebuilt.
        QWidget* before = bar.content();
        bar.setPalette(darkPalette());
        QCOMPARE(pixel(bar, {dividerX, 50}), QColor(Qt::black));
        QCOMPARE(bar.content(), before);
        // Keeps the check for black meaningful: if the light separator were black too, a divider
        // that was never repainted would also pass.
        QVERIFY(separator != QColor(Qt::black));
    }

    // While it slides, the content keeps its width and stays at the outer edge.
    void sidebarRevealKeepsContentAtOuterEdge() {
        auto* leadingContent = new QWidget;
        SideBar leading(SideBar::Position::leading, leadingContent, 220);
        leading.setRevealedWidth(100);
        leading.resize(100, 50);
        leading.show();
        // With 100 of 221 pixels revealed, the leading content starts at 100 - 221 = -121 and runs
        // to 98, so its left part is cut off and the divider lands on 99, the last visible column.
        QCOMPARE(leadingContent->geometry(), QRect(-121, 0, 220, 50));
        QCOMPARE(leading.dividerRect().x(), 99);
        auto* trailingContent = new QWidget;
        SideBar trailing(SideBar::Position::trailing, trailingContent, 220);
        trailing.setRevealedWidth(100);
        trailing.resize(100, 50);
        trailing.show();
        // On the trailing side the divider stays at 0 and the content at 1; the bar's right edge
        // cuts off whatever does not fit in the 100 pixels.
        QCOMPARE(trailingContent->geometry(), QRect(1, 0, 220, 50));
        // A width beyond the full one is held at 220 + 1 = 221.
        leading.setRevealedWidth(500);
        QCOMPARE(leading.width(), 221);
    }

    void previewSettingsByFormat_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("toggleShown");
        QTest::newRow("kst") << int(LayeredFileFormat::kst) << true;
        QTest::newRow("kct") << int(LayeredFileFormat::kct) << false;
        QTest::newRow("hkst") << int(LayeredFileFormat::hkst) << false;
    }
    void previewSettingsByFormat() {
        QFETCH(int, format);
        QFETCH(bool, toggleShown);
        WindowContext context(document(LayeredFileFormat(format)));
        PreviewSettingsPanel panel(&context);
        // isVisible() is true only when all ancestors are shown as well, so without this call
        // every visibility check below would read false.
        panel.show();
        QCOMPARE(panel.appearanceSection()->isVisible(), toggleShown);
        QVERIFY(panel.contentModePicker()->isVisible());
        QVERIFY(panel.backgroundPicker()->isVisible());
        QCOMPARE(panel.contentModePicker()->itemTitles(),
                 (QStringList{title(PreviewContentMode::fit), title(PreviewContentMode::actual)}));
        QCOMPARE(panel.backgroundPicker()->itemTitles().size(), 3);
    }

    // The sub-sections sit 20 from the panel's edges and 20 apart.
    void previewSettingsSpacing() {
        WindowContext context(document(LayeredFileFormat::kst));
        PreviewSettingsPanel panel(&context);
        // Takes exactly the height the panel asks for, so that no spare space is spread between
        // the sections and distorts the gaps measured below.
        panel.resize(220, panel.sizeHint().height());
        panel.show();
        QList<QRect> sections;
        for (QWidget* child : panel.findChildren<PanelSubSection*>(Qt::FindDirectChildrenOnly))
            sections << child->geometry();
        // findChildren gives no promise of top-to-bottom order, and the gap check compares
        // neighbours, so the rectangles are first put in order by their y.
        std::sort(sections.begin(), sections.end(),
                  [](const QRect& a, const QRect& b) { return a.y() < b.y(); });
        QCOMPARE(sections.size(), 3);
        QCOMPARE(sections.first().topLeft(), QPoint(20, 20));
        for (const QRect& r : sections)
            QCOMPARE(r.width(), 220 - 40);
        // Subtracting 1 accounts for bottom() being the last row inside: a section ending at row
        // 59 followed by one starting at 80 leaves 80 - 59 - 1 = 20 free rows.
        for (int i = 1; i < sections.size(); ++i)
            QCOMPARE(sections[i].top() - sections[i - 1].bottom() - 1, 20);
        QCOMPARE(panel.height() - sections.last().bottom() - 1, 20);
    }

    // A compiled document saved as KST becomes KST: the toggle appears at once.
    void formatChangeShowsToggle() {
        WindowContext context(document(LayeredFileFormat::kct));
        PreviewSettingsPanel panel(&context);
        panel.show();
        QVERIFY(!panel.appearanceSection()->isVisible());
        // No event loop runs between this call and the check, so the panel has to react to the
        // format change directly and not through a posted event.
        context.document()->setFormat(LayeredFileFormat::kst);
        QVERIFY(panel.appearanceSection()->isVisible());
    }

    void pickersWriteTheWindowState() {
        WindowContext context(document(LayeredFileFormat::kst));
        PreviewSettingsPanel panel(&context);
        // The signal stands in for a user's choice, so the panel need not be shown. Index 1 is
        // "actual" here; in the background picker index 1 is black and index 2 is white.
        emit panel.contentModePicker()->comboBox()->activated(1);
        QCOMPARE(context.uiState()->contentMode(), PreviewContentMode::actual);
        emit panel.backgroundPicker()->comboBox()->activated(2);
        QCOMPARE(context.tvState()->background(), Background::white);
        // And follow changes made elsewhere.
        context.tvState()->setBackground(Background::black);
        QCOMPARE(panel.backgroundPicker()->comboBox()->currentIndex(), 1);
    }

    // The toggle sets the preview kind, and a panel made later shows the kind the window
    // has, so it never reads "off" over an icon preview.
    void toggleFollowsPreviewKind() {
        WindowContext context(document(LayeredFileFormat::kst));
        // Held by pointer so that it can be destroyed and made again in mid-test while the
        // context, which holds the preview kind, lives on.
        auto panel = std::make_unique<PreviewSettingsPanel>(&context);
        panel->show();
        QVERIFY(!panel->iconToggle()->checkBox()->isChecked());
        panel->iconToggle()->checkBox()->click();
        QCOMPARE(context.tvState()->previewKind(), PreviewKind::icon);
        panel.reset(); // the inspector is hidden and made again
        panel = std::make_unique<PreviewSettingsPanel>(&context);
        QVERIFY(panel->iconToggle()->checkBox()->isChecked());
        panel->iconToggle()->checkBox()->click();
        QCOMPARE(context.tvState()->previewKind(), PreviewKind::image);
        // Set from outside the panel: the check box has to follow the state as well as write to
        // it.
        context.tvState()->setPreviewKind(PreviewKind::icon);
        QVERIFY(panel->iconToggle()->checkBox()->isChecked());
    }

    void viewerBackground_data() {
        QTest::addColumn<int>("background");
        QTest::addColumn<QColor>("expected"); // invalid: the window colour shows through
        QTest::newRow("default") << int(Background::defaultBackground) << QColor();
        QTest::newRow("black") << int(Background::black) << QColor(Qt::black);
        QTest::newRow("white") << int(Background::white) << QColor(Qt::white);
    }
    void viewerBackground() {
        QFETCH(int, background);
        QFETCH(QColor, expected);
        WindowContext context(document(LayeredFileFormat::kst));
        ShownViewer shown(&context, lightPalette(), QSize(640, 400));
        // Set after the window is shown, so the viewer has to pick up the change on its own. The
        // document has no layers and is not loading.
        context.tvState()->setBackground(Background(background));
        const QImage image = shown.window.grab().toImage();
        const QColor want = expected.isValid() ? expected : lightPalette().color(QPalette::Window);
        // Two opposite corners and the centre; 639 and 399 are the last column and row of a 640 by
        // 400 window, so a background that stops one pixel short is caught.
        for (QPoint p : {QPoint(0, 0), QPoint(639, 399), QPoint(320, 200)})
            QCOMPARE(image.pixelColor(p), want);
    }

    // The spatial preview for an HKST document with layers, the flat one for any other
    // with layers, none for an empty stack; remade only when that choice changes.
    void viewerPreviewChoice() {
        // The viewer gets only a pointer to the factory, so it is declared first and outlives it.
        // Its list of kinds made shows how often a preview was built, which tells a reused one
        // from a rebuilt one.
        FakePreviewFactory factory;
        auto doc = document(LayeredFileFormat::hkst);
        WindowContext context(doc);
        Viewer viewer(&context, &factory);
        QVERIFY(!viewer.preview());
        QVERIFY(factory.made.empty());

        appendLayers(*doc, {"background"});
        QVERIFY(viewer.preview());
        QCOMPARE(viewer.preview()->objectName(), QStringLiteral("spatial"));
        // A QPointer turns null when its widget is destroyed, so it can later show that the old
        // preview is really gone and not merely hidden.
        QPointer<QWidget> first = viewer.preview();
        appendLayers(*doc, {"front"}); // an edit: the same preview goes on
        QCOMPARE(viewer.preview(), first.data());
        QCOMPARE(factory.made.size(), std::size_t(1));

        // Works on a copy and hands the whole stack back, so the viewer sees a single change from
        // two layers to none.
        NamedLayerStack empty = doc->layerStack();
        empty.layers.clear();
        doc->setLayerStack(empty);
        QVERIFY(!viewer.preview());
        // Checked without running the event loop, so the preview must be deleted at once; a
        // deleteLater() would leave this pointer set and fail here.
        QVERIFY(first.isNull()); // released

        // The format changes while the stack is empty and there is no preview to swap; the next
        // layer added then brings up the flat kind.
        doc->setFormat(LayeredFileFormat::kst);
        appendLayers(*doc, {"again"});
        QCOMPARE(viewer.preview()->objectName(), QStringLiteral("flat"));
        // The previews cover the area.
        viewer.resize(600, 400);
        viewer.show();
        QCOMPARE(viewer.preview()->geometry(), viewer.rect());
    }

    void viewerKctGetsFlatPreview() {
        FakePreviewFactory factory;
        // The layers exist before the viewer does, so this covers the choice made during
        // construction, with no change signal to prompt it. The comparison also requires that
        // exactly one preview was built.
        WindowContext context(document(LayeredFileFormat::kct, 2));
        Viewer viewer(&context, &factory);
        QCOMPARE(factory.made, std::vector{PreviewFactory::Kind::flat});
    }

    // The loading spinner stands out from the background chosen, in a light or a dark
    // palette.
    void viewerSpinnerStandsOut_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("background");
        // Crosses both palettes with every background, since the default background takes its
        // colour from the palette while the spinner must remain readable on each combination.
        for (bool dark : {false, true})
            for (auto b : TVVisualizationState::kAllBackgrounds)
                QTest::addRow("%s, %s", dark ? "dark" : "light", qPrintable(title(b)))
                    << dark << int(b);
    }
    void viewerSpinnerStandsOut() {
        QFETCH(bool, dark);
        QFETCH(int, background);
        auto doc = document(LayeredFileFormat::kst);
        WindowContext context(doc);
        ShownViewer shown(&context, dark ? darkPalette() : lightPalette(), QSize(600, 400));
        context.tvState()->setBackground(Background(background));
        doc->setIsLoading(true);
        const QImage image = shown.window.grab().toImage();
        // A point near the corner, well away from the centred spinner, gives the background colour
        // to compare with.
        const QColor behind = image.pixelColor(5, 5);
        // Keeps the largest lightness difference found in the spinner's rectangle, so one strong
        // pixel is enough and the gaps between its marks do no harm. Lightness runs from 0 to 255:
        // a mid grey of 128 on black would reach only 128 and fail the limit of 150.
        int contrast = 0;
        const QRect spinner = shown.viewer->spinner()->geometry();
        for (int y = spinner.top(); y <= spinner.bottom(); ++y)
            for (int x = spinner.left(); x <= spinner.right(); ++x)
                contrast =
                    qMax(contrast, qAbs(image.pixelColor(x, y).lightness() - behind.lightness()));
        QVERIFY2(contrast > 150, qPrintable(QString::number(contrast)));
    }

    void viewerSpinnerOnlyWhileLoading() {
        auto doc = document(LayeredFileFormat::kst);
        WindowContext context(doc);
        Viewer viewer(&context, nullptr);
        viewer.resize(600, 400);
        viewer.show();
        QVERIFY(!viewer.spinner()->isVisible());
        // Saving alone must not bring up the spinner. The flag stays set to the end, so the last
        // checks also show that the spinner goes away while saving is still on.
        doc->setIsSaving(true);
        QVERIFY(!viewer.spinner()->isVisible());
        doc->setIsLoading(true);
        QVERIFY(viewer.spinner()->isVisible());
        QVERIFY(viewer.spinner()->isAnimating());
        QCOMPARE(viewer.spinner()->geometry().center(), viewer.rect().center());
        doc->setIsLoading(false);
        QVERIFY(!viewer.spinner()->isVisible());
        // Hiding is not enough: the animation has to stop too, or its timer would go on waking the
        // program for something nobody sees.
        QVERIFY(!viewer.spinner()->isAnimating());
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file, where its generated code must see the full
// class.
QTEST_MAIN(TestPanels)
#include "tst_panels.moc"
