#pragma once

#include "SyncCore/Setup/Inventory/InventoryHashing.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere {

// One directive of a Homebrew bundle file: what it installs, under which name,
// and the line itself (without its comment), which is what gets installed.
struct BrewfileEntry {
    enum class Kind { tap, brew, cask, mas, vscode, other };
    static constexpr std::array<Kind, 6> allCases{Kind::tap, Kind::brew, Kind::cask,
                                                  Kind::mas, Kind::vscode, Kind::other};

    Kind kind = Kind::other;
    std::string name;
    std::string line;

    BrewfileEntry() = default;
    BrewfileEntry(Kind kind, std::string name, std::string line)
        : kind(kind), name(std::move(name)), line(std::move(line)) {}

    // The kind's raw text, ":" and the name: how the entries of two Macs are matched.
    std::string id() const;

    friend bool operator==(const BrewfileEntry&, const BrewfileEntry&) = default;
};

std::string_view rawValue(BrewfileEntry::Kind kind) noexcept;
// Exact, case-sensitive match of one of the six raw texts.
std::optional<BrewfileEntry::Kind> brewfileKindFromRaw(std::string_view raw) noexcept;

}  // namespace quillmere

template <>
struct std::hash<quillmere::BrewfileEntry> {
    std::size_t operator()(const quillmere::BrewfileEntry& e) const noexcept {
        using quillmere::inventoryhash::add;
        std::size_t seed = static_cast<std::size_t>(e.kind);
        add(seed, e.name);
        add(seed, e.line);
        return seed;
    }
};
