#pragma once
// Running work on the main thread and on worker queues. Long work goes to a queue and comes back
// to the main thread with mainAsync; the main thread owns the editor state and every widget.
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace pm {

bool isMainThread();
void mainAsync(std::function<void()> fn);
// Runs fn on the main thread and waits for it; inline when already on the main thread.
void mainSync(const std::function<void()>& fn);
// Runs fn on the main thread after ms milliseconds.
void after(int ms, std::function<void()> fn);

// A queue of work items. A serial queue runs one item at a time in order; a concurrent queue
// shares the process-wide pool.
class DispatchQueue {
public:
    // A serial queue's one thread may run at a lower priority than the rest of the program.
    static std::shared_ptr<DispatchQueue> serial(const char* label, QThread::Priority priority = QThread::InheritPriority);
    static std::shared_ptr<DispatchQueue> concurrent(const char* label);
    ~DispatchQueue();

    void async(std::function<void()> fn);
    void waitForDone();
    const char* label() const { return label_; }

private:
    DispatchQueue(const char* label, QThreadPool* pool, bool owned);
    const char* label_;
    QThreadPool* pool_;
    bool owned_;
};

// Counts work items in flight; notify runs on the main thread once all have left.
class DispatchGroup : public std::enable_shared_from_this<DispatchGroup> {
public:
    static std::shared_ptr<DispatchGroup> create();
    void enter();
    void leave();
    void async(DispatchQueue& queue, std::function<void()> fn);
    void notify(std::function<void()> fn);
    void wait();

private:
    DispatchGroup() = default;
    void fireIfDone();
    std::atomic<int> pending_{0};
    std::function<void()> notify_;
    std::mutex mutex_;
    std::condition_variable done_;
};

}  // namespace pm
