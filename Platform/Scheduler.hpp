#pragma once

#include "Platform/Clock.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace quillmere {

// Every wait that depends on time (debounce, poll intervals, download polling,
// settle times) goes through a Scheduler, so tests can move time by hand.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual Date now() const = 0;
    // Waits for `duration`; returns true when it elapsed, false when `stop` was
    // requested first.
    virtual bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop = {}) = 0;
};

class SystemScheduler final : public Scheduler {
public:
    Date now() const override;
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop = {}) override;
};

// Time stands still until `advance` moves it. Sleepers wake in deadline order as
// time passes their deadline; a stop request wakes a sleeper at once.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>());

    Date now() const override;
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop = {}) override;

    // Moves time forward by `by`, stopping at each sleeper's deadline on the way,
    // waking the sleepers due there and waiting until they have returned from
    // sleepFor before moving on.
    void advance(std::chrono::milliseconds by);

    // Number of threads currently inside sleepFor.
    std::size_t sleeperCount() const;
    // Blocks (in real time, at most `limit`) until at least `count` threads sleep.
    bool waitForSleepers(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    const std::shared_ptr<ManualClock>& clock() const { return clock_; }

private:
    struct Sleeper {
        Date deadline;
        bool woken = false;
        bool returned = false;
    };

    std::shared_ptr<ManualClock> clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::vector<std::shared_ptr<Sleeper>> sleepers_;
};

}  // namespace quillmere
