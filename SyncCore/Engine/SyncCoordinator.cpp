#include "SyncCore/Engine/SyncCoordinator.hpp"

#include "Platform/CancellationError.hpp"
#include "Platform/Seconds.hpp"
#include "SyncCore/Engine/CoordinatorError.hpp"
#include "SyncCore/Transports/TransportError.hpp"
#include "SyncCore/Watchers/WatchTarget.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quillmere {

namespace {

// Archived conflict losers are kept for 30 days.
constexpr double kArchiveRetentionSeconds = 2'592'000;

bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::shared_ptr<SyncCoordinator> SyncCoordinator::make(std::shared_ptr<SyncOperations> engine, CoordinatorOptions options,
                                                       Logger logger, std::shared_ptr<Scheduler> scheduler) {
    if (!engine) throw std::invalid_argument("A sync coordinator needs an engine");
    return std::make_shared<SyncCoordinator>(Token{}, std::move(engine), std::move(options), std::move(logger),
                                             std::move(scheduler));
}

SyncCoordinator::SyncCoordinator(Token, std::shared_ptr<SyncOperations> engine, CoordinatorOptions options, Logger logger,
                                 std::shared_ptr<Scheduler> scheduler)
    : engine_(std::move(engine)), modules_(engine_->enabledModules()),
      options_(std::move(options)), logger_(std::move(logger)),
      scheduler_(SystemScheduler::givenOrOwn(std::move(scheduler))),
      // std::max keeps a NaN, which the conversion then refuses.
      debounce_(millisecondsFromSeconds(std::max(options_.debounce, 0.0), "The debounce time")) {

    // Poll intervals are checked now: a poller that can't be built would
    // otherwise fail start() halfway through.
    if (options_.pollIntervalOverride) {
        millisecondsFromSeconds(*options_.pollIntervalOverride, "The poll interval override");
    } else {
        for (const auto& [item, module] : modules_) {
            if (auto interval = module->pollInterval()) {
                millisecondsFromSeconds(*interval, "The poll interval of '" + item + "'");
            }
        }
    }
}

SyncCoordinator::~SyncCoordinator() {
    // Nobody holds the coordinator any more, so nothing new can be tracked;
    // end what still runs. A task that dropped the last reference itself is
    // let go by its handle and ends on its own.
    std::vector<std::unique_ptr<DefaultsPoller>> pollers;
    std::vector<Timer> timers;
    std::map<std::uint64_t, std::shared_ptr<BackgroundTask>> tasks;
    {
        std::lock_guard lock(mutex_);
        phase_ = Phase::stopped;
        pollers.swap(pollers_);
        timers.swap(debounceTimers_);
        tasks.swap(tasks_);
    }
    pollers.clear();
    timers.clear();
    for (auto& [id, task] : tasks) task->cancel();
    for (auto& [id, task] : tasks) task->cancelAndWait();
    stream_.second.finish();
}

// MARK: - Life cycle

void SyncCoordinator::start() {
    {
        std::lock_guard lock(mutex_);
        if (phase_ != Phase::idle) throw CoordinatorError::alreadyStarted();
        phase_ = Phase::running;
    }
    emit(CoordinatorEvent::started());

    // Subscribed before the first pass, so documents arriving during the pass
    // are buffered and handled after it.
    auto remoteChanges = std::make_shared<Channel<TransportEvent>>(engine_->observeRemoteChanges());

    pruneArchive();
    firstPass();

    // Background work never throws out of here: a thread that can't be
    // started (the process is at its limit) is a failure like any other.
    bool running = false;
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        try {
            running = trackLocked([remoteChanges](std::stop_token stop, const std::weak_ptr<SyncCoordinator>& weak) {
                consumeTransport(*remoteChanges, stop, weak);
                // Ends the transport's subscription.
                remoteChanges->close();
            });
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) report(CoordinatorFailure::Stage::transport, std::nullopt, failure);
    if (running) {
        startLocalTriggers();
    } else {
        remoteChanges->close();
    }
}

void SyncCoordinator::stop() {
    std::vector<std::unique_ptr<DefaultsPoller>> pollers;
    std::vector<Timer> timers;
    std::map<std::uint64_t, std::shared_ptr<BackgroundTask>> tasks;
    {
        std::lock_guard lock(mutex_);
        if (phase_ == Phase::stopped) return;
        phase_ = Phase::stopped;
        pollers.swap(pollers_);
        timers.swap(debounceTimers_);
        tasks.swap(tasks_);
    }
    // A tick or timer already under way may still call noteLocalChange or
    // hand an item over, which is ignored now.
    for (auto& poller : pollers) poller->stop();
    pollers.clear();
    for (auto& timer : timers) timer.cancel();
    timers.clear();

    // The loops' streams end (tearing down the
    // watches and the transport's subscription). A run under way goes on
    // where the engine can't be cut short, and reports before we go on.
    for (auto& [id, task] : tasks) task->cancel();
    for (auto& [id, task] : tasks) task->cancelAndWait();

    emit(CoordinatorEvent::stopped());
    stream_.second.finish();
}

// MARK: - Tasks

bool SyncCoordinator::trackLocked(Work work) {
    if (phase_ != Phase::running) return false;
    const std::uint64_t id = nextTaskID_++;
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    // The new thread can't remove its entry before it is stored: that needs
    // the lock held here.
    auto task = std::make_shared<BackgroundTask>([weak, id, work = std::move(work)](std::stop_token stop) {
        if (weak.expired()) return;
        work(stop, weak);
        if (auto self = weak.lock()) self->finishTask(id);
    });
    tasks_.emplace(id, std::move(task));
    return true;
}

void SyncCoordinator::finishTask(std::uint64_t id) {
    std::shared_ptr<BackgroundTask> finished;
    {
        std::lock_guard lock(mutex_);
        auto entry = tasks_.find(id);
        if (entry == tasks_.end()) return;  // stop() took it and waits for it
        finished = std::move(entry->second);
        tasks_.erase(entry);
    }
    // Released on the task's own thread, which the handle then lets go.
}

// MARK: - Start

void SyncCoordinator::pruneArchive() {
    std::size_t removed = 0;
    try {
        removed = engine_->pruneArchive(std::chrono::duration<double>(kArchiveRetentionSeconds));
    } catch (...) {
        report(CoordinatorFailure::Stage::maintenance, std::nullopt, std::current_exception());
        return;
    }
    if (removed > 0) {
        logger_.info("Pruned " + std::to_string(removed) + " archived conflict loser(s) older than 30 days");
    }
}

void SyncCoordinator::firstPass() {
    std::map<std::string, ItemSyncResult> results;
    try {
        results = engine_->syncAll();
    } catch (...) {
        report(CoordinatorFailure::Stage::initialSync, std::nullopt, std::current_exception());
        return;
    }
    // The map is in ascending order of the item names.
    for (const auto& [item, result] : results) {
        emit(CoordinatorEvent::initialSync(item, result));
        if (auto local = result.localOutcome(); local && local->kind() == LocalOutcome::Kind::awaitingSeed) {
            noteAwaitingSeed(item);
        }
        // The remote run's failure if it failed, else the local run's.
        if (std::exception_ptr error = result.error()) {
            report(CoordinatorFailure::Stage::initialSync, item, error);
        }
    }
}

void SyncCoordinator::startLocalTriggers() {
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    for (const auto& [item, module] : modules_) {
        if (std::optional<double> moduleInterval = module->pollInterval()) {
            const double interval = options_.pollIntervalOverride.value_or(*moduleInterval);
            std::unique_ptr<DefaultsPoller> poller;
            try {
                poller = std::make_unique<DefaultsPoller>(
                    interval,
                    [weak, item = item] {
                        if (auto self = weak.lock()) self->noteLocalChange(item);
                    },
                    scheduler_);
            } catch (...) {
                report(CoordinatorFailure::Stage::localChange, item, std::current_exception());
            }
            if (poller) {
                std::lock_guard lock(mutex_);
                if (phase_ != Phase::running) return;  // the poller stops as it goes
                pollers_.push_back(std::move(poller));
            }
        }
        if (!options_.watcherFactory) continue;
        for (const WatchTarget& target : WatchTarget::group(module->watchPaths())) {
            std::shared_ptr<DirectoryWatcher> watcher = options_.watcherFactory(target.directory, target.filenames);
            if (!watcher) continue;
            auto changes = std::make_shared<Channel<DirectoryChange>>(watcher->events());
            watcher.reset();  // the stream keeps what it needs
            std::unique_lock lock(mutex_);
            bool tracked = false;
            try {
                tracked = trackLocked(
                [changes, item = item, filenames = target.filenames](std::stop_token stop,
                                                                     const std::weak_ptr<SyncCoordinator>& weak) {
                    while (std::optional<DirectoryChange> change = changes->next(stop)) {
                        // Changed or removed alike: either is a reason to look again.
                        if (filenames && !filenames->contains(change->filename)) continue;
                        auto self = weak.lock();
                        if (!self) break;
                        self->noteLocalChange(item);
                    }
                    // Tears the watch down.
                    changes->close();
                });
            } catch (...) {
                lock.unlock();
                changes->close();
                report(CoordinatorFailure::Stage::localChange, item, std::current_exception());
                continue;
            }
            if (!tracked) return;
        }
    }
}

// MARK: - Transport

void SyncCoordinator::consumeTransport(Channel<TransportEvent>& stream, std::stop_token stop,
                                       const std::weak_ptr<SyncCoordinator>& weak) {
    // One event at a time, each finished before the next is taken. The
    // coordinator is reached per event, so waiting here keeps nothing alive.
    for (;;) {
        std::optional<TransportEvent> event = stream.next(stop);
        auto self = weak.lock();
        if (!self) return;
        if (!event) {
            // Either stop() cancelled the loop or the transport gave up.
            if (self->isRunning()) {
                self->report(CoordinatorFailure::Stage::transport, std::nullopt,
                             std::make_exception_ptr(CoordinatorError::transportStreamEnded()));
            }
            return;
        }
        if (!self->isRunning()) return;  // the event in hand is dropped
        self->handleTransportEvent(*event, stop);
    }
}

void SyncCoordinator::handleTransportEvent(const TransportEvent& event, std::stop_token stop) {
    switch (event.kind) {
        case TransportEvent::Kind::changed:
            if (isManaged(event.item)) {
                runRemoteChange(event.item, stop);
            } else {
                logger_.debug("Ignoring transport change for unmanaged item '" + event.item + "'");
            }
            return;
        case TransportEvent::Kind::removed:
            // Nothing on this Mac changes: the user's setup stays as it is.
            if (isManaged(event.item)) {
                logger_.warning("Remote snapshot for '" + event.item + "' was removed; local setup left as is");
                emit(CoordinatorEvent::remoteRemoved(event.item));
            }
            return;
        case TransportEvent::Kind::error:
            report(CoordinatorFailure::Stage::transport, std::nullopt,
                   event.failure ? std::make_exception_ptr(*event.failure)
                                 : std::make_exception_ptr(TransportError::io("unknown transport error")));
            return;
    }
}

// MARK: - Local changes

void SyncCoordinator::noteLocalChange(const std::string& item) {
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        if (phase_ != Phase::running || !isManaged(item)) return;

        const Date now = scheduler_->now();
        bool opened = false;
        if (auto since = pendingSince_.find(item); since != pendingSince_.end()) {
            // Past the longest wait a change no longer postpones the run; the
            // timer of the last accepted change still fires, and the run's
            // capture sees this change too.
            if (std::chrono::duration<double>(now - since->second).count() >= options_.maxDebounceWait) return;
        } else {
            pendingSince_.emplace(item, now);
            opened = true;
        }
        const std::uint64_t generation = ++generations_[item];

        if (debounce_ <= std::chrono::milliseconds::zero()) {
            // Nothing to wait for: the window closes at once.
            pendingSince_.erase(item);
            failure = queueLocalRunLocked(item);
        } else {
            // Earlier timers of the item are left to run out: they find a
            // newer generation and do nothing.
            std::erase_if(debounceTimers_, [](const Timer& timer) { return !timer.isPending(); });
            try {
                debounceTimers_.push_back(scheduler_->runAfter(
                    debounce_, [weak = weak_from_this(), item, generation] {
                        if (auto self = weak.lock()) self->debounceElapsed(item, generation);
                    }));
            } catch (...) {
                // No timer, so no run for this change: a later change must be
                // able to open a window again.
                if (opened) pendingSince_.erase(item);
                failure = std::current_exception();
            }
        }
    }
    if (failure) report(CoordinatorFailure::Stage::localChange, item, failure);
}

void SyncCoordinator::debounceElapsed(const std::string& item, std::uint64_t generation) {
    std::exception_ptr failure;
    {
        // One hold for the checks and the queueing: a stop() that begins
        // after the checks finds the run queued and lets it go on.
        std::lock_guard lock(mutex_);
        if (phase_ != Phase::running) return;
        auto current = generations_.find(item);
        if (current == generations_.end() || current->second != generation) return;  // a newer change took over
        // The window closes before the run: a change during the run opens a
        // new one and leads to another run.
        pendingSince_.erase(item);
        failure = queueLocalRunLocked(item);
    }
    if (failure) report(CoordinatorFailure::Stage::localChange, item, failure);
}

std::exception_ptr SyncCoordinator::queueLocalRunLocked(const std::string& item) {
    localRuns_.push_back(item);
    if (localRunner_) return nullptr;
    try {
        localRunner_ = trackLocked(
            [](std::stop_token stop, const std::weak_ptr<SyncCoordinator>& weak) { drainLocalRuns(stop, weak); });
    } catch (...) {
        localRuns_.pop_back();
        return std::current_exception();
    }
    if (!localRunner_) localRuns_.pop_back();
    return nullptr;
}

void SyncCoordinator::drainLocalRuns(std::stop_token stop, const std::weak_ptr<SyncCoordinator>& weak) {
    // Every queued run goes on, also once stop() has begun: each of them
    // stands where a run awaiting the engine's lock would, and reports before
    // `stopped`. Nothing is queued once stopping began, so this ends.
    for (;;) {
        auto self = weak.lock();
        if (!self) return;
        std::string item;
        {
            std::lock_guard lock(self->mutex_);
            if (self->localRuns_.empty()) {
                self->localRunner_ = false;
                return;
            }
            item = std::move(self->localRuns_.front());
            self->localRuns_.pop_front();
        }
        self->runLocalChange(item, stop);
    }
}

void SyncCoordinator::runLocalChange(const std::string& item, std::stop_token stop) {
    // The phase is not looked at here: a run queued while running still
    // reports when stop() has begun meanwhile. A stop reaches the engine only
    // where it waits in a way that can be cut short.
    try {
        LocalOutcome outcome = engine_->localChanged(item, stop);
        logger_.debug("Local change of '" + item + "': " + outcome.description());
        if (outcome.kind() == LocalOutcome::Kind::awaitingSeed) {
            noteAwaitingSeed(item);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            awaitingSeed_.erase(item);
        }
        emit(CoordinatorEvent::local(item, std::move(outcome)));
    } catch (...) {
        report(CoordinatorFailure::Stage::localChange, item, std::current_exception());
    }
}

// MARK: - Remote changes

void SyncCoordinator::runRemoteChange(const std::string& item, std::stop_token stop) {
    try {
        RemoteOutcome outcome = engine_->remoteChanged(item, stop);
        logger_.debug("Remote change of '" + item + "': " + outcome.description());
        if (outcome.kind() != RemoteOutcome::Kind::noRemote) {
            std::lock_guard lock(mutex_);
            awaitingSeed_.erase(item);
        }
        emit(CoordinatorEvent::remote(item, std::move(outcome)));
    } catch (...) {
        report(CoordinatorFailure::Stage::remoteChange, item, std::current_exception());
    }
}

// MARK: - Reporting

void SyncCoordinator::noteAwaitingSeed(const std::string& item) {
    {
        std::lock_guard lock(mutex_);
        if (!awaitingSeed_.insert(item).second) return;
    }
    logger_.notice("'" + item + "' has never synced and no remote copy is visible yet; waiting for one, or for a seed");
    emit(CoordinatorEvent::awaitingSeed(item));
}

void SyncCoordinator::report(CoordinatorFailure::Stage stage, std::optional<std::string> item,
                             std::exception_ptr error) {
    // Cancellation is what stop() asked for.
    if (!isRunning() && isCancellation(error)) return;
    CoordinatorFailure failure{stage, std::move(item), std::move(error)};
    logger_.error("Sync failure: " + failure.description());
    emit(CoordinatorEvent::failed(std::move(failure)));
}

void SyncCoordinator::emit(CoordinatorEvent event) {
    // Dropped once the stream has ended.
    stream_.second.send(std::move(event));
}

bool SyncCoordinator::isRunning() const {
    std::lock_guard lock(mutex_);
    return phase_ == Phase::running;
}

}  // namespace quillmere
