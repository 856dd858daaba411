/*
 * Looks up texts in a JSON table compiled into the program and fills in their arguments. The table
 * is loaded on the first lookup and never changed afterwards, so reading it takes no lock; the
 * mutex guards just the set of keys already warned about. A missing table or key is not an error
 * for the caller, who gets the key as text.
 */
#include "foundation/l10n.h"
#include "foundation/log.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>

namespace foundation::l10n {

namespace {

// Malformed JSON yields an empty table, and a value that is not a string is stored as an empty
// text.
QHash<QString, QString> loadTable() {
    QHash<QString, QString> table;
    QFile file(QStringLiteral(":/l10n/en.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcFoundation) << "localization table missing";
        return table;
    }
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        table.insert(it.key(), it.value().toString());
    return table;
}

const QHash<QString, QString>& table() {
    static const QHash<QString, QString> t = loadTable();
    return t;
}

} // namespace

QString lookup(const char* key) {
    const QString k = QString::fromUtf8(key);
    const auto it = table().constFind(k);
    if (it != table().constEnd())
        return it.value();
    static QMutex mutex;
    static QSet<QString> warned;
    QMutexLocker lock(&mutex);
    if (!warned.contains(k)) {
        warned.insert(k);
        qCWarning(lcFoundation) << "no localized text for" << k;
    }
    return k;
}

// "%2 of %1" with "10" and "3" gives "3 of 10". A number without an argument stays in the text as
// written.
QString substitute(const QString& pattern, const QStringList& args) {
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'%' && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()) {
            qsizetype j = i + 1;
            int number = 0;
            // Stopping once the number reaches 100 keeps a long run of digits from overflowing it.
            while (j < pattern.size() && pattern.at(j).isDigit() && number < 100)
                number = number * 10 + pattern.at(j++).digitValue();
            if (number >= 1 && number <= args.size()) {
                out += args.at(number - 1);
                // The loop's own ++i then steps past the last digit.
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace foundation::l10n
