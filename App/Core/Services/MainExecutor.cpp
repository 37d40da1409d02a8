/*
 * Runs posted tasks in order, either when a caller drives the queue or on a dedicated thread. Both
 * executors take a task off the queue under their mutex and run it after unlocking, so a task may
 * itself post, schedule or cancel. The manual one keeps its own timer list and fires from it
 * inside advance, on the caller's thread; the threaded one lets a SystemScheduler keep time and
 * turns a firing into a post. Stopping sets a flag that later posts check, and destroys what was
 * queued only after unlocking.
 */
#include "App/Core/Services/MainExecutor.hpp"

#include "Platform/ThreadReaper.hpp"

#include <algorithm>
#include <atomic>
#include <optional>

namespace quillmere {

// Held jointly by timers_, the Timer's control and, during a firing, advance, so an action that
// cancels its own timer isn't destroyed while it runs. No interval means a single firing.
struct ManualMainExecutor::TimerEntry {
    Date deadline;
    std::optional<std::chrono::milliseconds> interval;
    std::function<void()> action;
    std::uint64_t sequence = 0;
    bool cancelled = false;
};

class ManualMainExecutor::TimerControl final : public Timer::Control {
public:
    TimerControl(ManualMainExecutor& owner, std::shared_ptr<TimerEntry> entry, std::weak_ptr<bool> alive)
        : owner_(owner), entry_(std::move(entry)), alive_(std::move(alive)) {}
    void cancel() noexcept override {
        auto alive = alive_.lock();
        if (!alive) return;
        std::lock_guard lock(owner_.mutex_);
        entry_->cancelled = true;
        // entry_ still holds the entry, so erasing it here doesn't run the action's destructor
        // under the mutex.
        std::erase(owner_.timers_, entry_);
    }
    bool isPending() const noexcept override {
        auto alive = alive_.lock();
        if (!alive) return false;
        std::lock_guard lock(owner_.mutex_);
        // A one-shot leaves timers_ before its action runs, and stop empties the list, both
        // without setting cancelled, so the flag alone can't answer.
        return !entry_->cancelled && std::find(owner_.timers_.begin(), owner_.timers_.end(), entry_) != owner_.timers_.end();
    }

private:
    ManualMainExecutor& owner_;
    std::shared_ptr<TimerEntry> entry_;
    std::weak_ptr<bool> alive_;
};

ManualMainExecutor::ManualMainExecutor(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

ManualMainExecutor::~ManualMainExecutor() { life_.reset(); }

void ManualMainExecutor::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        queue_.push_back(std::move(task));
    }
    posted_.notify_all();
}

void ManualMainExecutor::stop() {
    std::deque<std::function<void()>> tasks;
    std::vector<std::shared_ptr<TimerEntry>> timers;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        tasks.swap(queue_);
        timers.swap(timers_);
    }
    // What they hold is let go outside the lock: it may post or cancel.
    tasks.clear();
    timers.clear();
    posted_.notify_all();
}

Timer ManualMainExecutor::schedule(std::chrono::milliseconds delay,
                                   std::optional<std::chrono::milliseconds> interval,
                                   std::function<void()> action) {
    auto entry = std::make_shared<TimerEntry>();
    entry->deadline = clock_->now() + std::max(delay, std::chrono::milliseconds{0});
    entry->interval = interval;
    entry->action = std::move(action);
    {
        std::lock_guard lock(mutex_);
        entry->sequence = ++sequence_;
        if (!stopped_) timers_.push_back(entry);
    }
    return Timer(std::make_shared<TimerControl>(*this, entry, life_));
}

Timer ManualMainExecutor::runAfter(std::chrono::milliseconds delay, std::function<void()> action) {
    return schedule(delay, std::nullopt, std::move(action));
}

Timer ManualMainExecutor::repeatEvery(std::chrono::milliseconds interval, std::function<void()> action) {
    // The floor of 1 ms keeps advance finite: with an interval of 0 the deadline would never move
    // past end.
    return schedule(interval, std::max(interval, std::chrono::milliseconds{1}), std::move(action));
}

Date ManualMainExecutor::now() const { return clock_->now(); }

std::size_t ManualMainExecutor::runPending() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return ran;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
        ++ran;
    }
}

void ManualMainExecutor::advance(std::chrono::milliseconds by) {
    const Date end = clock_->now() + by;
    runPending();
    for (;;) {
        std::shared_ptr<TimerEntry> due;
        {
            std::lock_guard lock(mutex_);
            for (const auto& t : timers_) {
                if (t->deadline > end) continue;
                if (!due || t->deadline < due->deadline ||
                    (t->deadline == due->deadline && t->sequence < due->sequence))
                    due = t;
            }
            if (due) {
                // Moved on before the action runs, so the action can still cancel its own timer
                // for good. The new sequence puts it behind timers already waiting for the same
                // moment: a 10 ms repeater that fires at 10 comes back for 20 after a one-shot set
                // earlier for 20.
                if (due->interval) {
                    due->deadline += *due->interval;
                    due->sequence = ++sequence_;
                } else {
                    std::erase(timers_, due);
                }
            }
        }
        if (!due) break;
        // Undoes the step above to get the moment being fired. Every 10 ms with an advance of 25
        // gives firings at 10 and 20; the clock then ends at 25, with 30 still waiting.
        const Date firing = due->interval ? due->deadline - *due->interval : due->deadline;
        if (firing > clock_->now()) clock_->set(firing);
        due->action();
        runPending();
    }
    if (end > clock_->now()) clock_->set(end);
    runPending();
}

bool ManualMainExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    runPending();
    while (!done()) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // Another thread may have made done true without posting here, so it is asked once
            // more when time is up.
            if (!posted_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return done();
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
    return true;
}

std::size_t ManualMainExecutor::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

ThreadMainExecutor::ThreadMainExecutor() : timers_(std::make_shared<SystemScheduler>()) {
    thread_ = std::jthread([this, ended = ended_] {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // what it held may post again: let go outside the lock
            // Checked before locking again, through the thread's own copy of the pointer: once
            // this is set, mutex_ and stopping_ may already be destroyed.
            if (*ended) {
                // The task released the executor: nothing of it is left to touch.
                lock.release();
                return;
            }
            lock.lock();
        }
    });
}

ThreadMainExecutor::~ThreadMainExecutor() { stop(); }

void ThreadMainExecutor::stop() {
    timers_->stop();  // no firing after this
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    dropped.clear();
    wake_.notify_all();
    // False on a second call, such as the destructor's after an explicit stop, since joining and
    // handing over both leave thread_ empty.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            ended_->store(true);
            ThreadReaper::adopt(std::move(thread_));
        } else
            thread_.join();
    }
}

void ThreadMainExecutor::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

Timer ThreadMainExecutor::runAfter(std::chrono::milliseconds delay, std::function<void()> action) {
    // The scheduler's callback only queues a copy; the action itself runs on thread_. Capturing
    // this relies on stop ending the firings before the executor goes.
    return timers_->runAfter(delay, [this, action = std::move(action)] { post(action); });
}

Timer ThreadMainExecutor::repeatEvery(std::chrono::milliseconds interval, std::function<void()> action) {
    return timers_->repeatEvery(interval, [this, action = std::move(action)] { post(action); });
}

Date ThreadMainExecutor::now() const { return timers_->now(); }

bool ThreadMainExecutor::isCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

}  // namespace quillmere
