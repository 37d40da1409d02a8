#pragma once

#include "SyncCore/Desktop/DisplayInfo.hpp"
#include "SyncCore/Setup/DisplayRoleText.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::DisplayScaling {

struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;

    // "1512 × 982"
    std::string description() const;
    friend bool operator==(const Size&, const Size&) = default;
};

// The scaled sizes of the default's shape and density, ascending; one step down
// means larger text, one step up more space.
struct Ladder {
    std::vector<Size> sizes;
    std::size_t defaultIndex = 0;
    double defaultRefresh = 0;
    bool hiDPI = false;

    friend bool operator==(const Ladder&, const Ladder&) = default;
};

// "builtin" for the first built-in display, then "external", "external-2", …
// for the others, the main display first, then by unit number.
std::vector<std::pair<std::string, DisplayInfo>> roles(const std::vector<DisplayInfo>& displays);

std::optional<Ladder> ladder(const DisplayInfo& display);

// The position of a rank, clamped to the ladder's ends for any rank.
std::size_t index(std::int64_t rank, const Ladder& ladder);

std::int64_t rank(const DisplayModeInfo& mode, const Ladder& ladder);

// The current mode's rate, rounded to two decimals, when the display offers a
// choice of rates at its size and the current one is not the default's.
std::optional<double> refreshPreference(const DisplayModeInfo& mode, const DisplayInfo& display,
                                        const Ladder& ladder);

std::optional<DisplayModeInfo> mode(const Size& size, std::optional<double> refresh, const DisplayInfo& display,
                                    const Ladder& ladder);

std::string describe(std::int64_t rank);

}  // namespace quillmere::DisplayScaling
