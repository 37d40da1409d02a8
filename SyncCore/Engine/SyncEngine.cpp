#include "SyncCore/Engine/SyncEngine.hpp"

#include "Platform/Seconds.hpp"
#include "SyncCore/Engine/EngineError.hpp"
#include "SyncCore/Model/ItemName.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "SyncCore/Transports/TransportError.hpp"

#include <mutex>
#include <set>
#include <utility>

namespace quillmere {

namespace {

std::chrono::milliseconds settleTime(double seconds) {
    // Anything not above zero (NaN included) means no wait at all.
    if (!(seconds > 0)) return std::chrono::milliseconds::zero();
    return millisecondsFromSeconds(seconds, "The post-restart settle time");
}

}  // namespace

SyncEngine::SyncEngine(Parts parts)
    : machine_(std::move(parts.machine)), transport_(std::move(parts.transport)),
      stateStore_(std::move(parts.stateStore)), archive_(std::move(parts.archive)), config_(std::move(parts.config)),
      restarter_(std::move(parts.restarter)), postRestartSettle_(settleTime(parts.postRestartSettle)),
      clock_(parts.clock ? std::move(parts.clock) : std::make_shared<SystemClock>()),
      logger_(std::move(parts.logger)),
      scheduler_(SystemScheduler::givenOrOwn(std::move(parts.scheduler))) {
    for (const auto& module : parts.modules) {
        if (!module) continue;
        std::string item = module->itemID();
        if (modules_.contains(item)) {
            logger_.error("Duplicate module for item '" + item + "'; keeping the first");
            continue;
        }
        modules_.emplace(std::move(item), module);
    }
}

// MARK: - Locked operations

LocalOutcome SyncEngine::localChanged(const std::string& item, std::stop_token stop) {
    std::lock_guard operation(operationLock_);
    return performLocalChanged(item, false, stop);
}

LocalOutcome SyncEngine::seed(const std::string& item, std::stop_token stop) {
    std::lock_guard operation(operationLock_);
    return performLocalChanged(item, true, stop);
}

RemoteOutcome SyncEngine::remoteChanged(const std::string& item, std::stop_token stop) {
    std::lock_guard operation(operationLock_);
    return performRemoteChanged(item, stop);
}

void SyncEngine::resolve(const std::string& item, Conflict::Side keep, std::stop_token stop) {
    std::lock_guard operation(operationLock_);
    performResolve(item, keep, stop);
}

// MARK: - Status

std::map<std::string, std::shared_ptr<SyncModule>, std::less<>> SyncEngine::enabledModules() const {
    std::map<std::string, std::shared_ptr<SyncModule>, std::less<>> enabled;
    for (const auto& [item, module] : modules_) {
        if (config_.enabledItems.contains(item)) enabled.emplace(item, module);
    }
    return enabled;
}

Channel<TransportEvent> SyncEngine::observeRemoteChanges() {
    return transport_->observe();
}

std::size_t SyncEngine::pruneArchive(std::chrono::duration<double> olderThan) {
    return archive_.prune(olderThan, clock_->now());
}

std::vector<ItemStatus> SyncEngine::status() const {
    std::set<std::string> names;
    for (const auto& [item, module] : modules_) names.insert(item);
    for (std::string& item : stateStore_->allItems()) names.insert(std::move(item));

    std::vector<ItemStatus> rows;
    rows.reserve(names.size());
    for (const std::string& item : names) {
        // A stray file in the state folder ("notes.json", ".tmp.json") names no
        // item; it must not hide the rows of every real one.
        if (!ItemName::isValid(item)) {
            logger_.warning("Skipping state of '" + item + "' in the status report: " +
                            SnapshotError::invalidItemName(item).description());
            continue;
        }
        ItemStatus row;
        row.item = item;
        row.enabled = config_.enabledItems.contains(item);
        if (const auto pin = config_.pins.find(item); pin != config_.pins.end()) row.pinnedSource = pin->second;
        if (const std::optional<ItemState> state = stateStore_->load(item)) {
            row.lastSyncedAt = state->lastSyncedAt;
            row.hasConflict = state->conflict.has_value();
            if (state->lastSynced) row.lastSyncedHash = state->lastSynced->hash;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// MARK: - Shared steps

SyncModule& SyncEngine::moduleFor(const std::string& item) const {
    const auto found = modules_.find(item);
    if (found == modules_.end()) throw EngineError::moduleNotFound(item);
    return *found->second;
}

PinRole SyncEngine::pinRole(const std::string& item) const {
    return pinRoleFor(item, config_.pins, machine_);
}

ItemState SyncEngine::loadState(const std::string& item) const {
    if (std::optional<ItemState> stored = stateStore_->load(item)) return std::move(*stored);
    ItemState fresh;
    fresh.item = item;
    return fresh;
}

std::optional<Snapshot> SyncEngine::pullVerified(const std::string& item, std::stop_token stop) const {
    std::optional<Snapshot> published = transport_->pull(item, stop);
    if (!published) return std::nullopt;
    const std::string actual = payloadHash(published->payload);
    if (actual != published->hash) throw SnapshotError::hashMismatch(published->hash, actual);
    if (published->item != item) throw EngineError::itemMismatch(item, published->item);
    // Recorded as synced, or in a conflict, it would make the state file unreadable.
    Snapshot::checkPayloadDepth(published->payload);
    return published;
}

std::optional<Snapshot> SyncEngine::pullPublishedForLocal(const std::string& item, std::stop_token stop) const {
    // A published document that can't be trusted would otherwise fail every
    // local run on every Mac until someone repaired it by hand. Treated as not
    // published, it is replaced by the next push of a Mac allowed to publish.
    const auto unpublished = [&](const Error& failure) {
        logger_.warning("Published copy of '" + item + "' failed verification; treating it as unpublished: " +
                        failure.description());
        return std::optional<Snapshot>();
    };
    try {
        return pullVerified(item, stop);
    } catch (const TransportError& failure) {
        if (failure.kind() != TransportError::Case::corrupt) throw;
        return unpublished(failure);
    } catch (const SnapshotError& failure) {
        if (failure.kind() != SnapshotError::Case::hashMismatch &&
            failure.kind() != SnapshotError::Case::malformedSnapshot) {
            throw;
        }
        return unpublished(failure);
    } catch (const EngineError& failure) {
        if (failure.kind() != EngineError::Case::itemMismatch) throw;
        return unpublished(failure);
    }
}

Snapshot SyncEngine::merging(const Snapshot& snapshot, const VersionVector& vector) {
    VersionVector merged = snapshot.vector.merged(vector);
    if (merged == snapshot.vector) return snapshot;
    return Snapshot::make(snapshot.item, snapshot.payload, std::move(merged), snapshot.writtenAt, snapshot.writtenBy);
}

void SyncEngine::markSynced(const Snapshot& snapshot, ItemState& state) const {
    // The recorded snapshot never loses a counter this Mac had already synced.
    const VersionVector previous = state.lastSynced ? state.lastSynced->vector : VersionVector::empty();
    state.lastSynced = merging(snapshot, previous);
    state.lastSyncedAt = now();
}

void SyncEngine::recordCapture(const std::string& hash, ItemState& state) const {
    // The first capture of a value keeps its time: that is when the edit was made.
    if (state.lastLocalHash == hash) return;
    const bool backToKnown = (state.lastSynced && state.lastSynced->hash == hash) || state.appliedHash == hash;
    state.lastLocalChangeAt = backToKnown ? std::nullopt : std::optional<Date>(now());
    state.lastLocalHash = hash;
}

SyncEngine::Recapture SyncEngine::applyAndRecapture(const Snapshot& snapshot, SyncModule& module,
                                                     std::stop_token stop) {
    module.apply(snapshot);
    const std::vector<std::string> targets = module.restartTargets();
    // Restarted processes rewrite their files as they come up; capturing
    // before they settle would record a passing state as the applied one.
    // With nothing restarted there is nothing to wait for, and the re-capture
    // comes at once: whatever it records is taken for this engine's own write,
    // so an edit the person made during a wait would never be published.
    if (!targets.empty() && restarter_->restart(targets) && postRestartSettle_ > std::chrono::milliseconds::zero()) {
        scheduler_->sleepFor(postRestartSettle_, stop);
    }
    try {
        return {payloadHash(module.capture()), nullptr};
    } catch (const std::exception& failure) {
        logger_.error("Re-capture of '" + snapshot.item + "' after apply failed: " + failure.what() +
                      "; recording the remote hash");
        return {snapshot.hash, std::current_exception()};
    }
}

void SyncEngine::applyRemote(const Snapshot& snapshot, SyncModule& module, ItemState& state, std::stop_token stop) {
    Recapture recaptured = applyAndRecapture(snapshot, module, stop);
    state.appliedHash = recaptured.hash;
    state.lastLocalHash = recaptured.hash;
    state.lastLocalChangeAt.reset();
    markSynced(snapshot, state);
    if (recaptured.error) {
        // The settings were written: keep that on record before reporting.
        stateStore_->save(state);
        std::rethrow_exception(recaptured.error);
    }
}

void SyncEngine::joinPushIfAhead(const Snapshot& remote, const ItemState& state, PinRole role) {
    if (role == PinRole::follower) return;
    if (!state.lastSynced || state.lastSynced->vector.compare(remote.vector) != VersionVector::Ordering::after) {
        return;
    }
    try {
        transport_->push(*state.lastSynced, state.lastSynced->item);
    } catch (const std::exception& failure) {
        logger_.warning("Join push of '" + state.lastSynced->item + "' failed; will retry on the next pull: " +
                        failure.what());
    }
}

Snapshot SyncEngine::adoptOnFirstSync(const Snapshot& remote, const JSONValue& localPayload, SyncModule& module,
                                      ItemState& state, std::stop_token stop) {
    const Date time = now();
    const Snapshot local =
        Snapshot::make(remote.item, localPayload, VersionVector::empty().incremented(machine_), time, machine_);
    const std::filesystem::path backup = archive_.archive(local, UUID::random(), time);
    logger_.notice("First sync of '" + remote.item + "': adopting remote; local setup backed up to " +
                   backup.string());
    applyRemote(remote, module, state, stop);
    return remote;
}

}  // namespace quillmere
