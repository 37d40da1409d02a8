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
    return 0;
}

}  // namespace quillmere::FormatGuard
