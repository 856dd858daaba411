#pragma once

// Background work. Jobs run on thread pools; results come back to the main thread by a
// queued call on a receiver object, which keeps the order of calls to one receiver and
// drops the call when the receiver is gone.

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace foundation {

// The shared pool for work the user is waiting for (opening a document).
QThreadPool* userInitiatedPool();

// The pool for leaf work that waits for nothing itself (decoding an image, a band of one).
// A thread that waits runs none of its own pool's queued work, so work on another pool
// that waits for such jobs must not queue them on its own pool: with every thread waiting,
// nothing would run them. Any thread may wait for this pool.
QThreadPool* decodingPool();

// Runs a job on a pool.
void runOn(QThreadPool* pool, std::function<void()> job);

// A queue that runs its jobs one at a time in the order they were added. The destructor
// waits for the jobs that are still queued.
class SerialQueue {
public:
    explicit SerialQueue(const QString& name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> job);
    void waitForDone();

private:
    QThreadPool pool_;
};

// Posts a call to the receiver's thread (normally the main thread), after the events
// already queued for it.
template <typename F> void postTo(QObject* receiver, F&& call) {
    QMetaObject::invokeMethod(receiver, std::forward<F>(call), Qt::QueuedConnection);
}

} // namespace foundation
