/*
 * Holds plain values compared member by member, with a std::hash built from the same three members
 * so that equal inventories hash alike; a new member joins == by itself but reaches the hash only
 * when added there.
 */
#pragma once

#include "SyncCore/Setup/Inventory/BrewfileEntry.hpp"
#include "SyncCore/Setup/Inventory/HomebrewInfo.hpp"
#include "SyncCore/Setup/Inventory/InventoryHashing.hpp"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere {

// The command-line side of a Mac: the Command Line Tools, Homebrew when it is
// there, and the entries of Homebrew's bundle file.
struct ToolInventory {
    bool commandLineTools = false;
    std::optional<HomebrewInfo> homebrew;
    std::vector<BrewfileEntry> entries;

    ToolInventory() = default;
    ToolInventory(bool commandLineTools, std::optional<HomebrewInfo> homebrew, std::vector<BrewfileEntry> entries)
        : commandLineTools(commandLineTools), homebrew(std::move(homebrew)), entries(std::move(entries)) {}

    friend bool operator==(const ToolInventory&, const ToolInventory&) = default;
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::ToolInventory> {
    std::size_t operator()(const quillmere::ToolInventory& t) const noexcept {
        using quillmere::inventoryhash::add;
        using quillmere::inventoryhash::combine;
        std::size_t seed = 0;
        add(seed, t.commandLineTools);
        // The + 1 keeps an absent Homebrew (0) apart from one whose own hash is 0, which gives 1.
        combine(seed, t.homebrew ? std::hash<quillmere::HomebrewInfo>{}(*t.homebrew) + 1 : 0);
        // The count goes in before the entries, so an empty list still adds a step of its own.
        combine(seed, t.entries.size());
        for (const auto& entry : t.entries) add(seed, entry);
        return seed;
    }
};
