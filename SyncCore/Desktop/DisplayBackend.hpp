#pragma once

#include "SyncCore/Desktop/DisplayInfo.hpp"

#include <cstdint>
#include <vector>

namespace quillmere {

// How the display module reads and changes display modes.
class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;

    // The active displays with all their modes.
    virtual std::vector<DisplayInfo> displays() = 0;
    // Switches the display to the mode and keeps the choice across restarts.
    virtual void setMode(std::int32_t mode, std::uint32_t display) = 0;
};

}  // namespace quillmere
