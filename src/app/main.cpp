#include "document/kstdocument.h"
#include "stackedimage/quillary.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kolvane"));
    QApplication::setApplicationName(QStringLiteral("Kolvane"));
    QApplication::setApplicationVersion(QStringLiteral(KOLVANE_VERSION));

    kolvane::KSTDocument document(kolvane::LayeredFileFormat::kst);
    QMainWindow window;
    window.setWindowTitle(document.layerStack().name);
    window.resize(1100, 700);
    window.show();
    return app.exec();
}
