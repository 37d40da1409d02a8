#include "Platform/Scheduler.hpp"

#include "Platform/ThreadReaper.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

namespace quillmere {

// MARK: - System scheduler

struct SystemScheduler::Queue : std::enable_shared_from_this<SystemScheduler::Queue> {
    using Instant = std::chrono::steady_clock::time_point;

    struct Entry {
        std::function<void()> action;
        std::optional<std::chrono::milliseconds> interval;
        Instant when;                // guarded by the queue's mutex while queued
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
    };

    class Control final : public Timer::Control {
    public:
        Control(std::weak_ptr<Queue> queue, std::shared_ptr<Entry> entry)
            : queue_(std::move(queue)), entry_(std::move(entry)) {}
        void cancel() noexcept override {
            if (entry_->cancelled.exchange(true)) return;
            if (auto queue = queue_.lock()) queue->remove(entry_);
        }
        bool isPending() const noexcept override { return !entry_->cancelled && !entry_->finished; }

    private:
        std::weak_ptr<Queue> queue_;
        std::shared_ptr<Entry> entry_;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::multimap<Instant, std::shared_ptr<Entry>> queued;
    bool stopping = false;
    std::jthread thread;

    void add(const std::shared_ptr<Entry>& entry, std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex);
        if (stopping) return;
        if (!thread.joinable()) {
            // Throws std::system_error when no thread can be started; nothing is queued then.
            thread = std::jthread([self = shared_from_this()] { self->run(); });
        }
        entry->when = std::chrono::steady_clock::now() + delay;
        queued.emplace(entry->when, entry);
        wake.notify_one();
    }

    void remove(const std::shared_ptr<Entry>& entry) noexcept {
        std::function<void()> dropped;
        {
            std::lock_guard lock(mutex);
            auto [first, last] = queued.equal_range(entry->when);
            for (auto it = first; it != last; ++it) {
                if (it->second == entry) {
                    queued.erase(it);
                    dropped = std::move(entry->action);
                    break;
                }
            }
        }
        // `dropped` may hold the last reference to something whose release
        // cancels timers of its own: released outside the lock.
    }

    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (queued.empty()) {
                wake.wait(lock);
                continue;
            }
            auto first = queued.begin();
            // A copy: cancelling may remove the entry while this waits.
            const Instant due = first->first;
            if (due > std::chrono::steady_clock::now()) {
                wake.wait_until(lock, due);
                continue;
            }
            std::shared_ptr<Entry> entry = std::move(first->second);
            queued.erase(first);
            if (entry->cancelled) continue;
            // Done before the action runs: what the action does must never be
            // seen while its one-shot timer still looks pending.
            if (!entry->interval) entry->finished = true;
            lock.unlock();
            try {
                entry->action();
            } catch (...) {
                // The action's own business; the other timers must still fire.
            }
            std::function<void()> dropped;
            lock.lock();
            if (entry->interval && !entry->cancelled && !stopping) {
                entry->when = std::chrono::steady_clock::now() + *entry->interval;
                queued.emplace(entry->when, entry);
            } else {
                entry->finished = true;
                dropped = std::move(entry->action);
                lock.unlock();
                dropped = nullptr;
                lock.lock();
            }
        }
    }
};

SystemScheduler::SystemScheduler() : queue_(std::make_shared<Queue>()) {}

SystemScheduler::~SystemScheduler() { stop(); }

void SystemScheduler::stop() {
    std::multimap<Queue::Instant, std::shared_ptr<Queue::Entry>> dropped;
    std::jthread thread;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
        dropped.swap(queue_->queued);
        thread = std::move(queue_->thread);
        queue_->wake.notify_all();
    }
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        // Released by one of its own actions: the thread (which holds the
        // queue) ends when the action returns, and the reaper joins it.
        ThreadReaper::adopt(std::move(thread));
    } else {
        thread.join();
    }
}

std::shared_ptr<Scheduler> SystemScheduler::givenOrOwn(std::shared_ptr<Scheduler> given) {
    if (given) return given;
    return std::make_shared<SystemScheduler>();
}

Timer SystemScheduler::schedule(std::chrono::milliseconds delay, std::optional<std::chrono::milliseconds> interval,
                                std::function<void()> action) {
    auto entry = std::make_shared<Queue::Entry>();
    entry->action = std::move(action);
    entry->interval = interval;
    queue_->add(entry, std::max(delay, std::chrono::milliseconds::zero()));
    return Timer(std::make_shared<Queue::Control>(queue_, std::move(entry)));
}

Timer SystemScheduler::runAfter(std::chrono::milliseconds delay, std::function<void()> action) {
    return schedule(delay, std::nullopt, std::move(action));
}

Timer SystemScheduler::repeatEvery(std::chrono::milliseconds interval, std::function<void()> action) {
    // A run a millisecond apart at the least, so a zero interval cannot starve the other timers.
    return schedule(interval, std::max(interval, std::chrono::milliseconds(1)), std::move(action));
}

Date SystemScheduler::now() const {
    return SystemClock{}.now();
}

bool SystemScheduler::sleepFor(std::chrono::milliseconds duration, std::stop_token stop) {
    if (duration <= std::chrono::milliseconds::zero()) {
        return !stop.stop_requested();
    }
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    const bool stopped = cv.wait_for(lock, stop, duration, [] { return false; });
    (void)stopped;
    return !stop.stop_requested();
}

// MARK: - Manual scheduler

struct ManualScheduler::TimerEntry {
    Date deadline;
    std::uint64_t order = 0;  // keeps timers of one deadline in the order they were set
    std::optional<std::chrono::milliseconds> interval;
    std::mutex actionMutex;
    std::function<void()> action;  // held by the firing thread while it runs
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
};

class ManualScheduler::TimerControl final : public Timer::Control {
public:
    explicit TimerControl(std::shared_ptr<TimerEntry> entry) : entry_(std::move(entry)) {}
    // What the action holds is let go at once (unless it is running); the
    // entry itself is dropped by the next advance.
    void cancel() noexcept override {
        entry_->cancelled = true;
        std::function<void()> dropped;
        std::lock_guard lock(entry_->actionMutex);
        dropped.swap(entry_->action);
    }
    bool isPending() const noexcept override { return !entry_->cancelled && !entry_->finished; }

private:
    std::shared_ptr<TimerEntry> entry_;
};

ManualScheduler::ManualScheduler(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {
    // Started at once, so tests that count threads see it from the beginning.
    firing_ = std::jthread([this, ended = ended_] { fireHandedTimers(*ended); });
}

ManualScheduler::~ManualScheduler() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (firing_.joinable()) {
        if (firing_.get_id() == std::this_thread::get_id()) {
            // Released by one of its own actions: the firing thread returns
            // without touching the scheduler again, and the reaper joins it.
            ended_->store(true);
            ThreadReaper::adopt(std::move(firing_));
        } else {
            firing_.join();
        }
    }
}

Timer ManualScheduler::schedule(std::chrono::milliseconds delay, std::optional<std::chrono::milliseconds> interval,
                                std::function<void()> action) {
    static std::atomic<std::uint64_t> nextOrder{0};
    auto entry = std::make_shared<TimerEntry>();
    entry->interval = interval;
    entry->action = std::move(action);
    entry->order = nextOrder++;
    {
        std::lock_guard lock(mutex_);
        entry->deadline = clock_->now() + std::max(delay, std::chrono::milliseconds::zero());
        timers_.push_back(entry);
    }
    changed_.notify_all();
    return Timer(std::make_shared<TimerControl>(std::move(entry)));
}

Timer ManualScheduler::runAfter(std::chrono::milliseconds delay, std::function<void()> action) {
    return schedule(delay, std::nullopt, std::move(action));
}

Timer ManualScheduler::repeatEvery(std::chrono::milliseconds interval, std::function<void()> action) {
    // A run a millisecond apart at the least, so a zero interval cannot starve the other timers.
    return schedule(interval, std::max(interval, std::chrono::milliseconds(1)), std::move(action));
}

void ManualScheduler::fireHandedTimers(const std::atomic<bool>& ended) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !handed_.empty(); });
        if (stopping_) return;
        std::shared_ptr<TimerEntry> timer = std::move(handed_.front());
        handed_.pop_front();
        ++started_;
        changed_.notify_all();
        std::function<void()> action;
        {
            std::lock_guard actionLock(timer->actionMutex);
            action.swap(timer->action);
        }
        if (!action) continue;  // cancelled meanwhile
        // As on the system scheduler: a one-shot timer is done once its firing
        // begins, before the action can show anything to another thread.
        if (!timer->interval) timer->finished = true;
        lock.unlock();
        try {
            action();
        } catch (...) {
            // As on the system scheduler's thread: the other timers still fire.
        }
        if (ended) {
            lock.release();
            return;
        }
        lock.lock();
        if (timer->interval && !timer->cancelled && !stopping_) {
            {
                std::lock_guard actionLock(timer->actionMutex);
                if (!timer->cancelled) timer->action.swap(action);
            }
            timer->deadline = clock_->now() + *timer->interval;
            timers_.push_back(timer);
            changed_.notify_all();
        } else {
            timer->finished = true;
        }
        // What the action holds goes outside the lock.
        lock.unlock();
        action = nullptr;
        if (ended) {
            lock.release();
            return;
        }
        lock.lock();
    }
}

std::size_t ManualScheduler::pendingLocked() const {
    const auto sleeping = std::count_if(sleepers_.begin(), sleepers_.end(), [](const auto& s) { return !s->woken; });
    const auto timers = std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return !t->cancelled; });
    return static_cast<std::size_t>(sleeping + timers);
}

Date ManualScheduler::now() const {
    return clock_->now();
}

bool ManualScheduler::sleepFor(std::chrono::milliseconds duration, std::stop_token stop) {
    if (stop.stop_requested()) {
        return false;
    }
    if (duration <= std::chrono::milliseconds::zero()) {
        return true;
    }
    auto sleeper = std::make_shared<Sleeper>();
    std::unique_lock lock(mutex_);
    sleeper->deadline = clock_->now() + duration;
    sleepers_.push_back(sleeper);
    changed_.notify_all();
    const bool woken = changed_.wait(lock, stop, [&] { return sleeper->woken; });
    sleeper->returned = true;
    std::erase(sleepers_, sleeper);
    changed_.notify_all();
    return woken;
}

void ManualScheduler::advance(std::chrono::milliseconds by) {
    std::unique_lock lock(mutex_);
    const Date target = clock_->now() + by;
    for (;;) {
        std::erase_if(timers_, [](const auto& t) { return t->cancelled.load(); });
        std::vector<std::shared_ptr<Sleeper>> due;
        Date next = target;
        for (const auto& s : sleepers_) {
            if (!s->woken && s->deadline <= target) {
                next = std::min(next, s->deadline);
            }
        }
        for (const auto& t : timers_) {
            if (t->deadline <= target) {
                next = std::min(next, t->deadline);
            }
        }
        for (const auto& s : sleepers_) {
            if (!s->woken && s->deadline <= next) {
                due.push_back(s);
            }
        }
        std::vector<std::shared_ptr<TimerEntry>> dueTimers;
        for (const auto& t : timers_) {
            if (t->deadline <= next) dueTimers.push_back(t);
        }
        std::sort(dueTimers.begin(), dueTimers.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
        std::erase_if(timers_, [&](const auto& t) { return t->deadline <= next; });
        if (next > clock_->now()) {
            clock_->set(next);
        }
        if (due.empty() && dueTimers.empty()) {
            break;
        }
        // Each due timer is handed to the firing thread in turn; like a woken
        // sleeper, it is waited for until its action has begun, not ended.
        for (const auto& timer : dueTimers) {
            if (timer->cancelled) continue;
            handed_.push_back(timer);
            const std::uint64_t turn = ++handedCount_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return started_ >= turn || stopping_; });
        }
        if (!due.empty()) {
            for (const auto& s : due) {
                s->woken = true;
            }
            changed_.notify_all();
            changed_.wait(lock, [&] {
                return std::all_of(due.begin(), due.end(), [](const auto& s) { return s->returned; });
            });
        }
        // Give woken threads and fired actions a chance to sleep or set timers
        // again before later deadlines are considered, so chains of sleeps and
        // timers inside one advance keep their order.
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
}

std::size_t ManualScheduler::sleeperCount() const {
    std::lock_guard lock(mutex_);
    return pendingLocked();
}

bool ManualScheduler::waitForSleepers(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pendingLocked() >= count; });
}

}  // namespace quillmere
