#include "App/Core/AutoSync/AutoSyncController.hpp"

#include "App/Core/Services/Background.hpp"
#include "Platform/RegularFile.hpp"
#include "SyncCore/Engine/ConfigStore.hpp"
#include "SyncCore/Engine/CoordinatorFailure.hpp"
#include "SyncCore/Engine/CoordinatorOptions.hpp"
#include "SyncCore/Engine/FileStateStore.hpp"
#include "SyncCore/Model/ItemName.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace quillmere {

namespace {

std::string errorText(const std::exception_ptr& error) {
    return CoordinatorFailure::errorText(error);
}

// The folder the user's iCloud Drive would be: the parent of the program's
// own folder inside it.
bool cloudDriveExists(const FileURL& iCloudRoot) {
    std::filesystem::path own = iCloudRoot.path;
    if (!own.has_filename()) own = own.parent_path();  // written with a trailing slash
    std::error_code error;
    return std::filesystem::is_directory(own.parent_path(), error);
}

// What the rows show of each area's stored sync state, read straight from the
// state files so that no engine (and no cloud folder) is made for it. One file
// that can't be read leaves every row without a status, as an engine's report
// would.
std::vector<ItemStatus> storedStatuses(const std::filesystem::path& stateFolder,
                                       const std::vector<ModuleInfo>& modules) {
    FileStateStore store(stateFolder);
    // Until an area first syncs there is no state folder, and so no file to
    // look for in it (the store would still ask after each one).
    const bool folderMissing = !RegularFile::exists(stateFolder);
    std::vector<ItemStatus> statuses;
    statuses.reserve(modules.size());
    for (const ModuleInfo& module : modules) {
        ItemStatus status;
        status.item = module.id;
        if (folderMissing) {
            ItemName::validate(module.id);  // as the store would
        } else if (std::optional<ItemState> state = store.load(module.id)) {
            status.lastSyncedAt = state->lastSyncedAt;
            status.hasConflict = state->conflict.has_value();
        }
        statuses.push_back(std::move(status));
    }
    return statuses;
}

struct RowsRead {
    std::set<std::string, std::less<>> enabled;
    std::vector<ItemStatus> statuses;
};

}  // namespace

std::shared_ptr<AutoSyncController> AutoSyncController::make(std::shared_ptr<AutoSyncServices> services,
                                                             MainExecutor& main, TaskPool& pool,
                                                             std::shared_ptr<Scheduler> scheduler) {
    auto controller = std::make_shared<AutoSyncController>(Token{}, services, main, pool, std::move(scheduler));
    // The services hold the controller only weakly: the model owns it.
    if (services) {
        services->stopFirstAtShutdown([weak = std::weak_ptr<AutoSyncController>(controller)] {
            if (std::shared_ptr<AutoSyncController> alive = weak.lock()) alive->shutdown();
        });
    }
    return controller;
}

AutoSyncController::AutoSyncController(Token, std::shared_ptr<AutoSyncServices> services, MainExecutor& main,
                                       TaskPool& pool, std::shared_ptr<Scheduler> scheduler)
    : services_(services), main_(main), pool_(pool), scheduler_(std::move(scheduler)) {}

AutoSyncController::~AutoSyncController() = default;

void AutoSyncController::logLine(ActivityEntry::Kind kind, const std::string& text) const {
    if (log) log(kind, text);
}

// MARK: - Restarting

void AutoSyncController::restart(Done done) {
    if (shutDown_) {
        // Nothing runs or ever will: settled.
        if (done) done();
        return;
    }
    if (done) restartWaiters_.push_back(std::move(done));
    ++requested_;
    // A pass under way notices the newer request at its next step and hands
    // over to a new pass, so passes never overlap.
    if (passRunning_) return;
    runRestartPass();
}

void AutoSyncController::runRestartPass() {
    if (shutDown_) {
        // A pass under way at the shutdown ends here; its waiters are gone.
        passRunning_ = false;
        return;
    }
    passRunning_ = true;
    const std::uint64_t generation = requested_;

    if (const std::shared_ptr<BackgroundTask>& task = eventTask()) task->cancel();
    ++eventTaskNumber_;  // events it already handed over are dropped too

    if (std::shared_ptr<SyncCoordinator> running = coordinator()) {
        runInBackground(
            pool_, main_, weak_from_this(), [running] { running->stop(); },
            [this, generation](Outcome<Unit>) { continueAfterStop(generation); });
        return;
    }
    continueAfterStop(generation);
}

void AutoSyncController::continueAfterStop(std::uint64_t generation) {
    coordinator = nullptr;
    engine = nullptr;
    isRunning = false;
    if (superseded(generation)) {
        runRestartPass();
        return;
    }
    iCloudAvailable = cloudDriveExists(services_->iCloudRoot());
    reloadRows([this, generation] { return !superseded(generation); },
               [this, generation] { continueAfterRows(generation); });
}

void AutoSyncController::continueAfterRows(std::uint64_t generation) {
    if (superseded(generation)) {
        runRestartPass();
        return;
    }
    const bool anyEnabled =
        std::any_of(rows().begin(), rows().end(), [](const ItemRow& row) { return row.enabled; });
    if (!iCloudAvailable() || isPaused() || !anyEnabled) {
        finishRestartPass(generation);
        return;
    }
    startCoordinator(generation);
}

void AutoSyncController::startCoordinator(std::uint64_t generation) {
    std::shared_ptr<SyncEngine> built;
    try {
        built = services_->makeEngine();
    } catch (...) {
        logLine(ActivityEntry::Kind::failure, "Auto-sync couldn't start: " + errorText(std::current_exception()));
        finishRestartPass(generation);
        return;
    }
    engine = built;

    std::shared_ptr<SyncCoordinator> started;
    try {
        CoordinatorOptions options;
        options.debounce = 5.0;
        options.maxDebounceWait = 30.0;
        options.pollIntervalOverride = std::nullopt;
        options.watcherFactory = CoordinatorOptions::platformWatcherFactory();
        started = SyncCoordinator::make(built, std::move(options), services_->logger(), scheduler_);
    } catch (...) {
        logLine(ActivityEntry::Kind::failure, "Auto-sync couldn't start: " + errorText(std::current_exception()));
        finishRestartPass(generation);
        return;
    }
    coordinator = started;
    startEventTask(started);

    runInBackground(
        pool_, main_, weak_from_this(), [started] { started->start(); },
        [this, generation](Outcome<Unit> outcome) {
            if (!outcome.ok()) {
                // Engine, coordinator and event task stay as they are until
                // the next restart.
                logLine(ActivityEntry::Kind::failure, "Auto-sync couldn't start: " + errorText(outcome.error()));
            } else if (!superseded(generation)) {
                isRunning = true;
            }
            finishRestartPass(generation);
        });
}

void AutoSyncController::finishRestartPass(std::uint64_t generation) {
    if (superseded(generation)) {
        runRestartPass();
        return;
    }
    passRunning_ = false;
    std::vector<Done> waiters = std::exchange(restartWaiters_, {});
    for (Done& waiter : waiters) waiter();
}

void AutoSyncController::shutdown() {
    if (shutDown_) return;
    // From here every restart pass gives way at its next step and none starts.
    // Its waiters are dropped: they would start work (the model's start-up
    // goes on from there) on the pools and timers that stop next.
    shutDown_ = true;
    restartWaiters_.clear();
    // Events already on their way to the main thread are dropped, and no
    // thread posts any more once the feeder is joined.
    ++eventTaskNumber_;
    if (std::shared_ptr<BackgroundTask> task = eventTask()) task->cancelAndWait();
    // Blocks until the runs already due have finished. A coordinator that a
    // restart pass is stopping on the pool meanwhile is stopped there; the
    // pool's own stop, which comes after this, waits for it.
    if (std::shared_ptr<SyncCoordinator> running = coordinator()) running->stop();
    eventTask = nullptr;
    coordinator = nullptr;
    engine = nullptr;
    isRunning = false;
}

// MARK: - Rows

void AutoSyncController::reloadRows(std::function<bool()> wanted, Done then) {
    const std::uint64_t ticket = ++rowsRequested_;
    std::vector<ModuleInfo> modules = services_->moduleList();
    std::shared_ptr<SyncEngine> running = engine();
    const std::filesystem::path support = services_->supportDirectory().path;

    auto read = [modules, running, support]() {
        RowsRead result;
        try {
            result.enabled = ConfigStore(support).loadOrCreate().enabledItems;
        } catch (...) {
            // Every area shows off and nothing starts; switching one says why.
        }
        try {
            result.statuses = running ? running->status() : storedStatuses(support / "state", modules);
        } catch (...) {
            result.statuses.clear();
        }
        return result;
    };
    auto apply = [this, ticket, modules = std::move(modules), wanted = std::move(wanted),
                  then = std::move(then)](Outcome<RowsRead> outcome) {
        if (ticket > rowsApplied_ && (!wanted || wanted())) {
            rowsApplied_ = ticket;
            const RowsRead read = outcome.ok() ? std::move(outcome.value()) : RowsRead{};
            std::vector<ItemRow> fresh;
            fresh.reserve(modules.size());
            for (const ModuleInfo& module : modules) {
                ItemRow row;
                row.item = module.id;
                row.displayName = module.displayName;
                row.enabled = read.enabled.contains(module.id);
                const auto current = std::find_if(rows().begin(), rows().end(),
                                                  [&](const ItemRow& existing) { return existing.item == module.id; });
                row.awaitingSeed = current != rows().end() && current->awaitingSeed;
                const auto status = std::find_if(read.statuses.begin(), read.statuses.end(),
                                                 [&](const ItemStatus& s) { return s.item == module.id; });
                if (status != read.statuses.end()) {
                    row.lastSynced = status->lastSyncedAt;
                    row.hasConflict = status->hasConflict;
                }
                // An area that has synced has a published copy (this Mac's or
                // another's): it no longer waits for one, and publishing again
                // would only echo what is there.
                if (row.lastSynced) row.awaitingSeed = false;
                fresh.push_back(std::move(row));
            }
            rows = std::move(fresh);
        }
        if (then) then();
    };
    runInBackground(pool_, main_, weak_from_this(), std::move(read), std::move(apply));
}

void AutoSyncController::reloadRowsAfterOutcome() {
    // A burst of outcomes makes one reload under way and at most one after it.
    if (outcomeReloadRunning_) {
        outcomeReloadAgain_ = true;
        return;
    }
    outcomeReloadRunning_ = true;
    reloadRows({}, [this] {
        outcomeReloadRunning_ = false;
        if (std::exchange(outcomeReloadAgain_, false)) reloadRowsAfterOutcome();
    });
}

// MARK: - The user's actions

void AutoSyncController::setPaused(bool paused, Done done) {
    isPaused = paused;
    restart(std::move(done));
}

void AutoSyncController::setEnabled(const std::string& item, bool enabled, Done done) {
    try {
        services_->setAutoSync(item, enabled);
        logLine(ActivityEntry::Kind::info, (enabled ? "Auto-syncing " : "Stopped auto-syncing ") + item);
    } catch (...) {
        logLine(ActivityEntry::Kind::failure,
                "Couldn't change auto-sync for " + item + ": " + errorText(std::current_exception()));
    }
    restart(std::move(done));
}

void AutoSyncController::seed(const std::string& item, Done done) {
    if (shutDown_) {
        if (done) done();
        return;
    }
    std::shared_ptr<SyncEngine> publisher = engine();
    if (!publisher) {
        try {
            publisher = services_->makeEngine();
        } catch (...) {
            if (done) done();
            return;
        }
    }
    runInBackground(
        pool_, main_, weak_from_this(), [publisher, item] { return publisher->seed(item); },
        [this, item, done = std::move(done)](Outcome<LocalOutcome> outcome) mutable {
            if (outcome.ok()) {
                logLine(ActivityEntry::Kind::success,
                        "Published this Mac's " + item + ": " + outcome.value().description());
            } else {
                logLine(ActivityEntry::Kind::failure, "Couldn't publish " + item + ": " + errorText(outcome.error()));
            }
            reloadRows({}, std::move(done));
        });
}

// MARK: - Events

void AutoSyncController::startEventTask(const std::shared_ptr<SyncCoordinator>& source) {
    const std::uint64_t number = ++eventTaskNumber_;
    std::weak_ptr<AutoSyncController> weak = weak_from_this();
    MainExecutor* main = &main_;
    // The thread holds the coordinator until it ends; the controller only
    // weakly, and it never outlives the controller (which cancels and joins it).
    eventTask = std::make_shared<BackgroundTask>([source, weak, number, main](std::stop_token stop) {
        while (std::optional<CoordinatorEvent> event = source->events().next(stop)) {
            main->post([weak, number, event = std::move(*event)] {
                std::shared_ptr<AutoSyncController> self = weak.lock();
                if (!self || self->eventTaskNumber_ != number) return;
                self->handle(event);
            });
        }
    });
}

void AutoSyncController::handle(const CoordinatorEvent& event) {
    switch (event.kind()) {
    case CoordinatorEvent::Kind::local:
        lastEvent = event.item() + ": " + event.localOutcome()->description();
        reloadRowsAfterOutcome();
        break;
    case CoordinatorEvent::Kind::remote: {
        const std::string text = event.item() + ": " + event.remoteOutcome()->description();
        lastEvent = text;
        logLine(ActivityEntry::Kind::info, "Auto-sync " + text);
        reloadRowsAfterOutcome();
        break;
    }
    case CoordinatorEvent::Kind::awaitingSeed: {
        logLine(ActivityEntry::Kind::info,
                event.item() +
                    " hasn't been published by any Mac yet. Use \u201cPublish this Mac\u2019s copy\u201d on the Mac "
                    "whose setup should win.");
        std::vector<ItemRow> marked = rows();
        const auto row = std::find_if(marked.begin(), marked.end(),
                                      [&](const ItemRow& r) { return r.item == event.item(); });
        if (row != marked.end()) {
            row->awaitingSeed = true;
            rows = std::move(marked);
        }
        break;
    }
    case CoordinatorEvent::Kind::remoteRemoved:
        logLine(ActivityEntry::Kind::info, event.item() + " was removed from iCloud Drive");
        break;
    case CoordinatorEvent::Kind::failed:
        logLine(ActivityEntry::Kind::failure, "Auto-sync: " + event.failure()->description());
        break;
    case CoordinatorEvent::Kind::initialSync:
    case CoordinatorEvent::Kind::started:
    case CoordinatorEvent::Kind::stopped:
        break;
    }
}

}  // namespace quillmere
