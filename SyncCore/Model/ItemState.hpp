#pragma once

#include "Platform/Clock.hpp"
#include "SyncCore/Model/Conflict.hpp"
#include "SyncCore/Model/Snapshot.hpp"

#include <optional>
#include <string>

namespace quillmere {

// What this Mac knows of one item: the last agreed snapshot, the hashes it last
// applied and captured, an open conflict, and two times.
struct ItemState {
    std::string item;
    std::optional<Snapshot> lastSynced;
    std::optional<std::string> appliedHash;
    std::optional<std::string> lastLocalHash;
    std::optional<Conflict> conflict;
    std::optional<Date> lastSyncedAt;
    std::optional<Date> lastLocalChangeAt;

    // Empty fields are left out; null is never written.
    JSONValue jsonValue() const;
    // Throws PersistenceError::malformedItemState or ::malformedConflict.
    static ItemState fromJSON(const JSONValue& document);

    friend bool operator==(const ItemState&, const ItemState&) = default;
};

}  // namespace quillmere
