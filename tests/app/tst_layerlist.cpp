// The layer sidebar without a display: the placeholder and the list, drops of files on
// both, reordering by drag with undo, removal by key and button, the add button and its
// panel, the scale control, the clean-up after rendition edits, and the rows following
// every change of the document.

#include "app/documentcontroller.h"
#include "app/documentwindow.h"
#include "app/fields.h"
#include "app/layeractions.h"
#include "app/layercell.h"
#include "app/layerlist.h"
#include "app/layerlistmodel.h"
#include "app/layertoolbar.h"
#include "app/sidebars.h"
#include "app/windowcontext.h"
#include "foundation/l10n.h"
#include "shellfakes.h"
#include "testimages.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace kolvane;
using namespace shelltest;

namespace {
QString text(const char* key) {
    return foundation::l10n::lookup(key);
}

// A sidebar over its own window state, shown at the sidebar's width.
struct Sidebar {
    explicit Sidebar(LayeredFileFormat format = LayeredFileFormat::kst, QStringList names = {})
        : context(std::make_shared<KSTDocument>(format)) {
        if (!names.isEmpty())
            appendLayers(*context.document(), names);
        sidebar = new LayerSidebar(&context);
        sidebar->setDialogs(&dialogs);
        auto* column = new QVBoxLayout(&host);
        column->addWidget(sidebar);
        field = new QLineEdit;
        column->addWidget(field);
        host.resize(220, 700);
        host.show();
    }
    KSTDocument& document() { return *context.document(); }
    UIState& state() { return *context.uiState(); }
    LayerList& list() { return *sidebar->list(); }
    LayerListView& view() { return *sidebar->list()->view(); }
    LayerToolBar& toolbar() { return *sidebar->toolBar(); }
    QUuid id(int row) const { return context.document()->layerStack().layers.at(row).id; }
    // A point in the row, at a fraction of its height, in viewport coordinates.
    QPoint inRow(int row, double fraction) {
        const QRect r = view().visualRect(list().model()->index(row));
        return QPoint(r.center().x(), r.top() + int(r.height() * fraction));
    }

    FakeDialogs dialogs;
    WindowContext context;
    QWidget host;
    LayerSidebar* sidebar;
    QLineEdit* field;
};

// A drop of the data on the widget at the point, as the platform delivers one; returns
// whether the widget took it. The drag is announced first, as it would be.
bool drop(QWidget* target, const QPoint& at, QMimeData* data,
          Qt::DropAction action = Qt::CopyAction) {
    QDragEnterEvent enter(at, action, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), action, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

QMimeData* filesData(const QStringList& paths, const QList<QUrl>& more = {}) {
    auto* data = new QMimeData; // the caller's unique_ptr owns it
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls + more);
    return data;
}

// The names of the stack's layers at the time of each change.
QStringList namesAfterEachChange(KSTDocument& d, std::function<void()> action) {
    QStringList seen;
    auto c = QObject::connect(&d, &KSTDocument::layerStackChanged,
                              [&] { seen << layerNames(d).join(u','); });
    action();
    QObject::disconnect(c);
    return seen;
}
} // namespace

class TestLayerList : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString picture(const QString& name, QSize size = {40, 20}) {
        const QString path = dir_.filePath(name + QStringLiteral(".png"));
        if (!QFile::exists(path))
            testing_support::writePng(path, size.width(), size.height(), Qt::darkCyan);
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    }

    void placeholderWhileEmpty() {
        Sidebar s;
        QVERIFY(s.list().showsPlaceholder());
        QCOMPARE(s.list().placeholder()->callout()->text(), text("LAYER_PANEL_DRAG_PLACEHOLDER"));
        QCOMPARE(s.list().placeholder()->callout()->textFormat(), Qt::PlainText);
        QVERIFY(s.toolbar().removeButton()->isHidden());
        QVERIFY(s.toolbar().addButton()->isEnabled());
        QCOMPARE(s.toolbar().addButton()->toolTip(), text("HELP_ADD_LAYER"));
        QCOMPARE(s.toolbar().removeButton()->toolTip(), text("HELP_REMOVE_LAYER"));
        QCOMPARE(s.toolbar().height(), LayerSidebar::kToolbarHeight);

        appendLayers(s.document(), {"A", "B"});
        QVERIFY(!s.list().showsPlaceholder());
        QCOMPARE(s.view().model()->rowCount(), 2);

        // Removing the last layer brings the placeholder back.
        s.state().setSelectedLayerID(s.id(0));
        removeSelectedLayer(s.context);
        QVERIFY(!s.list().showsPlaceholder());
        s.state().setSelectedLayerID(s.id(0));
        QTest::mouseClick(s.toolbar().removeButton(), Qt::LeftButton);
        QVERIFY(s.list().showsPlaceholder());
        QVERIFY(s.toolbar().removeButton()->isHidden());
    }

    // The placeholder takes file drops at once and adds the files in front, later.
    void dropOnPlaceholder() {
        Sidebar s;
        std::unique_ptr<QMimeData> data(
            filesData({picture("a"), picture("b")}, {QUrl("https://example.com/c.png")}));
        QVERIFY(drop(s.list().placeholder(), {50, 50}, data.get()));
        QVERIFY(s.document().layerStack().layers.empty()); // nothing yet: loaded afterwards
        QTRY_COMPARE(layerNames(s.document()), QStringList({"b", "a"}));
        QVERIFY(!s.list().showsPlaceholder());
        QVERIFY(!s.document().error());

        // What carries no file is refused when it enters.
        Sidebar other;
        QMimeData words;
        words.setText(QStringLiteral("not a file"));
        QVERIFY(!drop(other.list().placeholder(), {50, 50}, &words));
        QMimeData web;
        web.setUrls({QUrl("https://example.com/a.png")});
        QVERIFY(!drop(other.list().placeholder(), {50, 50}, &web));
    }

    // A drop that loads nothing still counts as performed, and a file that is no image is
    // reported by the document.
    void placeholderDropOfUnreadableFile() {
        Sidebar s;
        const QString notes = dir_.filePath(QStringLiteral("notes.txt"));
        QVERIFY(testing_support::writeText(notes, "hello"));
        std::unique_ptr<QMimeData> data(filesData({notes}));
        QVERIFY(s.list().performDrop(data.get()));
        QTRY_VERIFY(s.document().error().has_value());
        QVERIFY(s.document().error()->displayTitle().contains(QStringLiteral("notes.txt")));
        QVERIFY(s.document().layerStack().layers.empty());
    }

    void dropBetweenRows_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("upper half of the first row")
            << 0 << 0.2 << QStringList{"y", "x", "A", "B", "C"};
        QTest::newRow("lower half of the second row")
            << 1 << 0.8 << QStringList{"A", "B", "y", "x", "C"};
        QTest::newRow("upper half of the third row")
            << 2 << 0.3 << QStringList{"A", "B", "y", "x", "C"};
        QTest::newRow("lower half of the last row")
            << 2 << 0.9 << QStringList{"A", "B", "C", "y", "x"};
        QTest::newRow("below every row") << -1 << 0.0 << QStringList{"A", "B", "C", "y", "x"};
    }
    // Files dropped between rows become layers there, the last dropped one at the place.
    void dropBetweenRows() {
        QFETCH(int, row);
        QFETCH(double, fraction);
        QFETCH(QStringList, names);
        Sidebar s(LayeredFileFormat::kst, {"A", "B", "C"});
        const QPoint at =
            row >= 0 ? s.inRow(row, fraction) : QPoint(50, s.view().viewport()->height() - 5);
        std::unique_ptr<QMimeData> data(filesData({picture("x"), picture("y")}));
        QVERIFY(drop(s.view().viewport(), at, data.get()));
        QTRY_COMPARE(layerNames(s.document()), names);
        QCOMPARE(s.context.undoStack()->count(), 0); // adding is not undoable
    }

    // Layers removed between the drop and the add: the files go behind the last layer.
    void dropPlaceGoneMeanwhile() {
        Sidebar s(LayeredFileFormat::kst, {"A", "B", "C"});
        std::unique_ptr<QMimeData> data(filesData({picture("x")}));
        QVERIFY(drop(s.view().viewport(), s.inRow(2, 0.9), data.get()));
        s.document().removeLayer(s.id(0));
        s.document().removeLayer(s.id(0));
        QTRY_COMPARE(layerNames(s.document()), QStringList({"C", "x"}));
        QVERIFY(!s.document().error());
    }

    // Only local files are taken from a drop, in the order dropped; a drop of nothing but
    // other things is not for the list.
    void dropKeepsLocalFilesOnly() {
        Sidebar s(LayeredFileFormat::kst, {"A"});
        QUrl local = QUrl::fromLocalFile(picture("y"));
        local.setHost(QStringLiteral("localhost"));
        QUrl remote = QUrl::fromLocalFile(picture("z"));
        remote.setHost(QStringLiteral("elsewhere.example.com"));
        std::unique_ptr<QMimeData> mixed(
            filesData({picture("x")}, {QUrl("https://example.com/w.png"), remote, local}));
        QVERIFY(drop(s.view().viewport(), s.inRow(0, 0.1), mixed.get()));
        QTRY_COMPARE(layerNames(s.document()), QStringList({"y", "x", "A"}));
        QTest::qWait(10);
        QVERIFY(!s.document().error()); // the remote file was skipped, not tried
        QCOMPARE(layerNames(s.document()), QStringList({"y", "x", "A"}));
        QMimeData web;
        web.setUrls({QUrl("https://example.com/y.png")});
        QVERIFY(!drop(s.view().viewport(), s.inRow(0, 0.1), &web));
    }

    // At the limit the drop still reaches the document, which refuses it with its error.
    void dropAtTheLimit() {
        Sidebar s(LayeredFileFormat::hkst, {"A", "B", "C"});
        std::unique_ptr<QMimeData> data(filesData({picture("x")}));
        QVERIFY(drop(s.view().viewport(), s.inRow(0, 0.1), data.get()));
        QTRY_VERIFY(s.document().error().has_value());
        QCOMPARE(s.document().layerStack().layers.size(), std::size_t(3));
    }

    void moveByDrag_data() {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("front one down") << QList<int>{0} << 2 << QStringList{"B", "A", "C", "D"};
        QTest::newRow("back one to the front")
            << QList<int>{3} << 0 << QStringList{"D", "A", "B", "C"};
        QTest::newRow("to the end") << QList<int>{1} << 4 << QStringList{"A", "C", "D", "B"};
        QTest::newRow("two at once") << QList<int>{0, 2} << 4 << QStringList{"B", "D", "A", "C"};
        QTest::newRow("onto its own place")
            << QList<int>{1} << 2 << QStringList{"A", "B", "C", "D"};
    }
    // A drag of rows is one move, one undo step; undo and redo give the orders back.
    void moveByDrag() {
        QFETCH(QList<int>, rows);
        QFETCH(int, destination);
        QFETCH(QStringList, names);
        Sidebar s(LayeredFileFormat::kst, {"A", "B", "C", "D"});
        const QStringList before = layerNames(s.document());
        LayerListModel* model = s.list().model();
        QModelIndexList indexes;
        for (int r : rows)
            indexes << model->index(r);
        std::unique_ptr<QMimeData> data(model->mimeData(indexes));
        const QStringList changes = namesAfterEachChange(s.document(), [&] {
            QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, destination, 0, {}));
        });
        QCOMPARE(layerNames(s.document()), names);
        const bool moved = names != before;
        QCOMPARE(s.context.undoStack()->count(), moved ? 1 : 0);
        if (!moved)
            return;
        // One published change for the move (its refit publishes the same order again).
        QCOMPARE(changes.last(), names.join(u','));
        QCOMPARE(changes.first(), names.join(u','));
        s.context.undoStack()->undo();
        QCOMPARE(layerNames(s.document()), before);
        s.context.undoStack()->redo();
        QCOMPARE(layerNames(s.document()), names);
    }

    // Rows move only within their own list: layers of another document, or a drop whose
    // drag did not start in this list, move nothing.
    void foreignRowsMoveNothing() {
        Sidebar s(LayeredFileFormat::kst, {"A", "B"});
        Sidebar other(LayeredFileFormat::kst, {"X", "Y"});
        std::unique_ptr<QMimeData> foreign(
            other.list().model()->mimeData({other.list().model()->index(0)}));
        QVERIFY(!s.list().model()->dropMimeData(foreign.get(), Qt::MoveAction, 2, 0, {}));
        std::unique_ptr<QMimeData> own(s.list().model()->mimeData({s.list().model()->index(0)}));
        // A synthetic drop has no source: it is not a drag of this list.
        QVERIFY(!drop(s.view().viewport(), s.inRow(1, 0.9), own.get(), Qt::MoveAction));
        QCOMPARE(layerNames(s.document()), QStringList({"A", "B"}));
        QCOMPARE(s.context.undoStack()->count(), 0);
    }

    void dropIndexFollowsTheRows() {
        Sidebar s(LayeredFileFormat::kst, {"A", "B", "C"});
        QCOMPARE(s.view().dropIndexAt(s.inRow(0, 0.4)), 0);
        QCOMPARE(s.view().dropIndexAt(s.inRow(0, 0.6)), 1);
        QCOMPARE(s.view().dropIndexAt(s.inRow(2, 0.6)), 3);
        // While a drag of files is over the list it shows where they would go.
        std::unique_ptr<QMimeData> data(filesData({picture("x")}));
        QDragEnterEvent enter(s.inRow(1, 0.9), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(s.view().viewport(), &enter);
        QCOMPARE(s.view().dropIndicatorIndex(), 2);
        QDragLeaveEvent leave;
        QApplication::sendEvent(s.view().viewport(), &leave);
        QCOMPARE(s.view().dropIndicatorIndex(), -1);
    }

    // A list taller than its panel scrolls while a drag is held near its lower edge, so a
    // drop can reach the end.
    void dragScrollsNearTheEdge() {
        Sidebar s(LayeredFileFormat::kst, {"A", "B", "C", "D", "E"});
        s.host.resize(220, 320);
        QTRY_VERIFY(s.view().verticalScrollBar()->maximum() > 0);
        QScrollBar* bar = s.view().verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        std::unique_ptr<QMimeData> data(filesData({picture("x")}));
        const QPoint nearBottom(50, s.view().viewport()->height() - 3);
        QCursor::setPos(s.view().viewport()->mapToGlobal(nearBottom));
        QDragEnterEvent enter(nearBottom, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(s.view().viewport(), &enter);
        QDragMoveEvent move(nearBottom, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(s.view().viewport(), &move);
        QVERIFY(move.isAccepted());
        QTRY_COMPARE(bar->value(), bar->maximum());
        // The last row came into view: a drop there goes behind it.
        QCOMPARE(s.view().dropIndicatorIndex(), 5);
        QDragLeaveEvent leave;
        QApplication::sendEvent(s.view().viewport(), &leave);
        const int scrolled = bar->value();
        QTest::qWait(100);
        QCOMPARE(bar->value(), scrolled);
    }

    void deleteKey_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("removes");
        QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << true;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << true;
        QTest::newRow("keypad Delete") << int(Qt::Key_Delete) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Backspace")
            << int(Qt::Key_Backspace) << int(Qt::ControlModifier) << false;
    }
    // Delete and Backspace remove the selected layer, without undo, while the list has the
    // focus.
    void deleteKey() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, removes);
        Sidebar s(LayeredFileFormat::kst, {"A", "B"});
        s.state().setSelectedLayerID(s.id(1));
        QTest::keyClick(&s.view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const QStringList expected = removes ? QStringList{"A"} : QStringList{"A", "B"};
        QCOMPARE(layerNames(s.document()), expected);
        QCOMPARE(s.state().selectedLayerID().has_value(), !removes);
        QCOMPARE(s.context.undoStack()->count(), 0);
    }

    // Without a selection the key changes nothing; typed in a field of the window it is
    // the field's.
    void deleteKeyScope() {
        Sidebar s(LayeredFileFormat::kst, {"A", "B"});
        QTest::keyClick(&s.view(), Qt::Key_Delete);
        QCOMPARE(layerNames(s.document()), QStringList({"A", "B"}));
        s.state().setSelectedLayerID(s.id(0));
        s.field->setText(QStringLiteral("12"));
        QTest::keyClick(s.field, Qt::Key_Backspace);
        QTest::keyClick(s.field, Qt::Key_Delete);
        QCOMPARE(s.field->text(), QStringLiteral("1"));
        QCOMPARE(layerNames(s.document()), QStringList({"A", "B"}));
    }

    // The selection is cleared before the layer goes, so nothing shows a removed layer.
    void removeClearsSelectionFirst() {
        Sidebar s(LayeredFileFormat::kst, {"A", "B"});
        s.state().setSelectedLayerID(s.id(0));
        QVERIFY(s.toolbar().removeButton()->isVisible());
        QStringList layersWhenCleared;
        connect(&s.state(), &UIState::selectedLayerIDChanged, this,
                [&] { layersWhenCleared = layerNames(s.document()); });
        QTest::mouseClick(s.toolbar().removeButton(), Qt::LeftButton);
        QCOMPARE(layersWhenCleared, QStringList({"A", "B"}));
        QCOMPARE(layerNames(s.document()), QStringList({"B"}));
        QVERIFY(!s.state().selectedLayerID());
        QVERIFY(s.toolbar().removeButton()->isHidden());
        QCOMPARE(s.context.undoStack()->count(), 0);
    }

    // The rows and the window's selection follow each other, by layer.
    void selectionFollowsTheLayer() {
        Sidebar s(LayeredFileFormat::kst, {"A", "B", "C"});
        QTest::mouseClick(s.view().viewport(), Qt::LeftButton, {}, s.inRow(1, 0.5));
        QCOMPARE(s.state().selectedLayerID(), std::optional(s.id(1)));
        const QUuid b = s.id(1);
        s.document().moveLayers({1}, 3, s.context.undoStack());
        QCOMPARE(s.state().selectedLayerID(), std::optional(b));
        QCOMPARE(s.view().selectionModel()->selectedRows().value(0).row(), 2);
        s.state().setSelectedLayerID(s.id(0));
        QCOMPARE(s.view().selectionModel()->selectedRows().value(0).row(), 0);
        // A selection naming no layer selects no row and is kept.
        const QUuid unknown = QUuid::createUuid();
        s.state().setSelectedLayerID(unknown);
        QVERIFY(s.view().selectionModel()->selectedRows().isEmpty());
        QCOMPARE(s.state().selectedLayerID(), std::optional(unknown));
    }

    void addButtonAtTheLimit_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("layers");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("kst, 4") << int(LayeredFileFormat::kst) << 4 << true;
        QTest::newRow("kst, 5") << int(LayeredFileFormat::kst) << 5 << false;
        QTest::newRow("kct, 4") << int(LayeredFileFormat::kct) << 4 << true;
        QTest::newRow("kct, 5") << int(LayeredFileFormat::kct) << 5 << false;
        QTest::newRow("hkst, 2") << int(LayeredFileFormat::hkst) << 2 << true;
        QTest::newRow("hkst, 3") << int(LayeredFileFormat::hkst) << 3 << false;
    }
    void addButtonAtTheLimit() {
        QFETCH(int, format);
        QFETCH(int, layers);
        QFETCH(bool, enabled);
        QStringList names;
        for (int i = 0; i < layers - 1; ++i)
            names << QStringLiteral("L%1").arg(i);
        Sidebar s(LayeredFileFormat(format), names);
        QVERIFY(s.toolbar().addButton()->isEnabled());
        appendLayers(s.document(), {"last"});
        QCOMPARE(s.toolbar().addButton()->isEnabled(), enabled);
        // It follows the stack back.
        s.document().removeLayer(s.id(0));
        QVERIFY(s.toolbar().addButton()->isEnabled());
    }

    // Files chosen in the panel go in front of every layer, the last chosen frontmost, at
    // the window's preview scale.
    void addFromOpenPanel() {
        Sidebar s(LayeredFileFormat::kst, {"A"});
        s.state().setPreviewScale(RenditionContentScale::scale1x);
        s.dialogs.imageAnswers.push_back({picture("p"), picture("q"), picture("r")});
        QTest::mouseClick(s.toolbar().addButton(), Qt::LeftButton);
        QCOMPARE(s.dialogs.imageRequests, 1);
        QTRY_COMPARE(layerNames(s.document()), QStringList({"r", "q", "p", "A"}));
        QCOMPARE(s.document().layerStack().layers.front().renditions.front().scale, 1.0);
        QCOMPARE(s.context.undoStack()->count(), 0);

        // A cancelled panel changes nothing.
        QTest::mouseClick(s.toolbar().addButton(), Qt::LeftButton);
        QCOMPARE(s.dialogs.imageRequests, 2);
        QTest::qWait(10);
        QCOMPARE(layerNames(s.document()), QStringList({"r", "q", "p", "A"}));
        QVERIFY(!s.document().error());
    }

    void scaleControl_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("offered"); // empty: the fixed text
        QTest::newRow("kst") << int(LayeredFileFormat::kst) << QStringList{"1x", "2x"};
        QTest::newRow("kct") << int(LayeredFileFormat::kct) << QStringList{"1x", "2x"};
        QTest::newRow("hkst") << int(LayeredFileFormat::hkst) << QStringList{};
    }
    void scaleControl() {
        QFETCH(int, format);
        QFETCH(QStringList, offered);
        Sidebar s{LayeredFileFormat(format)};
        CasePickerField* picker = s.toolbar().scalePicker();
        if (offered.isEmpty()) {
            QVERIFY(!picker);
            QVERIFY(s.toolbar().scaleLabel());
            QCOMPARE(s.toolbar().scaleLabel()->text(), text("CONTENTSCALE_NAME_2X"));
            QVERIFY(s.toolbar().scaleLabel()->toolTip().isEmpty());
            return;
        }
        QVERIFY(picker && !s.toolbar().scaleLabel());
        QStringList expected;
        for (const QString& name : offered)
            expected << text(qPrintable(QStringLiteral("CONTENTSCALE_NAME_") + name.toUpper()));
        QCOMPARE(picker->itemTitles(), expected);
        QCOMPARE(picker->width(), LayerToolBar::kContentScalePickerWidth);
        QCOMPARE(picker->comboBox()->toolTip(), text("HELP_PREVIEW_SCALE"));
        QCOMPARE(picker->comboBox()->currentIndex(), 1); // 2x at first
        // The user's choice is the window's preview scale, and the picker follows it.
        picker->comboBox()->setCurrentIndex(0);
        emit picker->comboBox()->activated(0);
        QCOMPARE(s.state().previewScale(), RenditionContentScale::scale1x);
        s.state().setPreviewScale(RenditionContentScale::scale2x);
        QCOMPARE(picker->comboBox()->currentIndex(), 1);
    }

    // A compiled document saved as KST keeps its picker; the format's rules follow it.
    void scaleControlFollowsFormat() {
        Sidebar s(LayeredFileFormat::kct, {"A", "B", "C", "D", "E"});
        QVERIFY(!s.toolbar().addButton()->isEnabled());
        s.document().setFormat(LayeredFileFormat::hkst);
        QVERIFY(s.toolbar().scaleLabel());
        QVERIFY(!s.toolbar().scalePicker());
        QVERIFY(!s.list().model()->index(0).data(LayerListModel::HasRenditionsButtonRole).toBool());
    }

    // Thumbnails are the layers' images at the window's preview scale.
    void thumbnailFollowsPreviewScale() {
        Sidebar s(LayeredFileFormat::kst, {"A"});
        NamedLayerStack stack = s.document().layerStack();
        QImage one(8, 8, QImage::Format_ARGB32);
        one.fill(Qt::red);
        NamedLayerRendition r1 = stack.layers[0].renditions[0];
        r1.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        r1.scale = 1.0;
        r1.image = foundation::Image(one);
        stack.layers[0].renditions.push_back(r1);
        s.document().setLayerStack(stack);
        const QModelIndex row = s.list().model()->index(0);
        QCOMPARE(row.data(Qt::DecorationRole).value<QImage>(),
                 stack.layers[0].image(RenditionContentScale::scale2x).bitmap());
        QSignalSpy changed(s.list().model(), &QAbstractItemModel::dataChanged);
        s.state().setPreviewScale(RenditionContentScale::scale1x);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(row.data(Qt::DecorationRole).value<QImage>(), one);

        // A large image is handed over scaled down, proportions kept, made once.
        QImage large(1000, 500, QImage::Format_ARGB32);
        large.fill(Qt::green);
        stack.layers[0].renditions[1].image = foundation::Image(large);
        s.document().setLayerStack(stack);
        const QImage thumbnail = row.data(Qt::DecorationRole).value<QImage>();
        QCOMPARE(thumbnail.size(),
                 QSize(LayerListModel::kThumbnailPixels, LayerListModel::kThumbnailPixels / 2));
        QCOMPARE(thumbnail.pixelColor(10, 10), QColor(Qt::green));
        QCOMPARE(row.data(Qt::DecorationRole).value<QImage>().cacheKey(), thumbnail.cacheKey());
    }

    void cleanUp_data() {
        QTest::addColumn<QList<int>>("renditions"); // per layer A, B, C
        QTest::addColumn<int>("edited");            // the layer whose renditions are written
        QTest::addColumn<int>("written");           // how many of them are kept
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("changes"); // published stacks
        QTest::newRow("last rendition removed")
            << QList<int>{1, 1, 1} << 1 << 0 << QStringList{"A", "C"} << 2;
        QTest::newRow("every layer without renditions goes")
            << QList<int>{2, 0, 0} << 0 << 1 << QStringList{"A"} << 2;
        QTest::newRow("all keep a rendition")
            << QList<int>{2, 1, 1} << 0 << 1 << QStringList{"A", "B", "C"} << 1;
        QTest::newRow("nothing changes")
            << QList<int>{2, 1, 1} << 0 << 2 << QStringList{"A", "B", "C"} << 0;
    }
    // A renditions write that leaves layers without renditions drops them: no undo step, no
    // refit, the selection left alone.
    void cleanUp() {
        QFETCH(QList<int>, renditions);
        QFETCH(int, edited);
        QFETCH(int, written);
        QFETCH(QStringList, names);
        QFETCH(int, changes);
        Sidebar s;
        NamedLayerStack stack = s.document().layerStack();
        const QStringList all{"A", "B", "C"};
        for (int i = 0; i < 3; ++i) {
            NamedLayerImage layer = makeLayer(all[i], foundation::Rect(0, 0, 100 * (i + 1), 50));
            const NamedLayerRendition first = layer.renditions.front();
            layer.renditions.clear();
            for (int k = 0; k < renditions[i]; ++k) {
                layer.renditions.push_back(first);
                layer.renditions.back().id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            }
            stack.layers.push_back(layer);
        }
        stack.fitCanvasToLayers();
        s.document().setLayerStack(stack);
        const foundation::Size canvas = s.document().layerStack().size;
        s.state().setSelectedLayerID(s.id(1));
        auto binding = renditionsBinding(&s.context, s.id(edited));
        auto kept = binding.get();
        kept.resize(std::size_t(written));
        QSignalSpy published(&s.document(), &KSTDocument::layerStackChanged);
        binding.set(kept);
        QCOMPARE(layerNames(s.document()), names);
        QCOMPARE(published.count(), changes);
        QCOMPARE(s.document().layerStack().size, canvas);
        QCOMPARE(s.state().selectedLayerID(), std::optional(stack.layers[1].id));
        QCOMPARE(s.context.undoStack()->count(), 0);
    }

    // A selection left naming a removed layer keeps the remove button, which then only
    // clears it.
    void staleSelectionAfterCleanUp() {
        Sidebar s(LayeredFileFormat::kst, {"A", "B"});
        const QUuid a = s.id(0);
        s.state().setSelectedLayerID(a);
        renditionsBinding(&s.context, a).set({});
        QCOMPARE(layerNames(s.document()), QStringList({"B"}));
        QCOMPARE(s.state().selectedLayerID(), std::optional(a));
        QVERIFY(s.toolbar().removeButton()->isVisible());
        QTest::keyClick(&s.view(), Qt::Key_Delete);
        QVERIFY(!s.state().selectedLayerID());
        QCOMPARE(layerNames(s.document()), QStringList({"B"}));
    }

    // The renditions of a row land on its layer even when the rows moved since the row's
    // binding was made (a posted insertion, a move).
    void renditionsWriteFindsTheLayer() {
        Sidebar s(LayeredFileFormat::kst, {"A", "B"});
        auto bindingOfB = renditionsBinding(&s.context, s.id(1));
        s.document().addLayers({Url::fromLocalFile(picture("x"))}, 0, 2.0);
        QTRY_COMPARE(layerNames(s.document()), QStringList({"x", "A", "B"}));
        auto two = bindingOfB.get();
        two.push_back(two.front());
        two.back().id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        two.back().scale = 1.0;
        bindingOfB.set(two);
        const auto& layers = s.document().layerStack().layers;
        QCOMPARE(layers[2].renditions.size(), std::size_t(2));
        QCOMPARE(layers[1].renditions.size(), std::size_t(1));
        // A layer that is gone reads as empty and is not written.
        s.document().removeLayer(QUuid(layers[2].id));
        QVERIFY(bindingOfB.get().empty());
        const NamedLayerStack before = s.document().layerStack();
        bindingOfB.set(two);
        QCOMPARE(s.document().layerStack(), before);
    }

    void rowsFollowTheDocument_data() {
        QTest::addColumn<QStringList>("next");
        QTest::newRow("reversed") << QStringList{"E", "D", "C", "B", "A"};
        QTest::newRow("some removed") << QStringList{"B", "D"};
        QTest::newRow("new and moved") << QStringList{"X", "C", "A", "Y", "E"};
        QTest::newRow("emptied") << QStringList{};
        QTest::newRow("one moved back") << QStringList{"B", "C", "D", "E", "A"};
    }
    // Whatever the document publishes, the rows become its layers with row moves, removals
    // and insertions that keep every surviving row's index pointing at its layer.
    void rowsFollowTheDocument() {
        QFETCH(QStringList, next);
        Sidebar s(LayeredFileFormat::kst, {"A", "B", "C", "D", "E"});
        LayerListModel* model = s.list().model();
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QHash<QString, NamedLayerImage> byName;
        for (const auto& l : s.document().layerStack().layers)
            byName.insert(l.name, l);
        QHash<QString, QPersistentModelIndex> indexes;
        for (int row = 0; row < model->rowCount(); ++row)
            indexes.insert(model->index(row).data().toString(), model->index(row));
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);

        NamedLayerStack stack = s.document().layerStack();
        stack.layers.clear();
        for (const QString& name : next)
            stack.layers.push_back(byName.contains(name)
                                       ? byName[name]
                                       : makeLayer(name, foundation::Rect(0, 0, 10, 10)));
        s.document().setLayerStack(stack);

        QCOMPARE(reset.count(), 0);
        QStringList rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row).data().toString();
        QCOMPARE(rows, next);
        for (auto it = indexes.begin(); it != indexes.end(); ++it) {
            if (next.contains(it.key()))
                QCOMPARE(it.value().data().toString(), it.key());
            else
                QVERIFY(!it.value().isValid());
        }
        // A content change of a layer reaches its row.
        if (!next.isEmpty()) {
            stack.layers.front().frame = foundation::Rect(1, 2, 3, 4);
            QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
            s.document().setLayerStack(stack);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
        }
    }

    // A document window hands its panels to the sidebar.
    void windowPanels() {
        FakeDialogs dialogs;
        FakeDocumentIO io;
        ShellServices services;
        services.dialogs = &dialogs;
        services.io = &io;
        DocumentController controller(services);
        DocumentWindow* w = controller.newDocument(LayeredFileFormat::kst);
        LayerSidebar* sidebar = w->findChild<LayerSidebar*>();
        QVERIFY(sidebar);
        dialogs.imageAnswers.push_back({picture("w")});
        QTest::mouseClick(sidebar->toolBar()->addButton(), Qt::LeftButton);
        QCOMPARE(dialogs.imageRequests, 1);
        QTRY_COMPARE(layerNames(*w->document()), QStringList({"w"}));
        QVERIFY(w->isModified());
    }

    // Reverting replaces the document: the rows become the new document's.
    void rowsFollowAReplacedDocument() {
        Sidebar s(LayeredFileFormat::kst, {"A", "B"});
        auto replacement = std::make_shared<KSTDocument>(LayeredFileFormat::hkst);
        appendLayers(*replacement, {"X"});
        s.context.replaceDocument(replacement);
        QCOMPARE(s.list().model()->rowCount(), 1);
        QCOMPARE(s.list().model()->index(0).data().toString(), QStringLiteral("X"));
        QVERIFY(s.toolbar().scaleLabel());
    }
};

QTEST_MAIN(TestLayerList)
#include "tst_layerlist.moc"
