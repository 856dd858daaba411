#include "document/bqdefaults.h"

#include <QDateTime>
#include <QMutex>

namespace kolvane {

namespace {
const QString kFirstRun = QStringLiteral("firstRun");
const QString kMaxLayerCount = QStringLiteral("max_layer_count");
constexpr int kDefaultMaxLayerCount = 5;

QMutex& overrideMutex() {
    static QMutex m;
    return m;
}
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
    if (userDefaults_->contains(kFirstRun))
        return;
    userDefaults_->setValue(kFirstRun, QDateTime::currentDateTime());
    userDefaults_->setValue(kMaxLayerCount, kDefaultMaxLayerCount);
    userDefaults_->sync();
}

qint64 BqDefaults::maxLayerCount() const {
    bool ok = false;
    const qint64 n = userDefaults_->value(kMaxLayerCount).toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace kolvane
