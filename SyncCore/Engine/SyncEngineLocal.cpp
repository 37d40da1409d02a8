/*
 * Takes one item through a local run: capture the live settings, hash them, leave early for an
 * echo or no edit, then pull the published copy and let ChangeTracker choose between pushing,
 * adopting, first sync and conflict. The ItemState is a working copy that the steps change in
 * memory and that counts only once the state store has saved it. The caller must already hold the
 * operation lock.
 */
#include "SyncCore/Engine/SyncEngine.hpp"

#include "SyncCore/Engine/EchoGuard.hpp"

#include <stdexcept>

namespace quillmere {

LocalOutcome SyncEngine::performLocalChanged(const std::string& item, bool seeding, std::stop_token stop) {
    if (!config_.enabledItems.contains(item)) return LocalOutcome::disabled();
    SyncModule& module = moduleFor(item);
    const PinRole role = pinRole(item);
    ItemState state = loadState(item);
    // Kept for comparison, so a capture that changes no bookkeeping costs no write.
    const ItemState loaded = state;

    const JSONValue payload = module.capture();
    Snapshot::checkPayloadDepth(payload);
    const std::string hash = payloadHash(payload);

    // The capture bookkeeping is kept whatever follows, so the time of a local
    // edit survives a failed pull or push and stamps the eventual publication.
    // On the way to a push it is saved with the pushed state, in one write,
    // and on its own only where the run ends or fails without that write.
    recordCapture(hash, state);
    bool captureUnsaved = state != loaded;
    // Clearing the flag after the save makes a repeated call harmless and leaves it set if the
    // save throws.
    const auto saveCapture = [&] {
        if (captureUnsaved) stateStore_->save(state);
        captureUnsaved = false;
    };

    if (EchoGuard::isEcho(hash, state)) {
        saveCapture();
        return LocalOutcome::echoSuppressed();
    }
    switch (ChangeTracker::classifyLocal(hash, state, role)) {
        case ChangeTracker::LocalDecision::unchanged:
            saveCapture();
            return LocalOutcome::unchanged();
        case ChangeTracker::LocalDecision::pinnedReadOnly:
            saveCapture();
            return LocalOutcome::pinnedReadOnly();
        case ChangeTracker::LocalDecision::candidate:
            break;
    }

    std::optional<Snapshot> remote;
    try {
        remote = pullPublishedForLocal(item, stop);
    } catch (...) {
        saveCapture();
        throw;
    }
    // Only a seed gives an item its first published copy.
    if (!remote && !state.lastSynced && !seeding) {
        saveCapture();
        return LocalOutcome::awaitingSeed();
    }

    // The three cases other than push dereference `remote`, so they rely on the classifier
    // choosing them only when a published copy exists.
    switch (ChangeTracker::classifyPrePush(hash, remote, state, role)) {
        case ChangeTracker::PrePushDecision::push: {
            // The new vector must dominate both histories. With {A:3, B:1} last synced and {A:2,
            // B:4} published, the merge is {A:3, B:4}, and machine A publishes {A:4, B:4}.
            const VersionVector base = (state.lastSynced ? state.lastSynced->vector : VersionVector::empty())
                                           .merged(remote ? remote->vector : VersionVector::empty());
            const Date writtenAt = state.lastLocalChangeAt.value_or(now());
            Snapshot snapshot = Snapshot::make(item, payload, base.incremented(machine_), writtenAt, machine_);
            try {
                transport_->push(snapshot, item);
            } catch (...) {
                saveCapture();
                throw;
            }
            // Reached only after the push returned, so a failed push never leaves the item marked
            // as synced.
            markSynced(snapshot, state);
            state.appliedHash.reset();
            state.lastLocalChangeAt.reset();
            stateStore_->save(state);
            return LocalOutcome::pushed(std::move(snapshot));
        }
        case ChangeTracker::PrePushDecision::adoptRemote: {
            markSynced(*remote, state);
            state.appliedHash.reset();
            state.lastLocalChangeAt.reset();
            // Saved before the join push, so the adoption stays recorded if that push fails.
            stateStore_->save(state);
            joinPushIfAhead(*remote, state, role);
            return LocalOutcome::alreadyInSync();
        }
        case ChangeTracker::PrePushDecision::firstSync: {
            saveCapture();
            Snapshot adopted = adoptOnFirstSync(*remote, payload, module, state, stop);
            stateStore_->save(state);
            return LocalOutcome::adoptedRemote(std::move(adopted));
        }
        case ChangeTracker::PrePushDecision::conflict: {
            saveCapture();
            Conflict recorded =
                handleConflict(payload, ChangeTracker::ConflictLocalSide::liveCapture, *remote, module, state, stop);
            // handleConflict changes the state in place and does not save it when the local side
            // wins; this write is what keeps the recorded conflict.
            stateStore_->save(state);
            return LocalOutcome::conflict(std::move(recorded));
        }
    }
    throw std::logic_error("Unknown pre-push decision");
}

}  // namespace quillmere
