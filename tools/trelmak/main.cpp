// trelmak: compiles a layered image package into a compiled catalog (a KCT file).
//
//   trelmak -c package.kst -o out.kct -s 1|2 -p sRGB|P3
//
// Exit 0 only once the output is complete: it is written to a temporary file beside it
// and renamed into place, so a failed run leaves no partial file and an existing file is
// replaced only by a complete one. Usage errors exit 2, an unreadable package 3, an
// output that cannot be written 4, any other failure 1; each prints one line on standard
// error.

#include "document/bqdefaults.h"
#include "document/bqtrelmak.h"
#include "foundation/l10n.h"
#include "foundation/temparea.h"
#include "trelmak/cli.h"
#include "trelmak/compiler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {

using foundation::format;
using foundation::L10nKey;
using foundation::text;
using trelmak::ExitCode;

constexpr L10nKey<1> kUsageError{"TRELMAK_ERROR_USAGE_FORMATTED"};
constexpr L10nKey<2> kInputError{"TRELMAK_ERROR_INPUT_FORMATTED"};
constexpr L10nKey<0> kNotAFile{"TRELMAK_REASON_NOT_A_FILE"};
constexpr L10nKey<0> kNotAPackage{"TRELMAK_REASON_NOT_A_PACKAGE"};
constexpr L10nKey<2> kOutputError{"TRELMAK_ERROR_OUTPUT_FORMATTED"};
constexpr L10nKey<1> kInternalError{"TRELMAK_ERROR_INTERNAL_FORMATTED"};

int fail(ExitCode code, const QString& message) {
    const QByteArray line = "trelmak: " + message.simplified().toUtf8() + '\n';
    std::fputs(line.constData(), stderr);
    return int(code);
}

int compile(const trelmak::Options& options) {
    // A FIFO or a device would block or never end.
    if (!QFileInfo(options.package).isFile())
        return fail(ExitCode::unreadableInput,
                    format(kInputError, options.package, text(kNotAFile)));
    const kolvane::BqTrelmak utility;
    // The images are decoded one layer at a time by the compile, so that its memory stays
    // near one image and the flattened picture rather than the sum of all images.
    const auto read =
        utility.readPackage(options.package, kolvane::BqTrelmak::ImageLoading::deferred);
    if (!read.layers)
        return fail(ExitCode::unreadableInput,
                    format(kInputError, options.package,
                           read.failure.isEmpty() ? text(kNotAPackage) : read.failure));
    QString why;
    trelmak::CompileOptions compileOptions;
    compileOptions.loadImage = read.loadImage;
    compileOptions.encodeEachLayer = true;
    const auto contents = trelmak::compile(*read.layers, {read.canvasWidth, read.canvasHeight},
                                           options.scale, options.gamut, &why, compileOptions);
    if (!contents)
        return fail(ExitCode::unreadableInput, format(kInputError, options.package, why));
    const auto bytes = glintra::encodeCatalog(*contents, &why);
    if (!bytes)
        return fail(ExitCode::failure, format(kInternalError, why));

    QSaveFile out(options.output);
    if (!out.open(QIODevice::WriteOnly))
        return fail(ExitCode::unwritableOutput,
                    format(kOutputError, options.output, out.errorString()));
    if (out.write(*bytes) != bytes->size()) {
        const QString error = out.errorString();
        out.cancelWriting();
        return fail(ExitCode::unwritableOutput, format(kOutputError, options.output, error));
    }
    if (!out.commit())
        return fail(ExitCode::unwritableOutput,
                    format(kOutputError, options.output, out.errorString()));
    return int(ExitCode::written);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trelmak"));
    // One line per failure on standard error: the libraries' log lines stay out of it.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    const auto parsed = trelmak::parseCommandLine(QCoreApplication::arguments());
    if (parsed.help) {
        std::fputs(trelmak::usageText().toUtf8().constData(), stdout);
        return int(ExitCode::written);
    }
    if (!parsed.options)
        return fail(ExitCode::usage, format(kUsageError, parsed.error));

    // The package utility prepares the application's settings when it is made; the tool
    // keeps its hands off the user's store and gives it a private one that goes away.
    const auto settingsArea = foundation::TempArea::create(QStringLiteral("trelmak"));
    if (!settingsArea)
        return fail(ExitCode::failure,
                    format(kInternalError, QStringLiteral("no temporary folder")));
    kolvane::BqDefaults::setStandardStorePath(
        settingsArea->filePath(QStringLiteral("settings.ini")));
    return compile(*parsed.options);
}
