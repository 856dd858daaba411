/*
 * Takes the layer limit from the settings once, at creation, so later changes there do not reach
 * an existing object, and builds the author string from version texts.
 */
#include "document/bqtrelmak.h"

#include "document/bqdefaults.h"

#include <cstdio>
#include <cstdlib>

namespace kolvane {

BqTrelmak::BqTrelmak() : max_layer_count_(BqDefaults().maxLayerCount()) {}

QString BqTrelmak::authorString(const QString& shortVersion, const QString& buildVersion) {
    int major = 0, minor = 0, patch = 0;
    const QByteArray version = shortVersion.toUtf8().left(255);
    std::sscanf(version.constData(), "%d.%d.%d", &major, &minor, &patch);
    const long build = std::strtol(buildVersion.toUtf8().constData(), nullptr, 10);
    if (major == 0)
        return QStringLiteral("Kolvane");
    return QStringLiteral("Kolvane %1.%2.%3.%4").arg(major).arg(minor).arg(patch).arg(build);
}

QString BqTrelmak::authorString() {
    static const QString author =
        authorString(QStringLiteral(KOLVANE_SHORT_VERSION), QStringLiteral(KOLVANE_BUILD_NUMBER));
    return author;
}

} // namespace kolvane
