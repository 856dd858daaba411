/*
 * Hands out two process-wide thread pools, each built on the first call and configured once by a
 * second static in the same function. A serial queue is a private pool limited to one thread,
 * which is what makes its jobs run one after another.
 */
#include "foundation/queues.h"

#include <QRunnable>

namespace foundation {

QThreadPool* userInitiatedPool() {
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setObjectName(QStringLiteral("userInitiated"));
        pool.setThreadPriority(QThread::HighPriority);
        // With an ideal count of 1 the pool still gets two threads, so one long job does not hold
        // up the rest.
        pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return true;
    }();
    Q_UNUSED(configured);
    return &pool;
}

QThreadPool* decodingPool() {
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setObjectName(QStringLiteral("decoding"));
        pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return true;
    }();
    Q_UNUSED(configured);
    return &pool;
}

void runOn(QThreadPool* pool, std::function<void()> job) {
    pool->start(QRunnable::create(std::move(job)));
}

SerialQueue::SerialQueue(const QString& name) {
    pool_.setObjectName(name);
    pool_.setMaxThreadCount(1);
}

SerialQueue::~SerialQueue() {
    pool_.waitForDone();
}

void SerialQueue::async(std::function<void()> job) {
    pool_.start(QRunnable::create(std::move(job)));
}

void SerialQueue::waitForDone() {
    pool_.waitForDone();
}

} // namespace foundation
