#pragma once

// The two values kept in the user's settings store: the first-run date and the layer limit
// of the compiled export. Created by the package utility, never at start-up.

#include <QSettings>
#include <QString>

#include <memory>

namespace kolvane {

class BqDefaults {
public:
    // The user's standard store ("Kolvane"/"Kolvane"), then the first-run step.
    BqDefaults();
    // A given store (tests), then the first-run step.
    explicit BqDefaults(std::unique_ptr<QSettings> store);

    // The integer under "max_layer_count"; 0 when absent or not a number.
    qint64 maxLayerCount() const;
    QSettings& userDefaults() { return *userDefaults_; }

    // Makes every later BqDefaults() use an INI file at the path instead of the user's
    // store; an empty path restores the standard store. For tests.
    static void setStandardStorePath(const QString& iniPath);

private:
    void firstRunStep();
    std::unique_ptr<QSettings> userDefaults_;
};

} // namespace kolvane
