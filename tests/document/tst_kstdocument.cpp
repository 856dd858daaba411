// The document's edits: limits, adding layers from files (posted insertions, then the
// error), frames and moves with undo and redo, removal, and the published signals.

#include "document/kstdocument.h"
#include "foundation/temparea.h"
#include "testimages.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <functional>
#include <optional>
#include <vector>

using namespace kolvane;

namespace {

// Drives a KSTDocument through its public calls and checks the stack, the error and the signals
// that result. Edit tests start from documentWith, which fills a document through setLayerStack;
// tests of adding files write images with png() and then wait, because addLayers returns before
// the layers or the error arrive. Ids are random, so tests find a layer by name with idOf and go
// on by id. Frame changes and moves are done, undone and redone on a QUndoStack local to the test.
NamedLayerImage namedLayer(const QString& name, Rect frame) {
    NamedLayerImage l;
    l.id = QUuid::createUuid();
    l.name = name;
    l.frame = frame;
    QImage bitmap(4, 4, QImage::Format_ARGB32);
    bitmap.fill(Qt::gray);
    l.renditions.push_back({QUuid::createUuid().toString(QUuid::WithoutBraces), name,
                            foundation::Image(bitmap), 2.0, foundation::DisplayGamut::sRGB,
                            std::nullopt});
    return l;
}

// A document with layers of the given names, front first; 100 x (10 * (i + 1)) each.
std::unique_ptr<KSTDocument> documentWith(LayeredFileFormat format, const QStringList& names) {
    auto doc = std::make_unique<KSTDocument>(format);
    // This is a copy, so the layers added to it reach the document only through setLayerStack
    // below.
    auto stack = doc->layerStack();
    for (int i = 0; i < names.size(); ++i)
        stack.layers.push_back(namedLayer(names[i], Rect(0, 0, 100, 10.0 * (i + 1))));
    // The canvas takes the largest width and height: two layers, 100 x 10 and 100 x 20, give 100 x
    // 20, the size setFrameWithUndo expects back after an undo.
    stack.fitCanvasToLayers();
    doc->setLayerStack(stack);
    return doc;
}

QStringList namesOf(const KSTDocument& doc) {
    QStringList names;
    for (const auto& l : doc.layerStack().layers)
        names << l.name;
    return names;
}

// Returns the first layer with that name, so names within a test should differ. An unknown name
// gives a null id.
QUuid idOf(const KSTDocument& doc, const QString& name) {
    for (const auto& l : doc.layerStack().layers)
        if (l.name == name)
            return l.id;
    return {};
}

} // namespace

// Documents and undo stacks are local to a test. dir_ is the only member, and its files stay until
// the test object is destroyed.
class TestKSTDocument : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Writes a w x h image into the shared folder; a second call with the same name replaces the
    // file. The name without its extension is what later shows up as the layer's name.
    Url png(const QString& name, int w = 40, int h = 30) {
        const QString path = dir_.filePath(name);
        testing_support::writePng(path, w, h);
        return Url(path);
    }

private slots:
    void newDocument() {
        KSTDocument doc(LayeredFileFormat::hkst);
        QCOMPARE(doc.format(), LayeredFileFormat::hkst);
        QCOMPARE(doc.layerStack().name, QStringLiteral("Halvari Icon.hkst"));
        QVERIFY(!doc.isLoading());
        QVERIFY(!doc.isSaving());
        QVERIFY(!doc.error());
        QVERIFY(!doc.tmpFileURL());
        QCOMPARE(
            KSTDocument::readableContentTypes(),
            (std::vector{contentType(LayeredFileFormat::kst), contentType(LayeredFileFormat::hkst),
                         contentType(LayeredFileFormat::kct)}));
        // The compiled format can be opened but not saved, so kct is in the list above and absent
        // here. The order within both lists is compared too.
        QCOMPARE(KSTDocument::writableContentTypes(),
                 (std::vector{contentType(LayeredFileFormat::kst),
                              contentType(LayeredFileFormat::hkst)}));
    }

    // The limit applies to the layers present plus those to be added: 5 for kst and kct, 3 for
    // hkst. So kst accepts 4 + 1 but not 4 + 2, and 5 + 0 shows that a full stack still accepts
    // adding nothing.
    void limits_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("layers");
        QTest::addColumn<int>("adding");
        QTest::addColumn<bool>("fits");
        QTest::newRow("kst 4 + 1") << int(LayeredFileFormat::kst) << 4 << 1 << true;
        QTest::newRow("kst 4 + 2") << int(LayeredFileFormat::kst) << 4 << 2 << false;
        QTest::newRow("kct 5 + 0") << int(LayeredFileFormat::kct) << 5 << 0 << true;
        QTest::newRow("kct 5 + 1") << int(LayeredFileFormat::kct) << 5 << 1 << false;
        QTest::newRow("hkst 2 + 1") << int(LayeredFileFormat::hkst) << 2 << 1 << true;
        QTest::newRow("hkst 3 + 1") << int(LayeredFileFormat::hkst) << 3 << 1 << false;
    }
    void limits() {
        QFETCH(int, format);
        QFETCH(int, layers);
        QFETCH(int, adding);
        QFETCH(bool, fits);
        QStringList names;
        for (int i = 0; i < layers; ++i)
            names << QString::number(i);
        auto doc = documentWith(LayeredFileFormat(format), names);
        QCOMPARE(doc->canAddLayers(adding), fits);
    }

    void addingTooManyReadsNothing() {
        auto doc = documentWith(LayeredFileFormat::kst, {"1", "2", "3", "4"});
        QSignalSpy errors(doc.get(), &KSTDocument::errorChanged);
        doc->addLayers({png("a.png"), png("b.png")}, 0, 2.0);
        QVERIFY(!doc->error()); // reported in a posted call
        QTRY_COMPARE(errors.count(), 1);
        // A call refused as a whole reports maxLayers by itself. When the limit is met only at
        // insertion, as in quickCallsCannotPassTheLimit, the same error comes inside combined.
        QCOMPARE(*doc->error(), KSTDocumentError::maxLayers(LayeredFileFormat::kst));
        QVERIFY(doc->error()->description()->contains(longName(LayeredFileFormat::kst)));
        QVERIFY(doc->error()->description()->contains(u'5'));
        // One of the two files would still have fitted, but 4 + 2 is over 5, so neither is added.
        QCOMPARE(doc->layerStack().layers.size(), std::size_t(4));
    }

    void addedLayersArriveInReverseThenTheError() {
        KSTDocument doc(LayeredFileFormat::kst);
        const Url notes(dir_.filePath("notes.txt"));
        testing_support::writeText(notes.path, "not an image");
        QStringList events;
        connect(&doc, &KSTDocument::layerStackChanged, &doc, [&] { events << "stack"; });
        connect(&doc, &KSTDocument::errorChanged, &doc, [&] { events << "error"; });
        doc.addLayers({png("a.png", 40, 30), notes, png("b.png", 60, 20)}, 0, 2.0);
        // The lambdas run as soon as a signal is emitted, so an empty list shows that addLayers
        // changed and reported nothing before it returned.
        QVERIFY(events.isEmpty());
        // Two readable files give two stack changes. The error waits for both, although the bad
        // file stands between them in the call.
        QTRY_COMPARE(events, (QStringList{"stack", "stack", "error"}));
        // The files were given as a, then b, and end up as b, a, just as when one after the other
        // is inserted at the same index 0.
        QCOMPARE(namesOf(doc), (QStringList{"b", "a"}));
        // The width comes from b and the height from a. The scale of 2 plays no part: the frames
        // have the images' pixel sizes.
        QCOMPARE(doc.layerStack().size, (Size{60, 30}));
        QCOMPARE(*doc.error(), KSTDocumentError::combined(
                                   std::vector{KSTDocumentError::newLayerRendition(notes)}));
        QVERIFY(doc.error()->description()->contains("notes.txt"));
        QCOMPARE(doc.layerStack().layers[0].renditions[0].scale, 2.0);
    }

    // Whatever the file, it becomes a layer or is named in the error, and the readable files
    // of the same call are still added; never a hang on the main thread.
    void unreadableFilesAreReported_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("empty") << "empty.png" << QByteArray("empty");
        QTest::newRow("missing") << "gone.png" << QByteArray("missing");
        QTest::newRow("folder") << "folder.png" << QByteArray("folder");
        QTest::newRow("named pipe") << "pipe.png" << QByteArray("fifo");
        QTest::newRow("over the allocation limit") << "huge.png" << QByteArray("huge");
    }
    void unreadableFilesAreReported() {
        QFETCH(QString, name);
        QFETCH(QByteArray, kind);
        // A folder of its own, so that the "missing" row cannot come upon a file left by another
        // row or test.
        QTemporaryDir dir;
        const Url bad(dir.filePath(name));
        // The "missing" kind has no branch, which leaves the path without a file. For "huge" only
        // a header is written: it announces 60000 x 60000 pixels, about 14.4 GB at 4 bytes each,
        // while the file itself stays tiny.
        if (kind == "empty")
            QVERIFY(testing_support::writeText(bad.path, ""));
        else if (kind == "folder")
            QVERIFY(QDir(dir.path()).mkdir(name));
        else if (kind == "huge")
            QVERIFY(testing_support::writePngHeaderOnly(bad.path, 60000, 60000));
        // Filled only for the pipe row. It is declared before the document and so outlives it,
        // which keeps the pipe in place for as long as the document might read it.
        std::optional<testing_support::FifoGuard> fifo;
        if (kind == "fifo")
            QVERIFY(fifo.emplace(bad.path).isValid());

        KSTDocument doc(LayeredFileFormat::kst);
        doc.addLayers({png("good.png"), bad}, 0, 1.0);
        // Opening a named pipe for reading normally blocks until something opens it for writing.
        // Asking right after the call tells a wait inside addLayers apart from an ordinary read
        // error.
        if (fifo)
            QVERIFY2(!fifo->readerBlocked(), "adding the layer waited for a writer");
        // The error arrives after the insertions, so once it is there the good layer must be there
        // too and needs no wait of its own.
        QTRY_VERIFY(doc.error().has_value());
        QCOMPARE(namesOf(doc), QStringList{"good"});
        QCOMPARE(*doc.error(),
                 KSTDocumentError::combined(std::vector{KSTDocumentError::newLayerRendition(bad)}));
        QVERIFY(doc.error()->description()->contains(name));
    }

    void addedFrames_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<Rect>("frame");
        QTest::newRow("kst takes the image size")
            << int(LayeredFileFormat::kst) << Rect(0, 0, 40, 30);
        QTest::newRow("hkst is 512 square") << int(LayeredFileFormat::hkst) << Rect(0, 0, 512, 512);
    }
    void addedFrames() {
        QFETCH(int, format);
        QFETCH(Rect, frame);
        KSTDocument doc{LayeredFileFormat(format)};
        // The scale of 2 must not halve the frame: the 40 x 30 image keeps a 40 x 30 frame in kst,
        // and in hkst its size does not count at all.
        doc.addLayers({png("c.png", 40, 30)}, 0, 2.0);
        QTRY_COMPARE(doc.layerStack().layers.size(), std::size_t(1));
        QCOMPARE(doc.layerStack().layers[0].frame, frame);
    }

    void quickCallsCannotPassTheLimit() {
        // Both calls see 4 layers and pass the first check; the second insertion finds the
        // stack full when it runs and reports the limit.
        auto doc = documentWith(LayeredFileFormat::kst, {"1", "2", "3", "4"});
        doc->addLayers({png("x.png")}, 0, 1.0);
        doc->addLayers({png("y.png")}, 0, 1.0);
        QTRY_VERIFY(doc->error().has_value());
        QCOMPARE(doc->layerStack().layers.size(), std::size_t(5));
        // x brings the stack to 5 and y is turned away. The limit is then reported like the
        // failure of a single file, wrapped in combined.
        QCOMPARE(*doc->error(), KSTDocumentError::combined(std::vector{
                                    KSTDocumentError::maxLayers(LayeredFileFormat::kst)}));
    }

    void staleIndexIsClamped() {
        auto doc = documentWith(LayeredFileFormat::kst, {"1", "2", "3"});
        // Index 3 is the end of the stack at the time of the call. When the insertion runs only
        // "1" is left, so the new layer goes to index 1.
        doc->addLayers({png("late.png")}, 3, 1.0);
        doc->removeLayer(idOf(*doc, "3"));
        doc->removeLayer(idOf(*doc, "2"));
        // The removals take effect at once and leave one layer, so a count of two means that the
        // posted insertion has run.
        QTRY_COMPARE(doc->layerStack().layers.size(), std::size_t(2));
        QCOMPARE(namesOf(*doc), (QStringList{"1", "late"}));
    }

    void setFrameWithUndo() {
        auto doc = documentWith(LayeredFileFormat::kst, {"A", "B"});
        QUndoStack undo;
        const QUuid a = idOf(*doc, "A");
        const Rect old = doc->layer(a)->frame;
        doc->setFrame(old, a, &undo);
        QCOMPARE(undo.count(), 0); // unchanged: no step
        doc->setFrame(Rect(5, 5, 400, 300), a, &undo);
        QCOMPARE(undo.count(), 1);
        // The canvas follows the size of the frames and not their far corners: a 400 x 300 frame
        // at 5, 5 gives 400 x 300, not 405 x 305.
        QCOMPARE(doc->layerStack().size, (Size{400, 300}));
        undo.undo();
        QCOMPARE(doc->layer(a)->frame, old);
        // Undoing the frame brings the canvas back as well: the width of 100 that both layers
        // share and B's height of 20.
        QCOMPARE(doc->layerStack().size, (Size{100, 20}));
        undo.redo();
        QCOMPARE(doc->layer(a)->frame, Rect(5, 5, 400, 300));
        QCOMPARE(doc->layerStack().size, (Size{400, 300}));
        undo.undo();
        QCOMPARE(doc->layer(a)->frame, old);
        QCOMPARE(undo.count(), 1); // undoing registered nothing new

        doc->setFrame(Rect(1, 1, 1, 1), QUuid::createUuid(), &undo);
        // The index is compared because the count would prove nothing here: a push drops the
        // undone step first, so the count would still be 1, while the index would move to 1.
        QCOMPARE(undo.index(), 0);
        doc->setFrame(Rect(1, 1, 1, 1), a, nullptr); // no undo stack: still applied
        QCOMPARE(doc->layer(a)->frame, Rect(1, 1, 1, 1));
    }

    // The destination is a gap counted in the order before the move, from 0 in front of the first
    // layer to 4 behind the last. Moving offset 0 to gap 2 takes A out and puts it between B and
    // C, which gives B, A, C, D.
    void moves_data() {
        QTest::addColumn<QList<qsizetype>>("offsets");
        QTest::addColumn<qsizetype>("destination");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("0 to 2") << QList<qsizetype>{0} << qsizetype(2)
                                << QStringList{"B", "A", "C", "D"};
        QTest::newRow("to the end")
            << QList<qsizetype>{0} << qsizetype(4) << QStringList{"B", "C", "D", "A"};
        QTest::newRow("last to front")
            << QList<qsizetype>{3} << qsizetype(0) << QStringList{"D", "A", "B", "C"};
        // Offsets 0 and 2 are A and C. B and D close up, and the two moved layers follow them as a
        // block.
        QTest::newRow("two keep their order")
            << QList<qsizetype>{0, 2} << qsizetype(4) << QStringList{"B", "D", "A", "C"};
        QTest::newRow("out of range offset ignored")
            << QList<qsizetype>{1, 9} << qsizetype(0) << QStringList{"B", "A", "C", "D"};
    }
    void moves() {
        QFETCH(QList<qsizetype>, offsets);
        QFETCH(qsizetype, destination);
        QFETCH(QStringList, after);
        auto doc = documentWith(LayeredFileFormat::kst, {"A", "B", "C", "D"});
        QUndoStack undo;
        // The set sorts the offsets and drops duplicates, so the order in which a row lists them
        // has no effect.
        doc->moveLayers(std::set<qsizetype>(offsets.begin(), offsets.end()), destination, &undo);
        QCOMPARE(namesOf(*doc), after);
        undo.undo();
        QCOMPARE(namesOf(*doc), (QStringList{"A", "B", "C", "D"}));
        undo.redo();
        QCOMPARE(namesOf(*doc), after);
    }

    void movesThatChangeNothing() {
        auto doc = documentWith(LayeredFileFormat::kst, {"A", "B", "C"});
        QUndoStack undo;
        doc->moveLayers({0}, 1, &undo); // before itself's neighbour: same order
        // Three layers have the gaps 0 to 3. A destination beyond them cancels the move, whereas
        // addLayers clamps an index that has become too large.
        doc->moveLayers({0}, 7, &undo); // destination out of range
        doc->moveLayers({}, 0, &undo);
        QCOMPARE(namesOf(*doc), (QStringList{"A", "B", "C"}));
        // A step that changes nothing would make the next undo appear to do nothing.
        QCOMPARE(undo.count(), 0);
    }

    void undoingAMoveKeepsLaterEdits() {
        auto doc = documentWith(LayeredFileFormat::kst, {"A", "B", "C"});
        QUndoStack undo;
        doc->moveLayers({0}, 2, &undo); // B A C
        // addLayers is given no undo stack, so the move stays the step that undo() will take back.
        doc->addLayers({png("new.png")}, 0, 1.0);
        QTRY_COMPARE(doc->layerStack().layers.size(), std::size_t(4));
        // A rendition edit made after the move, without an undo step.
        auto stack = doc->layerStack();
        // The order is now new, B, A, C, so index 2 is A, the layer that was moved.
        stack.layers[2].renditions.push_back(stack.layers[2].renditions.front());
        doc->setLayerStack(stack);
        undo.undo();
        // Undo may restore only the order. Putting back a stack saved before the move would lose
        // both the new layer and A's second rendition.
        QCOMPARE(namesOf(*doc), (QStringList{"new", "A", "B", "C"})); // the new layer stays
        QCOMPARE(doc->layer(idOf(*doc, "A"))->renditions.size(), std::size_t(2)); // edit kept
        undo.redo();
        QCOMPARE(namesOf(*doc), (QStringList{"new", "B", "A", "C"}));

        doc->removeLayer(idOf(*doc, "A"));
        // The step dates from when A was still in the stack, so undoing it has to pass over a
        // layer that is gone instead of bringing it back.
        undo.undo();
        QCOMPARE(namesOf(*doc), (QStringList{"new", "B", "C"})); // the removed layer stays gone
    }

    void removal() {
        auto doc = documentWith(LayeredFileFormat::kst, {"only"});
        QUndoStack undo;
        QVERIFY(doc->isLastLayer(idOf(*doc, "only")));
        doc->removeLayer(QUuid::createUuid()); // unknown: nothing
        QCOMPARE(doc->layerStack().layers.size(), std::size_t(1));
        doc->removeLayer(idOf(*doc, "only"));
        QVERIFY(doc->layerStack().layers.empty());
        // An empty stack gets a 0 x 0 canvas and does not keep the 100 x 10 of the layer just
        // removed.
        QCOMPARE(doc->layerStack().size, (Size{0, 0}));
        QCOMPARE(undo.count(), 0);
        // An empty stack has no last layer, so even a null id must give false.
        QVERIFY(!doc->isLastLayer(QUuid()));
        QVERIFY(!doc->layer(QUuid::createUuid()));
    }

    // The stack is listed front first, so the background is the layer at the end of the list.
    void lastLayerIsTheBackground() {
        auto doc = documentWith(LayeredFileFormat::hkst, {"front", "back"});
        QVERIFY(doc->isLastLayer(idOf(*doc, "back")));
        QVERIFY(!doc->isLastLayer(idOf(*doc, "front")));
    }

    // Each assignment announces its own property once, also when the value stays, and no
    // other property with it.
    void everyAssignmentSignals() {
        KSTDocument doc(LayeredFileFormat::kst);
        QSignalSpy stack(&doc, &KSTDocument::layerStackChanged);
        QSignalSpy loading(&doc, &KSTDocument::isLoadingChanged);
        QSignalSpy saving(&doc, &KSTDocument::isSavingChanged);
        QSignalSpy format(&doc, &KSTDocument::formatChanged);
        QSignalSpy error(&doc, &KSTDocument::errorChanged);
        // The name is there only for the failure message. The spies and the document are held by
        // pointer and reference, so they must outlive the list.
        struct Assignment {
            const char* property;
            QSignalSpy* spy;
            std::function<void()> assign;
        };
        const std::vector<Assignment> assignments{
            {"layerStack", &stack, [&] { doc.setLayerStack(doc.layerStack()); }},
            {"isLoading", &loading, [&] { doc.setIsLoading(false); }},
            {"isSaving", &saving, [&] { doc.setIsSaving(false); }},
            {"format", &format, [&] { doc.setFormat(doc.format()); }},
            {"error", &error, [&] { doc.setError(std::nullopt); }},
        };
        for (std::size_t done = 0; done < assignments.size(); ++done) {
            assignments[done].assign();
            for (std::size_t i = 0; i < assignments.size(); ++i) {
                const int count = assignments[i].spy->count();
                // The spies are not cleared between steps. After step done, those up to that index
                // must stand at 1 and the later ones at 0: after "isSaving", index 2, format and
                // error are still at 0. A setter that also announced another property would break
                // this at its own step.
                QVERIFY2(count == (i <= done ? 1 : 0),
                         qPrintable(QStringLiteral("after assigning %1: %2 signals of %3")
                                        .arg(assignments[done].property)
                                        .arg(count)
                                        .arg(assignments[i].property)));
            }
        }
    }

    void errorTexts() {
        const auto conversion = KSTDocumentError::unsupportedConversion(LayeredFileFormat::kst,
                                                                        LayeredFileFormat::hkst);
        // This error has a failure reason but no description, which is why combined leaves it out
        // below: three errors go in and two paragraphs come out.
        QVERIFY(!conversion.description());
        QVERIFY(conversion.failureReason()->contains(longName(LayeredFileFormat::hkst)));
        QVERIFY(KSTDocumentError::importFile("a.kst").description()->contains("a.kst"));
        // The same file name in two folders gives the same text, so the message does not show the
        // folder.
        QCOMPARE(*KSTDocumentError::newLayerRendition(Url("/p/b c.png")).description(),
                 *KSTDocumentError::newLayerRendition(Url("/q/b c.png")).description());
        QVERIFY(KSTDocumentError::maxLayers(LayeredFileFormat::hkst).description()->contains(u'3'));
        // Combined: the descriptions, one paragraph each, leaving out those without one.
        const auto combined = KSTDocumentError::combined(
            std::vector{KSTDocumentError::newLayerRendition(Url("/x/1.txt")), conversion,
                        KSTDocumentError::newLayerRendition(Url("/x/2.txt"))});
        const QStringList paragraphs = combined.description()->split("\n\n");
        QCOMPARE(paragraphs.size(), 2);
        QVERIFY(paragraphs[0].contains("1.txt") && paragraphs[1].contains("2.txt"));
        // exportFile wraps the error of the failed write, and the file name given to that inner
        // error must come through in the description.
        const auto exported = KSTDocumentError::exportFile(
            foundation::FileError::make(foundation::FileError::Code::writeNoPermission, "z.kst"));
        QVERIFY(exported.description()->contains("z.kst"));
    }

    void importCopyGoesWithTheDocument() {
        auto area = foundation::TempArea::create("test");
        const QString copy = area->filePath("doc.kst");
        QVERIFY(testing_support::writeText(copy, "x"));
        // Read before area is moved into the document, as it must not be used afterwards.
        const QString folder = area->path();
        {
            KSTDocument doc(LayeredFileFormat::kst);
            // The document now holds the only reference to the area, so the end of this block
            // deletes the copy together with its folder.
            doc.setImportCopy(std::move(area), Url(copy));
            QCOMPARE(*doc.tmpFileURL(), Url(copy));
        }
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void importCopySurvivesWhileASaveHoldsIt() {
        auto area = foundation::TempArea::create("test");
        const QString copy = area->filePath("doc.kst");
        QVERIFY(testing_support::writeText(copy, "x"));
        std::shared_ptr<foundation::TempArea> heldBySave;
        {
            KSTDocument doc(LayeredFileFormat::kst);
            doc.setImportCopy(area, Url(copy));
            // Dropping the test's own reference leaves the document as sole owner until
            // importArea() hands out a second one, as a running save would hold.
            area.reset();
            heldBySave = doc.importArea();
        }
        // The document is gone, but heldBySave still owns the area. The files go only when that
        // last reference is released.
        QVERIFY(QFileInfo::exists(copy));
        heldBySave.reset();
        QVERIFY(!QFileInfo::exists(copy));
    }
};

// Runs on a QCoreApplication: the posted calls need an event loop, but nothing here needs a
// display.
QTEST_GUILESS_MAIN(TestKSTDocument)
#include "tst_kstdocument.moc"
