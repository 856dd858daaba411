/*
 * Keeps callbacks in a queue ordered by due time and runs them once the clock reaches it. A change
 * to the queue ends in rescheduled(), where the system clock re-arms its single timer for the
 * earliest call; the timeout runs what is due and re-arms again. The fake clock has no timer and
 * runs due calls while its time is moved. DelayedCall sits on top and holds one call at a time.
 */
#include "compositing/mediaclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <limits>

namespace compositing {

MediaClock::~MediaClock() = default;

std::uint64_t MediaClock::schedule(double at, std::function<void()> callback) {
    // NaN would break the ordering of the map's keys, so it counts as due now.
    if (!std::isfinite(at))
        at = std::isnan(at) ? now() : std::numeric_limits<double>::max();
    const std::uint64_t id = nextId_++;
    queue_.emplace(Key{at, id}, std::move(callback));
    times_.emplace(id, at);
    rescheduled();
    return id;
}

void MediaClock::cancel(std::uint64_t id) {
    const auto it = times_.find(id);
    if (it == times_.end())
        return;
    queue_.erase(Key{it->second, id});
    times_.erase(it);
    rescheduled();
}

bool MediaClock::isScheduled(std::uint64_t id) const {
    return times_.count(id) != 0;
}

bool MediaClock::nextDue(double& at) const {
    if (queue_.empty())
        return false;
    at = queue_.begin()->first.at;
    return true;
}

void MediaClock::fireDue() {
    for (;;) {
        if (queue_.empty() || queue_.begin()->first.at > now())
            break;
        // Taken out of both maps before it runs, so a callback that cancels its own id does
        // nothing and one that schedules finds the maps in step.
        auto node = queue_.extract(queue_.begin());
        times_.erase(node.key().id);
        // The call may schedule or cancel others, or replace the clock.
        node.mapped()();
    }
    rescheduled();
}

SystemMediaClock::SystemMediaClock() : context_(std::make_unique<QObject>()) {
    timer_ = new QTimer(context_.get()); // owned by context_
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, context_.get(), [this] { fireDue(); });
}

SystemMediaClock::~SystemMediaClock() = default;

double SystemMediaClock::now() const {
    // Static, so a system clock made later goes on from the same start instead of from zero.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(started.nsecsElapsed()) / 1e9;
}

void SystemMediaClock::rescheduled() {
    double at = 0;
    if (!nextDue(at) || !QCoreApplication::instance()) { // timers need the event loop
        timer_->stop();
        return;
    }
    // Round up so the timer never fires a hair before the due time and has to re-arm.
    const double ms = std::ceil(std::max(0.0, at - now()) * 1000.0);
    // Capped because an int holds only about 24.8 days of milliseconds; an early timeout finds
    // nothing due, and fireDue() arms the timer for the rest.
    timer_->start(int(std::min(ms, double(std::numeric_limits<int>::max()))));
}

void FakeMediaClock::advance(double seconds) {
    setNow(seconds > 0 ? now_ + seconds : now_);
}

void FakeMediaClock::setNow(double time) {
    if (!(time >= now_))
        return; // a media clock never runs backwards
    double at = 0;
    // From 1000 with calls at 1001 and 1003, setNow(1002) steps to 1001, runs that call and ends
    // at 1002.
    while (nextDue(at) && at <= time) {
        now_ = std::max(now_, at);
        fireDue();
    }
    now_ = time;
}

namespace {
std::shared_ptr<MediaClock>& currentClock() {
    static std::shared_ptr<MediaClock> clock;
    return clock;
}
} // namespace

MediaClock& mediaClock() {
    auto& c = currentClock();
    if (!c)
        c = std::make_shared<SystemMediaClock>();
    return *c;
}

double mediaTime() {
    return mediaClock().now();
}

void setMediaClock(std::shared_ptr<MediaClock> clock) {
    currentClock() = std::move(clock);
}

std::shared_ptr<MediaClock> mediaClockHandle() {
    mediaClock();
    return currentClock();
}

DelayedCall::~DelayedCall() {
    cancel();
}

void DelayedCall::start(double delaySeconds, std::function<void()> callback) {
    cancel();
    auto clock = mediaClockHandle();
    const double delay = std::isfinite(delaySeconds) ? std::max(0.0, delaySeconds) : 0.0;
    // The id is cleared before the callback runs, so the callback may start the call again.
    id_ = clock->schedule(clock->now() + delay, [this, cb = std::move(callback)] {
        id_ = 0;
        cb();
    });
    clock_ = clock;
}

void DelayedCall::cancel() {
    // A clock that is gone has dropped its calls already, so only the id is left to clear.
    if (auto clock = clock_.lock(); clock && id_)
        clock->cancel(id_);
    id_ = 0;
    clock_.reset();
}

bool DelayedCall::isPending() const {
    auto clock = clock_.lock();
    return clock && id_ && clock->isScheduled(id_);
}

} // namespace compositing
