// A layer's renditions: the slots worked out for each format, the edits made through
// them, the renditions button and popover of a row, and the slot controls (the checker
// behind thumbnails, letterboxed images, the remove badge, the empty slot's panel).

#include "app/layeractions.h"
#include "app/layercell.h"
#include "app/layerlist.h"
#include "app/layerlistmodel.h"
#include "app/popover.h"
#include "app/renditioncontrols.h"
#include "app/renditionslots.h"
#include "app/renditionsview.h"
#include "app/windowcontext.h"
#include "foundation/l10n.h"
#include "shellfakes.h"
#include "testimages.h"

#include <QApplication>
#include <QColorSpace>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

using namespace kolvane;
using namespace shelltest;

namespace {
// Expected labels are looked up by key, so the comparisons hold whatever wording a string has.
QString text(const char* key) {
    return foundation::l10n::lookup(key);
}

// A rendition named by its tag, at the scale, with or without an image.
NamedLayerRendition rendition(const QString& tag, double scale, bool withImage = true,
                              DisplayGamut gamut = DisplayGamut::sRGB) {
    NamedLayerRendition r;
    // Each call makes a new id, so two renditions built from the same arguments still differ. The
    // tests therefore compare by tag and not by id.
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.name = tag;
    if (withImage) {
        QImage bitmap(4, 4, QImage::Format_ARGB32);
        bitmap.fill(Qt::blue);
        r.image = foundation::Image(bitmap);
    }
    r.scale = scale;
    r.displayGamut = gamut;
    return r;
}

// "tag" for a rendition, "-" plus the scale for an empty slot.
QStringList tags(const Renditions& renditions) {
    QStringList out;
    // One list shows both order and occupancy: a filled 1x slot "a" beside an empty 2x slot gives
    // {"a", "-2"}. A filled rendition without a name gives an empty string.
    for (const auto& r : renditions)
        out << (isFilled(r) ? r.name.value_or(QString()) : QStringLiteral("-%1").arg(r.scale));
    return out;
}

// Renditions from "tag@scale" items.
Renditions parse(const QStringList& items) {
    Renditions out;
    for (const QString& item : items) {
        const auto parts = item.split(u'@');
        out.push_back(rendition(parts[0], parts[1].toDouble()));
    }
    return out;
}

// The position in this list is the slot number: slot 0 is 1x and slot 1 is 2x.
const std::vector<RenditionContentScale> kTwoScales{RenditionContentScale::scale1x,
                                                    RenditionContentScale::scale2x};
const std::vector<RenditionContentScale> kOneScale{RenditionContentScale::scale2x};

// A window's layer list with one layer holding the renditions.
struct Row {
    Row(Renditions renditions, LayeredFileFormat format = LayeredFileFormat::kst)
        : context(std::make_shared<KSTDocument>(format)) {
        // The second layer gives the tests a neighbour: its button is pressed while the first
        // row's popover is open, and it is what remains when the first layer is removed.
        appendLayers(*context.document(), {"Layer", "Other"});
        // The stack is taken as a copy, changed and set back as a whole, so the renditions are in
        // place before the list is built.
        NamedLayerStack stack = context.document()->layerStack();
        stack.layers.front().renditions = std::move(renditions);
        context.document()->setLayerStack(stack);
        list = new LayerList(&context, &window);
        list->setDialogs(&dialogs);
        // The size leaves a free spot at (5, 300), which the tests press as a point outside the
        // popover.
        window.resize(220, 400);
        list->resize(window.size());
        window.show();
    }
    KSTDocument& document() { return *context.document(); }
    // This is read afresh on each call, so it names whichever layer is first now. A test that
    // moves or removes layers must keep the id beforehand.
    QUuid id() const { return context.document()->layerStack().layers.front().id; }
    Renditions renditions() const {
        return context.document()->layerStack().layers.front().renditions;
    }
    QModelIndex index() const { return list->model()->index(0); }
    void clickButton() {
        // The view's own rectangle is used in viewport coordinates, so the click takes the same
        // path as a person's.
        const QRect button = list->view()->renditionsButtonRect(index());
        QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, button.center());
    }
    RenditionsView* open() {
        // A click on the button of an open popover closes it, so the button is pressed only when
        // no popover is up. The result can be null if the click opened nothing.
        if (!list->renditionsPopover())
            clickButton();
        return list->renditionsView();
    }

    // Members are destroyed in reverse order: the window goes first, while the context and the
    // dialogs that the list was given still exist.
    FakeDialogs dialogs;
    WindowContext context;
    QWidget window;
    LayerList* list;
};

QColor pixel(QWidget* w, QPoint at) {
    // The point is in pixels of the grabbed image, which match widget coordinates at a device
    // pixel ratio of 1.
    return w->grab().toImage().pixelColor(at);
}
} // namespace

// Tests that need a document or a control build their own, so no edit carries over from one to the
// next. Only the temporary directory is shared, and the files written there have different names.
class TestRenditions : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    // A failure here makes Qt Test skip the remaining tests, which could not write their image
    // files.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void slotsByFormat_data() {
        QTest::addColumn<QStringList>("renditions");
        QTest::addColumn<bool>("hkst");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("both") << QStringList{"a@1", "b@2"} << false << QStringList{"a", "b"};
        // The input is reversed on purpose: the slots follow the scales and not the stored order.
        QTest::newRow("order by scale")
            << QStringList{"b@2", "a@1"} << false << QStringList{"a", "b"};
        // A supported scale with no rendition still gets a slot, here the empty 1x one ahead of
        // "b".
        QTest::newRow("only 2x") << QStringList{"b@2"} << false << QStringList{"-1", "b"};
        QTest::newRow("3x not shown")
            << QStringList{"a@1", "b@2", "c@3"} << false << QStringList{"a", "b"};
        QTest::newRow("later of a scale wins")
            << QStringList{"a@1", "b@1"} << false << QStringList{"b", "-2"};
        // Scales need not be exact: 1.05 lands in the 1x slot and 2.09 in the 2x slot.
        QTest::newRow("near scales count")
            << QStringList{"a@1.05", "b@2.09"} << false << QStringList{"a", "b"};
        // 1.5 is near neither scale, so the rendition fills nothing and both slots come out empty.
        QTest::newRow("unmapped scale") << QStringList{"a@1.5"} << false << QStringList{"-1", "-2"};
        QTest::newRow("none") << QStringList{} << false << QStringList{"-1", "-2"};
        // This format has a single slot, so the 1x rendition does not appear although the layer
        // holds it.
        QTest::newRow("hkst shows 2x") << QStringList{"a@1", "b@2"} << true << QStringList{"b"};
    }
    void slotsByFormat() {
        QFETCH(QStringList, renditions);
        QFETCH(bool, hkst);
        QFETCH(QStringList, expected);
        const auto scales =
            supportedRenditionScales(hkst ? LayeredFileFormat::hkst : LayeredFileFormat::kst);
        const Renditions slotList = renditionSlots(parse(renditions), scales);
        QCOMPARE(tags(slotList), expected);
        for (const auto& slot : slotList)
            if (!isFilled(slot)) {
                // An empty slot still carries an id but neither name nor file path, so it can be
                // told apart from other slots without looking like a stored rendition.
                QVERIFY(!slot.name && !slot.filePath && !slot.id.isEmpty());
                QCOMPARE(slot.displayGamut, DisplayGamut::sRGB);
            }
        // Empty slots are new every time they are worked out.
        const Renditions again = renditionSlots(parse(renditions), scales);
        // Only empty slots are compared, since parse() gives filled ones new ids on each call
        // anyway. Indexing both lists alike relies on the slot count depending on the scales
        // alone.
        for (std::size_t i = 0; i < slotList.size(); ++i)
            if (!isFilled(slotList[i]))
                QVERIFY(slotList[i].id != again[i].id);
    }

    void edits_data() {
        QTest::addColumn<QStringList>("renditions");
        // This is an index into the slots and not into the stored renditions: with only "b@2"
        // stored, "b" is slot 1.
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("fill"); // else remove
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("fill 1x beside 2x")
            << QStringList{"b@2"} << 0 << true << QStringList{"new", "b"};
        QTest::newRow("remove 2x") << QStringList{"a@1", "b@2"} << 1 << false << QStringList{"a"};
        QTest::newRow("remove the only one") << QStringList{"b@2"} << 1 << false << QStringList{};
        // The slots are [a, b], as 3x has none. Removing slot 0 leaves "b", and "c" is dropped
        // along with it.
        QTest::newRow("3x lost at the first edit")
            << QStringList{"a@1", "b@2", "c@3"} << 0 << false << QStringList{"b"};
        // The slots are worked out first as [c, b], because the later 2x rendition replaces "a".
        // Removing slot 0 takes out "c", so only "b" is stored.
        QTest::newRow("earlier of a scale lost")
            << QStringList{"a@2", "b@2", "c@1"} << 0 << false << QStringList{"b"};
        // "x" fits no slot, so slot 0 is empty before the edit; filling it stores "new" and "b"
        // without "x".
        QTest::newRow("unmapped lost")
            << QStringList{"x@1.5", "b@2"} << 0 << true << QStringList{"new", "b"};
    }
    // Every edit stores exactly the filled slots, in slot order.
    void edits() {
        QFETCH(QStringList, renditions);
        QFETCH(int, slot);
        QFETCH(bool, fill);
        QFETCH(QStringList, expected);
        // The new rendition has scale 1, which suits the rows that fill, as they all use slot 0.
        const Renditions result =
            fill ? replacingSlot(parse(renditions), kTwoScales, std::size_t(slot),
                                 rendition("new", 1))
                 : removingSlot(parse(renditions), kTwoScales, std::size_t(slot));
        QCOMPARE(tags(result), expected);
    }

    void renditionsButton_data() {
        QTest::addColumn<QStringList>("renditions");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("button");
        QTest::addColumn<bool>("complete");
        const int kst = int(LayeredFileFormat::kst);
        QTest::newRow("kst, both") << QStringList{"a@1", "b@2"} << kst << true << true;
        QTest::newRow("kst, one") << QStringList{"b@2"} << kst << true << false;
        // Both slots are filled here, yet the extra 3x rendition keeps the layer from counting as
        // complete.
        QTest::newRow("kst, three") << QStringList{"a@1", "b@2", "c@3"} << kst << true << false;
        QTest::newRow("kct, both")
            << QStringList{"a@1", "b@2"} << int(LayeredFileFormat::kct) << true << true;
        QTest::newRow("hkst") << QStringList{"b@2"} << int(LayeredFileFormat::hkst) << false
                              << false;
    }
    // The filled symbol when the layer has one rendition per scale, the outline otherwise;
    // no button and no popover at all for a single scale.
    void renditionsButton() {
        QFETCH(QStringList, renditions);
        QFETCH(int, format);
        QFETCH(bool, button);
        QFETCH(bool, complete);
        Row row(parse(renditions), LayeredFileFormat(format));
        QCOMPARE(row.index().data(LayerListModel::HasRenditionsButtonRole).toBool(), button);
        // The view gives an empty rectangle for a row without a button, and this must agree with
        // the model's role above.
        QCOMPARE(row.list->view()->renditionsButtonRect(row.index()).isEmpty(), !button);
        if (!button) {
            // Where a button would be, a click only selects the row.
            const QRect r = LayerCellDelegate::renditionsButtonRect(
                row.list->view()->visualRect(row.index()), Qt::LeftToRight);
            QTest::mouseClick(row.list->view()->viewport(), Qt::LeftButton, {}, r.center());
            // The direct call is tried as well as the click: the popover must stay shut by either
            // route.
            row.list->toggleRenditions(row.id());
            QVERIFY(!row.list->renditionsPopover());
            return;
        }
        QCOMPARE(row.index().data(LayerListModel::RenditionsCompleteRole).toBool(), complete);
        const QRect r = row.list->view()->renditionsButtonRect(row.index());
        QWidget* viewport = row.list->view()->viewport();
        QHelpEvent help(QEvent::ToolTip, r.center(), viewport->mapToGlobal(r.center()));
        // The help event is sent directly, so the test does not have to wait for the pointer to
        // rest over the button.
        QApplication::sendEvent(viewport, &help);
        QTRY_COMPARE(QToolTip::text(), text("HELP_LAYER_RENDITIONS"));
        QToolTip::hideText();
        // The two symbols are drawn differently.
        const QImage drawn = row.list->view()->viewport()->grab(r).toImage();
        appendLayers(row.document(), {});
        NamedLayerStack stack = row.document().layerStack();
        // The replacement flips the state: a complete layer drops to one rendition, while one or
        // three renditions become exactly two. The symbol therefore has to change in every row
        // that gets this far.
        stack.layers.front().renditions = complete ? parse({"b@2"}) : parse({"a@1", "b@2"});
        row.document().setLayerStack(stack);
        // The same rectangle is grabbed again, so the two images cover the same area and differ
        // only by what is drawn there.
        QVERIFY(row.list->view()->viewport()->grab(r).toImage() != drawn);
    }

    // A layer with only a 2x rendition in P3: an empty 1x slot, then the filled 2x one,
    // named by scale, the gamut named only under the P3 one, in the caption font.
    void popoverColumns() {
        Row row({rendition("b", 2, true, DisplayGamut::P3)});
        RenditionsView* view = row.open();
        QVERIFY(view);
        QCOMPARE(row.list->renditionsLayerID(), std::optional(row.id()));
        const auto& columns = view->columns();
        QCOMPARE(columns.size(), std::size_t(2));
        // The type of the control tells the state of a slot: a picker stands for an empty one, an
        // edit control for a filled one.
        QVERIFY(qobject_cast<RenditionPickerControl*>(columns[0].control));
        QVERIFY(qobject_cast<RenditionEditControl*>(columns[1].control));
        QCOMPARE(columns[0].scaleName->text(), text("CONTENTSCALE_NAME_1X"));
        QCOMPARE(columns[1].scaleName->text(), text("CONTENTSCALE_NAME_2X"));
        // For sRGB the label is absent, not blank, so code that uses gamutName must check for
        // null.
        QVERIFY(!columns[0].gamutName);
        QVERIFY(columns[1].gamutName);
        QCOMPARE(columns[1].gamutName->text(), text("HBDISPLAYGAMUT_NAME_P3"));
        QVERIFY(columns[1].gamutName->font().pointSizeF() <
                columns[1].scaleName->font().pointSizeF());
    }

    // Filling the empty 1x slot from a file gives [1x, 2x]; the popover stays up while the
    // panel is, and can be dismissed again afterwards.
    void fillEmptySlot() {
        Row row(parse({"b@2"}));
        const QString file = dir_.filePath(QStringLiteral("Front.PNG"));
        // The file is tagged as Display P3 because the gamut check below expects the new rendition
        // to take its gamut from the image's colour space.
        QVERIFY(
            testing_support::writePng(file, 30, 20, Qt::red, QColorSpace(QColorSpace::DisplayP3)));
        RenditionsView* view = row.open();
        // The guarded pointer turns null when the popover is deleted, so the checks below can tell
        // a closed popover from a visible one.
        QPointer<Popover> popover = row.list->renditionsPopover();
        auto* picker = qobject_cast<RenditionPickerControl*>(view->columns()[0].control);
        QVERIFY(picker);
        bool preventedWhileUp = false;
        // The fake runs this while its panel counts as open, the only moment at which dismissal
        // should be blocked.
        row.dialogs.whileImagePanelUp = [&] {
            preventedWhileUp = popover && popover->preventsDismissal();
            // A press outside while the panel is up does not close the popover.
            QTest::mouseClick(row.list->view()->viewport(), Qt::LeftButton, {}, {5, 300});
        };
        // The answer is queued before the click, because the panel is run and answered within it;
        // the checks that follow need no waiting.
        row.dialogs.renditionImageAnswers.push_back(file);
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->slotRect().center());
        QVERIFY(preventedWhileUp);
        QVERIFY(popover && popover->isVisible() && !popover->preventsDismissal());
        const Renditions now = row.renditions();
        QCOMPARE(now.size(), std::size_t(2));
        // The scale comes from the slot that was clicked, not from the 30 x 20 image. The name is
        // the file's without its extension, upper case or not.
        QCOMPARE(now[0].scale, 1.0);
        QCOMPARE(now[0].name, std::optional<QString>(QStringLiteral("Front")));
        QCOMPARE(now[0].displayGamut, DisplayGamut::P3);
        QCOMPARE(now[1].name, std::optional<QString>(QStringLiteral("b")));
        // The document changed, but filling a slot leaves no undo step.
        QCOMPARE(row.context.undoStack()->count(), 0);
        // The popover shows the new slots.
        QTRY_VERIFY(
            qobject_cast<RenditionEditControl*>(row.list->renditionsView()->columns()[0].control));
        // The view and its columns are fetched again, because the picker that was clicked has
        // given way to an edit control.
        QVERIFY(row.list->renditionsView()->columns()[0].gamutName);

        // This is the same press that had no effect while the panel was up; now it closes the
        // popover.
        QTest::mouseClick(row.list->view()->viewport(), Qt::LeftButton, {}, {5, 300});
        QTRY_VERIFY(!popover);
    }

    void pickerPanelOutcomes_data() {
        QTest::addColumn<QString>("answer"); // empty: cancelled
        QTest::newRow("cancelled") << QString();
        QTest::newRow("not an image") << QStringLiteral("notes.txt");
        QTest::newRow("gone") << QStringLiteral("missing.png");
    }
    // A cancelled panel or an unreadable file leaves the slot empty, with no message, and
    // the popover can be dismissed again.
    void pickerPanelOutcomes() {
        QFETCH(QString, answer);
        Row row(parse({"b@2"}));
        // Only the text file is created. The "gone" row names a file that is never written, so
        // reading it fails for a different reason.
        if (answer == QLatin1String("notes.txt"))
            QVERIFY(testing_support::writeText(dir_.filePath(answer), "words"));
        RenditionsView* view = row.open();
        auto* picker = qobject_cast<RenditionPickerControl*>(view->columns()[0].control);
        if (!answer.isEmpty())
            row.dialogs.renditionImageAnswers.push_back(dir_.filePath(answer));
        const Renditions before = row.renditions();
        // The panel is started directly here; which clicks start it is checked in pickerHitArea.
        picker->pick();
        // One request means that a file that cannot be read does not bring the panel up a second
        // time.
        QCOMPARE(row.dialogs.renditionImageRequests, 1);
        QCOMPARE(row.renditions(), before);
        QVERIFY(!row.document().error());
        QVERIFY(!row.list->renditionsPopover()->preventsDismissal());
    }

    void pickerHitArea_data() {
        QTest::addColumn<QPoint>("offset"); // from the slot's top-left
        QTest::addColumn<bool>("opens");
        QTest::newRow("centre") << QPoint(22, 22) << true;
        QTest::newRow("transparent middle near the outline") << QPoint(8, 30) << true;
        QTest::newRow("top-left corner") << QPoint(0, 0) << true;
        // Offsets 0 to 44 lie inside a slot 45 wide, so 44 is the last point that reacts and 46 is
        // already outside.
        QTest::newRow("bottom-right corner") << QPoint(44, 44) << true;
        QTest::newRow("above the slot") << QPoint(20, -3) << false;
        QTest::newRow("right of the slot") << QPoint(46, 20) << false;
    }
    // The whole 45 x 45 slot reacts, its transparent middle too; the room around it not.
    void pickerHitArea() {
        QFETCH(QPoint, offset);
        QFETCH(bool, opens);
        FakeDialogs dialogs;
        bool prevented = false;
        // The control reads and sets the popover's dismissal lock through this pair of functions,
        // so a local flag can take the popover's place.
        RenditionPickerControl picker([](const Url&) {},
                                      {[&] { return prevented; }, [&](bool v) { prevented = v; }},
                                      &dialogs);
        picker.show();
        QCOMPARE(RenditionPickerControl::slotRect().size(), QSize(45, 45));
        // The offset is added to the slot's own corner, so the rows keep their meaning wherever
        // the slot sits within the control.
        QTest::mouseClick(&picker, Qt::LeftButton, {},
                          RenditionPickerControl::slotRect().topLeft() + offset);
        QCOMPARE(dialogs.renditionImageRequests, opens ? 1 : 0);
        QVERIFY(!prevented);
    }

    // The badge removes its slot's rendition; removing the layer's last one removes the
    // layer from the list and closes the popover, with no undo step.
    void removeFromSlots() {
        Row row(parse({"a@1", "b@2"}));
        RenditionsView* view = row.open();
        auto* second = qobject_cast<RenditionEditControl*>(view->columns()[1].control);
        QVERIFY(second);
        QTest::mouseClick(second->removeButton(), Qt::LeftButton);
        // The document is changed by the time the click returns, whereas the popover's columns may
        // follow later and are waited for.
        QCOMPARE(tags(row.renditions()), QStringList({"a"}));
        QTRY_VERIFY(qobject_cast<RenditionPickerControl*>(
            row.list->renditionsView()->columns()[1].control));
        QVERIFY(!row.index().data(LayerListModel::RenditionsCompleteRole).toBool());

        auto* first =
            qobject_cast<RenditionEditControl*>(row.list->renditionsView()->columns()[0].control);
        QVERIFY(first);
        // The id is kept before the removal, since row.id() would name "Other" afterwards.
        const QUuid id = row.id();
        QTest::mouseClick(first->removeButton(), Qt::LeftButton);
        QVERIFY(!row.document().layer(id));
        QCOMPARE(layerNames(row.document()), QStringList({"Other"}));
        QTRY_VERIFY(!row.list->renditionsPopover());
        QCOMPARE(row.context.undoStack()->count(), 0);
    }

    // Clicks outside and Escape close the popover unless dismissal is prevented; its own
    // button toggles it; another row's button opens that row's instead.
    void popoverDismissal() {
        Row row(parse({"a@1", "b@2"}));
        QVERIFY(row.open());
        QPointer<Popover> popover = row.list->renditionsPopover();
        QVERIFY(popover->isVisible());
        // The popover is open at this point, so the second click on the same button closes it.
        row.clickButton();
        QTRY_VERIFY(!popover);

        row.clickButton();
        popover = row.list->renditionsPopover();
        // The lock has to hold against both ways of closing. Once it is lifted, the same Escape
        // key works.
        popover->setPreventDismissal(true);
        QTest::mouseClick(row.list->view()->viewport(), Qt::LeftButton, {}, {5, 300});
        QTest::keyClick(row.list->view(), Qt::Key_Escape);
        QVERIFY(popover && popover->isVisible());
        popover->setPreventDismissal(false);
        QTest::keyClick(row.list->view(), Qt::Key_Escape);
        QTRY_VERIFY(!popover);

        row.clickButton();
        popover = row.list->renditionsPopover();
        // The button belongs to the second row, so one click has to close the first popover and
        // open another, whose layer id is checked below.
        const QRect other = row.list->view()->renditionsButtonRect(row.list->model()->index(1));
        QTest::mouseClick(row.list->view()->viewport(), Qt::LeftButton, {}, other.center());
        QTRY_VERIFY(!popover);
        QCOMPARE(row.list->renditionsLayerID(),
                 std::optional(row.document().layerStack().layers[1].id));
        // A press on the button neither selected the row nor started anything else.
        QVERIFY(!row.context.uiState()->selectedLayerID());
    }

    // The popover goes with its row: it follows a move and closes when the layer goes.
    void popoverFollowsItsRow() {
        Row row(parse({"a@1", "b@2"}));
        row.open();
        Popover* popover = row.list->renditionsPopover();
        const QRect before = popover->anchorRect();
        // The target 2 is a position counted before the layer is taken out, so with two layers it
        // means the end. The layer lands at index 1, where the removal below looks for it.
        row.document().moveLayers({0}, 2, row.context.undoStack());
        // The pointer must be the same: the open popover is moved along, not closed and opened
        // anew.
        QVERIFY(row.list->renditionsPopover() == popover);
        QVERIFY(popover->anchorRect().top() > before.top());
        QPointer<Popover> guard(popover);
        // QUuid(...) makes a copy, so the argument does not refer into the stack that is being
        // changed.
        row.document().removeLayer(QUuid(row.document().layerStack().layers[1].id));
        QTRY_VERIFY(!guard);
        // A panel hidden with the list takes the popover with it.
        row.open();
        // After the removal the first row is "Other", so this popover belongs to that layer.
        guard = row.list->renditionsPopover();
        QVERIFY(guard);
        row.window.hide();
        QTRY_VERIFY(!guard);
    }

    void fittedRect_data() {
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QRectF>("fitted");
        // The smaller ratio decides: 45/90 = 0.5 beats 45/30 = 1.5, giving 45 x 15. The 30 left
        // over in height is halved, so the top is at 15.
        QTest::newRow("wide") << QSizeF(90, 30) << QRectF(0, 15, 45, 15);
        QTest::newRow("tall") << QSizeF(10, 30) << QRectF(15, 0, 15, 45);
        // Small images are enlarged too: 5 x 5 grows ninefold to fill the square.
        QTest::newRow("small, scaled up") << QSizeF(5, 5) << QRectF(0, 0, 45, 45);
        // A side of zero gives a null rectangle, as no scale can be worked out from it.
        QTest::newRow("empty") << QSizeF(0, 30) << QRectF();
    }
    void fittedRect() {
        QFETCH(QSizeF, image);
        QFETCH(QRectF, fitted);
        // The test method has the same name as the function and hides it, so the namespace must be
        // written out.
        QCOMPARE(kolvane::fittedRect(image, QRectF(0, 0, 45, 45)), fitted);
    }

    // A wide image is letterboxed: drawn in its fitted band, nothing above or below.
    void letterboxed() {
        QImage wide(90, 30, QImage::Format_ARGB32);
        wide.fill(Qt::red);
        RenditionImageView view(foundation::Image(wide), false);
        view.resize(45, 45);
        // The white background gives a known colour to the parts that the view does not paint;
        // without it the checks above and below the band would prove nothing.
        view.setAutoFillBackground(true);
        QPalette p = view.palette();
        p.setColor(QPalette::Window, Qt::white);
        view.setPalette(p);
        QCOMPARE(view.imageRect(), QRectF(0, 15, 45, 15));
        QCOMPARE(pixel(&view, {22, 22}), QColor(Qt::red));
        // The second point is at the left edge, one pixel below the band's top, which shows that
        // the image spans the full width.
        QCOMPARE(pixel(&view, {0, 16}), QColor(Qt::red));
        QCOMPARE(pixel(&view, {22, 5}), QColor(Qt::white));
        QCOMPARE(pixel(&view, {22, 40}), QColor(Qt::white));
    }

    // Transparent parts of a thumbnail show the tiled checker; the same image in a filled
    // slot shows what is behind the slot.
    void checkerboard() {
        const QImage tile = alphaCheckerBoard();
        QVERIFY(!tile.isNull());
        // A set keeps each colour once, so its size is the number of tones in the tile.
        QSet<QRgb> tones;
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x)
                tones.insert(tile.pixel(x, y));
        QCOMPARE(tones.size(), 2);

        QImage clear(40, 40, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        RenditionImageView thumbnail(foundation::Image(clear), true);
        thumbnail.resize(40, 40);
        QSet<QRgb> seen;
        const QImage drawn = thumbnail.grab().toImage();
        for (int x = 0; x < 40; ++x)
            seen.insert(drawn.pixel(x, 20));
        // The sets must be equal: both tones have to occur along the line, and no third one from
        // scaling or blending.
        QCOMPARE(seen, tones);

        RenditionEditControl slot(foundation::Image(clear), [] {});
        slot.setAutoFillBackground(true);
        QPalette p = slot.palette();
        // Magenta is not a tone one expects in a checker, so a pattern painted behind the image
        // would show.
        p.setColor(QPalette::Window, Qt::magenta);
        slot.setPalette(p);
        const QImage filled = slot.grab().toImage();
        // The margins keep the sampled line clear of the slot's edges, and 25 from the top keeps
        // it below the remove badge, which reaches about 10 into the slot.
        const QRect inside = RenditionEditControl::slotRect().adjusted(2, 25, -2, -2);
        for (int x = inside.left(); x <= inside.right(); ++x)
            QCOMPARE(filled.pixelColor(x, inside.center().y()), QColor(Qt::magenta));

        // The list's rows draw the same checker behind a transparent layer.
        Row row({});
        NamedLayerStack stack = row.document().layerStack();
        stack.layers.front().renditions = {rendition("c", 2)};
        // rendition() fills its bitmap with blue, so the image is swapped for the transparent one
        // before the stack is set.
        stack.layers.front().renditions.front().image = foundation::Image(clear);
        row.document().setLayerStack(stack);
        const QRect rowRect = row.list->view()->visualRect(row.index());
        const QRectF thumb = LayerCellDelegate::thumbnailRect(rowRect, clear.size());
        const QImage list = row.list->view()->viewport()->grab().toImage();
        QSet<QRgb> inRow;
        // Four pixels are left out at each end so that the thumbnail's border does not add colours
        // to the set.
        for (int x = int(thumb.left()) + 4; x < int(thumb.right()) - 4; ++x)
            inRow.insert(list.pixel(x, int(thumb.center().y())));
        QCOMPARE(inRow, tones);
    }

    // A layer without an image shows a star on grey.
    void missingImage() {
        Row row({rendition("none", 2, false)});
        const QRect rowRect = row.list->view()->visualRect(row.index());
        // With no image there is no size to fit, so the box takes the largest thumbnail size.
        const QRectF box = LayerCellDelegate::thumbnailRect(rowRect, QSize());
        QCOMPARE(box.size(), QSizeF(LayerCellDelegate::kMaxRenditionImageSize));
        const QImage list = row.list->view()->viewport()->grab().toImage();
        const QColor corner = list.pixelColor((box.topLeft() + QPointF(4, 4)).toPoint());
        // Equal channels make it a grey, and the range only asks for a middle tone, so the shade
        // can be adjusted without breaking the test.
        QVERIFY(corner.red() == corner.green() && corner.green() == corner.blue());
        QVERIFY(corner.red() > 100 && corner.red() < 180);
        // A point 8 above the centre lies within the star, whereas the corner sampled before shows
        // the background.
        QCOMPARE(list.pixelColor(box.center().toPoint() + QPoint(0, -8)), QColor(Qt::white));
    }

    void badgeRect_data() {
        QTest::addColumn<QRectF>("content");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QRectF>("badge");
        // The badge is centred on the top edge, so half of its 20 lies above, at -10. It runs from
        // 27.5 to 47.5 and so passes the right edge by 2.5.
        QTest::newRow("square slot")
            << QRectF(0, 0, 45, 45) << int(Qt::LeftToRight) << QRectF(27.5, -10, 20, 20);
        // The badge follows the image and not the slot: the top edge at 11.25 less 10 gives 1.25.
        QTest::newRow("letterboxed image")
            << QRectF(0, 11.25, 45, 22.5) << int(Qt::LeftToRight) << QRectF(27.5, 1.25, 20, 20);
        // Mirrored, it passes the left edge by the same 2.5.
        QTest::newRow("right to left")
            << QRectF(0, 0, 45, 45) << int(Qt::RightToLeft) << QRectF(-2.5, -10, 20, 20);
    }
    void badgeRect() {
        QFETCH(QRectF, content);
        QFETCH(int, direction);
        QFETCH(QRectF, badge);
        QCOMPARE(kolvane::badgeRect(content, QSizeF(20, 20), Qt::LayoutDirection(direction)),
                 badge);
    }

    // The remove badge: a 20 x 20 red circle with a white cross on the image's top-trailing
    // corner, partly outside the image.
    void removeBadge() {
        QImage square(45, 45, QImage::Format_ARGB32);
        square.fill(Qt::green);
        int removed = 0;
        RenditionEditControl slot(foundation::Image(square), [&] { ++removed; });
        slot.show();
        DestructiveCircleButton* badge = slot.removeButton();
        QCOMPARE(badge->size(), QSize(20, 20));
        const QRect image = RenditionEditControl::slotRect();
        // The two checks together mean a partial overlap: the badge touches the image but is not
        // held within it.
        QVERIFY(badge->geometry().intersects(image));
        QVERIFY(!image.contains(badge->geometry()));
        QVERIFY(badge->geometry().right() > image.right());
        QVERIFY(badge->geometry().top() < image.top());
        const QImage drawn = badge->grab().toImage();
        // This point is inside the circle, left of the cross; (10, 10) is the centre, where the
        // strokes meet.
        const QColor red = drawn.pixelColor(4, 10);
        QVERIFY(red.red() > 200 && red.green() < 100 && red.blue() < 100);
        QCOMPARE(drawn.pixelColor(10, 10), QColor(Qt::white));
        QVERIFY(drawn.pixelColor(0, 0) != red); // a circle: the corners are not painted
        // Pressing does not change its look.
        QTest::mousePress(badge, Qt::LeftButton, {}, {10, 10});
        // The grab is taken between press and release, while the button is held down.
        QCOMPARE(badge->grab().toImage(), drawn);
        QTest::mouseRelease(badge, Qt::LeftButton, {}, {10, 10});
        // The callback has run exactly once after a full press and release.
        QCOMPARE(removed, 1);
        // Outside the circle the press misses.
        QTest::mouseClick(badge, Qt::LeftButton, {}, {1, 1});
        // (1, 1) is within the 20 x 20 widget but about 12.7 from its centre, beyond the radius of
        // 10, so the count stays at 1.
        QCOMPARE(removed, 1);
    }
};

// The macro supplies main() with an application object, which the widgets need. The moc output is
// included below it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRenditions)
#include "tst_renditions.moc"
