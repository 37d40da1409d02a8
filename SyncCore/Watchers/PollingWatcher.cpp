#include "SyncCore/Watchers/PollingWatcher.hpp"

#include "Platform/Seconds.hpp"
#include "SyncCore/Watchers/DirectorySnapshot.hpp"

#include <system_error>

namespace quillmere {

PollingWatcher::PollingWatcher(FileURL directory, double interval, std::optional<std::set<std::string>> only,
                               std::shared_ptr<Scheduler> scheduler)
    : directory_(std::move(directory)), interval_(interval), only_(std::move(only)),
      scheduler_(SystemScheduler::givenOrOwn(std::move(scheduler))) {
    millisecondsFromSeconds(interval_, "The polling interval");
}

Channel<DirectoryChange> PollingWatcher::events() {
    auto [channel, continuation] = Channel<DirectoryChange>::make();
    // Looks never overlap (the next one is timed from the end of the last), so
    // the previous look needs no lock of its own.
    auto look = [directory = directory_.path, only = only_, continuation,
                 previous = DirectorySnapshot::capture(directory_.path, only_)]() mutable {
        if (continuation.isTerminated()) return;
        DirectorySnapshot current = DirectorySnapshot::capture(directory, only);
        for (auto& change : current.changesSince(previous)) continuation.send(std::move(change));
        previous = std::move(current);
    };
    std::shared_ptr<Timer> timer;
    try {
        timer = std::make_shared<Timer>(
            scheduler_->repeatEvery(millisecondsFromSeconds(interval_, "The polling interval"), std::move(look)));
    } catch (const std::system_error&) {
        // No timer thread (a process limit): a watch that can't start ends.
        continuation.finish();
        return std::move(channel);
    }
    // The timer's action holds the stream's sender, and this handler the
    // timer: releasing the timer here, not just cancelling it, lets both go.
    // The handler holds the scheduler too, so a scheduler the watcher made
    // for itself keeps looking after the watcher is let go.
    continuation.onTermination([timer, scheduler = scheduler_] { Timer released = std::move(*timer); });
    return std::move(channel);
}

}  // namespace quillmere
