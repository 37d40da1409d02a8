/*
 * Decides what a sync step should do with one item, from content hashes, the pin role and version
 * vectors. Each function only reads its arguments and returns a decision; carrying it out is left
 * to the caller. Equal hashes are tested before vectors, so identical content is never called a
 * conflict. `classifyIncoming` works without the local value, and `classifyAgainstLocal` settles
 * the cases that need it.
 */
#include "SyncCore/Engine/ChangeTracker.hpp"

namespace quillmere::ChangeTracker {

namespace {

using Ordering = VersionVector::Ordering;

// This Mac's last synced vector against the published one.
Ordering comparison(const Snapshot& lastSynced, const Snapshot& remote) {
    // The argument order matters: {A: 1} against {A: 2} is `before`, meaning the published copy is
    // newer.
    return lastSynced.vector.compare(remote.vector);
}

}  // namespace

LocalDecision classifyLocal(std::string_view hash, const ItemState& state, PinRole role) {
    // Tested before the role, so a follower without edits is unchanged, not read-only.
    if (state.lastSynced && state.lastSynced->hash == hash) return LocalDecision::unchanged;
    if (role == PinRole::follower) return LocalDecision::pinnedReadOnly;
    return LocalDecision::candidate;
}

PrePushDecision classifyPrePush(std::string_view localHash, const std::optional<Snapshot>& remote,
                                const ItemState& state, PinRole role) {
    if (!remote) return PrePushDecision::push;
    if (remote->hash == localHash) return PrePushDecision::adoptRemote;
    // A source overwrites differing published content without a conflict check.
    if (role == PinRole::source) return PrePushDecision::push;
    // Also guards the dereferences of `lastSynced` below.
    if (!state.lastSynced) return PrePushDecision::firstSync;
    // The published copy is what this Mac last synced, whatever its vector says.
    if (remote->hash == state.lastSynced->hash) return PrePushDecision::push;
    const Ordering order = comparison(*state.lastSynced, *remote);
    if (order == Ordering::before || order == Ordering::concurrent) return PrePushDecision::conflict;
    return PrePushDecision::push;
}

IncomingDecision classifyIncoming(const Snapshot& remote, const ItemState& state, PinRole role) {
    if (!state.lastSynced) {
        return role == PinRole::source ? IncomingDecision::ignoredPinnedSource : IncomingDecision::compareWithLocal;
    }
    if (remote.hash == state.lastSynced->hash) return IncomingDecision::alreadyInSync;
    const Ordering order = comparison(*state.lastSynced, remote);
    // An older or equal vector is stale even though the hash differs, and a source gets this
    // answer too.
    if (order == Ordering::equal || order == Ordering::after) return IncomingDecision::stale;
    if (role == PinRole::source) return IncomingDecision::ignoredPinnedSource;
    return IncomingDecision::compareWithLocal;
}

RemoteDecision classifyAgainstLocal(std::string_view localHash, const Snapshot& remote, const ItemState& state,
                                    PinRole role) {
    if (localHash == remote.hash) return RemoteDecision::adopt();
    if (!state.lastSynced) return RemoteDecision::firstSync();
    // A follower takes the published value even over a local edit.
    if (role == PinRole::follower) return RemoteDecision::apply();
    // Back at the last synced or last applied value: no local edit since.
    const bool unchanged =
        localHash == state.lastSynced->hash || (state.appliedHash && *state.appliedHash == localHash);
    // Concurrent vectors conflict even without a local edit; `unchanged` then only selects which
    // local side is named.
    if (comparison(*state.lastSynced, remote) == Ordering::concurrent) {
        return RemoteDecision::conflict(unchanged ? ConflictLocalSide::ancestor : ConflictLocalSide::liveCapture);
    }
    if (unchanged) return RemoteDecision::apply();
    return RemoteDecision::conflict(ConflictLocalSide::liveCapture);
}

}  // namespace quillmere::ChangeTracker
