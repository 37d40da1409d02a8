#pragma once

#include "App/Core/Activity/ActivityEntry.hpp"
#include "App/Core/Services/AutoSyncServices.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/Services/ServicesHandle.hpp"
#include "App/Core/Fields/Observable.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "Platform/BackgroundTask.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Engine/CoordinatorEvent.hpp"
#include "SyncCore/Engine/ItemStatus.hpp"
#include "SyncCore/Engine/SyncCoordinator.hpp"
#include "SyncCore/Engine/SyncEngine.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// The one place that starts and stops automatic sync. While it runs, the
// controller owns one engine and one coordinator; it turns the coordinator's
// events into activity lines and keeps the state the views show (iCloud Drive
// there or not, running, paused, one row per area automatic sync can carry).
//
// Main thread only. Every action returns at once and finishes on the main
// executor; the blocking engine and coordinator calls run on the task pool.
// The controller lives in a shared_ptr (use `make`): work under way holds it
// weakly and is dropped when it has gone.
class AutoSyncController final : public ObservableObject, public std::enable_shared_from_this<AutoSyncController> {
    struct Token {};

public:
    // One settings area under automatic sync as the views show it; identified
    // by `item`.
    struct ItemRow {
        std::string item;
        std::string displayName;
        bool enabled = false;       // among config.json's enabled items
        bool awaitingSeed = false;  // no Mac has published the area yet (until the area has synced)
        std::optional<Date> lastSynced;
        bool hasConflict = false;

        const std::string& id() const { return item; }
        friend bool operator==(const ItemRow&, const ItemRow&) = default;
    };

    using LogForwarder = std::function<void(ActivityEntry::Kind, const std::string&)>;
    using Done = std::function<void()>;

    // Starts nothing. `main` and `pool` must outlive the controller. The
    // coordinators' debounce timers and pollers run on `scheduler` (null: the
    // system's). The services' shutdown calls `shutdown` first.
    static std::shared_ptr<AutoSyncController> make(std::shared_ptr<AutoSyncServices> services, MainExecutor& main,
                                                    TaskPool& pool, std::shared_ptr<Scheduler> scheduler = nullptr);
    AutoSyncController(Token, std::shared_ptr<AutoSyncServices> services, MainExecutor& main, TaskPool& pool,
                       std::shared_ptr<Scheduler> scheduler);
    ~AutoSyncController() override;
    AutoSyncController(const AutoSyncController&) = delete;
    AutoSyncController& operator=(const AutoSyncController&) = delete;

    // Stops whatever runs and starts automatic sync anew when the iCloud
    // Drive folder exists, sync isn't paused and an area is enabled.
    // Overlapping restarts are merged: they run one after the other, a
    // request that arrives while one runs makes it give way at its next step,
    // and the last request's conditions decide. `done` is called on the main
    // thread once the restarts requested so far have settled.
    void restart(Done done = {});
    // Pause (true) or resume (false); kept in memory only. Restarts.
    void setPaused(bool paused, Done done = {});
    // Switches one area on or off in config.json, says so in the activity
    // log, and restarts.
    void setEnabled(const std::string& item, bool enabled, Done done = {});
    // Publishes this Mac's copy of an area as its first copy, through the
    // running engine or, when none runs, a new one used for this alone.
    void seed(const std::string& item, Done done = {});

    // Ends automatic sync for good, as the app ends: the event thread is
    // joined and the running coordinator stopped (its timers, pollers,
    // watchers and transport loop end; runs already due finish) before this
    // returns. The `done` of restarts still under way is dropped; restarts
    // and publishing asked for afterwards do nothing and call `done` at once.
    // Called by the services' shutdown, before the scheduler and pools it
    // runs on stop; touches no services. Idempotent.
    void shutdown();

    // The forwarder into the activity log, set by the app model; called on the
    // main thread.
    LogForwarder log = [](ActivityEntry::Kind, const std::string&) {};

    Field<std::shared_ptr<SyncCoordinator>> coordinator{*this, "coordinator"};
    Field<std::shared_ptr<SyncEngine>> engine{*this, "engine"};
    // The thread that feeds the coordinator's events to the main thread (kept,
    // cancelled, until a new one replaces it).
    Field<std::shared_ptr<BackgroundTask>> eventTask{*this, "eventTask"};
    Field<bool> iCloudAvailable{*this, "iCloudAvailable", false};
    Field<bool> isRunning{*this, "isRunning", false};
    Field<bool> isPaused{*this, "isPaused", false};
    Field<std::vector<ItemRow>> rows{*this, "rows"};
    Field<std::optional<std::string>> lastEvent{*this, "lastEvent"};

    std::shared_ptr<AutoSyncServices> services() const { return services_.lock(); }

private:
    // One pass of the restart loop, serving every request up to `requested_`.
    void runRestartPass();
    void continueAfterStop(std::uint64_t generation);
    void continueAfterRows(std::uint64_t generation);
    void startCoordinator(std::uint64_t generation);
    // Ends the pass, or begins the next one when a newer request came in.
    void finishRestartPass(std::uint64_t generation);
    bool superseded(std::uint64_t generation) const { return generation != requested_ || shutDown_; }

    // Reads config.json and the statuses off the main thread, then assigns
    // `rows` (unless `wanted` says no, or a reload begun later has already
    // assigned them) and calls `then`.
    void reloadRows(std::function<bool()> wanted, Done then);
    void logLine(ActivityEntry::Kind kind, const std::string& text) const;
    // Every outcome can change an area's last-synced time, conflict or first
    // copy: the rows are read again after each one.
    void reloadRowsAfterOutcome();

    void startEventTask(const std::shared_ptr<SyncCoordinator>& coordinator);
    void handle(const CoordinatorEvent& event);

    ServicesHandle<AutoSyncServices> services_;
    MainExecutor& main_;
    TaskPool& pool_;
    std::shared_ptr<Scheduler> scheduler_;

    // Restart requests are numbered; one pass runs at a time and gives way
    // when a newer request has arrived.
    std::uint64_t requested_ = 0;
    bool passRunning_ = false;
    std::vector<Done> restartWaiters_;
    bool shutDown_ = false;
    // Events are delivered only from the current event task.
    std::uint64_t eventTaskNumber_ = 0;
    // Reloads of the rows are numbered so a slow, older read never replaces
    // the rows of a newer one.
    std::uint64_t rowsRequested_ = 0;
    std::uint64_t rowsApplied_ = 0;
    bool outcomeReloadRunning_ = false;
    bool outcomeReloadAgain_ = false;
};

}  // namespace quillmere
