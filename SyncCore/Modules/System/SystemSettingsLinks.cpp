/*
 * Picks the System Settings address for one setting, looking at the item first and then at the
 * first or last element of its path.
 */
#include "SyncCore/Modules/System/SystemSettingsLinks.hpp"

namespace quillmere::SystemSettingsLinks {

std::optional<std::string> url(std::string_view item, std::span<const std::string> path) {
    if (item == "energy") {
        // Display sleep sits with the lock screen's settings in System Settings.
        return std::string(!path.empty() && path.back() == "displaysleep" ? lockScreen : battery);
    }
    if (item == "sharing") return std::string(sharing);
    if (item == "startup") {
        // An empty path or another first element ends at the sound address below.
        if (!path.empty() && path.front() == "firewall") return std::string(firewall);
        if (!path.empty() && path.front() == "screenLock") return std::string(lockScreen);
        return std::string(sound);
    }
    return std::nullopt;
}

}  // namespace quillmere::SystemSettingsLinks
