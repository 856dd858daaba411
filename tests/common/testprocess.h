#pragma once

// Running another program from a test and keeping what it printed.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testing_support {

struct ProcessRun {
    int code = -1;  // the exit code; -1 when it crashed, hung or did not start
    QString output; // its standard output and error, interleaved
};

// Runs the program to its end; one that is still running after the timeout is killed, and
// the output then starts with the reason.
ProcessRun
runProcess(const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
           int timeoutMs = 300000);

} // namespace testing_support
