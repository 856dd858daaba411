#pragma once

// Telling a file that may hold a layered document from one that cannot, before it is read.

#include <QString>

namespace kolvane {

// False only for a readable file that is neither named as a KST, HKST or KCT document nor
// a zip archive (packages and compiled files are zip archives, read whatever they are
// called). What cannot be looked at here is left to the opening to report.
bool mayHoldLayeredDocument(const QString& path);

} // namespace kolvane
