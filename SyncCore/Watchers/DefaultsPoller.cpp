#include "SyncCore/Watchers/DefaultsPoller.hpp"

#include "Platform/Seconds.hpp"

namespace quillmere {

DefaultsPoller::DefaultsPoller(double interval, std::function<void()> tick, std::shared_ptr<Scheduler> scheduler) {
    const std::chrono::milliseconds wait = millisecondsFromSeconds(interval, "The poll interval");
    // A scheduler of its own (none given) ticks for as long as the poller lives.
    if (!scheduler) owned_ = scheduler = SystemScheduler::givenOrOwn(nullptr);
    timer_ = scheduler->repeatEvery(wait, std::move(tick));
}

DefaultsPoller::~DefaultsPoller() {
    stop();
}

void DefaultsPoller::stop() noexcept {
    timer_.cancel();
}

}  // namespace quillmere
