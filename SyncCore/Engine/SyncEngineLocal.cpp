#include "SyncCore/Engine/SyncEngine.hpp"

#include "SyncCore/Engine/EchoGuard.hpp"

#include <stdexcept>

namespace quillmere {

LocalOutcome SyncEngine::performLocalChanged(const std::string& item, bool seeding, std::stop_token stop) {
    if (!config_.enabledItems.contains(item)) return LocalOutcome::disabled();
    SyncModule& module = moduleFor(item);
    const PinRole role = pinRole(item);
    ItemState state = loadState(item);
    const ItemState loaded = state;

    const JSONValue payload = module.capture();
    Snapshot::checkPayloadDepth(payload);
    const std::string hash = payloadHash(payload);

    // The capture bookkeeping is kept whatever follows, so the time of a local
    // edit survives a failed pull or push and stamps the eventual publication.
    recordCapture(hash, state);
    if (state != loaded) stateStore_->save(state);

    if (EchoGuard::isEcho(hash, state)) return LocalOutcome::echoSuppressed();
    switch (ChangeTracker::classifyLocal(hash, state, role)) {
        case ChangeTracker::LocalDecision::unchanged:
            return LocalOutcome::unchanged();
        case ChangeTracker::LocalDecision::pinnedReadOnly:
            return LocalOutcome::pinnedReadOnly();
        case ChangeTracker::LocalDecision::candidate:
            break;
    }

    const std::optional<Snapshot> remote = pullPublishedForLocal(item, stop);
    // Only a seed gives an item its first published copy.
    if (!remote && !state.lastSynced && !seeding) return LocalOutcome::awaitingSeed();

    switch (ChangeTracker::classifyPrePush(hash, remote, state, role)) {
        case ChangeTracker::PrePushDecision::push: {
            const VersionVector base = (state.lastSynced ? state.lastSynced->vector : VersionVector::empty())
                                           .merged(remote ? remote->vector : VersionVector::empty());
            const Date writtenAt = state.lastLocalChangeAt.value_or(now());
            Snapshot snapshot = Snapshot::make(item, payload, base.incremented(machine_), writtenAt, machine_);
            transport_->push(snapshot, item);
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
            stateStore_->save(state);
            joinPushIfAhead(*remote, state, role);
            return LocalOutcome::alreadyInSync();
        }
        case ChangeTracker::PrePushDecision::firstSync: {
            Snapshot adopted = adoptOnFirstSync(*remote, payload, module, state, stop);
            stateStore_->save(state);
            return LocalOutcome::adoptedRemote(std::move(adopted));
        }
        case ChangeTracker::PrePushDecision::conflict: {
            Conflict recorded =
                handleConflict(payload, ChangeTracker::ConflictLocalSide::liveCapture, *remote, module, state, stop);
            stateStore_->save(state);
            return LocalOutcome::conflict(std::move(recorded));
        }
    }
    throw std::logic_error("Unknown pre-push decision");
}

}  // namespace quillmere
