#pragma once

#include "SyncCore/Model/Conflict.hpp"
#include "SyncCore/Model/Snapshot.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace quillmere {

// What one local run of an item decided and did.
class LocalOutcome {
public:
    enum class Kind {
        pushed,          // the capture was published (payload: the published snapshot)
        adoptedRemote,   // first sync of a published item (payload: the adopted snapshot)
        conflict,        // the edit collided with a newer or concurrent copy (payload: the conflict)
        disabled,        // the item is not enabled
        echoSuppressed,  // the capture is the engine's own last apply
        unchanged,       // the capture equals the last synced snapshot
        pinnedReadOnly,  // the item is pinned to another Mac
        awaitingSeed,    // never synced, nothing published, and the run was no seed
        alreadyInSync,   // the capture equals the published copy
    };

    static LocalOutcome pushed(Snapshot published) { return LocalOutcome(Kind::pushed, std::move(published)); }
    static LocalOutcome adoptedRemote(Snapshot adopted) { return LocalOutcome(Kind::adoptedRemote, std::move(adopted)); }
    static LocalOutcome conflict(Conflict recorded) { return LocalOutcome(Kind::conflict, std::move(recorded)); }
    static LocalOutcome disabled() { return LocalOutcome(Kind::disabled, std::monostate{}); }
    static LocalOutcome echoSuppressed() { return LocalOutcome(Kind::echoSuppressed, std::monostate{}); }
    static LocalOutcome unchanged() { return LocalOutcome(Kind::unchanged, std::monostate{}); }
    static LocalOutcome pinnedReadOnly() { return LocalOutcome(Kind::pinnedReadOnly, std::monostate{}); }
    static LocalOutcome awaitingSeed() { return LocalOutcome(Kind::awaitingSeed, std::monostate{}); }
    static LocalOutcome alreadyInSync() { return LocalOutcome(Kind::alreadyInSync, std::monostate{}); }

    Kind kind() const noexcept { return kind_; }
    // The snapshot of `pushed` and `adoptedRemote`; nullptr otherwise.
    const Snapshot* snapshot() const noexcept { return std::get_if<Snapshot>(&payload_); }
    // The conflict of `conflict`; nullptr otherwise.
    const Conflict* recordedConflict() const noexcept { return std::get_if<Conflict>(&payload_); }

    static std::string_view caseName(Kind kind);
    // The case name, followed for a case with a payload by the payload's fields
    // in parentheses: "unchanged", "pushed(Snapshot(item: dock, ...))".
    std::string description() const;

    friend bool operator==(const LocalOutcome&, const LocalOutcome&) = default;

private:
    using Payload = std::variant<std::monostate, Snapshot, Conflict>;
    LocalOutcome(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

}  // namespace quillmere
