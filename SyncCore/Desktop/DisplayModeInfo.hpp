#pragma once

#include <cstdint>

namespace quillmere {

// One mode of one display, as the display configuration reports it.
struct DisplayModeInfo {
    std::int32_t id = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double refreshRate = 0;  // 0 for displays that report none
    bool usableForDesktop = false;
    bool isDefault = false;

    // Pixels exactly doubled in both directions.
    bool isHiDPI() const { return pixelWidth == 2 * width && pixelHeight == 2 * height; }

    friend bool operator==(const DisplayModeInfo&, const DisplayModeInfo&) = default;
};

}  // namespace quillmere
