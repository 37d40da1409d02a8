/*
 * Decides from a fixed table whether a setting may be written on a given macOS major version,
 * treating whatever the table does not list as supported.
 */
#include "SyncCore/Setup/Comparison/FormatGuard.hpp"

namespace quillmere::FormatGuard {

const std::map<std::string, std::set<int>>& verified() {
    static const std::map<std::string, std::set<int>> table = {
        {"menubar/ByHost:com.apple.controlcenter", {14, 15, 26}},
        {"trackpad/ByHost:NSGlobalDomain", {14, 15, 26}},
        {"energy/*", {14, 15, 26}},
        {"display/*", {14, 15, 26}},
        {"wallpaper/*", {26}},
    };
    return table;
}

bool isSupported(std::string_view item, std::span<const std::string> path, int macOSMajor) {
    if (path.empty()) return true;
    const auto& table = verified();
    std::string key(item);
    key += '/';
    if (const auto it = table.find(key + path.front()); it != table.end()) return it->second.contains(macOSMajor);
    if (const auto it = table.find(key + "*"); it != table.end()) return it->second.contains(macOSMajor);
    return true;
}

int currentMajor() {
#ifdef __APPLE__
    return major(*SystemVersion::live());
#else
    return 0;
#endif
}

int major(const SystemVersion& version) {
    const std::int64_t value = version.operatingSystemVersion().major;
    // Checked before narrowing to int; the 0 is in no table row.
    return value < 0 || value > 1'000'000 ? 0 : static_cast<int>(value);
}

}  // namespace quillmere::FormatGuard
