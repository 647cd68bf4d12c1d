/*
 * Moves work between threads. Main-thread calls are queued on the application object.
 * DispatchQueue hands items to a QThreadPool that it may own. DispatchGroup counts items in flight
 * and, when the count returns to zero, queues its notify callback on the main thread and wakes any
 * thread blocked in wait().
 */
#include "app/platform/dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>

namespace pm {

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    // False before the application object exists.
    return app && QThread::currentThread() == app->thread();
}

void mainAsync(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void mainSync(const std::function<void()>& fn) {
    if (isMainThread()) {
        fn();
        return;
    }
    // Blocks the calling worker until the main thread has run fn.
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

void after(int ms, std::function<void()> fn) {
    QTimer::singleShot(ms, QCoreApplication::instance(), std::move(fn));
}

DispatchQueue::DispatchQueue(const char* label, QThreadPool* pool, bool owned)
    : label_(label), pool_(pool), owned_(owned) {}

DispatchQueue::~DispatchQueue() {
    if (owned_) {
        // Only serial queues own their pool. Its queued items finish before it is deleted, while
        // the shared global pool is left alone.
        pool_->waitForDone();
        delete pool_;
    }
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(const char* label, QThread::Priority priority) {
    auto* pool = new QThreadPool;
    // A single thread makes the items run one at a time, in the order they were started.
    pool->setMaxThreadCount(1);
    pool->setThreadPriority(priority);
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(label, pool, true));
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(const char* label) {
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(label, QThreadPool::globalInstance(), false));
}

void DispatchQueue::async(std::function<void()> fn) { pool_->start(std::move(fn)); }

void DispatchQueue::waitForDone() { pool_->waitForDone(); }

std::shared_ptr<DispatchGroup> DispatchGroup::create() { return std::shared_ptr<DispatchGroup>(new DispatchGroup); }

void DispatchGroup::enter() { ++pending_; }

void DispatchGroup::leave() {
    if (--pending_ == 0) fireIfDone();
}

void DispatchGroup::async(DispatchQueue& queue, std::function<void()> fn) {
    enter();
    // The captured pointer keeps the group alive until the item has left.
    auto self = shared_from_this();
    queue.async([self, fn = std::move(fn)] {
        fn();
        self->leave();
    });
}

void DispatchGroup::notify(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        notify_ = std::move(fn);
    }
    // Covers a notify registered after every item has already left.
    if (pending_ == 0) fireIfDone();
}

void DispatchGroup::wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
}

void DispatchGroup::fireIfDone() {
    std::function<void()> fn;
    {
        std::lock_guard lock(mutex_);
        fn = std::move(notify_);
        // Taking the callback under the lock lets it run at most once, even if leave and notify
        // both reach this point.
        notify_ = nullptr;
    }
    // Wakes threads blocked in wait().
    done_.notify_all();
    if (fn) mainAsync(std::move(fn));
}

}  // namespace pm
