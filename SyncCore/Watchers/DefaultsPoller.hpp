#pragma once

#include "Platform/Scheduler.hpp"

#include <functional>
#include <memory>

namespace quillmere {

// Calls `tick` every `interval` seconds until stopped: the first tick one
// interval after construction, the next one interval after the previous tick
// returned, so ticks never overlap. Every tick only says "look again", so it
// runs on the scheduler's timer thread and must stay short.
class DefaultsPoller {
public:
    // Starts at once. Throws std::invalid_argument for an interval that is
    // negative or not finite, and std::system_error when the scheduler's timer
    // thread can't be started.
    DefaultsPoller(double interval, std::function<void()> tick, std::shared_ptr<Scheduler> scheduler = nullptr);

    // Stops without waiting: a tick under way may still finish (on the
    // scheduler's thread, which owns the tick), but no new one starts. A
    // poller given no scheduler joins the one it made, after that tick.
    ~DefaultsPoller();
    DefaultsPoller(const DefaultsPoller&) = delete;
    DefaultsPoller& operator=(const DefaultsPoller&) = delete;

    // Same as releasing the poller; may be called more than once, from any thread.
    void stop() noexcept;

private:
    // Set when no scheduler was given; released after the timer is called off.
    std::shared_ptr<Scheduler> owned_;
    Timer timer_;
};

}  // namespace quillmere
