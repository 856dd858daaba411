// The compiled export's panel and alerts as widgets: the folder panel's settings and its
// file name row, the two-way binding of the name, and the dialogs driven to an answer so
// the test never blocks.

#include "document/ui/kctexportdialogs.h"
#include "document/ui/kctexportpanel.h"
#include "foundation/l10n.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace kolvane;

namespace {

// Expected texts go through the same lookup as the keys name, so the comparisons do not depend on
// the wording of a translation.
QString tr0(const char* key) {
    return foundation::l10n::lookup(key);
}

// Runs the action on the next modal widget of the type once it is up.
template <typename T> void whenModal(std::function<void(T*)> action) {
    // Call this before the call that opens the dialog: that call blocks, and the dialog's own
    // event loop is what delivers the timeouts. The timer repeats until a modal widget of type T
    // is active; other modal widgets are passed over.
    auto* timer = new QTimer(qApp); // deletes itself below
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, so that an event loop inside the action cannot
            // trigger it a second time. Deletion is deferred because the timer is still emitting
            // the signal being handled.
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start(20);
}

} // namespace

class TestKCTExportPanel : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void panelSettings() {
        KCTExportPanelWrapper wrapper;
        QFileDialog* panel = wrapper.exportPanel();
        QCOMPARE(panel->windowTitle(), tr0("KCT_EXPORT_PANEL_TITLE"));
        QCOMPARE(panel->labelText(QFileDialog::Accept), tr0("KCT_EXPORT_PANEL_PROMPT"));
        QCOMPARE(panel->fileMode(), QFileDialog::Directory);
        QVERIFY(panel->testOption(QFileDialog::ShowDirsOnly));
        // Qt's own dialog is a widget tree; a native one would have no child widgets for the
        // lookups below to find.
        QVERIFY(panel->testOption(QFileDialog::DontUseNativeDialog));

        auto* row = panel->findChild<OpenPanelFilenameAccessoryView*>();
        QVERIFY(row);
        QCOMPARE(row->label()->text(), tr0("KCT_EXPORT_PANEL_FILENAME_FIELD"));
        QCOMPARE(row->field()->maximumWidth(), 235);
        QCOMPARE(row->field()->placeholderText(), QString());
        QCOMPARE(row->layout()->spacing(), 8);
        QCOMPARE(row->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
        // isVisible() is true only once every ancestor is shown, so the panel has to be up before
        // the row is checked.
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(row->isVisible()); // shown with the panel, not behind a disclosure
        panel->hide();
    }

    void nameIsBoundBothWays() {
        KCTExportPanelWrapper wrapper;
        auto* field = wrapper.exportPanel()->findChild<OpenPanelFilenameAccessoryView*>()->field();
        const QString fallback = tr0("KCT_EXPORT_DEFAULT_FILENAME");
        QCOMPARE(field->text(), fallback);
        QCOMPARE(wrapper.filename(), fallback);

        // The model keeps the raw empty text; the default is put in only when the name is read
        // through the wrapper.
        field->clear();
        QCOMPARE(wrapper.viewModel()->filename(), QString());
        QCOMPARE(wrapper.filename(), fallback); // empty means the default
        // Typed at the cursor of the field just emptied, so the result is exactly "Poster" and not
        // an addition to the default name.
        QTest::keyClicks(field, "Poster");
        QCOMPARE(wrapper.viewModel()->filename(), QStringLiteral("Poster"));
        QCOMPARE(wrapper.filename(), QStringLiteral("Poster"));

        wrapper.viewModel()->setFilename("From the model");
        QCOMPARE(field->text(), QStringLiteral("From the model"));
    }

    void panelAnswers_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void panelAnswers() {
        QFETCH(bool, confirm);
        const QString folder = dir_.path();
        whenModal<QFileDialog>([=](QFileDialog* panel) {
            if (!confirm) {
                panel->reject();
                return;
            }
            panel->setDirectory(folder);
            panel->findChild<OpenPanelFilenameAccessoryView*>()->field()->setText("Typed");
            // The button is found by its role, since its text is localized, and clicked so that
            // the dialog's own accept handling runs.
            auto* buttons = panel->findChild<QDialogButtonBox*>();
            for (auto* b : buttons->buttons())
                if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    b->click();
        });
        KCTExportDialogs dialogs;
        const auto answer = dialogs.runExportPanel();
        if (!confirm) {
            // A cancelled panel gives an empty answer, so the test leaves before anything is read
            // from it.
            QVERIFY(!answer);
            return;
        }
        QVERIFY(answer);
        // Canonical paths resolve symbolic links, so a temporary folder reached through a link
        // still compares equal.
        QCOMPARE(QDir(answer->folder).canonicalPath(), QDir(folder).canonicalPath());
        QCOMPARE(answer->filename, QStringLiteral("Typed"));
    }

    void alerts_data() {
        QTest::addColumn<bool>("warning");
        QTest::newRow("warning") << true;
        QTest::newRow("critical") << false;
    }
    void alerts() {
        QFETCH(bool, warning);
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString message;
        QStringList buttons;
        // Capturing locals by reference works because the alert call below returns only after the
        // box is closed. Values are just recorded here and compared later: a failing QCOMPARE
        // would return from the lambda before the click and leave the box blocking the test.
        whenModal<QMessageBox>([&](QMessageBox* box) {
            icon = box->icon();
            message = box->text();
            // Mnemonic markers are removed, so "&OK" is recorded as "OK".
            for (auto* b : box->buttons())
                buttons << b->text().remove(u'&');
            box->buttons().first()->click();
        });
        KCTExportDialogs dialogs;
        if (warning)
            dialogs.showErrorPromptWithMessage("Too many");
        else
            dialogs.showCriticalAlert("It failed");
        QCOMPARE(icon, warning ? QMessageBox::Warning : QMessageBox::Critical);
        QCOMPARE(message, warning ? QStringLiteral("Too many") : QStringLiteral("It failed"));
        QCOMPARE(buttons.size(), 1);
        if (warning)
            QCOMPARE(buttons.first(), tr0("OK"));
    }
};

// Widgets need a full QApplication, which this macro creates; it is also the parent of the polling
// timers.
QTEST_MAIN(TestKCTExportPanel)
#include "tst_kctexportpanel.moc"
