#include "Platform/Scheduler.hpp"

#include <algorithm>
#include <thread>

namespace quillmere {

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

ManualScheduler::ManualScheduler(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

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
        std::vector<std::shared_ptr<Sleeper>> due;
        Date next = target;
        for (const auto& s : sleepers_) {
            if (!s->woken && s->deadline <= target) {
                next = std::min(next, s->deadline);
            }
        }
        for (const auto& s : sleepers_) {
            if (!s->woken && s->deadline <= next) {
                due.push_back(s);
            }
        }
        if (next > clock_->now()) {
            clock_->set(next);
        }
        if (due.empty()) {
            break;
        }
        for (const auto& s : due) {
            s->woken = true;
        }
        changed_.notify_all();
        changed_.wait(lock, [&] {
            return std::all_of(due.begin(), due.end(), [](const auto& s) { return s->returned; });
        });
        // Give woken threads a chance to sleep again before later deadlines are
        // considered, so chains of sleeps inside one advance keep their order.
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
}

std::size_t ManualScheduler::sleeperCount() const {
    std::lock_guard lock(mutex_);
    return std::count_if(sleepers_.begin(), sleepers_.end(), [](const auto& s) { return !s->woken; });
}

bool ManualScheduler::waitForSleepers(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(std::count_if(sleepers_.begin(), sleepers_.end(),
                                                      [](const auto& s) { return !s->woken; })) >= count;
    });
}

}  // namespace quillmere
