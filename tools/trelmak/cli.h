#pragma once

// trelmak's command line: -c package -o output -s 1|2 -p sRGB|P3, and --help.

#include "glintra/kctwriter.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace trelmak {

// Exit statuses. The application only looks at 0.
enum class ExitCode : int {
    written = 0, // the output file is complete
    failure = 1, // the catalog could not be made (out of memory, an encoder error)
    usage = 2,   // a bad command line
    unreadableInput = 3,
    unwritableOutput = 4,
};

struct Options {
    QString package;
    QString output;
    int scale = 1;
    glintra::KctGamut gamut = glintra::KctGamut::sRGB;
};

struct ParsedCommandLine {
    std::optional<Options> options; // set when the line is good
    bool help = false;              // --help: print the usage, do nothing else
    QString error;                  // what is wrong, for a usage error
};

// The arguments as the process got them, the program first.
ParsedCommandLine parseCommandLine(const QStringList& arguments);
QString usageText();

} // namespace trelmak
