// The set-up and test scripts as CI runs them (no stdin, as root or through sudo), against
// stand-ins for the package tools, the build and the test runner: nothing is installed or
// built. What matters is that they never wait for an answer, do nothing when everything is
// present, and fail when a step fails.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A folder of stand-in commands that log each call to a file. It is the whole PATH, so
// nothing real is reached; the few plain tools the scripts use are linked in.
class StubBin {
public:
    // dir_ is declared before bin_ and log_, so the temporary folder exists when their paths are
    // built from it; keep that member order. What is written here amounts to a root user with no
    // missing packages and a passing build and test run. A test changes that by writing more files
    // before run().
    StubBin() : bin_(dir_.filePath("bin")), log_(dir_.filePath("calls.log")) {
        QDir().mkpath(bin_);
        QDir().mkpath(buildDir());
        // Looked up on the test's own PATH. The stubs need some of these links too: dpkg-query
        // uses grep, id and ctest use cat, and sudo uses env.
        for (const char* tool : {"bash", "env", "grep", "cat", "nproc", "dirname"})
            QFile::link(QStandardPaths::findExecutable(QString::fromLatin1(tool)),
                        bin_ + u'/' + QString::fromLatin1(tool));
        // Installed unless listed in "missing".
        stub("dpkg-query", QStringLiteral(R"sh(pkg="${@: -1}"
if grep -qx -- "$pkg" "%1/missing" 2>/dev/null; then
  echo "dpkg-query: no packages found matching $pkg" >&2; exit 1
fi
printf 'install ok installed')sh")
                               .arg(dir_.path()));
        // Logs the frontend as the command itself sees it, so a value lost on the way shows up as
        // empty. With apt-fails present, install exits with 100 while update still succeeds.
        stub("apt-get",
             QStringLiteral(R"sh(echo "apt-get DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} $*" >> "%1"
if [ -e "%2/apt-fails" ] && [[ " $* " == *" install "* ]]; then exit 100; fi)sh")
                 .arg(log_, dir_.path()));
        stub("id", QStringLiteral(R"sh(cat "%1/uid")sh").arg(dir_.path()));
        stub("cmake", QStringLiteral(R"sh(echo "cmake $*" >> "%1"
if [ "$1" = --build ] && [ -e "%2/build-fails" ]; then exit 1; fi)sh")
                          .arg(log_, dir_.path()));
        stub("ctest", QStringLiteral(R"sh(echo "ctest $*" >> "%1"
exit "$(cat "%2/ctest-exit")")sh")
                          .arg(log_, dir_.path()));
        // Runs the command after its own options.
        stub("xvfb-run", QStringLiteral(R"sh(echo "xvfb-run $*" >> "%1"
while [ $# -gt 0 ]; do
  case "$1" in -s|-n|-f|-e|-p|-w) shift 2 ;; -*) shift ;; *) break ;; esac
done
exec "$@")sh")
                             .arg(log_));
        setUid(0);
        // The ctest stub reads its exit code from this file, so the file has to exist before a
        // script runs.
        write("ctest-exit", "0");
    }

    // sudo as Debian configures it: the command runs with a cleared environment.
    void addSudo() {
        // PATH is handed through so the stubs are still found. Since env gets the arguments, a
        // leading assignment works: sudo DEBIAN_FRONTEND=noninteractive apt-get update sets the
        // variable and then runs apt-get, while a value exported before sudo is lost.
        stub("sudo", QStringLiteral(R"sh(echo "sudo $*" >> "%1"
exec "%2/env" -i PATH="$PATH" "$@")sh")
                         .arg(log_, bin_));
    }
    void setUid(int uid) { write("uid", QByteArray::number(uid)); }
    // Replaces an earlier file of that name, which is how a test overrides the constructor's
    // defaults. Empty content still creates the file, enough for the markers the stubs test with
    // -e.
    void write(const QString& name, const QByteArray& content) {
        QFile f(dir_.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString buildDir() const { return dir_.filePath("build"); }

    // Runs a script of the repository with no stdin; the exit code, or -1 when it hangs.
    int run(const QString& script) {
        QProcess p;
        // Starts empty rather than as a copy of the test's environment, so a DEBIAN_FRONTEND set
        // on the machine can't hide a script that forgets it.
        QProcessEnvironment env;
        env.insert("PATH", bin_);
        env.insert("HOME", dir_.path());
        env.insert("CI", "true");
        env.insert("KOLVANE_TEST_BUILD", buildDir());
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("/bin/bash"), {QStringLiteral(KOLVANE_SOURCE_DIR) + u'/' + script});
        // This is also false when bash can't be started, so -1 covers that case as well. After the
        // kill, the second wait collects the process before the temporary folder goes away.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        output_ = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // The logged lines that begin with the prefix, in call order. The anchor matters: ctest run
    // through xvfb-run logs two lines, and the prefix ctest picks out just its own. Without a log
    // nothing was called.
    QStringList calls(const QString& prefix) const {
        QFile f(log_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return lines.filter(QRegularExpression(u'^' + QRegularExpression::escape(prefix)));
    }
    const QString& output() const { return output_; }

private:
    void stub(const char* name, const QString& body) {
        const QString path = bin_ + u'/' + QString::fromLatin1(name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/bash\n" + body.toUtf8() + "\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir dir_;
    QString bin_;
    QString log_;
    QString output_;
};

} // namespace

// Each data row builds its own StubBin, so the log it inspects holds the calls of a single script
// run.
class TestScripts : public QObject {
    Q_OBJECT

private slots:
    void setup_data() {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("sudo");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<bool>("aptFails");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("everything present") << 0 << false << QStringList{} << false << true;
        QTest::newRow("as root") << 0 << false << QStringList{"xvfb", "libzip-dev"} << false
                                 << true;
        QTest::newRow("through sudo") << 1000 << true << QStringList{"xvfb"} << false << true;
        QTest::newRow("user without sudo")
            << 1000 << false << QStringList{"xvfb"} << false << false;
        QTest::newRow("install fails") << 0 << false << QStringList{"xvfb"} << true << false;
    }
    void setup() {
        QFETCH(int, uid);
        QFETCH(bool, sudo);
        QFETCH(QStringList, missing);
        QFETCH(bool, aptFails);
        QFETCH(bool, succeeds);
        StubBin stubs;
        stubs.setUid(uid);
        if (sudo)
            stubs.addSudo();
        // An empty list writes one blank line, which matches no package name, so dpkg-query
        // reports everything as installed.
        stubs.write("missing", missing.join(u'\n').toUtf8() + "\n");
        if (aptFails)
            stubs.write("apt-fails", {});

        const int code = stubs.run("scripts/setup");
        // Checked first, because -1 is not 0 and would otherwise satisfy the rows that expect a
        // failure.
        QVERIFY2(code >= 0, "setup hung");
        QVERIFY2((code == 0) == succeeds, qPrintable(stubs.output()));

        const QStringList apt = stubs.calls("apt-get");
        if (missing.isEmpty() || (uid != 0 && !sudo)) {
            QVERIFY2(apt.isEmpty(), qPrintable(apt.join(u'\n'))); // nothing to do, or no way
            return;
        }
        // One update and then one install that names the missing packages together. This holds for
        // the failing install too, which must not be tried again.
        QCOMPARE(apt.size(), 2);
        QVERIFY(apt[0].contains(" update"));
        QVERIFY(apt[1].contains(" install ") && apt[1].contains(" -y") &&
                apt[1].contains("--no-install-recommends"));
        for (const QString& p : missing)
            QVERIFY2(apt[1].contains(u' ' + p), qPrintable(p));
        // Never a question, also when sudo has cleared the environment.
        for (const QString& call : apt)
            QVERIFY2(call.startsWith("apt-get DEBIAN_FRONTEND=noninteractive "), qPrintable(call));
        // A normal user needs sudo for both calls; root must not go through it.
        QCOMPARE(stubs.calls("sudo").size(), uid != 0 ? 2 : 0);
    }

    void testRun_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("ctestExit");
        QTest::addColumn<bool>("buildFails");
        QTest::addColumn<bool>("succeeds");
        for (const char* script : {"scripts/test", ".ci/run"}) {
            const QByteArray s(script);
            QTest::addRow("%s: all pass", script) << QString(s) << QByteArray("0") << false << true;
            QTest::addRow("%s: a test fails", script)
                << QString(s) << QByteArray("8") << false << false;
            QTest::addRow("%s: the build fails", script)
                << QString(s) << QByteArray("0") << true << false;
        }
    }
    void testRun() {
        QFETCH(QString, script);
        QFETCH(QByteArray, ctestExit);
        QFETCH(bool, buildFails);
        QFETCH(bool, succeeds);
        StubBin stubs;
        stubs.write("ctest-exit", ctestExit);
        if (buildFails)
            stubs.write("build-fails", {});

        const int code = stubs.run(script);
        QVERIFY2(code >= 0, "the test run hung");
        QVERIFY2((code == 0) == succeeds, qPrintable(stubs.output()));
        QVERIFY(stubs.calls("apt-get").isEmpty()); // everything was present

        const QStringList configure = stubs.calls("cmake -S");
        QCOMPARE(configure.size(), 1);
        QVERIFY(configure[0].contains("-DKOLVANE_SANITIZE=ON"));
        const QStringList ctest = stubs.calls("ctest");
        // A failed build has to end the script before the tests start, or they would run against
        // old binaries.
        if (buildFails) {
            QVERIFY(ctest.isEmpty());
            return;
        }
        QCOMPARE(ctest.size(), 1);
        QVERIFY(ctest[0].contains("--output-on-failure"));
        // The log joins arguments with spaces, so quoting is lost in it. The server options must
        // still reach xvfb-run as one argument after -s: the stub drops -a, then -s with its
        // value, and runs ctest. Split up, the 0 after -screen would be taken for the command.
        QCOMPARE(stubs.calls("xvfb-run -a -s -screen 0 1280x1024x24 -nolisten tcp ctest").size(),
                 1);
    }
};

QTEST_GUILESS_MAIN(TestScripts)
#include "tst_scripts.moc"
