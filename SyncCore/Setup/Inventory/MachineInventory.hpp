#pragma once

#include "Platform/Clock.hpp"
#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Setup/Inventory/AppRecord.hpp"
#include "SyncCore/Setup/Inventory/ToolInventory.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// One Mac's description of itself at one moment: its apps, its command-line
// tools, the payload of every settings area, and the problems met while
// capturing. It is also the document two Macs exchange, so its JSON form is
// fixed member by member and carries the writer's format version.
struct MachineInventory {
    static constexpr std::int64_t currentFormat = 2;

    MachineID machineID;
    std::string machineName;
    std::string osVersion;
    std::string architecture;
    Date capturedAt{};
    std::vector<AppRecord> apps;
    ToolInventory tools;
    // Item identifier → canonical JSON text of the area's payload, kept as the
    // sender wrote it and parsed only on demand.
    std::map<std::string, std::string> settings;
    std::vector<std::string> warnings;
    // Absent in documents of writers older than version 2.
    std::optional<std::int64_t> formatVersion;

    MachineInventory() = default;
    MachineInventory(MachineID machineID, std::string machineName, std::string osVersion, std::string architecture,
                     Date capturedAt, std::vector<AppRecord> apps, ToolInventory tools,
                     std::map<std::string, std::string> settings, std::vector<std::string> warnings);

    // Compact UTF-8 JSON, members sorted, "/" escaped, dates to the whole second.
    std::string encoded() const;
    // Strict reader: throws InventoryDecodingError and yields nothing on any fault.
    static MachineInventory decode(std::string_view bytes);

    // True when this document's writer uses a newer format than the other's
    // (an absent version counts as 1).
    bool isNewer(const MachineInventory& other) const noexcept;

    // The area's payload, or nothing when the inventory has none for the item.
    // Throws SnapshotError::malformedJSON when the stored text doesn't parse.
    std::optional<JSONValue> settingsPayload(std::string_view item) const;

    friend bool operator==(const MachineInventory&, const MachineInventory&) = default;
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::MachineInventory> {
    std::size_t operator()(const quillmere::MachineInventory& inventory) const noexcept;
};
