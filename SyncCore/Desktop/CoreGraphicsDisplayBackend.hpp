#pragma once

#include "SyncCore/Desktop/DisplayBackend.hpp"

#include <cstdint>
#include <vector>

namespace quillmere {

// The system's display configuration. This build has no display configuration
// interface of its own, so it reports no active display; a mode change then
// finds the display without the mode and fails as it would for a display that
// went away. Reading never fails: trouble yields fewer displays or modes.
class CoreGraphicsDisplayBackend final : public DisplayBackend {
public:
    std::vector<DisplayInfo> displays() override;
    // Throws DesktopError::displayModeMissing when the display doesn't offer the mode.
    void setMode(std::int32_t mode, std::uint32_t display) override;

    static std::vector<std::uint32_t> activeDisplays();
    // Every mode of the display, the low-resolution twins of HiDPI modes included.
    static std::vector<DisplayModeInfo> allModes(std::uint32_t display);
};

}  // namespace quillmere
