// The real panels and prompts, answered the way a person would: the save panel's filter
// decides the format of a bare name, the prompts map their buttons to the answers.

#include "app/dialogs.h"
#include "foundation/l10n.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kolvane;

// Opens real Qt dialogs through StandardDialogs and answers them from within. A test first queues
// a step with whenShown, then makes the call that opens the dialog; that call blocks, and the
// dialog's own event loop runs the step. The step copies what the dialog shows into the test's
// locals, answers it and so lets the call return, after which the checks run. A step queued after
// the call would come too late, and one that leaves its dialog open would leave the test hanging.
class TestStandardDialogs : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Steps waiting for a dialog die with the test function that set them up: a dialog
    // that never came cannot hand its step, and the test's locals, to a later test.
    std::unique_ptr<QObject> scope_;

    // Runs the step on the modal dialog that the next call opens.
    template <typename Dialog> void whenShown(std::function<void(Dialog*)> step) {
        // The zero timer fires only once an event loop turns, which here is the loop of the dialog
        // being opened. With scope_ as its context object, the timer is dropped when scope_ is
        // destroyed.
        QTimer::singleShot(0, scope_.get(), [this, step] {
            // The cast gives null both when no modal widget is up and when it is of another type.
            // So a step for a QMessageBox keeps waiting while a file panel is still the active
            // one.
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                // Not up yet: try again on the next turn.
                whenShown<Dialog>(step);
                return;
            }
            step(dialog);
        });
    }

private slots:
    // The steps depend on this too: they find the name field and the type list as child widgets,
    // which a native panel does not have.
    void initTestCase() {
        // Qt's own panel, not one from a desktop portal.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(dir_.isValid());
    }

    void init() { scope_ = std::make_unique<QObject>(); }
    // Qt Test also calls this after a check has failed and returned early, so a retrying step
    // cannot outlive the locals it refers to.
    void cleanup() { scope_.reset(); }

    void savePanel_data() {
        QTest::addColumn<int>("document");
        QTest::addColumn<int>("chosenFilter"); // -1: leave the preselected one
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("format");
        // The formats travel through the table as int and are cast back to LayeredFileFormat in
        // savePanel.
        const int kst = int(LayeredFileFormat::kst), hkst = int(LayeredFileFormat::hkst),
                  kct = int(LayeredFileFormat::kct);
        QTest::newRow("kst preselected") << kst << -1 << "picture"
                                         << "picture.kst" << kst;
        QTest::newRow("hkst preselected") << hkst << -1 << "icon"
                                          << "icon.hkst" << hkst;
        // A compiled document is not saved as such from this panel: kct goes in, the kst filter is
        // preselected, and "copy" comes back as copy.kst with format kst.
        QTest::newRow("compiled offers kst") << kct << -1 << "copy"
                                             << "copy.kst" << kst;
        QTest::newRow("filter switched") << kst << 1 << "icon"
                                         << "icon.hkst" << hkst;
        // A typed suffix outranks the filter: kst stays selected, yet icon.hkst keeps its name and
        // yields hkst.
        QTest::newRow("suffix typed") << kst << -1 << "icon.hkst"
                                      << "icon.hkst" << hkst;
    }
    void savePanel() {
        QFETCH(int, document);
        QFETCH(int, chosenFilter);
        QFETCH(QString, typed);
        QFETCH(QString, file);
        QFETCH(int, format);
        StandardDialogs dialogs;
        QStringList offered;
        QString preselected;
        whenShown<QFileDialog>([&](QFileDialog* panel) {
            offered = panel->nameFilters();
            preselected = panel->selectedNameFilter();
            if (chosenFilter >= 0) {
                // As a person picks it: through the panel's file type list.
                auto* types = panel->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                // Setting the index from code emits neither activated nor textActivated, which Qt
                // keeps for a user's choice. Both are emitted by hand so the panel applies the
                // filter, and the text is read after the index has moved so that it names the new
                // one.
                types->setCurrentIndex(chosenFilter);
                emit types->activated(chosenFilter);
                emit types->textActivated(types->currentText());
            }
            auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setText(typed);
            // QFileDialog makes accept protected, so it is invoked by name through the
            // meta-object.
            QMetaObject::invokeMethod(panel, "accept");
        });
        // The suggested path also sets the folder, so a typed "picture" resolves inside dir_.
        const auto target = dialogs.chooseSaveTarget(
            nullptr, dir_.filePath(QStringLiteral("suggested.kst")), LayeredFileFormat(document));
        QCOMPARE(offered, saveNameFilters());
        // Only an hkst document preselects its own hkst filter; kst and kct both start on kst.
        QCOMPARE(formatOfSaveFilter(preselected), document == int(LayeredFileFormat::hkst)
                                                      ? LayeredFileFormat::hkst
                                                      : LayeredFileFormat::kst);
        // A failed QVERIFY leaves the function, so the lines below have a target to read.
        QVERIFY(target);
        QCOMPARE(target->path, dir_.filePath(file));
        QCOMPARE(target->format, LayeredFileFormat(format));
    }

    void savePanelCancelled() {
        StandardDialogs dialogs;
        whenShown<QFileDialog>([](QFileDialog* panel) { panel->reject(); });
        // Cancelling yields an empty optional, not the suggested path.
        QVERIFY(
            !dialogs.chooseSaveTarget(nullptr, QStringLiteral("x.kst"), LayeredFileFormat::kst));
    }

    // A name that becomes an existing file's name is not written over without asking:
    // by the panel when it adds the suffix, by the shell when it appends one after.
    void replacingAsksFirst_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("replace");
        QTest::newRow("bare name, replace") << "picture"
                                            << "picture.kst" << true;
        QTest::newRow("bare name, keep") << "picture"
                                         << "picture.kst" << false;
        // The panel sees shot.png, which does not exist, and asks nothing; the clash appears only
        // with the appended suffix, at shot.png.kst.
        QTest::newRow("other suffix, replace") << "shot.png"
                                               << "shot.png.kst" << true;
        QTest::newRow("other suffix, keep") << "shot.png"
                                            << "shot.png.kst" << false;
    }
    void replacingAsksFirst() {
        QFETCH(QString, typed);
        QFETCH(QString, existing);
        QFETCH(bool, replace);
        // A folder for each row: an existing picture.kst in dir_ would raise the question in
        // savePanel's rows as well, where no step answers it.
        QTemporaryDir dir;
        QFile file(dir.filePath(existing));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        StandardDialogs dialogs;
        int asked = 0;
        QString question;
        whenShown<QFileDialog>([&](QFileDialog* panel) {
            panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
            const QPointer<QFileDialog> shownPanel(panel);
            // Queued before the panel is accepted, so it is already waiting when the question
            // appears. The panel pointer is captured by copy because the outer step has returned
            // by then.
            whenShown<QMessageBox>([&, shownPanel](QMessageBox* box) {
                ++asked;
                question = box->text();
                // The panel's own question offers No, the shell's Cancel.
                QAbstractButton* keep = box->button(QMessageBox::No)
                                            ? box->button(QMessageBox::No)
                                            : box->button(QMessageBox::Cancel);
                (replace ? box->button(QMessageBox::Yes) : keep)->click();
                // Kept at the panel's own question, the panel stays up: close it. The shell
                // asks once the panel has closed, and the panel is gone before this runs.
                QTimer::singleShot(0, shownPanel, [shownPanel] {
                    // After Yes the panel has accepted and hidden itself, and must not be rejected
                    // on top of that.
                    if (shownPanel->isVisible())
                        shownPanel->reject();
                });
            });
            // Queued, because accept can block in the panel's own question; this step returns
            // first instead of waiting beneath it.
            QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
        });
        const auto target = dialogs.chooseSaveTarget(
            nullptr, dir.filePath(QStringLiteral("suggested.kst")), LayeredFileFormat::kst);
        // Zero here would mean the existing file was accepted without a question.
        QCOMPARE(asked, 1);
        // The question has to name the final file: picture.kst, not the typed "picture".
        QVERIFY2(question.contains(existing), qPrintable(question));
        QCOMPARE(target.has_value(), replace);
        if (target)
            QCOMPARE(target->path, dir.filePath(existing));
    }

    void saveChangesPrompt_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("save") << int(QMessageBox::Save) << int(SaveChangesAnswer::save);
        QTest::newRow("discard") << int(QMessageBox::Discard) << int(SaveChangesAnswer::discard);
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << int(SaveChangesAnswer::cancel);
    }
    void saveChangesPrompt() {
        QFETCH(int, button);
        QFETCH(int, answer);
        StandardDialogs dialogs;
        QString shown;
        whenShown<QMessageBox>([&](QMessageBox* box) {
            shown = box->text();
            box->button(QMessageBox::StandardButton(button))->click();
        });
        QCOMPARE(int(dialogs.askToSaveChanges(nullptr, QStringLiteral("<i>a</i>.kst"))), answer);
        // The name looks like markup and must stand in the text unchanged, whereas
        // messageDetailsAreLiteral expects its details escaped.
        QVERIFY(shown.contains(QStringLiteral("<i>a</i>.kst")));
    }

    void revertPrompt() {
        StandardDialogs dialogs;
        whenShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Cancel)->click(); });
        QVERIFY(!dialogs.confirmRevert(nullptr, QStringLiteral("a.kst")));
        whenShown<QMessageBox>([](QMessageBox* box) {
            // The confirming button is found by its role, so the test does not depend on its
            // label.
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::DestructiveRole)
                    b->click();
        });
        QVERIFY(dialogs.confirmRevert(nullptr, QStringLiteral("a.kst")));
    }

    // Details are shown as written, even when they look like markup.
    void messageDetailsAreLiteral() {
        StandardDialogs dialogs;
        QString informative;
        whenShown<QMessageBox>([&](QMessageBox* box) {
            informative = box->informativeText();
            box->accept();
        });
        dialogs.showMessage(nullptr, QStringLiteral("Title"), QStringLiteral("<b>x</b> & y"));
        // Brackets and ampersand must arrive as entities, so that rich text displays them as
        // typed.
        QVERIFY2(informative.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y")),
                 qPrintable(informative));
    }

    void openFilters() {
        const QStringList filters = openNameFilters();
        QCOMPARE(filters.size(), 4);
        // The first filter covers all three suffixes at once.
        QVERIFY(filters.first().endsWith(QStringLiteral("(*.kst *.hkst *.kct)")));
    }

    // The image panels: the literal message, image files only, several files for layers
    // and one for a rendition; no folder is ever taken.
    void imagePanels() {
        QTemporaryDir dir;
        QStringList files;
        for (const char* name : {"a.png", "b.png"}) {
            files << dir.filePath(QString::fromLatin1(name));
            // The pixels stay unset; the files only have to exist, since a panel for existing
            // files refuses other names.
            QImage(4, 4, QImage::Format_ARGB32).save(files.last());
        }
        StandardDialogs dialogs;
        QString caption;
        // Starts at a mode that neither call is expected to use, so the comparisons below cannot
        // pass unless a step has run.
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QStringList filters;
        // Builds a step for the given files. The list is captured by copy because the parameter is
        // gone when the step runs; the results go to the test's locals by reference.
        auto answer = [&](const QStringList& chosen) {
            return [&, chosen](QFileDialog* panel) {
                caption = panel->windowTitle();
                mode = panel->fileMode();
                filters = panel->nameFilters();
                // These calls take no folder, so it is set here for the bare file names to
                // resolve.
                panel->setDirectory(dir.path());
                QStringList quoted;
                // Several names go into the one field each in double quotes with a space between,
                // which is how the panel tells a.png and b.png apart.
                for (const QString& f : chosen)
                    quoted << u'"' + QFileInfo(f).fileName() + u'"';
                panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                    ->setText(quoted.join(u' '));
                QMetaObject::invokeMethod(panel, "accept");
            };
        };
        whenShown<QFileDialog>(answer(files));
        QCOMPARE(dialogs.chooseImagesToAdd(nullptr), files);
        QCOMPARE(caption, chooseImagesMessage());
        // The line above ties the caption to the shared message; this one pins its wording.
        QCOMPARE(caption,
                 QStringLiteral("Choose one or multiple images to add them as individual layers."));
        QCOMPARE(mode, QFileDialog::ExistingFiles);
        QCOMPARE(filters, QStringList{imageNameFilter()});
        QVERIFY(imageNameFilter().contains(QStringLiteral("*.png")));
        QVERIFY(!imageNameFilter().contains(QStringLiteral("*.kst")));

        whenShown<QFileDialog>(answer({files.last()}));
        QCOMPARE(dialogs.chooseRenditionImage(nullptr), std::optional(files.last()));
        QCOMPARE(caption, chooseImagesMessage());
        QCOMPARE(mode, QFileDialog::ExistingFile);

        whenShown<QFileDialog>([](QFileDialog* panel) { panel->reject(); });
        // Cancelling gives an empty list here and an empty optional for the rendition.
        QVERIFY(dialogs.chooseImagesToAdd(nullptr).isEmpty());
        whenShown<QFileDialog>([](QFileDialog* panel) { panel->reject(); });
        QVERIFY(!dialogs.chooseRenditionImage(nullptr));
    }
};

// Supplies a main with a QApplication, which widgets need, and runs the private slots in the order
// they are declared.
QTEST_MAIN(TestStandardDialogs)
#include "tst_standarddialogs.moc"
