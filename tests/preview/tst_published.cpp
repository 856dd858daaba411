// Published values: announcement order and timing, what a new subscriber gets, the stream
// operators, bindings and the lifetimes of subscriptions.

#include "preview/published.h"

#include <QTest>

#include <string>
#include <vector>

using kolvane::combineLatest;
using kolvane::Published;
using kolvane::Subscription;

class TestPublished : public QObject {
    Q_OBJECT

private slots:
    void announcesBeforeStoringAndAlsoEqualValues();
    void newSubscriberGetsTheCurrentValueAtOnce();
    void operators();
    void combinedWaitsForEveryPartThenFollowsEach();
    void bindingCopiesEveryValueAndLivesWithItsTarget();
    void cancelStopsDeliveriesAtOnce();
    void subscriptionsOutliveTheirSourceHarmlessly();
    void subscribingDuringAnAnnouncement();
};

// Subscribers see the new value handed to them while the property still reads the old one.
void TestPublished::announcesBeforeStoringAndAlsoEqualValues() {
    Published<int> p{1};
    std::vector<std::pair<int, int>> seen; // (handed, read back)
    Subscription s = p.publisher().sink([&](int v) { seen.push_back({v, p.get()}); });
    p.set(2);
    p.set(2);
    p.set(3);
    QCOMPARE(p.get(), 3);
    const std::vector<std::pair<int, int>> expected{{1, 1}, {2, 1}, {2, 2}, {3, 2}};
    QCOMPARE(seen, expected);
}

void TestPublished::newSubscriberGetsTheCurrentValueAtOnce() {
    Published<std::string> p{"a"};
    p.set("b");
    std::vector<std::string> first, second;
    Subscription s1 = p.publisher().sink([&](const std::string& v) { first.push_back(v); });
    QCOMPARE(first, std::vector<std::string>{"b"});
    p.set("c");
    Subscription s2 = p.publisher().sink([&](const std::string& v) { second.push_back(v); });
    QCOMPARE(first, (std::vector<std::string>{"b", "c"}));
    QCOMPARE(second, std::vector<std::string>{"c"});
    QCOMPARE(p.subscriberCount(), std::size_t(2));
}

void TestPublished::operators() {
    Published<int> p{0};
    std::vector<int> mapped, compact, unique;
    Subscription a =
        p.publisher().map([](int v) { return v * 10; }).sink([&](int v) { mapped.push_back(v); });
    Subscription b =
        p.publisher()
            .compactMap([](int v) { return v % 2 ? std::optional<int>(v) : std::nullopt; })
            .sink([&](int v) { compact.push_back(v); });
    Subscription c = p.publisher().removeDuplicates().sink([&](int v) { unique.push_back(v); });
    for (int v : {1, 1, 2, 3, 3, 1})
        p.set(v);
    QCOMPARE(mapped, (std::vector<int>{0, 10, 10, 20, 30, 30, 10}));
    QCOMPARE(compact, (std::vector<int>{1, 1, 3, 3, 1}));
    QCOMPARE(unique, (std::vector<int>{0, 1, 2, 3, 1}));

    // Duplicates are judged per subscriber: a late one starts afresh.
    std::vector<int> late;
    Subscription d = p.publisher().removeDuplicates().sink([&](int v) { late.push_back(v); });
    p.set(1);
    QCOMPARE(late, std::vector<int>{1});
    QCOMPARE(unique, (std::vector<int>{0, 1, 2, 3, 1}));

    // A custom comparison.
    Published<double> d1{0.0};
    std::vector<double> coarse;
    Subscription e = d1.publisher()
                         .removeDuplicates([](double x, double y) { return std::abs(x - y) < 0.5; })
                         .sink([&](double v) { coarse.push_back(v); });
    for (double v : {0.1, 0.4, 1.0, 1.2})
        d1.set(v);
    QCOMPARE(coarse, (std::vector<double>{0.0, 1.0}));
}

void TestPublished::combinedWaitsForEveryPartThenFollowsEach() {
    Published<int> a{1};
    Published<std::string> b{"x"};
    std::vector<std::tuple<int, std::string>> seen;
    // A part that has not announced yet holds the combination back.
    Published<int> gate{0};
    Subscription s =
        combineLatest(a.publisher(), b.publisher(), gate.publisher().compactMap([](int v) {
            return v ? std::optional<int>(v) : std::nullopt;
        }))
            .map([](const std::tuple<int, std::string, int>& t) {
                return std::tuple<int, std::string>(std::get<0>(t) + std::get<2>(t),
                                                    std::get<1>(t));
            })
            .sink([&](const auto& t) { seen.push_back(t); });
    a.set(2);
    b.set("y");
    QVERIFY(seen.empty());
    gate.set(100);
    b.set("y"); // an equal value still announces the combination
    a.set(3);
    const std::vector<std::tuple<int, std::string>> expected{{102, "y"}, {102, "y"}, {103, "y"}};
    QCOMPARE(seen, expected);
}

void TestPublished::bindingCopiesEveryValueAndLivesWithItsTarget() {
    Published<int> source{5};
    std::vector<int> targetSeen;
    Subscription watch;
    {
        Published<int> target{0};
        target.bind(source.publisher().map([](int v) { return v + 1; }));
        QCOMPARE(target.get(), 6); // the source's current value at once
        watch = target.publisher().sink([&](int v) { targetSeen.push_back(v); });
        source.set(5); // repeated values are copied too
        source.set(7);
        QCOMPARE(target.get(), 8);
        QCOMPARE(source.subscriberCount(), std::size_t(1));
    }
    // The target is gone: so is its binding.
    QCOMPARE(source.subscriberCount(), std::size_t(0));
    source.set(9);
    QCOMPARE(targetSeen, (std::vector<int>{6, 6, 8}));
}

void TestPublished::cancelStopsDeliveriesAtOnce() {
    Published<int> p{0};
    std::vector<int> first, second;
    Subscription s2;
    // The first subscriber cancels the second in the middle of an announcement.
    Subscription s1 = p.publisher().sink([&](int v) {
        first.push_back(v);
        if (v == 2)
            s2.cancel();
    });
    s2 = p.publisher().sink([&](int v) { second.push_back(v); });
    p.set(1);
    p.set(2);
    p.set(3);
    QCOMPARE(first, (std::vector<int>{0, 1, 2, 3}));
    QCOMPARE(second, (std::vector<int>{0, 1}));
    QVERIFY(!s2.isActive());

    // Moving a subscription keeps it; destroying it cancels.
    Subscription moved = std::move(s1);
    p.set(4);
    { Subscription gone = std::move(moved); }
    p.set(5);
    QCOMPARE(first, (std::vector<int>{0, 1, 2, 3, 4}));
    QCOMPARE(p.subscriberCount(), std::size_t(0));
}

void TestPublished::subscriptionsOutliveTheirSourceHarmlessly() {
    Subscription s;
    Subscription combined;
    Published<int> other{1};
    {
        Published<int> p{0};
        s = p.publisher().sink([](int) {});
        combined = combineLatest(p.publisher(), other.publisher()).sink([](const auto&) {});
    }
    other.set(2); // the combination still holds the latest value of the part that is gone
    s.cancel();
    combined.cancel();
    QCOMPARE(other.subscriberCount(), std::size_t(0));
}

void TestPublished::subscribingDuringAnAnnouncement() {
    Published<int> p{0};
    std::vector<int> inner;
    std::vector<Subscription> added;
    Subscription outer = p.publisher().sink([&](int v) {
        if (v == 1)
            added.push_back(p.publisher().sink([&](int w) { inner.push_back(w); }));
    });
    p.set(1);
    // The new subscriber got the value the property held (the old one), and not the
    // announcement that was running when it came.
    QCOMPARE(inner, std::vector<int>{0});
    p.set(2);
    QCOMPARE(inner, (std::vector<int>{0, 2}));
}

QTEST_GUILESS_MAIN(TestPublished)
#include "tst_published.moc"
