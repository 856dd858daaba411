#pragma once

// The media clock: monotonic seconds that animations, transaction commits and completion
// timers are measured in, with timers on the main thread scheduled in the same time.
// The process has one current clock; tests install a FakeMediaClock and move time by hand.

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace compositing {

class MediaClock {
public:
    virtual ~MediaClock();

    virtual double now() const = 0;

    // Calls the callback on the main thread once the clock has reached the time. Returns an
    // id for cancel() (never 0).
    std::uint64_t schedule(double at, std::function<void()> callback);
    // Cancels a scheduled call; unknown or already fired ids are ignored.
    void cancel(std::uint64_t id);
    bool isScheduled(std::uint64_t id) const;

protected:
    // Runs every call due at the clock's current time, in time order (equal times in the
    // order they were scheduled). Calls scheduled meanwhile for a due time run too.
    void fireDue();
    // The earliest scheduled time, or none.
    bool nextDue(double& at) const;
    // Called when the earliest scheduled time may have changed.
    virtual void rescheduled() {}

private:
    struct Key {
        double at;
        std::uint64_t id;
        bool operator<(const Key& o) const { return at < o.at || (at == o.at && id < o.id); }
    };
    std::map<Key, std::function<void()>> queue_;
    std::map<std::uint64_t, double> times_;
    std::uint64_t nextId_ = 1;
};

// The system's monotonic clock; timers through a QTimer on the main thread, so they also
// fire while a nested event loop runs (menus, drags, modal dialogs).
class SystemMediaClock : public MediaClock {
public:
    SystemMediaClock();
    ~SystemMediaClock() override;
    double now() const override;

private:
    void rescheduled() override;
    std::unique_ptr<QObject> context_;
    QTimer* timer_ = nullptr; // owned by context_
};

// A clock that moves only when told to. Advancing (also by 0) runs the calls that are
// due, each at its own time (now() reads that time during the call).
class FakeMediaClock : public MediaClock {
public:
    explicit FakeMediaClock(double start = 1000.0) : now_(start) {}
    double now() const override { return now_; }
    void advance(double seconds);
    void setNow(double time);

private:
    double now_;
};

// The current clock (a SystemMediaClock until another is installed).
MediaClock& mediaClock();
// Current media time in seconds.
double mediaTime();
// The current clock as a shared handle, for callers that must notice when it is replaced.
std::shared_ptr<MediaClock> mediaClockHandle();
// Installs a clock; null restores the system clock. Main thread only; calls scheduled on
// the previous clock are dropped with it.
void setMediaClock(std::shared_ptr<MediaClock> clock);

// A cancellable delayed call on the main thread in media time. Starting it again replaces
// the pending call; the destructor cancels it, so a callback never outlives its owner.
class DelayedCall {
public:
    DelayedCall() = default;
    ~DelayedCall();
    DelayedCall(const DelayedCall&) = delete;
    DelayedCall& operator=(const DelayedCall&) = delete;

    void start(double delaySeconds, std::function<void()> callback);
    void cancel();
    bool isPending() const;

private:
    std::weak_ptr<MediaClock> clock_;
    std::uint64_t id_ = 0;
};

} // namespace compositing
