/*
 * Runs a program to its end or its timeout and returns its exit code with the merged output.
 */
#include "testprocess.h"

#include <QProcess>

namespace testing_support {

ProcessRun runProcess(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment, int timeoutMs) {
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    ProcessRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // The second wait lets the killed process end before its remaining output is read; code
        // keeps its default of -1.
        p.waitForFinished();
        r.output = p.errorString() + u'\n' + QString::fromUtf8(p.readAll());
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

} // namespace testing_support
