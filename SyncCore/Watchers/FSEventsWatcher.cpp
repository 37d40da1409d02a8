#include "SyncCore/Watchers/FSEventsWatcher.hpp"

#include "Platform/FileEventStream.hpp"
#include "Platform/Seconds.hpp"
#include "SyncCore/Watchers/DirectorySnapshot.hpp"

#include <mutex>

namespace quillmere {

namespace {

// What one stream knows between batches. Rechecks of one stream run one at a
// time on the event stream's thread; the lock only makes the first of them wait
// for the baseline taken in events().
struct StreamState {
    std::filesystem::path directory;
    std::optional<std::set<std::string>> only;
    Channel<DirectoryChange>::Sender continuation;
    std::mutex mutex;
    DirectorySnapshot previous;

    StreamState(std::filesystem::path d, std::optional<std::set<std::string>> o, Channel<DirectoryChange>::Sender s)
        : directory(std::move(d)), only(std::move(o)), continuation(std::move(s)) {}

    void recheck() {
        std::lock_guard lock(mutex);
        DirectorySnapshot current = DirectorySnapshot::capture(directory, only);
        for (auto& change : current.changesSince(previous)) continuation.send(std::move(change));
        previous = std::move(current);
    }
};

}  // namespace

FSEventsWatcher::FSEventsWatcher(FileURL directory, double latency, std::optional<std::set<std::string>> only,
                                 std::shared_ptr<Scheduler> scheduler)
    : directory_(std::move(directory)), latency_(latency), only_(std::move(only)),
      scheduler_(SystemScheduler::givenOrOwn(std::move(scheduler))) {
    millisecondsFromSeconds(latency_, "The watcher's latency");
}

Channel<DirectoryChange> FSEventsWatcher::events() {
    auto [channel, continuation] = Channel<DirectoryChange>::make();
    auto state = std::make_shared<StreamState>(directory_.path, only_, continuation);

    // The watch is armed before the baseline is taken, so that nothing that
    // happens once events() has returned can slip between the two.
    std::unique_lock baseline(state->mutex);
    std::shared_ptr<FileEventStream> stream =
        FileEventStream::start(directory_.path, millisecondsFromSeconds(latency_, "The watcher's latency"),
                               scheduler_, [state] { state->recheck(); });
    if (!stream) {
        baseline.unlock();
        continuation.finish();
        return std::move(channel);
    }
    state->previous = DirectorySnapshot::capture(directory_.path, only_);
    baseline.unlock();

    // Whether the consumer drops the stream or it is finished, the event
    // stream stops and its thread and descriptor are released before the
    // dropping call returns.
    continuation.onTermination([stream] { stream->stop(); });
    return std::move(channel);
}

}  // namespace quillmere
