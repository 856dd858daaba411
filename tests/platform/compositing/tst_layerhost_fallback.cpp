// Where OpenGL cannot be shown: hosts on Qt's offscreen platform (which crashes when an
// OpenGL widget is shown) paint a placeholder and warn once; without any display no
// context can be made and offscreen rendering reports it with a null image.
//
// Runs twice: as is, where the offscreen platform may still reach an X server for
// offscreen contexts, and with --without-display, where it reaches none.

#include "compositing/glrenderer.h"
#include "compositing/layer.h"
#include "compositing/layerhostwidget.h"
#include "compositing/offscreenrender.h"
#include "compositing/transaction.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTest>

#include <cstring>
#include <vector>

using namespace compositing;

namespace {
bool withoutDisplay = false;
}

class TestLayerHostFallback : public QObject {
    Q_OBJECT

private slots:
    void hostsShowAPlaceholderAndWarnOnce() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QVERIFY(!openGLWidgetsAvailable());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("placeholders")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("placeholders")));
        auto root = Layer::create();
        root->setBackgroundColor(Color::rgba(1, 0, 0, 1));
        for (int i = 0; i < 2; ++i) {
            LayerHostWidget host;
            QVERIFY(!host.isAccelerated());
            host.setRootLayer(root);
            host.resize(200, 120);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            // An animation runs, but nothing is drawn for it.
            Transaction::begin();
            Transaction::setAnimationDuration(0.2);
            root->setOpacity(0.5f);
            Transaction::commit();
            QTest::qWait(50);
            const QImage picture = host.grabFrame();
            QCOMPARE(picture.size(), QSize(200, 120));
            QCOMPARE(host.frameCount(), 0);
            QCOMPARE(root->frame(), (foundation::Rect{0, 0, 200, 120}));
        }
    }

    void offscreenRenderingNeedsAContext() {
        auto root = Layer::create();
        root->setFrame({0, 0, 10, 10});
        root->setBackgroundColor(Color::rgba(1, 0, 0, 1));
        if (!withoutDisplay) {
            if (!openGLAvailable())
                QSKIP("no X server for offscreen contexts");
            QVERIFY(!renderLayerTreeToImage(*root, {10, 10}, 1, 0).isNull());
            return;
        }
        QVERIFY(!openGLAvailable());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not available")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("not available")));
        QVERIFY(renderLayerTreeToImage(*root, {10, 10}, 1, 0).isNull());
        QVERIFY(renderLayerTreeToImage(*root, {10, 10}, 1, 0).isNull());
    }
};

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    for (auto it = args.begin(); it != args.end();)
        if (std::strcmp(*it, "--without-display") == 0) {
            withoutDisplay = true;
            it = args.erase(it);
        } else {
            ++it;
        }
    if (withoutDisplay)
        qunsetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int count = int(args.size());
    QApplication app(count, args.data());
    TestLayerHostFallback test;
    return QTest::qExec(&test, count, args.data());
}

#include "tst_layerhost_fallback.moc"
