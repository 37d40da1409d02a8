/*
 * Answers display queries with empty lists, so every mode change is refused. displays() and
 * setMode() both build on the two static queries: with no display listed the loop adds nothing,
 * and with no mode offered setMode() ends in displayModeMissing.
 */
#include "SyncCore/Desktop/CoreGraphicsDisplayBackend.hpp"

#include "SyncCore/Desktop/DesktopError.hpp"

#include <algorithm>

namespace quillmere {

std::vector<std::uint32_t> CoreGraphicsDisplayBackend::activeDisplays() {
    return {};
}

std::vector<DisplayModeInfo> CoreGraphicsDisplayBackend::allModes(std::uint32_t) {
    return {};
}

std::vector<DisplayInfo> CoreGraphicsDisplayBackend::displays() {
    std::vector<DisplayInfo> result;
    for (const std::uint32_t id : activeDisplays()) {
        // Only the id and the modes are filled in, so currentModeID stays -1, its value for no
        // reported mode.
        DisplayInfo info;
        info.id = id;
        info.modes = allModes(id);
        result.push_back(std::move(info));
    }
    return result;
}

void CoreGraphicsDisplayBackend::setMode(std::int32_t mode, std::uint32_t display) {
    const auto modes = allModes(display);
    const bool offered = std::any_of(modes.begin(), modes.end(), [&](const DisplayModeInfo& m) { return m.id == mode; });
    if (!offered) throw DesktopError::displayModeMissing(display, mode);
    // Nothing here can commit a mode: no display of this build ever offers one.
    throw DesktopError::displayConfigurationFailed("begin", -1);
}

}  // namespace quillmere
