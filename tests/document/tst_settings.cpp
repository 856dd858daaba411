// The settings store: the first-run step writes both keys once; the limit is read back,
// 0 when it is missing or not a number; a user's value persists; the documents' own layer
// limits do not follow it.

#include "document/bqdefaults.h"
#include "document/kstdocument.h"
#include "document/kstdocumenterror.h"

#include <QFile>
#include <QScopeGuard>
#include <QSettings>

#include <QTemporaryDir>
#include <QTest>

using namespace kolvane;

class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    static std::unique_ptr<QSettings> store(const QString& p) {
        return std::make_unique<QSettings>(p, QSettings::IniFormat);
    }

private slots:
    void freshStoreGetsBothKeys() {
        const QString p = path("fresh.ini");
        BqDefaults defaults(store(p));
        QCOMPARE(defaults.maxLayerCount(), 5);
        QSettings check(p, QSettings::IniFormat); // written out at once
        QVERIFY(check.value("firstRun").toDateTime().isValid());
        QCOMPARE(check.value("max_layer_count").toInt(), 5);
    }

    void limit_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: the key is removed
        QTest::addColumn<qint64>("expected");
        QTest::newRow("removed") << QVariant() << qint64(0);
        QTest::newRow("user value 3") << QVariant(3) << qint64(3);
        QTest::newRow("not a number") << QVariant("many") << qint64(0);
        QTest::newRow("negative") << QVariant(-1) << qint64(-1);
        // Edited by hand: a number with a fraction counts without it; NaN is no number.
        QTest::newRow("3.0") << QVariant("3.0") << qint64(3);
        QTest::newRow("2.9") << QVariant("2.9") << qint64(2);
        QTest::newRow("nan") << QVariant("nan") << qint64(0);
        QTest::newRow("beyond 64 bits") << QVariant("1e30") << qint64(9200000000000000000);
    }
    void limit() {
        QFETCH(QVariant, stored);
        QFETCH(qint64, expected);
        const QString p = path(QTest::currentDataTag());
        { BqDefaults first(store(p)); }
        {
            QSettings s(p, QSettings::IniFormat);
            if (stored.isValid())
                s.setValue("max_layer_count", stored);
            else
                s.remove("max_layer_count");
        }
        BqDefaults again(store(p)); // firstRun present: nothing is rewritten
        QCOMPARE(again.maxLayerCount(), expected);
    }

    // The stored limit is the compiled export's; a document's own limits (5 layers in a
    // KST document, 3 in an HKST one) stay whatever the application's store holds.
    void documentLimitsIgnoreTheStore_data() {
        QTest::addColumn<int>("stored");
        QTest::newRow("fewer") << 1;
        QTest::newRow("more") << 9;
    }
    void documentLimitsIgnoreTheStore() {
        QFETCH(int, stored);
        const QString p = path("application.ini");
        QFile::remove(p);
        BqDefaults::setStandardStorePath(p);
        const auto restore = qScopeGuard([] { BqDefaults::setStandardStorePath({}); });
        { BqDefaults first; }
        QSettings(p, QSettings::IniFormat).setValue("max_layer_count", stored);
        QCOMPARE(BqDefaults().maxLayerCount(), stored);
        QCOMPARE(layerLimit(LayeredFileFormat::kst), 5);
        QCOMPARE(layerLimit(LayeredFileFormat::hkst), 3);
        KSTDocument kst(LayeredFileFormat::kst), hkst(LayeredFileFormat::hkst);
        QVERIFY(kst.canAddLayers(5) && !kst.canAddLayers(6));
        QVERIFY(hkst.canAddLayers(3) && !hkst.canAddLayers(4));
    }

    void standardStoreCanBeRedirected() {
        const QString p = path("standard.ini");
        BqDefaults::setStandardStorePath(p);
        BqDefaults defaults;
        BqDefaults::setStandardStorePath({});
        QCOMPARE(defaults.maxLayerCount(), 5);
        QVERIFY(QFileInfo::exists(p));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
