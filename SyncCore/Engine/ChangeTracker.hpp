#pragma once

#include "SyncCore/Engine/PinRole.hpp"
#include "SyncCore/Model/ItemState.hpp"
#include "SyncCore/Model/Snapshot.hpp"

#include <optional>
#include <string_view>

// The pure decisions behind every sync step of one item. Each classifier tests
// its rules in a fixed order and the first match decides; none reads a file or
// keeps state, so the engine's behaviour can be checked rule by rule here.
namespace quillmere::ChangeTracker {

// A fresh local capture.
enum class LocalDecision { unchanged, pinnedReadOnly, candidate };

// A local candidate, once the published copy is known.
enum class PrePushDecision { push, adoptRemote, firstSync, conflict };

// A published copy, before anything local is captured.
enum class IncomingDecision { alreadyInSync, stale, ignoredPinnedSource, compareWithLocal };

// What the local side of a collision is: this Mac's recorded history (the live
// capture still equals what it last synced or applied), or a new local edit.
enum class ConflictLocalSide { ancestor, liveCapture };

// A published copy weighed against the live local capture.
class RemoteDecision {
public:
    enum class Kind { conflict, adopt, firstSync, apply };

    static RemoteDecision conflict(ConflictLocalSide localSide) { return RemoteDecision(Kind::conflict, localSide); }
    static RemoteDecision adopt() { return RemoteDecision(Kind::adopt, std::nullopt); }
    static RemoteDecision firstSync() { return RemoteDecision(Kind::firstSync, std::nullopt); }
    static RemoteDecision apply() { return RemoteDecision(Kind::apply, std::nullopt); }

    Kind kind() const noexcept { return kind_; }
    // Present exactly for a conflict.
    std::optional<ConflictLocalSide> localSide() const noexcept { return localSide_; }

    friend bool operator==(const RemoteDecision&, const RemoteDecision&) = default;

private:
    RemoteDecision(Kind kind, std::optional<ConflictLocalSide> localSide) : kind_(kind), localSide_(localSide) {}

    Kind kind_;
    std::optional<ConflictLocalSide> localSide_;
};

LocalDecision classifyLocal(std::string_view hash, const ItemState& state, PinRole role);

// `remote` is the published copy, absent when nothing is published.
PrePushDecision classifyPrePush(std::string_view localHash, const std::optional<Snapshot>& remote,
                                const ItemState& state, PinRole role);

IncomingDecision classifyIncoming(const Snapshot& remote, const ItemState& state, PinRole role);

RemoteDecision classifyAgainstLocal(std::string_view localHash, const Snapshot& remote, const ItemState& state,
                                    PinRole role);

}  // namespace quillmere::ChangeTracker
