/*
 * Converts entry kinds to and from their raw text and builds the ID that joins this text to the
 * name.
 */
#include "SyncCore/Setup/Inventory/BrewfileEntry.hpp"

namespace quillmere {

namespace {
// Same order as the Kind enumerators, since rawValue() uses the enumerator as index.
constexpr std::array<std::string_view, 6> kindNames{"tap", "brew", "cask", "mas", "vscode", "other"};
}

std::string BrewfileEntry::id() const {
    std::string text(rawValue(kind));
    text += ':';
    text += name;
    return text;
}

std::string_view rawValue(BrewfileEntry::Kind kind) noexcept { return kindNames[static_cast<std::size_t>(kind)]; }

std::optional<BrewfileEntry::Kind> brewfileKindFromRaw(std::string_view raw) noexcept {
    for (const BrewfileEntry::Kind kind : BrewfileEntry::allCases) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

}  // namespace quillmere
