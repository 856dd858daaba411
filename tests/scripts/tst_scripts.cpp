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
    StubBin() : bin_(dir_.filePath("bin")), log_(dir_.filePath("calls.log")) {
        QDir().mkpath(bin_);
        QDir().mkpath(buildDir());
        // Each tool is looked up on the PATH of the test process itself, then linked under its
        // plain name. A script under test that starts using another tool gets "command not found"
        // until that tool is added here or through link().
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
        // The logged line starts with the DEBIAN_FRONTEND that apt-get itself sees, so the tests
        // can check what got through sudo. With the marker file apt-fails present only an install
        // fails, with code 100; an update still succeeds, so both calls are in the log either way.
        stub("apt-get",
             QStringLiteral(R"sh(echo "apt-get DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} $*" >> "%1"
if [ -e "%2/apt-fails" ] && [[ " $* " == *" install "* ]]; then exit 100; fi)sh")
                 .arg(log_, dir_.path()));
        // Whatever its arguments, this prints the number that setUid() wrote last.
        stub("id", QStringLiteral(R"sh(cat "%1/uid")sh").arg(dir_.path()));
        // Only a call whose first argument is --build can fail. A configure call is logged and
        // succeeds even when build-fails exists.
        stub("cmake", QStringLiteral(R"sh(echo "cmake $*" >> "%1"
if [ "$1" = --build ] && [ -e "%2/build-fails" ]; then exit 1; fi)sh")
                          .arg(log_, dir_.path()));
        // Calls with "-L fuzz" take their exit code from fuzz-exit if that file exists; other
        // calls, and fuzz calls without the file, take it from ctest-exit. This lets a test fail
        // one of the two ctest runs while the other passes.
        stub("ctest", QStringLiteral(R"sh(echo "ctest $*" >> "%1"
if [[ " $* " == *" -L fuzz "* ]] && [ -e "%2/fuzz-exit" ]; then exit "$(cat "%2/fuzz-exit")"; fi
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
        write("ctest-exit", "0");
    }

    // sudo as Debian configures it: the command runs with a cleared environment.
    void addSudo() {
        stub("sudo", QStringLiteral(R"sh(echo "sudo $*" >> "%1"
exec "%2/env" -i PATH="$PATH" "$@")sh")
                         .arg(log_, bin_));
    }
    void setUid(int uid) { write("uid", QByteArray::number(uid)); }
    // Opening for writing truncates the file, so a later call replaces an earlier value, such as
    // the constructor's ctest-exit. A failed QVERIFY here records the failure but returns only
    // from this helper, not from the test that called it.
    void write(const QString& name, const QByteArray& content) {
        QFile f(dir_.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString buildDir() const { return dir_.filePath("build"); }

    // Links more of the system's plain tools in.
    void link(std::initializer_list<const char*> tools) {
        for (const char* tool : tools)
            QFile::link(QStandardPaths::findExecutable(QString::fromLatin1(tool)),
                        bin_ + u'/' + QString::fromLatin1(tool));
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString logPath() const { return log_; }

    // Runs a script of the repository with no stdin; the exit code, or -1 when it hangs.
    int run(const QString& script, const QStringList& arguments = {},
            const QStringList& extraEnvironment = {}) {
        QProcess p;
        // The environment starts empty, so nothing set on the developer's or CI machine reaches
        // the script, only what is inserted below.
        QProcessEnvironment env;
        env.insert("PATH", bin_);
        env.insert("HOME", dir_.path());
        env.insert("CI", "true");
        env.insert("KOLVANE_TEST_BUILD", buildDir());
        env.insert("KOLVANE_FUZZ_BUILD", dir_.filePath("fuzz-build"));
        // These come after the defaults and so can override them. The name ends at the first "="
        // and the rest is the value, further "=" signs included: "KOLVANE_FUZZ_TARGETS=clean
        // finder" sets KOLVANE_FUZZ_TARGETS to "clean finder".
        for (const QString& variable : extraEnvironment)
            env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        p.setProcessEnvironment(env);
        // A script that tries to read an answer gets end of file at once.
        p.setStandardInputFile(QProcess::nullDevice());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("/bin/bash"),
                QStringList{QStringLiteral(KOLVANE_SOURCE_DIR) + u'/' + script} + arguments);
        // After 30 seconds the script is killed and waited for, so that the process has ended
        // before the QProcess is destroyed. output_ then keeps its earlier value.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        output_ = QString::fromUtf8(p.readAll());
        // A script ended by a signal also gives -1, so a result of 0 or more is a real exit code.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Returns the logged calls that start with the prefix, in the order they were made. The prefix
    // is escaped and tied to the start of the line: "ctest" does not match "xvfb-run ... ctest",
    // which is logged as a call of its own. With no log file yet, nothing has been called and the
    // list is empty.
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
        // Closed before anything runs it: the content must be on disk, and Linux refuses to
        // execute a file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Must stay declared before bin_ and log_, whose initialisers take their paths from it. The
    // folder and everything in it is removed with the StubBin.
    QTemporaryDir dir_;
    QString bin_;
    QString log_;
    QString output_;
};

} // namespace

// Each test makes its own StubBin, so marker files, logs and exit codes do not carry over from one
// test or data row to the next.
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
        stubs.write("missing", missing.join(u'\n').toUtf8() + "\n");
        if (aptFails)
            stubs.write("apt-fails", {});

        const int code = stubs.run("scripts/setup");
        // Checked before the next line, because -1 is also "not 0" and a hang would pass for the
        // failure that some rows expect.
        QVERIFY2(code >= 0, "setup hung");
        QVERIFY2((code == 0) == succeeds, qPrintable(stubs.output()));

        const QStringList apt = stubs.calls("apt-get");
        if (missing.isEmpty() || (uid != 0 && !sudo)) {
            QVERIFY2(apt.isEmpty(), qPrintable(apt.join(u'\n'))); // nothing to do, or no way
            return;
        }
        // One update and one install, also in the row where the install fails: the script must not
        // try again.
        QCOMPARE(apt.size(), 2);
        QVERIFY(apt[0].contains(" update"));
        QVERIFY(apt[1].contains(" install ") && apt[1].contains(" -y") &&
                apt[1].contains("--no-install-recommends"));
        for (const QString& p : missing)
            QVERIFY2(apt[1].contains(u' ' + p), qPrintable(p));
        // Never a question, also when sudo has cleared the environment.
        for (const QString& call : apt)
            QVERIFY2(call.startsWith("apt-get DEBIAN_FRONTEND=noninteractive "), qPrintable(call));
        // Each apt-get call goes through sudo separately for a plain user; root must not use sudo
        // at all.
        QCOMPARE(stubs.calls("sudo").size(), uid != 0 ? 2 : 0);
    }

    void testRun_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("ctestExit");
        QTest::addColumn<QByteArray>("fuzzExit");
        QTest::addColumn<bool>("buildFails");
        QTest::addColumn<bool>("succeeds");
        for (const char* script : {"scripts/test", ".ci/run"}) {
            const QByteArray s(script);
            QTest::addRow("%s: all pass", script)
                << QString(s) << QByteArray("0") << QByteArray("0") << false << true;
            QTest::addRow("%s: a test fails", script)
                << QString(s) << QByteArray("8") << QByteArray("0") << false << false;
            // The other tests still run, and the failure is not lost behind their success.
            QTest::addRow("%s: a fuzz target fails", script)
                << QString(s) << QByteArray("0") << QByteArray("8") << false << false;
            QTest::addRow("%s: the build fails", script)
                << QString(s) << QByteArray("0") << QByteArray("0") << true << false;
        }
    }
    void testRun() {
        QFETCH(QString, script);
        QFETCH(QByteArray, ctestExit);
        QFETCH(QByteArray, fuzzExit);
        QFETCH(bool, buildFails);
        QFETCH(bool, succeeds);
        StubBin stubs;
        stubs.write("ctest-exit", ctestExit);
        // Written even when it is 0. Without the file the fuzz run would fall back to ctest-exit,
        // and the row "a test fails" would fail both runs instead of just the second.
        stubs.write("fuzz-exit", fuzzExit);
        if (buildFails)
            stubs.write("build-fails", {});

        const int code = stubs.run(script);
        QVERIFY2(code >= 0, "the test run hung");
        QVERIFY2((code == 0) == succeeds, qPrintable(stubs.output()));
        QVERIFY(stubs.calls("apt-get").isEmpty()); // everything was present

        const QStringList configure = stubs.calls("cmake -S");
        const QStringList ctest = stubs.calls("ctest");
        // The first build fails, so the script must stop there: no second configure and no tests
        // on a stale or absent build.
        if (buildFails) {
            QCOMPARE(configure.size(), 1);
            QVERIFY(ctest.isEmpty());
            return;
        }
        // The sanitizer build, then the small clang build of the readers' fuzz targets.
        QCOMPARE(configure.size(), 2);
        QVERIFY(configure[0].contains("-DKOLVANE_SANITIZE=ON"));
        QVERIFY(configure[1].contains("-DKOLVANE_FUZZ=ON") &&
                configure[1].contains("-DKOLVANE_TESTS=OFF") &&
                configure[1].contains("-DCMAKE_CXX_COMPILER=clang++"));
        QCOMPARE(stubs.calls("cmake --build").size(), 2);
        QVERIFY(stubs.calls("cmake --build")[1].contains("--target kolvane_fuzzers"));
        QCOMPARE(ctest.size(), 2);
        QVERIFY(ctest[0].contains("-L fuzz") && ctest[0].contains("--output-on-failure"));
        QVERIFY(ctest[1].contains("--output-on-failure"));
        QCOMPARE(stubs.calls("xvfb-run -a -s -screen 0 1280x1024x24 -nolisten tcp ctest").size(),
                 1);
    }

    // scripts/fuzz against stand-in fuzz targets: one that runs clean, one that finds
    // something on its first run. The finder is started again, the finding is kept and
    // counted, and the run fails.
    void fuzzRun() {
        StubBin stubs;
        stubs.link({"awk", "find", "mkdir", "rm", "sed", "tail", "wc", "touch"});
        const QString bin = stubs.path("fuzz-build/bin");
        QVERIFY(QDir().mkpath(bin));
        // Each target logs its name and arguments to the shared call log, so calls() finds its
        // runs too. The file is closed when the lambda returns, before the script executes it.
        auto fuzzer = [&](const char* name, const QString& body) {
            QFile f(bin + QStringLiteral("/kolvane_fuzz_") + QString::fromLatin1(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("#!/bin/bash\necho \"%1 $*\" >> \"%2\"\n%3\n")
                        .arg(QString::fromLatin1(name), stubs.logPath(), body)
                        .toUtf8());
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        fuzzer("clean", R"sh(printf '#100\tDONE   cov: 10 ft: 20 corp: 1/1b\n'
echo "stat::number_of_executed_units: 100")sh");
        // The marker file "found" gives it a memory between runs: the first run leaves crash-1
        // behind the given artifact prefix and exits with 1, the next one ends normally.
        fuzzer(
            "finder",
            QStringLiteral(
                R"sh(prefix=; for a in "$@"; do case "$a" in -artifact_prefix=*) prefix=${a#*=} ;; esac; done
if [ ! -e "%1/found" ]; then
  touch "%1/found" "${prefix}crash-1"; echo "stat::number_of_executed_units: 50"; exit 1
fi
printf '#70\tDONE   cov: 12 ft: 30 corp: 2/2b\n'
echo "stat::number_of_executed_units: 70")sh")
                .arg(stubs.path("")));

        const QString out = stubs.path("out");
        const int code =
            stubs.run("scripts/fuzz", {"30"},
                      {"KOLVANE_FUZZ_TARGETS=clean finder", "KOLVANE_FUZZ_OUT=" + out});
        QVERIFY2(code >= 0, "the fuzz run hung");
        QVERIFY2(code == 1, qPrintable(stubs.output())); // something was found
        QVERIFY(QFile::exists(out + "/finder/findings/crash-1"));
        QVERIFY(stubs.calls("cmake -S")[0].contains("-DKOLVANE_FUZZ=ON"));

        QCOMPARE(stubs.calls("clean ").size(), 1);
        const QStringList finder = stubs.calls("finder ");
        // The finding ended the first run, so there is one restart; the second run finds nothing
        // and needs no third.
        QCOMPARE(finder.size(), 2);
        for (const QString& call : finder) {
            QVERIFY(call.contains("-artifact_prefix=" + out + "/finder/findings/"));
            // The kept corpus first, where new inputs go; then the seeds.
            QVERIFY(call.contains(QStringLiteral(" %1/finder/corpus %2/tests/fuzz/seeds/finder")
                                      .arg(out, stubs.path("fuzz-build"))));
        }
        const QString summary = stubs.output();
        QVERIFY2(summary.contains(QRegularExpression(R"(clean\s+100\s+10\s+20\s+0)")),
                 qPrintable(summary));
        // The executed units add up over both runs, 50 + 70 = 120. Coverage 12 and features 30
        // come from the second run, the only one to print them, and the last column counts the one
        // kept finding.
        QVERIFY2(summary.contains(QRegularExpression(R"(finder\s+120\s+12\s+30\s+1)")),
                 qPrintable(summary));
    }

    void fuzzRunRefusesABadTime() {
        StubBin stubs;
        // Code 2 tells a wrong argument from code 1, which fuzzRun expects for a finding. The
        // empty cmake log shows that the time is checked before any configuring or building.
        QCOMPARE(stubs.run("scripts/fuzz", {"ten"}), 2);
        QVERIFY(stubs.calls("cmake").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestScripts)
#include "tst_scripts.moc"
