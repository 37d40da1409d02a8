#include "SyncCore/Engine/SyncEngine.hpp"

#include "Platform/ISO8601.hpp"
#include "SyncCore/Engine/ConflictResolver.hpp"
#include "SyncCore/Engine/EngineError.hpp"

#include <chrono>
#include <cstdio>

namespace quillmere {

namespace {

// The date as people read it in a log line: "2026-03-01 08:15:30 +0000" (UTC).
std::string plainDateText(Date date) {
    const ISO8601::UTCFields f = ISO8601::utcFields(date);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", f.year, f.month, f.day, f.hour,
                  f.minute, f.second);
    return text;
}

const VersionVector& vectorOf(const std::optional<Snapshot>& snapshot) {
    static const VersionVector none;
    return snapshot ? snapshot->vector : none;
}

}  // namespace

Conflict SyncEngine::handleConflict(const JSONValue& localPayload, ChangeTracker::ConflictLocalSide localSide,
                                    const Snapshot& remote, SyncModule& module, ItemState& state,
                                    std::stop_token stop) {
    const Date detectedAt = now();

    // The snapshot this Mac would have published for its edit, or its recorded
    // history when the live value is still what it last synced or applied.
    Snapshot local = [&] {
        if (localSide == ChangeTracker::ConflictLocalSide::ancestor && state.lastSynced) return *state.lastSynced;
        return Snapshot::make(remote.item, localPayload, vectorOf(state.lastSynced).incremented(machine_),
                              state.lastLocalChangeAt.value_or(now()), machine_);
    }();

    const Conflict::Side winner = ConflictResolver::autoResolve(local, remote);
    Conflict conflict{UUID::random(), remote.item, local, remote, detectedAt, winner, false};

    logger_.warning("Conflict on '" + remote.item + "': auto-resolved to " +
                    std::string(Conflict::sideName(winner)) + " (last writer wins)");
    if (state.conflict) {
        logger_.notice("Conflict on '" + remote.item + "' replaces an unresolved conflict detected at " +
                       plainDateText(state.conflict->detectedAt) + "; its loser is still archived");
    }
    state.conflict = conflict;

    if (winner == Conflict::Side::remote) {
        archive_.archive(local, conflict.id, detectedAt);
        applyRemote(remote, module, state, stop);
        stateStore_->save(state);
        try {
            republish(remote, state);
        } catch (const std::exception& failure) {
            logger_.warning("Re-publish of '" + remote.item + "' failed; the join push will heal it: " +
                            failure.what());
        }
        return conflict;
    }

    archive_.archive(remote, conflict.id, detectedAt);
    const std::string liveHash = payloadHash(localPayload);
    const std::optional<std::string> rememberedApplied =
        state.appliedHash == liveHash ? state.appliedHash : std::optional<std::string>();
    const VersionVector vector = remote.vector.merged(vectorOf(state.lastSynced)).incremented(machine_);
    const Snapshot published = Snapshot::make(remote.item, local.payload, vector, local.writtenAt, machine_);
    transport_->push(published, remote.item);
    markSynced(published, state);
    state.appliedHash.reset();
    state.lastLocalChangeAt.reset();
    // The live value is what this Mac applied before, not the winner: keep it
    // recognised as an echo so it is not published over the winner.
    if (rememberedApplied && *rememberedApplied != published.hash) state.appliedHash = rememberedApplied;
    return conflict;
}

void SyncEngine::republish(const Snapshot& snapshot, ItemState& state) {
    const std::optional<std::string> applied = state.appliedHash;
    const VersionVector vector = snapshot.vector.merged(vectorOf(state.lastSynced)).incremented(machine_);
    const Snapshot successor = Snapshot::make(snapshot.item, snapshot.payload, vector, snapshot.writtenAt, machine_);
    transport_->push(successor, snapshot.item);
    markSynced(successor, state);
    state.lastLocalChangeAt.reset();
    state.appliedHash = applied;
}

void SyncEngine::performResolve(const std::string& item, Conflict::Side keep, std::stop_token stop) {
    ItemState state = loadState(item);
    if (!state.conflict) throw EngineError::noConflict(item);
    const Conflict conflict = *state.conflict;

    if (keep == conflict.autoResolution) {
        state.conflict.reset();
        stateStore_->save(state);
        return;
    }

    SyncModule& module = moduleFor(item);
    const Snapshot& kept = keep == Conflict::Side::local ? conflict.local : conflict.remote;
    const Snapshot& loser = keep == Conflict::Side::local ? conflict.remote : conflict.local;

    archive_.archive(loser, conflict.id, now());

    const VersionVector merged =
        vectorOf(state.lastSynced).merged(conflict.local.vector).merged(conflict.remote.vector);
    const Snapshot resolved = Snapshot::make(item, kept.payload, merged.incremented(machine_), kept.writtenAt, machine_);

    Recapture recaptured = applyAndRecapture(resolved, module, stop);
    state.appliedHash = recaptured.hash;
    state.lastLocalHash = recaptured.hash;
    state.lastLocalChangeAt.reset();
    stateStore_->save(state);
    if (recaptured.error) std::rethrow_exception(recaptured.error);

    // Whatever was published meanwhile must be dominated too, or the kept side
    // would lose again on the other Macs.
    const std::optional<Snapshot> published = pullVerified(item, stop);
    // A copy published since the conflict (another Mac's later edit) is about
    // to be overwritten; unless it is one of the two sides, nothing keeps it.
    if (published && published->hash != kept.hash && published->hash != loser.hash) {
        archive_.archive(*published, conflict.id, now());
    }
    const Snapshot finalSnapshot =
        Snapshot::make(item, kept.payload, vectorOf(published).merged(merged).incremented(machine_), kept.writtenAt,
                       machine_);
    transport_->push(finalSnapshot, item);
    markSynced(finalSnapshot, state);

    logger_.notice("Conflict on '" + item + "' resolved by user: kept " + std::string(Conflict::sideName(keep)));
    state.conflict.reset();
    stateStore_->save(state);
}

}  // namespace quillmere
