#include "SyncCore/Watchers/PollingWatcher.hpp"

#include "Platform/BackgroundTask.hpp"
#include "Platform/Seconds.hpp"
#include "SyncCore/Watchers/DirectorySnapshot.hpp"

namespace quillmere {

PollingWatcher::PollingWatcher(FileURL directory, double interval, std::optional<std::set<std::string>> only,
                               std::shared_ptr<Scheduler> scheduler)
    : directory_(std::move(directory)), interval_(interval), only_(std::move(only)),
      scheduler_(scheduler ? std::move(scheduler) : SystemScheduler::shared()) {
    millisecondsFromSeconds(interval_, "The polling interval");
}

Channel<DirectoryChange> PollingWatcher::events() {
    DirectorySnapshot baseline = DirectorySnapshot::capture(directory_.path, only_);
    auto [channel, continuation] = Channel<DirectoryChange>::make();
    auto task = std::make_shared<BackgroundTask>(
        [directory = directory_.path, only = only_, interval = millisecondsFromSeconds(interval_, "The polling interval"),
         scheduler = scheduler_, continuation, previous = std::move(baseline)](std::stop_token stop) mutable {
            for (;;) {
                if (stop.stop_requested()) break;
                scheduler->sleepFor(interval, stop);
                if (stop.stop_requested()) break;
                DirectorySnapshot current = DirectorySnapshot::capture(directory, only);
                for (auto& name : current.changedFilenames(previous)) {
                    continuation.send(DirectoryChange::changed(std::move(name)));
                }
                for (auto& name : current.removedFilenames(previous)) {
                    continuation.send(DirectoryChange::removed(std::move(name)));
                }
                if (stop.stop_requested()) break;
                previous = std::move(current);
            }
            continuation.finish();
        });
    continuation.onTermination([task] { task->cancelAndWait(); });
    return std::move(channel);
}

}  // namespace quillmere
