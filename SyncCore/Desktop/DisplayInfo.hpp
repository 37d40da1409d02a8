#pragma once

#include "SyncCore/Desktop/DisplayModeInfo.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmere {

// One active display with all of its modes in the platform's order.
struct DisplayInfo {
    std::uint32_t id = 0;
    bool isBuiltin = false;
    bool isMain = false;
    std::uint32_t unitNumber = 0;
    std::int32_t currentModeID = -1;  // -1 when the display reports none
    std::vector<DisplayModeInfo> modes;

    std::optional<DisplayModeInfo> currentMode() const {
        for (const auto& mode : modes) {
            if (mode.id == currentModeID) return mode;
        }
        return std::nullopt;
    }

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

}  // namespace quillmere
