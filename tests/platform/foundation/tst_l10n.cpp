// The localization table against the code: every key the code declares must have a text
// with exactly the placeholders %1..%n that its declaration promises.

#include "foundation/l10n.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace foundation;

// Compares the English text table with the L10nKey declarations found by scanning the C++ sources,
// then tries the lookup and substitution functions themselves. A regular expression pulls each key
// and its argument count out of the source text, and the numbers found in the matching table text
// must be exactly the set from 1 to that count. Keys that spell printf-like placeholders in their
// own names get the same check, with the count taken from the name. Mismatches are gathered in a
// list before the verdict, so one run reports them together.
class TestL10n : public QObject {
    Q_OBJECT

private:
    // Returns an empty object when the file can't be opened or parsed, so a broken table shows up
    // in the key check as every key missing; tableIsValidJson is the test that tells the real
    // cause.
    static QJsonObject table() {
        QFile f(QStringLiteral(KOLVANE_SOURCE_DIR "/resources/l10n/en.json"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(f.readAll(), &error);
        return doc.object();
    }

    // Declarations of the form L10nKey<N> name{"KEY"} or L10nKey<N>("KEY").
    static QMap<QString, int> declaredKeys(QStringList* conflicts) {
        // Maps each key to its declared argument count. A repeated declaration is fine as long as
        // the count agrees; a differing one goes to conflicts, and the later count replaces the
        // earlier.
        QMap<QString, int> keys;
        static const QRegularExpression decl(
            QStringLiteral("L10nKey<(\\d+)>\\s*\\w*\\s*[\\{(]\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
        // The tests folder is left out, so the deliberately absent key in missingKeyGivesTheKey is
        // not demanded of the table.
        for (const char* root : {"/src", "/tools"}) {
            QDirIterator it(QStringLiteral(KOLVANE_SOURCE_DIR) + QLatin1String(root),
                            {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                const QString source = QString::fromUtf8(f.readAll());
                for (const auto& m : decl.globalMatch(source)) {
                    const QString key = m.captured(2);
                    const int n = m.captured(1).toInt();
                    if (keys.contains(key) && keys.value(key) != n)
                        *conflicts << key;
                    keys.insert(key, n);
                }
            }
        }
        return keys;
    }

    // Collects the distinct numbers, so order and repetition don't matter: "%2 of %1, %2" gives
    // {1, 2}. The digits are matched greedily, which makes "%10" the number 10 and not 1 followed
    // by a zero.
    static QSet<int> placeholders(const QString& text) {
        static const QRegularExpression ph(QStringLiteral("%(\\d+)"));
        QSet<int> found;
        for (const auto& m : ph.globalMatch(text))
            found.insert(m.captured(1).toInt());
        return found;
    }

private slots:
    void tableIsValidJson() {
        QFile f(QStringLiteral(KOLVANE_SOURCE_DIR "/resources/l10n/en.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(f.readAll(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(doc.isObject());
        const QJsonObject object = doc.object();
        for (auto it = object.begin(); it != object.end(); ++it)
            QVERIFY2(it.value().isString() && !it.value().toString().isEmpty(),
                     qPrintable(it.key()));
    }

    void everyDeclaredKeyHasItsText() {
        QStringList conflicts;
        const auto keys = declaredKeys(&conflicts);
        // Checked before the table is consulted, because a key with two different counts has no
        // single set of placeholders to compare with.
        QVERIFY2(conflicts.isEmpty(), qPrintable(conflicts.join(u", ")));
        QVERIFY(keys.size() > 10); // the scan found the declarations at all
        const QJsonObject t = table();
        QStringList problems;
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            if (!t.contains(it.key())) {
                problems << it.key() + QStringLiteral(": missing");
                continue;
            }
            // A count of 2 expects {1, 2}, so a text with only %1, or with %1 and %3, is reported.
            // A count of 0 expects the empty set, which refuses a text holding any numbered
            // placeholder.
            QSet<int> expected;
            for (int i = 1; i <= it.value(); ++i)
                expected.insert(i);
            if (placeholders(t.value(it.key()).toString()) != expected)
                problems << it.key() + QStringLiteral(": wants %1 placeholder(s)").arg(it.value());
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"\n")));
    }

    // Some keys carry placeholders of their own in their names ("%@", "%ld"); their texts
    // take as many arguments, as %1..%n.
    void keysThatSpellTheirPlaceholders() {
        const QJsonObject t = table();
        // These two must exist, otherwise the loop below could pass without having met a key of
        // this kind.
        for (const char* key :
             {"LAYER_WARN_FRAME %@ NOT_SIZE %@", "Cannot export more than %ld layers"})
            QVERIFY2(t.contains(QLatin1String(key)), key);
        // Matches %@ and the integer forms with up to two l's, such as %d, %ld and %llu. The first
        // key above counts 2 and expects {1, 2}; the second counts 1 and expects {1}.
        static const QRegularExpression spelled(QStringLiteral("%(?:@|l{0,2}[dui])"));
        QStringList problems;
        for (auto it = t.begin(); it != t.end(); ++it) {
            int count = 0;
            for (auto m = spelled.globalMatch(it.key()); m.hasNext(); m.next())
                ++count;
            if (count == 0)
                continue;
            QSet<int> expected;
            for (int i = 1; i <= count; ++i)
                expected.insert(i);
            if (placeholders(it.value().toString()) != expected)
                problems << it.key();
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"\n")));
    }

    void substitutionIsOnePass_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("in order") << "%1 and %2" << QStringList{"a", "b"} << "a and b";
        QTest::newRow("reordered") << "%2 before %1" << QStringList{"a", "b"} << "b before a";
        // Replacing %1 first and then searching the result for %2 would also hit the "%2" that
        // came in with the file name; the expected text keeps it.
        QTest::newRow("argument holds a placeholder")
            << "“%1” into %2" << QStringList{"draft %2.png", "kst"} << "“draft %2.png” into kst";
        // Ten arguments are needed to tell %10 from %1: the tenth is "j", whereas reading %1 and
        // then a literal 0 would give "a0".
        QTest::newRow("two digits")
            << "%10|%1" << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"} << "j|a";
        QTest::newRow("missing argument stays") << "%1 %3" << QStringList{"a"} << "a %3";
        QTest::newRow("percent sign") << "100% of %1" << QStringList{"x"} << "100% of x";
    }
    void substitutionIsOnePass() {
        QFETCH(QString, pattern);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QCOMPARE(l10n::substitute(pattern, args), expected);
    }

    void missingKeyGivesTheKey() {
        // The test fails if this warning does not come, so the first lookup has to be the first
        // use of the key in the whole process.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no localized text"));
        QCOMPARE(text(L10nKey<0>("NO_SUCH_KEY_FOR_TESTING")),
                 QStringLiteral("NO_SUCH_KEY_FOR_TESTING"));
        // Warned once: the second lookup is silent (an unexpected warning would fail).
        QCOMPARE(text(L10nKey<0>("NO_SUCH_KEY_FOR_TESTING")),
                 QStringLiteral("NO_SUCH_KEY_FOR_TESTING"));
    }

    void formatsNumbers() {
        // Looks only for the digit, so the wording of the text can change without breaking the
        // test.
        QVERIFY(format(L10nKey<2>("ERROR_LAYER_LIMIT_FORMATTED"), QStringLiteral("X"), 5)
                    .contains(u'5'));
    }
};

QTEST_GUILESS_MAIN(TestL10n)
#include "tst_l10n.moc"
