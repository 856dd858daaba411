// The view forwards to its layer: stack, configuration, tilt, press and focus, the rebuild,
// its sizes and the room it leaves around the stack. No drawing: it runs where OpenGL
// cannot be shown (the host paints its placeholder).

#include "stackfixtures.h"

#include "compositing/renderlist.h"
#include "stackedimage/hbstackedimageview.h"

#include <QApplication>
#include <QTest>

using namespace stackfixtures;
using compositing::Transaction;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using Config = JrStackedImageConfiguration;
using Probe = JrStackedImageContainerLayerProbe;

class TestView : public QObject {
    Q_OBJECT

    std::unique_ptr<ClockFixture> fx_;

private slots:
    void init() { fx_ = std::make_unique<ClockFixture>(); }
    void cleanup() {
        fx_.reset();
        QCOMPARE(Transaction::depth(), 0);
    }

    void startsWithTheStandardPresetAndNoStack() {
        HbStackedImageView view;
        const auto layer = view.stackedImageLayer();
        QVERIFY(layer);
        QCOMPARE(view.rootLayer(), std::static_pointer_cast<compositing::Layer>(layer));
        const auto config = view.config();
        QVERIFY(config);
        QCOMPARE(config->scaleSizeIncrease(), 70.0);
        QCOMPARE(config->cornerRadius(), 0.0);
        QVERIFY(config->boostBrightness());
        QVERIFY(!view.stack());
        QCOMPARE(view.intrinsicContentSize(), Size(-1, -1));
        QVERIFY(view.isFlipped());
        fx_->settle();
        // The grey placeholder.
        QCOMPARE(Probe(*layer).flat()->backgroundColor(), compositing::Color::white(0.7, 1));
    }

    void intrinsicSizeIsTheStackGrownByAFifth() {
        HbStackedImageView view(QRect(0, 0, 0, 0));
        view.setStack(makeStack({400, 240}, 2));
        QCOMPARE(view.intrinsicContentSize(), Size(480, 288));
        const QMargins m = view.overflowMargin();
        QCOMPARE(view.sizeHint(), QSize(480, 288).grownBy(m));
    }

    void configIsTheObjectHandedIn() {
        HbStackedImageView view;
        auto icon = Config::newAppIconConfiguration();
        view.setConfig(icon);
        QCOMPARE(view.config(), icon);
        QCOMPARE(view.stackedImageLayer()->configuration(), icon);
        Probe p(*view.stackedImageLayer());
        QCOMPARE(p.mask()->cornerRadius(), 30.0);
        // Observed keys take effect at once; others at their next use.
        icon->setCornerRadius(12);
        QCOMPARE(p.mask()->cornerRadius(), 12.0);
    }

    void rebuildBindsAgain() {
        HbStackedImageView view;
        // Without a stack: none twice, the placeholder stays.
        view.rebuildStackedImage();
        QVERIFY(!view.stack());
        Probe p(*view.stackedImageLayer());
        QVERIFY(p.flat()->contents().isNull());
        QCOMPARE(p.flat()->backgroundColor(), compositing::Color::white(0.7, 1));

        auto stack = makeStack({400, 240}, 6);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("more than 5 images"));
        view.setStack(stack);
        QCOMPARE(p.imageLayers().size(), std::size_t(5));
        // The same stack object with a new configuration, bound again under it.
        auto config = Config::newStandardConfiguration();
        config->setMaximumParallaxImages(3);
        view.setConfig(config);
        QCOMPARE(p.imageLayers().size(), std::size_t(5)); // read when next bound
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("more than 3 images"));
        view.rebuildStackedImage();
        QCOMPARE(view.stack(), std::static_pointer_cast<JrNamedLayerStack>(stack));
        QCOMPARE(p.imageLayers().size(), std::size_t(3));
    }

    void stackOffsetIsClampedAndIgnoredUnlessFocused() {
        HbStackedImageView view;
        view.stackedImageLayer()->setBounds({0, 0, 400, 240});
        view.setStack(makeStack({400, 240}, 3));
        view.setStackOffset({0.5, 0.5});
        QCOMPARE(view.stackOffset(), Point(0, 0)); // not focused: ignored
        view.setStackFocused(true, true);
        QVERIFY(view.isStackFocused());
        view.setStackOffset({3, -2});
        QCOMPARE(view.stackOffset(), Point(1, -1));
        QCOMPARE(view.stackedImageLayer()->focusDirection(), Point(1, -1));
        // Pressed: no tilt.
        view.setPressed(true);
        QVERIFY(view.isPressed());
        view.setStackOffset({0.2, 0.2});
        QCOMPARE(view.stackOffset(), Point(0, 0));
        view.setPressed(false);
        QVERIFY(!view.isPressed());
        fx_->advance(1);
        view.setStackFocused(false, true);
        QVERIFY(!view.isStackFocused());
        view.setStackOffset({-0.5, 0.5});
        QCOMPARE(view.stackOffset(), Point(0, 0));
    }

    void tiltedStacksDrawEveryLayerAboveThoseBehind_data() {
        QTest::addColumn<bool>("appIcon");
        QTest::addColumn<int>("layers");
        QTest::addColumn<Point>("offset");
        for (const bool icon : {false, true}) {
            const char* preset = icon ? "app icon" : "standard";
            for (const Point corner : {Point{1, 1}, Point{1, -1}, Point{-1, 1}, Point{-1, -1}})
                QTest::addRow("%s, 5 layers, %+.0f %+.0f", preset, corner.x, corner.y)
                    << icon << 5 << corner;
            QTest::addRow("%s, 4 layers, +1 0", preset) << icon << 4 << Point{1, 0};
        }
    }
    void tiltedStacksDrawEveryLayerAboveThoseBehind() {
        // Small layers off the centre of a full-size back layer: tilted toward a corner,
        // a small layer's centre can lie deeper than the back layer's, yet the layer is in
        // front of it everywhere. Every image layer is drawn once, after all layers behind
        // it, and the highlight after all of them.
        QFETCH(bool, appIcon);
        QFETCH(int, layers);
        QFETCH(Point, offset);
        HbStackedImageView view(QRect(0, 0, 400, 240));
        if (appIcon)
            view.setConfig(Config::newAppIconConfiguration());
        auto stack = std::make_shared<TestStack>();
        stack->canvas = {400, 240};
        const Rect frames[] = {{0, 0, 400, 240},
                               {10, 10, 80, 60},
                               {120, 80, 160, 80},
                               {250, 150, 120, 60},
                               {330, 20, 50, 50}};
        for (int i = 0; i < layers; ++i)
            stack->stackLayers.push_back(makeLayer(frames[i], QColor::fromHsv(i * 60, 255, 200)));
        stack->flat = foundation::DmImage(solid(400, 240, Qt::black));
        view.setStack(stack);
        view.setStackFocused(true, true);
        view.setStackOffset(offset);
        fx_->advance(2);
        Probe p(*view.stackedImageLayer());
        QCOMPARE(p.imageLayers().size(), std::size_t(layers));

        const compositing::RenderList list =
            compositing::buildRenderList(*view.rootLayer(), fx_->now());
        const compositing::RenderGroup* images = nullptr;
        for (const auto& g : list.groups)
            if (g.layer == p.imageContainer())
                images = &g;
        QVERIFY(images);
        std::vector<const compositing::Layer*> drawn;
        for (const auto& item : images->items) {
            QCOMPARE(item.kind, compositing::RenderItem::Kind::plane);
            drawn.push_back(list.planes[item.index].layer);
        }
        std::vector<const compositing::Layer*> expected;
        for (const auto& l : p.imageLayers())
            expected.push_back(l.get());
        expected.push_back(p.specular());
        QCOMPARE(drawn, expected);
    }

    void aWaitingUnfocusReadsAsUnfocused() {
        // The preview asks for what differs from what the view reports: a quick in-out-in
        // of the pointer must end focused.
        HbStackedImageView view;
        view.stackedImageLayer()->setBounds({0, 0, 400, 240});
        view.setStack(makeStack({400, 240}, 3));
        view.setStackFocused(true, true);
        fx_->advance(0.01);
        view.setStackFocused(false, true);
        QVERIFY(!view.isStackFocused());
        QVERIFY(view.stackedImageLayer()->isSelected());
        if (!view.isStackFocused())
            view.setStackFocused(true, true);
        fx_->advance(1);
        QVERIFY(view.isStackFocused());
    }

    void overflowMarginFollowsTheConfiguration() {
        QWidget parent;
        auto* view = new HbStackedImageView(QRect(200, 150, 400, 240), &parent); // owned
        // Growth 35, blur 2 x 35, travel 1.5 x 10; the shadow falls 50 further down.
        QCOMPARE(view->overflowMargin(), QMargins(120, 120, 120, 170));
        QCOMPARE(view->geometry(), QRect(200, 150, 400, 240).marginsAdded(view->overflowMargin()));
        parent.resize(900, 700);
        parent.show(); // lays the layer out on the nominal rectangle
        fx_->settle();
        QCOMPARE(view->stackedImageLayer()->bounds(), Rect(0, 0, 400, 240));
        // The app icon shifts by 12: 1.5 x 12 of travel. The stack stays where it was.
        view->setConfig(Config::newAppIconConfiguration());
        QCOMPARE(view->overflowMargin(), QMargins(123, 123, 123, 173));
        QCOMPARE(view->geometry().marginsRemoved(view->overflowMargin()),
                 QRect(200, 150, 400, 240));
        fx_->settle();
        QCOMPARE(view->stackedImageLayer()->bounds(), Rect(0, 0, 400, 240));
        // Nonsense in the configuration does not make a nonsense margin.
        Config broken;
        broken.setDefaultFocusedShadowRadius(NAN);
        broken.setScaleSizeIncrease(1e300);
        const QMargins m = HbStackedImageView::overflowMarginForConfiguration(broken);
        QCOMPARE(m.left(), 10000);
    }
};

QTEST_MAIN(TestView)
#include "tst_view.moc"
