/*
 * Turns the program's arguments into checked options, or into one message saying why they can't be
 * used. Each call builds a fresh Parser, so nothing is shared between calls. parseCommandLine goes
 * from syntax to help, stray arguments, option counts and then values, and returns at the first
 * problem, so at most one error is reported.
 */
#include "trelmak/cli.h"

#include "foundation/l10n.h"

#include <QCommandLineParser>

namespace trelmak {

namespace {

using foundation::format;
using foundation::L10nKey;
using foundation::text;

constexpr L10nKey<0> kDescription{"TRELMAK_DESCRIPTION"};
constexpr L10nKey<0> kPackageOption{"TRELMAK_OPTION_PACKAGE"};
constexpr L10nKey<0> kOutputOption{"TRELMAK_OPTION_OUTPUT"};
constexpr L10nKey<0> kScaleOption{"TRELMAK_OPTION_SCALE"};
constexpr L10nKey<0> kGamutOption{"TRELMAK_OPTION_GAMUT"};
constexpr L10nKey<1> kMissingOption{"TRELMAK_ERROR_MISSING_OPTION_FORMATTED"};
constexpr L10nKey<1> kRepeatedOption{"TRELMAK_ERROR_REPEATED_OPTION_FORMATTED"};
constexpr L10nKey<1> kBadScale{"TRELMAK_ERROR_BAD_SCALE_FORMATTED"};
constexpr L10nKey<1> kBadGamut{"TRELMAK_ERROR_BAD_GAMUT_FORMATTED"};
constexpr L10nKey<1> kUnexpectedArgument{"TRELMAK_ERROR_UNEXPECTED_ARGUMENT_FORMATTED"};

// The options are members because the same objects that declare them are used later to look up
// their values.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QString()};
    QCommandLineOption package{QStringLiteral("c"), text(kPackageOption),
                               QStringLiteral("package")};
    QCommandLineOption output{QStringLiteral("o"), text(kOutputOption), QStringLiteral("output")};
    QCommandLineOption scale{QStringLiteral("s"), text(kScaleOption), QStringLiteral("1|2")};
    QCommandLineOption gamut{QStringLiteral("p"), text(kGamutOption), QStringLiteral("sRGB|P3")};

    Parser() {
        parser.setApplicationDescription(text(kDescription));
        // This has to come before addOptions, which stores copies: a flag set afterwards would not
        // reach the parser.
        help.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOptions({help, package, output, scale, gamut});
    }
};

} // namespace

QString usageText() {
    Parser p;
    return p.parser.helpText();
}

ParsedCommandLine parseCommandLine(const QStringList& arguments) {
    Parser p;
    ParsedCommandLine result;
    // Unlike process(), parse() neither prints nor exits, so the caller decides what to do with an
    // unknown option or a missing value.
    if (!p.parser.parse(arguments)) {
        result.error = p.parser.errorText();
        return result;
    }
    // Tested before the required options, so -h works alone; an unknown option beside it still
    // fails above.
    if (p.parser.isSet(p.help)) {
        result.help = true;
        return result;
    }
    if (!p.parser.positionalArguments().isEmpty()) {
        result.error = format(kUnexpectedArgument, p.parser.positionalArguments().first());
        return result;
    }
    // Every option exactly once: a second value would silently win otherwise.
    for (const QCommandLineOption* option : {&p.package, &p.output, &p.scale, &p.gamut}) {
        const QString name = option->names().first();
        // No option has a default value, so an absent one yields an empty list, while "-s 1 -s 2"
        // yields two entries and is refused.
        const qsizetype count = p.parser.values(*option).size();
        if (count == 0) {
            result.error = format(kMissingOption, name);
            return result;
        }
        if (count > 1) {
            result.error = format(kRepeatedOption, name);
            return result;
        }
    }
    Options options;
    options.package = p.parser.value(p.package);
    options.output = p.parser.value(p.output);
    const QString scale = p.parser.value(p.scale);
    // The text must match exactly: "01" and "2.0" are refused, and toInt cannot fail on what
    // remains.
    if (scale == u"1" || scale == u"2") {
        options.scale = scale.toInt();
    } else {
        result.error = format(kBadScale, scale);
        return result;
    }
    const QString gamut = p.parser.value(p.gamut);
    if (gamut == u"sRGB") {
        options.gamut = glintra::KctGamut::sRGB;
    } else if (gamut == u"P3") {
        options.gamut = glintra::KctGamut::P3;
    } else {
        result.error = format(kBadGamut, gamut);
        return result;
    }
    // An option given as an empty string has a count of one and passes the loop above, so it is
    // caught here and reported as missing, the package first.
    if (options.package.isEmpty() || options.output.isEmpty()) {
        result.error = format(kMissingOption, options.package.isEmpty() ? QStringLiteral("c")
                                                                        : QStringLiteral("o"));
        return result;
    }
    // Options are filled in only here, so a result with an error or the help flag never carries
    // any.
    result.options = std::move(options);
    return result;
}

} // namespace trelmak
