#pragma once

#include "SyncCore/Model/Conflict.hpp"
#include "SyncCore/Model/Snapshot.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace quillmere {

// What one remote run of an item decided and did.
class RemoteOutcome {
public:
    enum class Kind {
        applied,              // the published copy was written here (payload: that snapshot)
        conflict,             // it collided with a local edit or this Mac's history (payload: the conflict)
        disabled,             // the item is not enabled
        noRemote,             // nothing is published for the item
        alreadyInSync,        // the published copy is what this Mac has; recorded as synced
        stale,                // the published copy is not newer than the last synced one
        ignoredPinnedSource,  // this Mac is the item's pinned source
    };

    static RemoteOutcome applied(Snapshot snapshot) { return RemoteOutcome(Kind::applied, std::move(snapshot)); }
    static RemoteOutcome conflict(Conflict recorded) { return RemoteOutcome(Kind::conflict, std::move(recorded)); }
    static RemoteOutcome disabled() { return RemoteOutcome(Kind::disabled, std::monostate{}); }
    static RemoteOutcome noRemote() { return RemoteOutcome(Kind::noRemote, std::monostate{}); }
    static RemoteOutcome alreadyInSync() { return RemoteOutcome(Kind::alreadyInSync, std::monostate{}); }
    static RemoteOutcome stale() { return RemoteOutcome(Kind::stale, std::monostate{}); }
    static RemoteOutcome ignoredPinnedSource() { return RemoteOutcome(Kind::ignoredPinnedSource, std::monostate{}); }

    Kind kind() const noexcept { return kind_; }
    // The snapshot of `applied`; nullptr otherwise.
    const Snapshot* snapshot() const noexcept { return std::get_if<Snapshot>(&payload_); }
    // The conflict of `conflict`; nullptr otherwise.
    const Conflict* recordedConflict() const noexcept { return std::get_if<Conflict>(&payload_); }

    static std::string_view caseName(Kind kind);
    // The case name, followed for a case with a payload by the payload's fields
    // in parentheses: "stale", "applied(Snapshot(item: dock, ...))".
    std::string description() const;

    friend bool operator==(const RemoteOutcome&, const RemoteOutcome&) = default;

private:
    using Payload = std::variant<std::monostate, Snapshot, Conflict>;
    RemoteOutcome(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

}  // namespace quillmere
