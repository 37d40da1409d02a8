/*
 * Takes a published copy through a remote run and drives the pass over all enabled items. A run
 * pulls the verified copy and first judges it against stored state alone; only when that cannot
 * decide does it capture the live settings and choose between adopting, first sync, applying and
 * conflict. The pass holds the operation lock throughout and gives each item its remote run before
 * its local one, the two sharing results through the state store.
 */
#include "SyncCore/Engine/SyncEngine.hpp"

#include "Platform/ErrorText.hpp"

#include <mutex>
#include <stdexcept>

namespace quillmere {

RemoteOutcome SyncEngine::performRemoteChanged(const std::string& item, std::stop_token stop) {
    if (!config_.enabledItems.contains(item)) return RemoteOutcome::disabled();
    SyncModule& module = moduleFor(item);
    const PinRole role = pinRole(item);
    ItemState state = loadState(item);

    // A removed document leaves this Mac's settings as they are.
    const std::optional<Snapshot> published = pullVerified(item, stop);
    if (!published) return RemoteOutcome::noRemote();
    const Snapshot& remote = *published;

    // Cases settled here never touch the module, so they cost no capture of the live settings.
    switch (ChangeTracker::classifyIncoming(remote, state, role)) {
        case ChangeTracker::IncomingDecision::alreadyInSync: {
            const std::optional<Snapshot> previous = state.lastSynced;
            markSynced(remote, state);
            // A refreshed time alone is not worth a write.
            if (state.lastSynced != previous) stateStore_->save(state);
            joinPushIfAhead(remote, state, role);
            return RemoteOutcome::alreadyInSync();
        }
        case ChangeTracker::IncomingDecision::stale:
            // A published copy that went backwards is healed by this Mac's newer one.
            joinPushIfAhead(remote, state, role);
            return RemoteOutcome::stale();
        case ChangeTracker::IncomingDecision::ignoredPinnedSource:
            return RemoteOutcome::ignoredPinnedSource();
        case ChangeTracker::IncomingDecision::compareWithLocal:
            break;
    }

    const JSONValue payload = module.capture();
    Snapshot::checkPayloadDepth(payload);
    const std::string localHash = payloadHash(payload);
    // This changes only the state in memory; the branch taken below stores it together with its
    // own changes.
    recordCapture(localHash, state);

    const ChangeTracker::RemoteDecision decision =
        ChangeTracker::classifyAgainstLocal(localHash, remote, state, role);
    switch (decision.kind()) {
        case ChangeTracker::RemoteDecision::Kind::adopt: {
            // The live settings are left alone here: only the bookkeeping moves to the published
            // copy.
            markSynced(remote, state);
            state.appliedHash.reset();
            state.lastLocalChangeAt.reset();
            stateStore_->save(state);
            joinPushIfAhead(remote, state, role);
            return RemoteOutcome::alreadyInSync();
        }
        case ChangeTracker::RemoteDecision::Kind::firstSync: {
            Snapshot adopted = adoptOnFirstSync(remote, payload, module, state, stop);
            stateStore_->save(state);
            return RemoteOutcome::applied(std::move(adopted));
        }
        case ChangeTracker::RemoteDecision::Kind::apply: {
            Recapture recaptured = applyAndRecapture(remote, module, stop);
            // The re-captured hash, not the published one, is what the watcher's
            // reaction to this write will capture: that is the echo to ignore.
            state.appliedHash = recaptured.hash;
            state.lastLocalHash = recaptured.hash;
            state.lastLocalChangeAt.reset();
            markSynced(remote, state);
            stateStore_->save(state);
            // The rethrow waits until the state is saved, because the settings have already been
            // written by then. Without that save, the next run would judge the applied value
            // against the old history. If the apply itself throws, none of this bookkeeping
            // happens.
            if (recaptured.error) std::rethrow_exception(recaptured.error);
            return RemoteOutcome::applied(remote);
        }
        case ChangeTracker::RemoteDecision::Kind::conflict: {
            // The side decides how handleConflict builds the local snapshot: `ancestor` reuses the
            // last synced one when there is one, while `liveCapture` makes a new one from the
            // payload with this Mac's counter raised. A decision that names no side counts as a
            // live edit.
            Conflict recorded = handleConflict(payload, decision.localSide().value_or(
                                                            ChangeTracker::ConflictLocalSide::liveCapture),
                                               remote, module, state, stop);
            stateStore_->save(state);
            return RemoteOutcome::conflict(std::move(recorded));
        }
    }
    throw std::logic_error("Unknown remote decision");
}

std::map<std::string, ItemSyncResult> SyncEngine::syncAll(std::stop_token stop) {
    // Held for the whole pass, which is why syncOne calls the perform methods directly: the public
    // operations take this same lock.
    std::lock_guard operation(operationLock_);
    std::map<std::string, ItemSyncResult> results;
    // enabledItems is kept in ascending (byte) order already.
    for (const std::string& item : config_.enabledItems) {
        if (!modules_.contains(item)) {
            logger_.warning("Enabled item '" + item + "' has no module; skipped");
            continue;
        }
        results.emplace(item, syncOne(item, stop));
    }
    return results;
}

// Turns exceptions from either run into part of the result, so if the first of three items fails,
// the other two still run. A failed remote run skips the local one and leaves its half of the
// result empty.
ItemSyncResult SyncEngine::syncOne(const std::string& item, std::stop_token stop) {
    std::optional<RemoteOutcome> remote;
    try {
        remote = performRemoteChanged(item, stop);
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        logger_.error("syncAll: pull of '" + item + "' failed: " + describe(failure));
        return ItemSyncResult{std::move(failure), std::nullopt};
    }
    try {
        // Loads the state afresh, so it sees what the remote run saved. Seeding is off: an item
        // that never synced here and has nothing published ends as awaitingSeed.
        LocalOutcome local = performLocalChanged(item, false, stop);
        // `remote` is moved from only after the local run has returned, so the handler below still
        // has the remote outcome to report.
        return ItemSyncResult{std::move(*remote), std::move(local)};
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        logger_.error("syncAll: local check of '" + item + "' failed: " + describe(failure));
        return ItemSyncResult{std::move(*remote), std::move(failure)};
    }
}

}  // namespace quillmere
