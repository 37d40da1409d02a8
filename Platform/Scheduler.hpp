#pragma once

#include "Platform/Clock.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace quillmere {

// A scheduled action that can be called off. Releasing the handle calls it off
// too; an empty handle does nothing. Cancelling never waits for an action that
// is running at that moment (it may be the caller itself), but no firing
// starts after `cancel` returns.
class Timer {
public:
    class Control {
    public:
        virtual ~Control() = default;
        virtual void cancel() noexcept = 0;
        virtual bool isPending() const noexcept = 0;
    };

    Timer() = default;
    explicit Timer(std::shared_ptr<Control> control) : control_(std::move(control)) {}
    ~Timer() { cancel(); }
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept {
        if (this != &other) {
            cancel();
            control_ = std::move(other.control_);
        }
        return *this;
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void cancel() noexcept {
        if (control_) control_->cancel();
    }
    // Whether a firing is still to come: false once a one-shot timer's firing
    // has begun (its action may still be running) or any timer was cancelled.
    // So whoever sees the action's first effect also sees the timer done.
    bool isPending() const noexcept { return control_ && control_->isPending(); }

private:
    std::shared_ptr<Control> control_;
};

// Every wait that depends on time (debounce, poll intervals, download polling,
// settle times) goes through a Scheduler, so tests can move time by hand.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual Date now() const = 0;
    // Waits for `duration`; returns true when it elapsed, false when `stop` was
    // requested first.
    virtual bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop = {}) = 0;

    // Runs `action` once, `delay` from now, on the scheduler's timer thread.
    // Actions must be short (hand long work to a thread of your own): every
    // timer of the scheduler waits while one runs. An action that throws is
    // stopped there; the timer thread goes on. Throws std::system_error when
    // the timer thread can't be started.
    virtual Timer runAfter(std::chrono::milliseconds delay, std::function<void()> action) = 0;

    // Runs `action` every `interval`: the first time one interval from now,
    // each next time one interval after the previous run returned, so runs
    // never overlap. Same rules as runAfter.
    virtual Timer repeatEvery(std::chrono::milliseconds interval, std::function<void()> action) = 0;
};

// Timers on one thread of their own, started with the first timer and joined
// by `stop` or when the scheduler goes away. There is no process-wide one:
// every scheduler has an owner that stops it (the app's services own the
// app's), so no timer thread is left running while the process exits.
class SystemScheduler final : public Scheduler {
public:
    SystemScheduler();
    ~SystemScheduler() override;
    SystemScheduler(const SystemScheduler&) = delete;
    SystemScheduler& operator=(const SystemScheduler&) = delete;

    // `given`, or when there is none a new scheduler for the caller to own:
    // its thread starts with its first timer (sleeping needs none) and is
    // joined when the caller lets the scheduler go.
    static std::shared_ptr<Scheduler> givenOrOwn(std::shared_ptr<Scheduler> given);

    // Calls every timer off and joins the timer thread (unless called from an
    // action on it); timers set afterwards never fire. Idempotent; the
    // destructor stops too.
    void stop();

    Date now() const override;
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop = {}) override;
    Timer runAfter(std::chrono::milliseconds delay, std::function<void()> action) override;
    Timer repeatEvery(std::chrono::milliseconds interval, std::function<void()> action) override;

    struct Queue;

private:
    Timer schedule(std::chrono::milliseconds delay, std::optional<std::chrono::milliseconds> interval,
                   std::function<void()> action);

    std::shared_ptr<Queue> queue_;
};

// Time stands still until `advance` moves it. Sleepers wake and timers fire in
// deadline order as time passes their deadline; a stop request wakes a sleeper
// at once. Timers fire on one thread of the scheduler's own, as on the system
// scheduler, so an action that blocks doesn't block the test that advances.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>());
    ~ManualScheduler() override;
    ManualScheduler(const ManualScheduler&) = delete;
    ManualScheduler& operator=(const ManualScheduler&) = delete;

    Date now() const override;
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop = {}) override;
    Timer runAfter(std::chrono::milliseconds delay, std::function<void()> action) override;
    Timer repeatEvery(std::chrono::milliseconds interval, std::function<void()> action) override;

    // Moves time forward by `by`, stopping at each sleeper's and timer's
    // deadline on the way, firing the timers due there, waking the sleepers due
    // there and waiting until they have returned from sleepFor before moving on.
    void advance(std::chrono::milliseconds by);

    // Number of waits on time: threads currently inside sleepFor plus timers
    // still to fire.
    std::size_t sleeperCount() const;
    // Blocks (in real time, at most `limit`) until at least `count` waits on
    // time are pending.
    bool waitForSleepers(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    const std::shared_ptr<ManualClock>& clock() const { return clock_; }

private:
    struct Sleeper {
        Date deadline;
        bool woken = false;
        bool returned = false;
    };

    struct TimerEntry;
    class TimerControl;

    Timer schedule(std::chrono::milliseconds delay, std::optional<std::chrono::milliseconds> interval,
                   std::function<void()> action);
    std::size_t pendingLocked() const;
    // `ended` outlives the scheduler: set when the scheduler was destroyed by
    // an action on the firing thread, which then returns at once.
    void fireHandedTimers(const std::atomic<bool>& ended);

    std::shared_ptr<ManualClock> clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::vector<std::shared_ptr<Sleeper>> sleepers_;
    std::vector<std::shared_ptr<TimerEntry>> timers_;
    std::deque<std::shared_ptr<TimerEntry>> handed_;  // due, for the firing thread
    std::uint64_t handedCount_ = 0;
    std::uint64_t started_ = 0;
    bool stopping_ = false;
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
    std::jthread firing_;
};

}  // namespace quillmere
