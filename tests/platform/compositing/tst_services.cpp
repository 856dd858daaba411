// The library's services: media clocks and delayed calls, key-value observation and the
// bitmap cache.

#include "compositing/bitmapcache.h"
#include "compositing/keyvalueobserving.h"
#include "compositing/mediaclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <thread>

using namespace compositing;
using foundation::DmImage;

namespace {

struct Settings : KeyValueObservable {
    double cornerRadius = 0;
    void setCornerRadius(double r) {
        cornerRadius = r;
        notify("cornerRadius", r);
    }
    void setHueShift(bool on) { notify("hueShift", on); }
};

DmImage bitmap(int side) {
    return DmImage(
        QImage(side, side, QImage::Format_ARGB32_Premultiplied)); // side * side * 4 bytes
}

} // namespace

class TestServices : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { setMediaClock(nullptr); }

    void fakeClockRunsDueCallsAtTheirTimes() {
        auto clock = std::make_shared<FakeMediaClock>(10);
        setMediaClock(clock);
        QCOMPARE(mediaTime(), 10.0);
        std::vector<std::pair<int, double>> fired;
        clock->schedule(12, [&] { fired.push_back({2, mediaTime()}); });
        const auto cancelled = clock->schedule(11, [&] { fired.push_back({0, mediaTime()}); });
        clock->schedule(11, [&] {
            fired.push_back({1, mediaTime()});
            // Scheduled from a call for a time already passed: runs in the same advance.
            clock->schedule(11.5, [&] { fired.push_back({3, mediaTime()}); });
        });
        clock->cancel(cancelled);
        clock->cancel(cancelled); // twice, and unknown ids: ignored
        clock->cancel(987654);
        clock->advance(5);
        QCOMPARE(fired, (std::vector<std::pair<int, double>>{{1, 11}, {3, 11.5}, {2, 12}}));
        QCOMPARE(mediaTime(), 15.0);
        clock->setNow(3); // never backwards
        QCOMPARE(mediaTime(), 15.0);
    }

    void delayedCallFiresOnceAndCanBeCancelledOrReplaced() {
        auto clock = std::make_shared<FakeMediaClock>();
        setMediaClock(clock);
        int a = 0, b = 0;
        DelayedCall call;
        call.start(0.035, [&] { ++a; });
        QVERIFY(call.isPending());
        clock->advance(0.034);
        QCOMPARE(a, 0);
        call.start(0.035, [&] { ++b; }); // replaces the pending one
        clock->advance(0.034);
        QCOMPARE(a + b, 0);
        clock->advance(0.002);
        QCOMPARE(a, 0);
        QCOMPARE(b, 1);
        QVERIFY(!call.isPending());
        call.start(1, [&] { ++a; });
        call.cancel();
        clock->advance(2);
        QCOMPARE(a, 0);
        {
            DelayedCall scoped; // its owner goes first: the call never runs
            scoped.start(1, [&] { ++a; });
        }
        clock->advance(2);
        QCOMPARE(a, 0);
        // A call may start itself again.
        int ticks = 0;
        call.start(1, [&] {
            if (++ticks < 3)
                call.start(1, [&] { ++ticks; });
        });
        clock->advance(5);
        QCOMPARE(ticks, 2);
        // A call on a clock that has been replaced is dropped with it.
        call.start(1, [&] { ++a; });
        setMediaClock(std::make_shared<FakeMediaClock>());
        clock.reset();
        QVERIFY(!call.isPending());
        call.cancel();
        QCOMPARE(a, 0);
    }

    void systemClockFiresFromTheEventLoop() {
        QVERIFY(mediaTime() >= 0);
        const double t0 = mediaTime();
        bool fired = false;
        DelayedCall call;
        call.start(0.01, [&] { fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fired, 5000);
        QVERIFY(mediaTime() - t0 >= 0.01);
    }

    void keyValueObservationPerKey() {
        Settings s;
        std::vector<QString> seen;
        const int radius =
            s.addObserver("cornerRadius", [&](const QString& key, const QVariant& v) {
                seen.push_back(key + "=" + v.toString());
            });
        const int hue = s.addObserver("hueShift", [&](const QString& key, const QVariant& v) {
            seen.push_back(key + "=" + v.toString());
        });
        s.setCornerRadius(30);
        s.setHueShift(true);
        QCOMPARE(seen, (std::vector<QString>{"cornerRadius=30", "hueShift=true"}));
        s.removeObserver("hueShift", radius); // wrong key: nothing removed
        QCOMPARE(s.observerCount("cornerRadius"), 1);
        s.removeObserver("cornerRadius", radius);
        s.setCornerRadius(0);
        QCOMPARE(seen.size(), std::size_t(2));

        // An observer that removes another (and itself) during a notification.
        int first = 0, second = 0;
        int secondId = 0;
        int firstId = 0;
        firstId = s.addObserver("hueShift", [&](const QString&, const QVariant&) {
            ++first;
            s.removeObserver("hueShift", secondId);
            s.removeObserver("hueShift", firstId);
        });
        secondId = s.addObserver("hueShift", [&](const QString&, const QVariant&) { ++second; });
        s.setHueShift(false);
        QCOMPARE(first, 1);
        QCOMPARE(second, 0);
        QCOMPARE(s.observerCount("hueShift"), 1); // the earlier observer stays
        s.removeObserver("hueShift", hue);
        // A copy does not take the observers along.
        s.addObserver("cornerRadius", [&](const QString&, const QVariant&) { ++first; });
        Settings copy = s;
        copy.setCornerRadius(4);
        QCOMPARE(first, 1);
    }

    void bitmapCacheHitsReturnTheSameObject() {
        BitmapCache cache(100 * 100 * 4 * 3); // room for three 100 x 100 bitmaps
        const DmImage a = bitmap(100), b = bitmap(100), c = bitmap(100), d = bitmap(100);
        QVERIFY(cache.insert("a", a));
        QVERIFY(cache.insert("b", b));
        QVERIFY(cache.insert("c", c));
        QCOMPARE(cache.object("a"), a); // the very object; also makes "a" recently used
        QVERIFY(cache.object("zz").isNull());
        QVERIFY(cache.insert("d", d)); // over the limit: the least recently used goes
        QVERIFY(cache.object("b").isNull());
        QCOMPARE(cache.object("a"), a);
        QCOMPARE(cache.count(), std::size_t(3));
        QCOMPARE(cache.byteCount(), std::size_t(3 * 40000));
        // Replacing a key keeps the byte count right; too large and null are not stored.
        QVERIFY(cache.insert("a", bitmap(50)));
        QCOMPARE(cache.byteCount(), std::size_t(2 * 40000 + 10000));
        QVERIFY(!cache.insert("huge", bitmap(400)));
        QVERIFY(!cache.insert("none", DmImage()));
        QCOMPARE(cache.count(), std::size_t(3));
        // Lowering the limit evicts, as memory pressure would.
        cache.setByteLimit(40000);
        QCOMPARE(cache.count(), std::size_t(1));
        cache.clear();
        QCOMPARE(cache.byteCount(), std::size_t(0));
        QCOMPARE(&BitmapCache::shared(), &BitmapCache::shared());
    }

    void bitmapCacheFromManyThreads() {
        BitmapCache cache(64 * 64 * 4 * 8);
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 500; ++i) {
                    const QByteArray key = QByteArray::number((i + t) % 16);
                    DmImage hit = cache.object(key);
                    if (hit.isNull()) {
                        const DmImage made = bitmap(64);
                        cache.insert(key, made);
                    } else if (hit.width() != 64) {
                        ++mismatches;
                    }
                }
            });
        }
        for (auto& th : threads)
            th.join();
        QCOMPARE(mismatches.load(), 0);
        QVERIFY(cache.byteCount() <= cache.byteLimit());
    }
};

QTEST_GUILESS_MAIN(TestServices)
#include "tst_services.moc"
