#include "SyncCore/Watchers/DefaultsPoller.hpp"

#include "Platform/Seconds.hpp"

namespace quillmere {

DefaultsPoller::DefaultsPoller(double interval, std::function<void()> tick, std::shared_ptr<Scheduler> scheduler) {
    const std::chrono::milliseconds wait = millisecondsFromSeconds(interval, "The poll interval");
    if (!scheduler) scheduler = std::make_shared<SystemScheduler>();
    task_ = std::jthread([wait, tick = std::move(tick), scheduler = std::move(scheduler)](std::stop_token stop) {
        while (!stop.stop_requested()) {
            scheduler->sleepFor(wait, stop);
            if (stop.stop_requested()) return;
            tick();
        }
    });
}

DefaultsPoller::~DefaultsPoller() {
    stop();
    // The loop owns everything it touches, so it can be let go: whoever
    // releases a poller may hold what a running tick is waiting for.
    if (task_.joinable()) task_.detach();
}

void DefaultsPoller::stop() noexcept {
    task_.request_stop();
}

}  // namespace quillmere
