#pragma once

#include "Platform/Clock.hpp"
#include "Platform/FifoLock.hpp"
#include "Platform/Logger.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Engine/ChangeTracker.hpp"
#include "SyncCore/Engine/ConflictArchive.hpp"
#include "SyncCore/Engine/EngineConfig.hpp"
#include "SyncCore/Engine/ItemStatus.hpp"
#include "SyncCore/Engine/ItemSyncResult.hpp"
#include "SyncCore/Engine/LocalOutcome.hpp"
#include "SyncCore/Engine/PinRole.hpp"
#include "SyncCore/Engine/ProcessRestarter.hpp"
#include "SyncCore/Engine/RemoteOutcome.hpp"
#include "SyncCore/Engine/StateStore.hpp"
#include "SyncCore/Engine/SyncModule.hpp"
#include "SyncCore/Engine/SyncOperations.hpp"
#include "SyncCore/Model/Conflict.hpp"
#include "SyncCore/Model/ItemState.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Model/Snapshot.hpp"
#include "SyncCore/Transports/SyncTransport.hpp"

#include <chrono>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {

// Keeps every enabled settings item alike between this Mac and the copy
// published through the transport.
//
// Item operations (localChanged, seed, remoteChanged, resolve, syncAll) run one
// at a time, in the order they were called, each holding the engine's
// operation lock from its first step to its last, across module captures and
// applies, restarts, settle waits and transport calls. A caller that arrives
// while another operation runs blocks until every earlier caller is done.
// status() takes no lock and reads whatever the state store holds.
//
// The `stop` token of an operation cuts short its waits (a download the
// transport waits for, the settle time after restarts); it never takes a
// caller out of the queue for the lock.
class SyncEngine : public SyncOperations {
public:
    // What an engine is made of, named, so that a caller says which part is
    // which and leaves out what has a default.
    struct Parts {
        // This Mac, as the published copies and version vectors name it.
        MachineID machine;
        // Keyed by their item; a second module for the same item is logged
        // and ignored, a null one passed over.
        SyncModuleList modules;
        std::shared_ptr<SyncTransport> transport;
        std::shared_ptr<StateStore> stateStore;
        ConflictArchive archive;
        EngineConfig config;
        std::shared_ptr<ProcessRestarter> restarter;
        // Seconds to let restarted processes settle before re-capturing, when
        // the restarter ended any (none ended: no wait). Not greater than 0:
        // no wait; infinite or too large to wait for: the engine's
        // construction throws std::invalid_argument.
        double postRestartSettle = 0;
        // Null: the system clock.
        std::shared_ptr<Clock> clock = nullptr;
        Logger logger;
        // Times the settle wait; null: the system scheduler.
        std::shared_ptr<Scheduler> scheduler = nullptr;
    };

    explicit SyncEngine(Parts parts);
    ~SyncEngine() override = default;
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // The item may have changed on this Mac: capture it and publish it when it
    // is a new local edit. An item that never synced here and has nothing
    // published waits for a seed (`awaitingSeed`).
    LocalOutcome localChanged(const std::string& item, std::stop_token stop = {}) override;
    // Publishes this Mac's copy of an item when nothing is published yet; over
    // an existing published copy a never-synced Mac adopts that copy instead.
    virtual LocalOutcome seed(const std::string& item, std::stop_token stop = {});
    // Another Mac may have published the item: verify the published copy and
    // record, apply or settle it against this Mac's copy.
    RemoteOutcome remoteChanged(const std::string& item, std::stop_token stop = {}) override;
    // The user's choice in the item's recorded conflict. Throws
    // EngineError::noConflict when none is recorded.
    virtual void resolve(const std::string& item, Conflict::Side keep, std::stop_token stop = {});
    // For every enabled item in ascending order: the remote run, then (unless
    // it failed) the local run. One item's failure is kept in its result and
    // never stops the pass; an enabled item without a module is left out.
    std::map<std::string, ItemSyncResult> syncAll(std::stop_token stop = {}) override;

    std::map<std::string, std::shared_ptr<SyncModule>, std::less<>> enabledModules() const override;
    Channel<TransportEvent> observeRemoteChanges() override;
    // By the engine's clock.
    std::size_t pruneArchive(std::chrono::duration<double> olderThan) override;

    // One row per item the engine has a module for and per item with stored
    // state, ascending by name. Takes no lock.
    virtual std::vector<ItemStatus> status() const;

    // Operations waiting for the lock, not counting the one that holds it.
    std::size_t queuedOperationCount() const { return operationLock_.waiterCount(); }

    const MachineID& machine() const { return machine_; }
    const EngineConfig& config() const { return config_; }

private:
    struct Recapture {
        std::string hash;
        std::exception_ptr error;  // the re-capture's failure, if it failed
    };

    // Paths, run under the operation lock.
    LocalOutcome performLocalChanged(const std::string& item, bool seeding, std::stop_token stop);
    RemoteOutcome performRemoteChanged(const std::string& item, std::stop_token stop);
    void performResolve(const std::string& item, Conflict::Side keep, std::stop_token stop);
    ItemSyncResult syncOne(const std::string& item, std::stop_token stop);

    // Shared steps.
    SyncModule& moduleFor(const std::string& item) const;
    PinRole pinRole(const std::string& item) const;
    ItemState loadState(const std::string& item) const;
    std::optional<Snapshot> pullVerified(const std::string& item, std::stop_token stop) const;
    std::optional<Snapshot> pullPublishedForLocal(const std::string& item, std::stop_token stop) const;
    void markSynced(const Snapshot& snapshot, ItemState& state) const;
    static Snapshot merging(const Snapshot& snapshot, const VersionVector& vector);
    void recordCapture(const std::string& hash, ItemState& state) const;
    Recapture applyAndRecapture(const Snapshot& snapshot, SyncModule& module, std::stop_token stop);
    void applyRemote(const Snapshot& snapshot, SyncModule& module, ItemState& state, std::stop_token stop);
    void joinPushIfAhead(const Snapshot& remote, const ItemState& state, PinRole role);
    Snapshot adoptOnFirstSync(const Snapshot& remote, const JSONValue& localPayload, SyncModule& module,
                              ItemState& state, std::stop_token stop);

    // Conflicts.
    Conflict handleConflict(const JSONValue& localPayload, ChangeTracker::ConflictLocalSide localSide,
                            const Snapshot& remote, SyncModule& module, ItemState& state, std::stop_token stop);
    void republish(const Snapshot& snapshot, ItemState& state);

    Date now() const { return clock_->now(); }

    MachineID machine_;
    std::map<std::string, std::shared_ptr<SyncModule>, std::less<>> modules_;
    std::shared_ptr<SyncTransport> transport_;
    std::shared_ptr<StateStore> stateStore_;
    ConflictArchive archive_;
    EngineConfig config_;
    std::shared_ptr<ProcessRestarter> restarter_;
    std::chrono::milliseconds postRestartSettle_;
    std::shared_ptr<Clock> clock_;
    Logger logger_;
    std::shared_ptr<Scheduler> scheduler_;
    mutable FifoLock operationLock_;
};

}  // namespace quillmere
