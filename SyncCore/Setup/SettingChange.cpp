/*
 * Builds the "/"-joined identity of a setting and the hashes of SettingChange and
 * SettingsItemDiff, both folded field by field through mixInto(), with a diff's hash taking in the
 * hashes of its changes.
 */
#include "SyncCore/Setup/SettingChange.hpp"

#include "SyncCore/Setup/SettingsItemDiff.hpp"

namespace quillmere {

namespace {

void mixInto(std::size_t& seed, std::size_t value) noexcept {
    // Mixing in the shifted seed makes the result depend on the order of the values.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashOptional(const std::optional<JSONValue>& value) noexcept {
    // The + 1 keeps no value apart from a value whose hash is 0.
    return value ? value->hash() + 1 : 0;
}

}  // namespace

std::string settingID(const std::string& item, const std::vector<std::string>& path) {
    std::string id = item;
    // Item "dock" with keys "a" and "b" gives "dock/a/b"; an empty path gives the item alone.
    for (const std::string& key : path) {
        id += '/';
        id += key;
    }
    return id;
}

std::string SettingChange::id() const {
    return settingID(item, path);
}

}  // namespace quillmere

std::size_t std::hash<quillmere::SettingChange>::operator()(const quillmere::SettingChange& change) const noexcept {
    std::size_t seed = std::hash<std::string>{}(change.item);
    // The count marks where the path ends and the label begins.
    quillmere::mixInto(seed, change.path.size());
    for (const auto& key : change.path) quillmere::mixInto(seed, std::hash<std::string>{}(key));
    quillmere::mixInto(seed, std::hash<std::string>{}(change.label));
    quillmere::mixInto(seed, quillmere::hashOptional(change.local));
    quillmere::mixInto(seed, quillmere::hashOptional(change.remote));
    quillmere::mixInto(seed, change.note ? std::hash<std::string>{}(*change.note) + 1 : 0);
    return seed;
}

std::size_t std::hash<quillmere::SettingsItemDiff>::operator()(const quillmere::SettingsItemDiff& diff) const noexcept {
    std::size_t seed = std::hash<std::string>{}(diff.item);
    quillmere::mixInto(seed, std::hash<std::string>{}(diff.displayName));
    quillmere::mixInto(seed, diff.requiresLogout ? 1 : 2);
    quillmere::mixInto(seed, diff.requiresAdmin ? 1 : 2);
    quillmere::mixInto(seed, diff.changes.size());
    for (const auto& change : diff.changes) quillmere::mixInto(seed, std::hash<quillmere::SettingChange>{}(change));
    return seed;
}
