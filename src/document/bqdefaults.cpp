/*
 * Opens the settings store, fills in its starting values once and reads the layer limit back. Both
 * constructors finish with firstRunStep(), so maxLayerCount() works on a store that has passed it.
 * The override path is shared by the whole process and consulted only when a standard store is
 * opened, so existing objects keep the store they have.
 */
#include "document/bqdefaults.h"

#include <QDateTime>
#include <QMutex>

#include <algorithm>
#include <cmath>

namespace kolvane {

namespace {
const QString kFirstRun = QStringLiteral("firstRun");
const QString kMaxLayerCount = QStringLiteral("max_layer_count");
constexpr int kDefaultMaxLayerCount = 5;

QMutex& overrideMutex() {
    static QMutex m;
    return m;
}
// Read and written only with overrideMutex() held.
QString& overridePath() {
    static QString path;
    return path;
}

std::unique_ptr<QSettings> standardStore() {
    QMutexLocker lock(&overrideMutex());
    if (!overridePath().isEmpty())
        return std::make_unique<QSettings>(overridePath(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("Kolvane"), QStringLiteral("Kolvane"));
}
} // namespace

BqDefaults::BqDefaults() : userDefaults_(standardStore()) {
    firstRunStep();
}

BqDefaults::BqDefaults(std::unique_ptr<QSettings> store) : userDefaults_(std::move(store)) {
    firstRunStep();
}

void BqDefaults::setStandardStorePath(const QString& iniPath) {
    QMutexLocker lock(&overrideMutex());
    overridePath() = iniPath;
}

void BqDefaults::firstRunStep() {
    // The key's presence alone marks the store as set up. A limit changed later is therefore kept,
    // and one deleted later reads as 0, not 5.
    if (userDefaults_->contains(kFirstRun))
        return;
    userDefaults_->setValue(kFirstRun, QDateTime::currentDateTime());
    userDefaults_->setValue(kMaxLayerCount, kDefaultMaxLayerCount);
    userDefaults_->sync();
}

qint64 BqDefaults::maxLayerCount() const {
    const QVariant value = userDefaults_->value(kMaxLayerCount);
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (ok)
        return n;
    // A number written by hand with a fraction ("3.0") still counts, without the fraction.
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return 0;
    // Converting a double outside the 64-bit range is undefined, hence the clamp: "1e30" gives
    // 9200000000000000000, while "-2.7" is only truncated to -2.
    constexpr double kLimit = 9.2e18; // inside the 64-bit range, exactly representable
    return static_cast<qint64>(std::clamp(std::trunc(d), -kLimit, kLimit));
}

} // namespace kolvane
