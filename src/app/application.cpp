#include "app/application.h"

#include "app/dialogs.h"
#include "app/documentcontroller.h"
#include "app/documentio.h"
#include "app/previewfactory.h"
#include "foundation/l10n.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdlib>

namespace kolvane {

namespace {
constexpr foundation::L10nKey<0> kFilesArgument{"APP_ARGUMENT_FILES"};
} // namespace

int runApplication(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kolvane"));
    QApplication::setApplicationName(QStringLiteral("Kolvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kolvane"));
    QApplication::setApplicationVersion(QStringLiteral(KOLVANE_VERSION));
    // Ties the windows to the installed kolvane.desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("kolvane"));
    // The desktop entry's icon, for desktops that take the icon from the window.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kolvane.png")));

    // Qt's own dialog buttons and file panels in the user's language.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), foundation::text(kFilesArgument),
                                 QStringLiteral("[files...]"));
    parser.process(app);

    StandardDialogs dialogs;
    const auto io = makeStandardDocumentIO();
    const auto exporter = makeStandardCompiledExporter();
    StandardPreviewFactory previews;
    ShellServices services;
    services.dialogs = &dialogs;
    services.io = io.get();
    services.exporter = exporter.get();
    services.previews = &previews;
    DocumentController controller(services);
    // Named files that are none of ours have had their alerts; with no window left there
    // is nothing to run.
    if (!openStartupDocuments(controller, parser.positionalArguments()))
        return EXIT_FAILURE;
    return app.exec();
}

} // namespace kolvane
