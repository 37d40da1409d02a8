#pragma once

#include "Platform/Clock.hpp"
#include "Platform/Scheduler.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillmere {

// The app model lives on one thread (the UI's event loop in the app). Every
// piece of work that touches the model arrives through this executor: results
// of background work, timer firings, output of child processes. Timers fire on
// the main thread too, so a ticker never races the model.
class MainExecutor {
public:
    virtual ~MainExecutor() = default;

    // Queues `task` to run on the main thread; callable from any thread.
    virtual void post(std::function<void()> task) = 0;

    // Runs `action` on the main thread once, `delay` from now / every
    // `interval`. Releasing or cancelling the Timer calls the timer off.
    virtual Timer runAfter(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    virtual Timer repeatEvery(std::chrono::milliseconds interval, std::function<void()> action) = 0;

    // Wall time as the model should see it (manual in tests).
    virtual Date now() const = 0;

    // Runs nothing more: queued tasks and timers not yet fired are dropped,
    // and so is whatever is posted or scheduled afterwards. A task running at
    // that moment finishes. For the app's end, once the threads that post
    // here have stopped. Idempotent; callable from any thread.
    virtual void stop() = 0;
};

// The executor of tests and headless runs: nothing happens until the test
// drives it. Tasks run on the thread that calls `runPending`, `advance` or
// `runUntil`; time moves only through `advance`.
class ManualMainExecutor final : public MainExecutor {
public:
    explicit ManualMainExecutor(std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>());
    ~ManualMainExecutor() override;
    ManualMainExecutor(const ManualMainExecutor&) = delete;
    ManualMainExecutor& operator=(const ManualMainExecutor&) = delete;

    void post(std::function<void()> task) override;
    Timer runAfter(std::chrono::milliseconds delay, std::function<void()> action) override;
    Timer repeatEvery(std::chrono::milliseconds interval, std::function<void()> action) override;
    Date now() const override;
    void stop() override;

    // Runs queued tasks (and those they queue) until the queue is empty.
    // Returns how many ran.
    std::size_t runPending();

    // Moves the clock forward by `by`, stopping at every timer deadline on the
    // way to fire the timers due there, running queued tasks at each stop.
    void advance(std::chrono::milliseconds by);

    // Runs queued tasks as they arrive (from background threads too) until
    // `done` holds after a task, or `limit` of real time has passed. Returns
    // whether `done` holds. Time does not move.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));

    std::size_t pendingTimers() const;
    const std::shared_ptr<ManualClock>& clock() const { return clock_; }

private:
    struct TimerEntry;
    class TimerControl;
    Timer schedule(std::chrono::milliseconds delay, std::optional<std::chrono::milliseconds> interval,
                   std::function<void()> action);

    std::shared_ptr<ManualClock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::shared_ptr<TimerEntry>> timers_;
    std::uint64_t sequence_ = 0;
    bool stopped_ = false;
    // Timers may outlive the executor (a model member released after the
    // test's executor); their controls check this first.
    std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

// A real main thread for headless runs (benchmarks, tools): one thread runs
// the queue and the timers in order, on system time.
class ThreadMainExecutor final : public MainExecutor {
public:
    ThreadMainExecutor();
    ~ThreadMainExecutor() override;  // finishes the task running, drops the rest
    ThreadMainExecutor(const ThreadMainExecutor&) = delete;
    ThreadMainExecutor& operator=(const ThreadMainExecutor&) = delete;

    void post(std::function<void()> task) override;
    Timer runAfter(std::chrono::milliseconds delay, std::function<void()> action) override;
    Timer repeatEvery(std::chrono::milliseconds interval, std::function<void()> action) override;
    Date now() const override;
    // Joins the thread, unless called from a task on it (which then ends the
    // thread once it returns).
    void stop() override;

    bool isCurrentThread() const;

private:
    std::shared_ptr<SystemScheduler> timers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    // Outlives the executor on its thread: set when a task there released
    // the executor, so the thread returns without touching it again.
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread_;
};

}  // namespace quillmere
