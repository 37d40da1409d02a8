#pragma once

#include "Platform/Clock.hpp"
#include "SyncCore/Model/MachineID.hpp"

#include <optional>
#include <string>

namespace quillmere {

// One row of the engine's status report.
struct ItemStatus {
    std::string item;
    bool enabled = false;
    std::optional<MachineID> pinnedSource;    // the Mac the item is pinned to
    std::optional<Date> lastSyncedAt;         // when a synced snapshot was last recorded
    bool hasConflict = false;                 // a conflict is recorded, resolved by the user or not
    std::optional<std::string> lastSyncedHash;

    friend bool operator==(const ItemStatus&, const ItemStatus&) = default;
};

}  // namespace quillmere
