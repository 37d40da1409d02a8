#pragma once

#include "Platform/BackgroundTask.hpp"
#include "Platform/Channel.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Logger.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Engine/CoordinatorEvent.hpp"
#include "SyncCore/Engine/CoordinatorFailure.hpp"
#include "SyncCore/Engine/CoordinatorOptions.hpp"
#include "SyncCore/Engine/SyncEngine.hpp"
#include "SyncCore/Engine/SyncOperations.hpp"
#include "SyncCore/Engine/SyncModule.hpp"
#include "SyncCore/Transports/SyncTransport.hpp"
#include "SyncCore/Transports/TransportEvent.hpp"
#include "SyncCore/Watchers/DefaultsPoller.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {

// Runs one sync engine automatically: on start it prunes old conflict copies
// and runs a first pass over every enabled item; then, until stopped, it runs
// an item's local path once its local changes (from file watchers and pollers)
// have settled, and the remote path for each change the transport reports, one
// at a time. Everything that happens is told on `events()`; the background
// work never throws, its failures become `failed` events and error lines.
//
// The engine's own operation lock keeps runs apart; the coordinator never holds
// its state lock while it calls the engine, a module, the transport or the log.
// Timers and every "now" of the debounce come from the scheduler.
//
// A coordinator lives in a shared_ptr: its threads reach it only weakly, so
// releasing the last reference ends them (without a `stopped` event); the
// application calls `stop()` first.
class SyncCoordinator : public std::enable_shared_from_this<SyncCoordinator> {
    struct Token {};

public:
    // Starts nothing. The managed items are the engine's modules whose item
    // the engine's configuration enables. Throws std::invalid_argument for a
    // debounce or poll interval that can't be waited for (not finite, or too
    // large).
    static std::shared_ptr<SyncCoordinator> make(std::shared_ptr<SyncOperations> engine, CoordinatorOptions options,
                                                 Logger logger, std::shared_ptr<Scheduler> scheduler = nullptr);

    SyncCoordinator(Token, std::shared_ptr<SyncOperations> engine, CoordinatorOptions options, Logger logger,
                    std::shared_ptr<Scheduler> scheduler);
    ~SyncCoordinator();
    SyncCoordinator(const SyncCoordinator&) = delete;
    SyncCoordinator& operator=(const SyncCoordinator&) = delete;

    // The event stream, for one consumer; buffered without limit. Begin
    // reading before `start()`. It ends after `stopped`.
    Channel<CoordinatorEvent>& events() { return stream_.first; }

    // Subscribes to the transport, prunes the conflict archive, runs the first
    // pass and, unless stopped meanwhile, starts the triggers; returns after
    // the first pass. Throws CoordinatorError::alreadyStarted when it was
    // started or stopped before (nothing else happens then).
    void start();

    // Stops the pollers, cancels every watcher loop, debounce timer and the
    // transport loop and waits for them. The local runs whose debounce has
    // run out (under way, or queued behind the run that holds the engine)
    // and a remote run under way go on and report first. Then emits `stopped`
    // and ends the stream. Later calls do nothing.
    void stop();

    // An item may have changed on this Mac. Ignored unless running and the
    // item is managed; otherwise (re)starts the item's debounce.
    void noteLocalChange(const std::string& item);

    const CoordinatorOptions& options() const { return options_; }

private:
    enum class Phase { idle, running, stopped };
    using Work = std::function<void(std::stop_token, const std::weak_ptr<SyncCoordinator>&)>;

    // Starts `work` on a thread of its own, known under a new id until it
    // ends, when the coordinator is running; returns whether it did. Needs
    // `mutex_` held. Throws std::system_error when no thread can be started.
    bool trackLocked(Work work);
    void finishTask(std::uint64_t id);

    void pruneArchive();
    void firstPass();
    void startLocalTriggers();
    static void consumeTransport(Channel<TransportEvent>& stream, std::stop_token stop,
                                 const std::weak_ptr<SyncCoordinator>& weak);
    void handleTransportEvent(const TransportEvent& event, std::stop_token stop);
    void debounceElapsed(const std::string& item, std::uint64_t generation);
    // Queues a local run of `item`, starting the thread that runs the queue
    // when none does. Needs `mutex_` held and the coordinator running.
    // Returns why no thread could be started (nothing is queued then).
    std::exception_ptr queueLocalRunLocked(const std::string& item);
    static void drainLocalRuns(std::stop_token stop, const std::weak_ptr<SyncCoordinator>& weak);
    void runLocalChange(const std::string& item, std::stop_token stop);
    void runRemoteChange(const std::string& item, std::stop_token stop);
    void noteAwaitingSeed(const std::string& item);
    void report(CoordinatorFailure::Stage stage, std::optional<std::string> item, std::exception_ptr error);
    void emit(CoordinatorEvent event);
    bool isRunning() const;
    bool isManaged(const std::string& item) const { return modules_.contains(item); }

    const std::shared_ptr<SyncOperations> engine_;
    const std::map<std::string, std::shared_ptr<SyncModule>, std::less<>> modules_;
    const CoordinatorOptions options_;
    const Logger logger_;
    const std::shared_ptr<Scheduler> scheduler_;
    const std::chrono::milliseconds debounce_;

    // The consuming end (handed out by events()) and the producing end.
    std::pair<Channel<CoordinatorEvent>, Channel<CoordinatorEvent>::Sender> stream_ = Channel<CoordinatorEvent>::make();

    mutable std::mutex mutex_;
    Phase phase_ = Phase::idle;
    std::map<std::string, std::uint64_t, std::less<>> generations_;  // accepted local changes, never reset
    std::map<std::string, Date, std::less<>> pendingSince_;          // open debounce windows
    std::map<std::uint64_t, std::shared_ptr<BackgroundTask>> tasks_;
    std::uint64_t nextTaskID_ = 0;
    std::vector<std::unique_ptr<DefaultsPoller>> pollers_;
    std::vector<Timer> debounceTimers_;
    // Items whose debounce ran out, run in order by one thread that lives
    // while there is work; the timers themselves only hand items over. Only
    // a running coordinator adds to it; stopping lets it run empty.
    std::deque<std::string> localRuns_;
    bool localRunner_ = false;
    std::set<std::string, std::less<>> awaitingSeed_;
};

}  // namespace quillmere
