// The settings store: the first-run step writes both keys once; the limit is read back,
// 0 when it is missing or not a number; a user's value persists.

#include "document/bqdefaults.h"
#include "document/kstdocumenterror.h"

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
        // The document's own limits do not follow the setting.
        QCOMPARE(layerLimit(LayeredFileFormat::kst), 5);
        QCOMPARE(layerLimit(LayeredFileFormat::hkst), 3);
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
