#pragma once

// Zip archives written exactly as given (names unchecked, Unix modes set), so hostile
// archives are as easy to make as good ones.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace testing_support {

struct ZipEntry {
    QByteArray name;
    QByteArray data;
    std::uint32_t mode = 0100644; // a regular file
    bool encrypt = false;
};

// False when libzip cannot write the archive (or cannot encrypt an entry).
bool writeZip(const QString& path, const std::vector<ZipEntry>& entries);

} // namespace testing_support
