// The layer model: tree, transactions, implicit actions, animations, completions,
// presentation values and layout, on a fake media clock.

#include "compositing/layer.h"
#include "compositing/mediaclock.h"
#include "compositing/transaction.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <functional>

using namespace compositing;
using foundation::DmImage;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using foundation::Transform3D;

namespace {

struct Recorder : LayerDelegate {
    std::vector<QString> keys;
    std::vector<AnimationValue> modelSeen; // the layer's position when asked
    // Left empty, the delegate has no opinion and the layer falls back to its default implicit
    // animation. A test that sets it can branch on the key, or return the null action to suppress
    // animation.
    std::function<Action(Layer&, const QString&)> answer;
    Action actionForKey(Layer& layer, const QString& key) override {
        keys.push_back(key);
        modelSeen.push_back(layer.position());
        return answer ? answer(layer, key) : Action::noOpinion();
    }
};

// Layer that counts calls to three virtual hooks. The bounds and removal overrides count and then
// forward to Layer, so behaviour stays the same while a test can see whether other entry points,
// such as the frame setter, go through them.
struct LayoutCounter : Layer {
    // Shared between several layers: each one appends itself when laid out, which makes the
    // relative order of superlayer and sublayer visible. The vector belongs to the test and must
    // outlive any layout.
    std::vector<const Layer*>* order = nullptr;
    int layouts = 0;
    int boundsCalls = 0;
    int removeAllCalls = 0;
    std::function<void(LayoutCounter&)> onLayout;
    void layoutSublayers() override {
        ++layouts;
        if (order)
            order->push_back(this);
        // Runs after the counting, so a hook that removes layers or marks this one again has
        // already been counted for the current pass.
        if (onLayout)
            onLayout(*this);
    }
    void setBounds(const Rect& b) override {
        ++boundsCalls;
        Layer::setBounds(b);
    }
    void removeAllAnimations() override {
        ++removeAllCalls;
        Layer::removeAllAnimations();
    }
};

// Unwraps the optional and then the variant. It is for layers whose position path resolves to a
// Point: std::get throws on another type, and the optional is not checked first.
Point positionAt(const Layer& l, double t) {
    return std::get<Point>(*l.presentationValue("position", t));
}

} // namespace

class TestModel : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeMediaClock> clock_;

    // Completions are posted from the commit, which itself may run from the event loop.
    static void pump() {
        // One pass is not enough. A pass may do no more than run the implicit commit, and the
        // completion posted by that commit then needs a further pass to be delivered.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Commits the implicit transaction now and delivers what it posted. The clock does not move,
    // so animations begun by this commit are still at their first instant afterwards.
    void settle() {
        Transaction::flush();
        pump();
    }
    // The one place where media time moves. The clock steps first and the event loop runs second,
    // so an implicit transaction still open at the call commits at the new time, and its
    // animations begin there.
    void advance(double seconds) {
        clock_->advance(seconds);
        pump();
    }
    double now() const { return clock_->now(); }

    // A layer that has been committed once at the position.
    std::shared_ptr<Layer> committedLayer(Point p = {0, 0}) {
        // Actions are off so that the initial bounds and position leave no animations behind. Call
        // it with no transaction open: nested inside another, this commit would send nothing by
        // itself and the layer would still count as uncommitted.
        auto l = Layer::create();
        Transaction::begin();
        Transaction::setDisableActions(true);
        l->setBounds({0, 0, 100, 100});
        l->setPosition(p);
        Transaction::commit();
        return l;
    }

private slots:
    void init() {
        // A new clock for each test, so that no time or pending animation end carries over from
        // the test before. It is installed before any layer exists, because begin times are taken
        // from it.
        clock_ = std::make_shared<FakeMediaClock>();
        setMediaClock(clock_);
    }
    void cleanup() {
        // Commits whatever the test left in the implicit transaction while its fake clock is still
        // installed. The depth check that follows then catches a begin without a matching commit.
        settle();
        QCOMPARE(Transaction::depth(), 0);
        setMediaClock(nullptr);
    }

    // --- Transactions

    void settingsNestAndInherit() {
        // Read with no transaction open, the settings give the defaults: a quarter of a second,
        // actions enabled and no timing function. The depth is still zero at the end.
        QCOMPARE(Transaction::animationDuration(), 0.25);
        QCOMPARE(Transaction::disableActions(), false);
        QVERIFY(!Transaction::timingFunction());
        Transaction::begin();
        Transaction::setAnimationDuration(1);
        Transaction::setDisableActions(true);
        // The inner transaction starts with the outer one's values, and its own changes go away
        // with its commit. The duration reads 0.25, 1, 1 (inherited), 2, then 1 and 0.25 again as
        // the two levels close.
        Transaction::begin();
        QCOMPARE(Transaction::animationDuration(), 1.0);
        QCOMPARE(Transaction::disableActions(), true);
        Transaction::setAnimationDuration(2);
        Transaction::setDisableActions(false);
        Transaction::setTimingFunction(TimingFunction::easeOut());
        QCOMPARE(Transaction::animationDuration(), 2.0);
        QCOMPARE(Transaction::timingFunction(), TimingFunction::easeOut());
        Transaction::commit();
        QCOMPARE(Transaction::animationDuration(), 1.0);
        QCOMPARE(Transaction::disableActions(), true);
        QVERIFY(!Transaction::timingFunction());
        Transaction::commit();
        QCOMPARE(Transaction::animationDuration(), 0.25);
        QCOMPARE(Transaction::depth(), 0);
        // Negative or non-finite durations are instant.
        Transaction::begin();
        Transaction::setAnimationDuration(-3);
        QCOMPARE(Transaction::animationDuration(), 0.0);
        Transaction::setAnimationDuration(std::nan(""));
        QCOMPARE(Transaction::animationDuration(), 0.0);
        Transaction::commit();
        Transaction::commit(); // unbalanced: ignored
    }

    void implicitTransactionCommitsWhenTheEventLoopRuns() {
        auto l = Layer::create();
        int commits = 0;
        const int id = Transaction::addCommitObserver([&](double) { ++commits; });
        l->setPosition({1, 2});
        l->setOpacity(0.5f);
        l->setBounds({0, 0, 10, 10});
        QCOMPARE(Transaction::depth(), 1);
        QVERIFY(!l->hasBeenCommitted());
        // Three setters give four bits: the implicit animations that the setters add are
        // themselves a change to the layer, recorded under the animations key.
        QCOMPARE(l->pendingChanges(), changeBit(LayerKey::position) | changeBit(LayerKey::opacity) |
                                          changeBit(LayerKey::bounds) |
                                          changeBit(LayerKey::animations));
        pump();
        QCOMPARE(Transaction::depth(), 0);
        QCOMPARE(commits, 1);
        QVERIFY(l->hasBeenCommitted());
        QCOMPARE(l->pendingChanges(), ChangeMask(0));
        // An explicit transaction inside the implicit one commits nothing by itself.
        l->setPosition({3, 3});
        // The implicit transaction is already open from the position change, so this one nests in
        // it. Its commit only closes the inner level, and the observer count stays at 1 until the
        // event loop runs.
        Transaction::begin();
        l->setZPosition(4);
        Transaction::commit();
        QCOMPARE(commits, 1);
        pump();
        QCOMPARE(commits, 2);
        Transaction::removeCommitObserver(id);
    }

    void implicitTransactionOutlivesANestedEventLoop() {
        // A nested event loop (a modal dialog, a drag) run inside an explicit transaction
        // ends the implicit transaction's turn while it cannot commit; it commits at the
        // next turn after the explicit one closes, and later changes commit by themselves.
        auto l = Layer::create();
        int commits = 0, completions = 0;
        const int id = Transaction::addCommitObserver([&](double) { ++commits; });
        l->setPosition({1, 2});
        // Set before the explicit transaction begins, so this completion belongs to the implicit
        // one and has to survive its delayed commit.
        Transaction::setCompletionBlock([&] { ++completions; });
        Transaction::begin();
        // QTest fails the test if the announced warning does not arrive, so this line also checks
        // that the blocked turn is reported.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("still open"));
        pump();
        // Both levels are still open: the implicit transaction and the explicit one inside it. The
        // commit below closes only the inner level, and the pump after it takes the depth from 1
        // to 0.
        QCOMPARE(Transaction::depth(), 2);
        Transaction::commit();
        pump();
        QCOMPARE(Transaction::depth(), 0);
        QCOMPARE(commits, 1);
        QVERIFY(l->hasBeenCommitted());
        advance(0.25);
        QCOMPARE(completions, 1);
        l->setPosition({3, 4});
        pump();
        QCOMPARE(commits, 2);
        Transaction::removeCommitObserver(id);
    }

    void eachSetterRecordsItsKeyAndOneCommit() {
        const DmImage image(QImage(4, 4, QImage::Format_ARGB32_Premultiplied));
        // Each row pairs a key with a setter that should record it. The loop below treats all rows
        // alike, so a new property is covered by adding its row. The image is captured by
        // reference and lives as long as the table.
        const std::vector<std::pair<LayerKey, std::function<void(Layer&)>>> setters = {
            {LayerKey::bounds,
             [](Layer& l) {
                 l.setBounds({0, 0, 5, 5});
             }},
            {LayerKey::position,
             [](Layer& l) {
                 l.setPosition({5, 5});
             }},
            {LayerKey::anchorPoint,
             [](Layer& l) {
                 l.setAnchorPoint({0, 0});
             }},
            {LayerKey::zPosition, [](Layer& l) { l.setZPosition(1); }},
            {LayerKey::transform, [](Layer& l) { l.setTransform(Transform3D::scale(2, 2)); }},
            {LayerKey::sublayerTransform,
             [](Layer& l) { l.setSublayerTransform(Transform3D::perspective(500)); }},
            {LayerKey::hidden, [](Layer& l) { l.setHidden(true); }},
            {LayerKey::opacity, [](Layer& l) { l.setOpacity(0.5f); }},
            {LayerKey::masksToBounds, [](Layer& l) { l.setMasksToBounds(true); }},
            {LayerKey::contents, [&](Layer& l) { l.setContents(image); }},
            {LayerKey::contentsGravity,
             [](Layer& l) { l.setContentsGravity(ContentsGravity::resizeAspectFill); }},
            {LayerKey::contentsRect,
             [](Layer& l) {
                 l.setContentsRect({0, 0, 0.5, 0.5});
             }},
            {LayerKey::contentsCenter,
             [](Layer& l) {
                 l.setContentsCenter({0.5, 0.5, 0, 0});
             }},
            {LayerKey::contentsScale, [](Layer& l) { l.setContentsScale(2); }},
            {LayerKey::rasterizationScale, [](Layer& l) { l.setRasterizationScale(2); }},
            {LayerKey::backgroundColor, [](Layer& l) { l.setBackgroundColor(Color::white(0.7)); }},
            {LayerKey::borderColor, [](Layer& l) { l.setBorderColor(Color::white(1)); }},
            {LayerKey::borderWidth, [](Layer& l) { l.setBorderWidth(8); }},
            {LayerKey::cornerRadius, [](Layer& l) { l.setCornerRadius(30); }},
            {LayerKey::cornerCurve, [](Layer& l) { l.setCornerCurve(CornerCurve::continuous); }},
            {LayerKey::allowsGroupOpacity, [](Layer& l) { l.setAllowsGroupOpacity(false); }},
            {LayerKey::allowsEdgeAntialiasing, [](Layer& l) { l.setAllowsEdgeAntialiasing(true); }},
            {LayerKey::shadowColor, [](Layer& l) { l.setShadowColor(Color::white(0)); }},
            {LayerKey::shadowOpacity, [](Layer& l) { l.setShadowOpacity(0.3f); }},
            {LayerKey::shadowRadius, [](Layer& l) { l.setShadowRadius(20); }},
            {LayerKey::shadowOffset,
             [](Layer& l) {
                 l.setShadowOffset({0, 4});
             }},
            {LayerKey::filters, [](Layer& l) { l.setFilters({Filter::brightness("brightness")}); }},
            {LayerKey::compositingFilter,
             [](Layer& l) { l.setCompositingFilter(CompositingFilter::multiply); }},
            {LayerKey::sublayers, [](Layer& l) { l.addSublayer(Layer::create()); }},
            {LayerKey::mask, [](Layer& l) { l.setMask(Layer::create()); }},
            {LayerKey::values, [](Layer& l) { l.setValue("focusDirection", QPointF(1, 0)); }},
        };
        int commits = 0;
        const int id = Transaction::addCommitObserver([&](double) { ++commits; });
        for (const auto& [key, set] : setters) {
            auto l = Layer::create();
            Transaction::begin();
            // With actions off the setter adds no implicit animation, so the recorded bit has to
            // come from the property change itself.
            Transaction::setDisableActions(true);
            set(*l);
            // Tests for the key's bit rather than for equality, so a setter is free to record
            // further keys. The key name is the failure message, which tells which row of the
            // table broke.
            QVERIFY2(l->pendingChanges() & changeBit(key), qPrintable(keyName(key)));
            Transaction::commit();
            QCOMPARE(l->pendingChanges(), ChangeMask(0));
            // Outside a transaction the same setter schedules exactly one commit.
            commits = 0;
            set(*l);
            set(*l);
            // The value setters have now assigned the same value three times over, so a repeated,
            // unchanged assignment must still schedule a commit, and two in one turn must share
            // it. The counter was reset because the explicit commit above was counted too.
            pump();
            QVERIFY2(commits == 1, qPrintable(keyName(key)));
            // The name of a key must lead back to the same key, since animations and key-value
            // access address properties by these strings.
            QCOMPARE(keyForPath(keyName(key)), std::optional(key));
        }
        Transaction::removeCommitObserver(id);
    }

    // --- Actions

    void disabledActionsAddNoAnimation() {
        auto l = committedLayer();
        Recorder d;
        l->setDelegate(&d);
        Transaction::begin();
        Transaction::setDisableActions(true);
        l->setPosition({50, 0});
        Transaction::commit();
        QVERIFY(l->animationKeys().empty());
        // Disabled actions skip the delegate altogether; it is not asked and then overruled.
        QVERIFY(d.keys.empty());
        QCOMPARE(positionAt(*l, now()), (Point{50, 0}));
    }

    void everyAssignmentAsksTheDelegate() {
        auto l = committedLayer({10, 10});
        Recorder d;
        l->setDelegate(&d);
        // Also for an unchanged value, and after the model holds the new value.
        l->setPosition({10, 10});
        l->setPosition({20, 10});
        // The first assignment repeats the current position and is announced all the same. The
        // second entry of modelSeen holds the new point, so the model is written before the
        // delegate is asked.
        QCOMPARE(d.keys, (std::vector<QString>{"position", "position"}));
        QCOMPARE(std::get<Point>(d.modelSeen[1]), (Point{20, 10}));
        QVERIFY(l->animationForKey("position"));
        // Commits without moving the clock, so the position animation is still running when the
        // null action is tried on it next.
        settle();

        // The null action: nothing animates and a running animation is left alone.
        d.answer = [](Layer&, const QString&) { return Action::nullAction(); };
        l->setOpacity(0.5f);
        QVERIFY(!l->animationForKey("opacity"));
        l->setPosition({30, 10});
        QVERIFY(l->animationForKey("position"));

        // An animation of the delegate's own: its curve and duration are kept.
        d.answer = [](Layer&, const QString& key) {
            // The delegate leaves out the from and to values. The layer fills them in: the z
            // position was 0 before this assignment, so the animation starts from 0.
            BasicAnimation a;
            a.keyPath = key;
            a.duration = 2;
            a.timingFunction = TimingFunction(0, 0.75, 0.5, 1.0);
            return Action::animate(a);
        };
        l->setZPosition(5);
        const auto a = l->animationForKey("zPosition");
        QVERIFY(a);
        QCOMPARE(*a->duration, 2.0);
        QCOMPARE(*a->timingFunction, TimingFunction(0, 0.75, 0.5, 1.0));
        QCOMPARE(std::get<double>(*a->from), 0.0);
        // Keys that cannot animate are still announced, but never animate.
        l->setHidden(false);
        QCOMPARE(d.keys.back(), QString("hidden"));
        QVERIFY(!l->animationForKey("hidden"));
        // Nor does the filter list as a whole: only a filter's inputs animate.
        l->setFilters({Filter::brightness("brightness")});
        QCOMPARE(d.keys.back(), QString("filters"));
        QVERIFY(!l->animationForKey("filters"));
        settle();

        // A delegate that is gone counts as none.
        auto gone = std::make_unique<Recorder>();
        // The layer is handed a plain pointer, yet reports null once the delegate is destroyed. It
        // therefore follows the delegate's lifetime, and neither owns it nor has to be told that
        // it is gone.
        l->setDelegate(gone.get());
        gone.reset();
        QCOMPARE(l->delegate(), nullptr);
        l->setPosition({0, 0});
        QVERIFY(l->animationForKey("position"));
    }

    void durationAndTimingAreReadWhenAPropertyIsSet() {
        auto l = committedLayer();
        Transaction::begin();
        // Each setter takes the settings in force at its own call. Position keeps 0.5 s and the
        // default ease although both settings change before the commit; opacity, set later, gets 2
        // s and ease-out.
        Transaction::setAnimationDuration(0.5);
        l->setPosition({10, 0});
        Transaction::setAnimationDuration(2);
        Transaction::setTimingFunction(TimingFunction::easeOut());
        l->setOpacity(0);
        Transaction::commit();
        QCOMPARE(*l->animationForKey("position")->duration, 0.5);
        QCOMPARE(*l->animationForKey("position")->timingFunction, TimingFunction::defaultEase());
        QCOMPARE(*l->animationForKey("opacity")->duration, 2.0);
        QCOMPARE(*l->animationForKey("opacity")->timingFunction, TimingFunction::easeOut());
        // A curve the delegate chose is not overridden by the transaction's.
        Recorder d;
        d.answer = [](Layer&, const QString&) {
            BasicAnimation a;
            a.timingFunction = TimingFunction::linear();
            return Action::animate(a);
        };
        l->setDelegate(&d);
        Transaction::begin();
        Transaction::setTimingFunction(TimingFunction::easeOut());
        l->setZPosition(3);
        Transaction::commit();
        QCOMPARE(*l->animationForKey("zPosition")->timingFunction, TimingFunction::linear());
    }

    void zeroDurationIsAnInstantChangeThatStopsARunningAnimation() {
        auto l = committedLayer();
        Transaction::begin();
        Transaction::setAnimationDuration(1);
        l->setPosition({100, 0});
        Transaction::commit();
        advance(0.5);
        // Only strictly between the ends is checked, because the default ease does not give a
        // round number at half time.
        QVERIFY(positionAt(*l, now()).x > 0 && positionAt(*l, now()).x < 100);
        Transaction::begin();
        // The new value has to show at once. If the running one-second animation were left in
        // place, it would go on covering the model value of 40.
        Transaction::setAnimationDuration(0);
        l->setPosition({40, 0});
        Transaction::commit();
        QCOMPARE(positionAt(*l, now()), (Point{40, 0}));
        // No time passes here. The step runs the event loop before the list of animations is
        // checked.
        advance(0);
        QVERIFY(l->animationKeys().empty());
    }

    // --- Animations and presentation

    void fromValues() {
        // Committed: from the presentation value, so a change in flight continues smoothly.
        auto l = committedLayer();
        Transaction::begin();
        Transaction::setAnimationDuration(1);
        Transaction::setTimingFunction(TimingFunction::linear());
        l->setPosition({100, 0});
        Transaction::commit();
        // Halfway through a linear second from 0 to 100 the screen shows 50. The next change must
        // therefore start from 50 and not from the model's 100, or the layer would jump.
        advance(0.5);
        Transaction::begin();
        Transaction::setTimingFunction(TimingFunction::linear());
        l->setPosition({200, 0});
        Transaction::commit();
        QCOMPARE(std::get<Point>(*l->animationForKey("position")->from), (Point{50, 0}));
        QCOMPARE(positionAt(*l, now()), (Point{50, 0}));
        // Two changes in one transaction: the second starts where the screen still is.
        settle();
        // Lets the animation to 200 finish, so the screen and the model agree. Both changes below
        // then start from 200: the first has not been committed, so its target of 300 was never
        // shown.
        advance(1);
        l->setPosition({300, 0});
        l->setPosition({400, 0});
        QCOMPARE(std::get<Point>(*l->animationForKey("position")->from), (Point{200, 0}));
        settle();

        // A filter put in with actions off and then moved in the same transaction animates
        // from the value it was put in with, as the screen has no such input yet.
        Transaction::begin();
        // Switching actions off and on again within one transaction affects only the setters in
        // between: the filter appears without animation, while the input change after it does
        // animate.
        Transaction::setDisableActions(true);
        l->setFilters({Filter::brightness("brightness", 0.01)});
        Transaction::setDisableActions(false);
        l->setValueForKeyPath("filters.brightness.inputAmount", 0.05);
        Transaction::commit();
        const auto input = l->animationForKey("filters.brightness.inputAmount");
        QVERIFY(input && input->from);
        QCOMPARE(std::get<double>(*input->from), 0.01);
        settle();

        // Not committed: from the old model value, whatever runs.
        l->markUncommitted();
        // The clock has not moved since the last commit, so the presentation value would still be
        // 200. A start at 400, the old model value, shows that the uncommitted state decides and
        // not the running animation.
        l->setPosition({500, 0});
        QCOMPARE(std::get<Point>(*l->animationForKey("position")->from), (Point{400, 0}));
        auto fresh = Layer::create();
        fresh->setPosition({10, 0});
        QCOMPARE(std::get<Point>(*fresh->animationForKey("position")->from), (Point{0, 0}));
    }

    void beginTimesFillAndReplacement() {
        auto l = committedLayer();
        const double t0 = now();
        // Added directly, with no change to the model, which stays at the origin throughout.
        // Whenever the animation has no effect, the position therefore reads as zero.
        BasicAnimation a;
        a.keyPath = "position";
        a.from = Point{0, 0};
        a.to = Point{100, 0};
        a.duration = 1;
        a.timingFunction = TimingFunction::linear();
        QVERIFY(l->addAnimation(a, "move"));
        // Until its transaction commits it has no begin time and shows nothing.
        QCOMPARE(l->animationForKey("move")->beginTime, 0.0);
        QCOMPARE(positionAt(*l, t0), (Point{0, 0}));
        // Moves time before the commit so that the two can be told apart: the begin time must be
        // the commit's time, a quarter of a second after the animation was added.
        advance(0.25);
        settle();
        const double begin = now();
        QCOMPARE(l->animationForKey("move")->beginTime, begin);
        QCOMPARE(positionAt(*l, begin + 0.5), (Point{50, 0}));
        QCOMPARE(positionAt(*l, begin + 1.0), (Point{0, 0})); // over: the model shows
        // The active interval is half open: with a duration of 1 s it still runs at 0.99 but no
        // longer at exactly 1.0, the instant at which the model shows again.
        QVERIFY(l->hasRunningAnimations(begin + 0.99));
        QVERIFY(!l->hasRunningAnimations(begin + 1.0));

        // A later begin time: the model until then, or the from-value when it fills backwards.
        a.beginTime = begin + 10;
        QVERIFY(l->addAnimation(a, "move"));
        QCOMPARE(l->animationKeys(), std::vector<QString>{"move"}); // replaced, not added
        settle();
        QCOMPARE(positionAt(*l, begin + 5), (Point{0, 0}));
        a.from = Point{-20, 0};
        a.fillsBackwards = true;
        QVERIFY(l->addAnimation(a, "move"));
        settle();
        QCOMPARE(positionAt(*l, begin + 5), (Point{-20, 0}));
        // Half a second after the start, the linear way from -20 to 100 has covered 60 of its 120
        // units, which gives 40. Five seconds before the start, the backwards fill holds -20.
        QCOMPARE(positionAt(*l, begin + 10.5), (Point{40, 0}));

        // Removed at its end unless asked to stay.
        advance(11);
        QVERIFY(!l->animationForKey("move"));
        // Zero stands for no begin time chosen, so the commit assigns its own, as it did for the
        // first animation.
        a.beginTime = 0;
        a.removedOnCompletion = false;
        QVERIFY(l->addAnimation(a, "stay"));
        settle();
        advance(2);
        QVERIFY(l->animationForKey("stay"));
        // Staying in the list is not the same as staying visible: after its end the kept animation
        // has no effect, and the model value shows.
        QCOMPARE(positionAt(*l, now()), (Point{0, 0}));
        l->removeAllAnimations();
        QVERIFY(l->animationKeys().empty());
    }

    void badAnimationsAreRefused() {
        auto l = committedLayer();
        BasicAnimation a;
        a.keyPath = "position";
        a.to = 3.0; // a number for a point
        QVERIFY(!l->addAnimation(a, "x"));
        a.to = Point{1, 1};
        QVERIFY(!l->addAnimation(a, ""));
        a.keyPath = "hidden";
        // Clears the target so that the refusals below are due to the key path and cannot be
        // blamed on a value of the wrong type.
        a.to = std::nullopt;
        QVERIFY(!l->addAnimation(a, "x"));
        a.keyPath = "nonsense";
        QVERIFY(!l->addAnimation(a, "x"));
        // The path names a filter but none of its inputs, so there is no value to animate.
        a.keyPath = "filters.brightness";
        QVERIFY(!l->addAnimation(a, "x"));
        a.keyPath = "filters";
        a.to = 1.0;
        QVERIFY(!l->addAnimation(a, "x"));
        // A refusal leaves nothing behind, not even an entry under the key that was offered.
        QVERIFY(l->animationKeys().empty());
    }

    void presentationOfEveryAnimatableKey() {
        auto l = committedLayer();
        const DmImage a(QImage(8, 8, QImage::Format_ARGB32_Premultiplied));
        const DmImage b(QImage(8, 8, QImage::Format_ARGB32_Premultiplied));
        Transaction::begin();
        Transaction::setDisableActions(true);
        // Contents and filters are put in with actions off, so that the transaction below starts
        // from settled values: image a, and both filter inputs at zero.
        l->setContents(a);
        l->setFilters({Filter::brightness("brightness"), Filter::hueRotation("hue")});
        Transaction::commit();

        Transaction::begin();
        Transaction::setAnimationDuration(1);
        Transaction::setTimingFunction(TimingFunction::linear());
        l->setBounds({0, 0, 200, 50});
        l->setTransform(Transform3D::scale(3, 3, 1));
        l->setBackgroundColor(Color::rgba(1, 0, 0, 1));
        l->setContentsRect({0.5, 0, 0.5, 1});
        l->setContents(b);
        QVERIFY(l->setValueForKeyPath("filters.brightness.inputAmount", 0.05));
        QVERIFY(l->setValueForKeyPath("filters.hue.inputAngle", -0.15));
        Transaction::commit();
        // Asks for a future instant without moving the clock. Everything is linear over one
        // second, so each value is halfway: bounds from 100 by 100 to 200 by 50 give 150 by 75,
        // and a scale from 1 to 3 gives 2.
        const Presentation p = l->presentation(now() + 0.5);
        QCOMPARE(p.values.bounds, (Rect{0, 0, 150, 75}));
        QCOMPARE(p.values.transform, Transform3D::scale(2, 2, 1));
        QCOMPARE(p.values.backgroundColor.alpha, 0.5);
        // Red is already full while alpha is at half, so a background fading in from clear does
        // not pass through a darker red.
        QCOMPARE(p.values.backgroundColor.red, 1.0);
        QCOMPARE(p.values.contentsRect, (Rect{0.25, 0, 0.75, 1}));
        // Images are not blended into a new one. The value is already the new image, and the fade
        // carries the old image with the progress, leaving the mixing to whoever draws. At the end
        // of the second the fade is absent.
        QCOMPARE(p.values.contents, b);
        QVERIFY(p.contentsFade);
        QCOMPARE(p.contentsFade->from, a);
        QCOMPARE(p.contentsFade->progress, 0.5);
        QCOMPARE(*p.values.filter("brightness")->input("inputAmount"), 0.025);
        QCOMPARE(*p.values.filter("hue")->input("inputAngle"), -0.075);
        // The model already holds the end values.
        QCOMPARE(l->bounds(), (Rect{0, 0, 200, 50}));
        QCOMPARE(std::get<double>(*l->valueForKeyPath("filters.hue.inputAngle")), -0.15);
        QVERIFY(!l->presentation(now() + 1).contentsFade);

        // Key paths that do not lead anywhere change nothing.
        QVERIFY(!l->setValueForKeyPath("filters.missing.inputAmount", 1.0));
        QVERIFY(!l->setValueForKeyPath("filters.brightness.inputAngle", 1.0));
        // Values are not converted between number types: this input holds a double and refuses a
        // float, just as opacity holds a float and refuses a double.
        QVERIFY(!l->setValueForKeyPath("filters.brightness.inputAmount", 1.0f));
        QVERIFY(!l->setValueForKeyPath("opacity", 1.0)); // opacity is a float
        QVERIFY(!l->setValueForKeyPath("hidden", 1.0));
        QVERIFY(!l->valueForKeyPath("filters.missing.inputAmount"));
    }

    // --- Completions

    void completionWithoutAnimationsRunsAfterCommit() {
        int calls = 0;
        Transaction::begin();
        Transaction::setCompletionBlock([&] { ++calls; });
        Transaction::commit();
        QCOMPARE(calls, 0); // from the event loop, not inside commit()
        pump();
        QCOMPARE(calls, 1);
        // The implicit transaction has one too.
        Transaction::setCompletionBlock([&] { ++calls; });
        // Setting a completion block is enough to open the implicit transaction; no layer has to
        // change for it to run.
        pump();
        QCOMPARE(calls, 2);
    }

    void completionWaitsForItsAnimationsByTime() {
        auto l = committedLayer();
        int calls = 0;
        Transaction::begin();
        // Has to come before the position change, because a completion waits only for animations
        // added after it was set.
        Transaction::setCompletionBlock([&] { ++calls; });
        l->setPosition({10, 0}); // 0.25 s
        Transaction::commit();
        pump();
        advance(0.24);
        QCOMPARE(calls, 0);
        advance(0.02);
        QCOMPARE(calls, 1);
        // Long after the end nothing fires again: a completion runs once.
        advance(5);
        QCOMPARE(calls, 1);
    }

    void nestedCompletionsTrackWhatWasAddedAfterThem() {
        auto l = committedLayer();
        std::vector<QString> fired;
        Transaction::begin();
        Transaction::setCompletionBlock([&] { fired.push_back("outer"); });
        Transaction::begin();
        Transaction::setAnimationDuration(1);
        l->setPosition({10, 0}); // outer only
        // Position was animated in this inner transaction but before the inner block was set, so
        // only the outer block waits for it. Opacity comes after both, so both wait. The lengths
        // of 1 s and 0.5 s make the order of firing show which animation each one tracks.
        Transaction::setCompletionBlock([&] { fired.push_back("inner"); });
        Transaction::setAnimationDuration(0.5);
        l->setOpacity(0.5f); // both
        Transaction::commit();
        pump();
        QVERIFY(fired.empty()); // the inner one waits for the outer commit too
        Transaction::commit();
        pump();
        QVERIFY(fired.empty());
        advance(0.5);
        QCOMPARE(fired, std::vector<QString>{"inner"});
        advance(0.5);
        QCOMPARE(fired, (std::vector<QString>{"inner", "outer"}));

        // Animations added before the completion was set are not waited for; the last
        // completion set is the only one that runs.
        fired.clear();
        Transaction::begin();
        Transaction::setAnimationDuration(1);
        // Added ahead of both blocks, so this one-second animation holds up neither. The last
        // block fires after a pump alone, with no time passing.
        l->setPosition({0, 0});
        Transaction::setCompletionBlock([&] { fired.push_back("replaced"); });
        Transaction::setCompletionBlock([&] { fired.push_back("last"); });
        Transaction::commit();
        pump();
        QCOMPARE(fired, std::vector<QString>{"last"});
    }

    void aReplacedOrRemovedAnimationCompletes() {
        auto l = committedLayer();
        int calls = 0;
        Transaction::begin();
        Transaction::setAnimationDuration(1);
        Transaction::setCompletionBlock([&] { ++calls; });
        l->setPosition({100, 0});
        Transaction::commit();
        advance(0.3);
        l->setPosition({0, 0}); // replaces the running animation
        // The clock stands at 0.3 s of 1, so the completion can only be due to the replacement.
        // The new animation belongs to a different transaction and does not delay the old
        // completion.
        pump();
        QCOMPARE(calls, 1);

        Transaction::begin();
        Transaction::setAnimationDuration(1);
        Transaction::setCompletionBlock([&] { ++calls; });
        l->setOpacity(0);
        Transaction::commit();
        advance(0.1);
        l->removeAllAnimations();
        pump();
        QCOMPARE(calls, 2);
    }

    void completionOutlivesItsLayer() {
        auto parent = committedLayer();
        std::weak_ptr<Layer> weakChild;
        int calls = 0;
        {
            auto child = committedLayer();
            parent->addSublayer(child);
            weakChild = child;
            // Commits the insertion first. Otherwise the explicit transaction below would nest in
            // the implicit one that the insertion opened, and its commit would not start the
            // animation.
            settle();
            Transaction::begin();
            Transaction::setAnimationDuration(1);
            // The weak pointer is captured by copy and the counter by reference. A strong pointer
            // to the child here would keep the layer alive until the completion ran and defeat the
            // test.
            Transaction::setCompletionBlock([&, weakChild] {
                ++calls;
                QVERIFY(weakChild.expired()); // safe to check: the callback holds a weak ref
            });
            child->setPosition({50, 50});
            Transaction::commit();
        }
        advance(0.5);
        // Removed from its superlayer during its own animation: the last owner lets go.
        weakChild.lock()->removeFromSuperlayer();
        // The temporary from lock() lives until the end of its statement, and after that nothing
        // owns the layer. The implicit transaction opened by the removal must not keep it alive
        // either.
        QVERIFY(weakChild.expired());
        // Half of the animation's second is still to go, so the completion runs because the layer
        // went and not because time was up.
        pump();
        QCOMPARE(calls, 1);
        advance(1); // the end timer of the destroyed layer's animation is gone
        QCOMPARE(calls, 1);
    }

    // --- Tree

    void treeEditingAndCycles() {
        auto a = Layer::create(), b = Layer::create(), c = Layer::create(), d = Layer::create();
        QVERIFY(a->addSublayer(b));
        QVERIFY(b->addSublayer(c));
        QCOMPARE(c->superlayer(), b);
        // Cycles are refused and change nothing.
        QVERIFY(!c->addSublayer(a));
        QVERIFY(!c->addSublayer(c));
        // Masks count as links of the tree in the cycle check: b lies below a, so a cannot become
        // the mask of b, and no layer can mask itself.
        QVERIFY(!b->setMask(a));
        QVERIFY(!c->setMask(c));
        QVERIFY(!a->addSublayer(nullptr));
        QCOMPARE(a->sublayers().size(), std::size_t(1));
        QCOMPARE(b->superlayer(), a);
        QVERIFY(!a->superlayer());

        // Ordering: below, above, re-adding moves to the top, a non-sibling is refused.
        auto e = Layer::create();
        // The order runs from bottom to top. Starting from b alone, putting d below it gives d, b,
        // and putting e above d gives d, e, b. Adding d again then moves it to the end instead of
        // listing it twice.
        QVERIFY(a->insertSublayerBelow(d, b.get()));
        QVERIFY(a->insertSublayerAbove(e, d.get()));
        QCOMPARE(a->sublayers(), (std::vector<std::shared_ptr<Layer>>{d, e, b}));
        QVERIFY(a->addSublayer(d));
        QCOMPARE(a->sublayers(), (std::vector<std::shared_ptr<Layer>>{e, b, d}));
        QVERIFY(!a->insertSublayerBelow(Layer::create(), c.get()));
        QVERIFY(a->insertSublayer(c, 0)); // moved out of b
        QVERIFY(b->sublayers().empty());
        QCOMPARE(a->sublayers().front(), c);

        // A mask moves between layers and out of its role when added as a sublayer.
        auto m = Layer::create();
        QVERIFY(b->setMask(m));
        QCOMPARE(m->maskedLayer(), b);
        // A mask has one owner at a time: giving m to e takes it away from b without a separate
        // call.
        QVERIFY(e->setMask(m));
        QVERIFY(!b->mask());
        QCOMPARE(m->maskedLayer(), e);
        // The mask's owner counts as its ancestor.
        QVERIFY(!m->addSublayer(e));
        QVERIFY(!m->addSublayer(a));
        QVERIFY(d->addSublayer(m));
        QVERIFY(!e->mask());
        QVERIFY(!m->maskedLayer());
        // A sublayer made a mask leaves the tree.
        QVERIFY(a->setMask(c));
        QCOMPARE(a->sublayers(), (std::vector<std::shared_ptr<Layer>>{e, b, d}));
        QVERIFY(!c->superlayer());

        // Links never dangle when an owner goes.
        std::weak_ptr<Layer> weakA = a;
        // This handle is the last owner of a, which shows that the links from sublayers and masks
        // back to their owner are weak. The layers b and c live on through their own handles and
        // must see those links cleared.
        a.reset();
        QVERIFY(weakA.expired());
        QVERIFY(!b->superlayer());
        QVERIFY(!c->maskedLayer());
    }

    void layoutRunsAtCommitSuperlayersFirst() {
        std::vector<const Layer*> order;
        auto top = std::make_shared<LayoutCounter>();
        auto child = std::make_shared<LayoutCounter>();
        top->order = child->order = &order;
        top->addSublayer(child);
        // Flushes the layout caused by building the tree; the order and the counters are then
        // reset, so that only the changes below are measured.
        settle();
        order.clear();
        top->layouts = child->layouts = 0;

        // The sublayer is changed first on purpose. The superlayer must still be laid out first,
        // so the order cannot come from the order of marking, and each of the two appears exactly
        // once.
        child->setBounds({0, 0, 10, 10});
        top->setBounds({0, 0, 50, 50});
        QCOMPARE(top->layouts + child->layouts, 0);
        settle();
        QCOMPARE(order, (std::vector<const Layer*>{top.get(), child.get()}));

        // A change of origin alone does not ask for layout.
        top->setBounds({5, 5, 50, 50});
        settle();
        QCOMPARE(top->layouts, 1);

        // What layout changes commits with it: its animations start at the commit.
        top->onLayout = [&](LayoutCounter& self) { self.sublayers().front()->setOpacity(0.2f); };
        top->setNeedsLayout();
        settle();
        QCOMPARE(top->layouts, 2);
        // The opacity was set while the commit was already running. A begin time equal to now
        // shows that its animation joined this commit; left for a later one, it would have none
        // yet.
        QCOMPARE(child->animationForKey("opacity")->beginTime, now());

        // layoutIfNeeded lays out now; a layout that keeps marking itself is cut off.
        top->onLayout = nullptr;
        top->setNeedsLayout();
        top->layoutIfNeeded();
        QCOMPARE(top->layouts, 3);
        QVERIFY(!top->needsLayout());
        top->onLayout = [](LayoutCounter& self) { self.setNeedsLayout(); };
        top->setNeedsLayout();
        settle();
        // Only a range is checked, as the exact limit on repeated passes is not part of what this
        // test fixes. What matters is that the commit returns at all.
        QVERIFY(top->layouts > 3 && top->layouts < 100);
        // Unhooks the self-marking layout so that the flush in cleanup does not have to run into
        // the cut-off again.
        top->onLayout = nullptr;
    }

    void layersDestroyedWhileACommitRuns() {
        // A child that is dirty, animating and waiting for layout is dropped by its
        // parent's layout in the middle of the commit.
        auto parent = std::make_shared<LayoutCounter>();
        std::weak_ptr<Layer> weakChild;
        int calls = 0;
        {
            auto child = std::make_shared<LayoutCounter>();
            weakChild = child;
            parent->addSublayer(child);
            // Commits the insertion, so that the changes below start a new implicit transaction
            // with its own completion, and the child is already a committed layer when it is
            // dropped.
            settle();
            Transaction::setCompletionBlock([&] { ++calls; }); // waits for the child's animations
            child->setBounds({0, 0, 30, 30}); // animated, marks the child for layout
            child->setPosition({4, 4});
        }
        parent->onLayout = [](LayoutCounter& self) {
            // Loops over a copy, because each removal edits the parent's own list. The copy also
            // holds the sublayers until the loop ends, so the child is destroyed within the layout
            // call, in mid-commit.
            for (const auto& s : std::vector(self.sublayers()))
                s->removeFromSuperlayer();
        };
        parent->setNeedsLayout();
        settle();
        QVERIFY(weakChild.expired());
        QVERIFY(parent->sublayers().empty());
        QCOMPARE(calls, 1); // its animations went with it
        // Passes the time at which the child's quarter-second animations would have ended, to show
        // that nothing still reaches for the destroyed layer.
        advance(1);
        parent->onLayout = nullptr;
    }

    void frameAndHooks() {
        auto l = std::make_shared<LayoutCounter>();
        // With the anchor at the left edge and at the full height, the position is x + 0 * 100 =
        // 10 and y + 1 * 50 = 70 for the frame set below.
        l->setAnchorPoint({0, 1});
        l->setFrame({10, 20, 100, 50});
        QCOMPARE(l->boundsCalls, 1);
        QCOMPARE(l->bounds(), (Rect{0, 0, 100, 50}));
        QCOMPARE(l->position(), (Point{10, 70}));
        QCOMPARE(l->frame(), (Rect{10, 20, 100, 50}));
        l->setTransform(Transform3D::scale(2, 2, 1));
        // Scaling by two works around the anchor, which stays at (10, 70). The size doubles to 200
        // by 100, the left edge remains at 10, and the top moves to 70 - 100 = -30.
        QCOMPARE(l->frame(), (Rect{10, -30, 200, 100}));
        // Writing through a key path must reach the virtual setter, just as setting the frame did;
        // otherwise a subclass that overrides it would miss the change.
        QVERIFY(l->setValueForKeyPath("bounds", Rect{0, 0, 1, 1}));
        QCOMPARE(l->boundsCalls, 2);
        l->removeAllAnimations();
        QCOMPARE(l->removeAllCalls, 1);
    }
};

// Runs the tests under a QCoreApplication, whose event loop is what pump() drives; no window
// system is needed. The include of the generated file below is required because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestModel)
#include "tst_model.moc"
