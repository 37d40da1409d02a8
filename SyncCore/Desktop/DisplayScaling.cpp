/*
 * Turns a display's list of modes into a ladder of scaled sizes and converts between modes, ladder
 * positions and signed steps from the default size. On the way out, ladder is built first, then
 * rank and refreshPreference describe a mode against it; on the way in, index turns the steps into
 * a position and mode picks a display mode for the size found there. The functions keep no state,
 * so the ladder passed in must come from the same display as the modes it is used with. Modes not
 * usable for the desktop are left out throughout.
 */
#include "SyncCore/Desktop/DisplayScaling.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace quillmere::DisplayScaling {

namespace {

// Rates less than 0.05 Hz apart count as the same. 59.94 and 60 are 0.06 apart and stay distinct,
// while a rate that roundedRate moved by at most 0.005 still finds its mode.
constexpr double refreshTolerance = 0.05;

// Two decimals, halves away from zero.
double roundedRate(double rate) {
    return std::round(rate * 100.0) / 100.0;
}

std::vector<DisplayModeInfo> usableModes(const DisplayInfo& display) {
    std::vector<DisplayModeInfo> usable;
    for (const auto& m : display.modes) {
        if (m.usableForDesktop) usable.push_back(m);
    }
    return usable;
}

}  // namespace

std::string Size::description() const {
    return std::to_string(width) + " \xC3\x97 " + std::to_string(height);
}

// A second built-in display gets no role and is left out of the result. The stable sort keeps
// externals with equal unit numbers in the order they were given.
std::vector<std::pair<std::string, DisplayInfo>> roles(const std::vector<DisplayInfo>& displays) {
    std::vector<std::pair<std::string, DisplayInfo>> result;
    for (const auto& d : displays) {
        if (d.isBuiltin) {
            result.emplace_back("builtin", d);
            break;
        }
    }
    std::vector<DisplayInfo> externals;
    for (const auto& d : displays) {
        if (!d.isBuiltin) externals.push_back(d);
    }
    std::stable_sort(externals.begin(), externals.end(), [](const DisplayInfo& a, const DisplayInfo& b) {
        if (a.isMain != b.isMain) return a.isMain;
        return a.unitNumber < b.unitNumber;
    });
    for (std::size_t i = 0; i < externals.size(); ++i) {
        // The second external, at i = 1, becomes "external-2"; there is no "external-1".
        result.emplace_back(i == 0 ? std::string("external") : "external-" + std::to_string(i + 1), externals[i]);
    }
    return result;
}

std::optional<Ladder> ladder(const DisplayInfo& display) {
    const auto usable = usableModes(display);
    if (usable.empty()) return std::nullopt;

    // Points into usable, so that vector must not change while the pointer is in use. The first
    // mode flagged as default wins.
    const DisplayModeInfo* defaultMode = nullptr;
    for (const auto& m : usable) {
        if (m.isDefault) {
            defaultMode = &m;
            break;
        }
    }
    // Without a flagged default, the mode with the most pixels across stands in, and among equals
    // the one with the widest size: of 1512 and 1800 wide, both drawn with 3024 pixels, 1800 is
    // taken.
    if (!defaultMode) {
        defaultMode = &usable.front();
        for (const auto& m : usable) {
            if (m.pixelWidth > defaultMode->pixelWidth ||
                (m.pixelWidth == defaultMode->pixelWidth && m.width > defaultMode->width)) {
                defaultMode = &m;
            }
        }
    }

    // A default narrower than 1024 lowers the limit to its own width, so smaller displays still
    // get a ladder.
    const std::int64_t minimumWidth = std::min<std::int64_t>(defaultMode->width, 1024);
    const double shape = static_cast<double>(defaultMode->height) / static_cast<double>(defaultMode->width);
    const bool hiDPI = defaultMode->isHiDPI();

    std::vector<Size> sizes;
    // A size appears once per refresh rate in the mode list but takes a single step on the ladder.
    const auto add = [&](Size s) {
        if (std::find(sizes.begin(), sizes.end(), s) == sizes.end()) sizes.push_back(s);
    };
    for (const auto& m : usable) {
        const double modeShape = static_cast<double>(m.height) / static_cast<double>(m.width);
        // The shape tolerance absorbs rounding in scaled sizes: 1512 × 982 and 1800 × 1169 both
        // come to about 0.649 and match, while 1920 × 1080 at 0.5625 doesn't.
        if (m.width >= minimumWidth && m.isHiDPI() == hiDPI && std::fabs(modeShape - shape) < 0.01) {
            add({m.width, m.height});
        }
    }
    const Size defaultSize{defaultMode->width, defaultMode->height};
    // Adding the default outright guarantees that the search after the sort finds it; if the
    // filter already let it in, add drops the repeat.
    add(defaultSize);
    std::sort(sizes.begin(), sizes.end(), [](const Size& a, const Size& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    const auto at = std::find(sizes.begin(), sizes.end(), defaultSize);
    return Ladder{sizes, static_cast<std::size_t>(at - sizes.begin()), defaultMode->refreshRate, hiDPI};
}

// With five sizes and the default at position 2, rank 1 gives 3, rank 7 gives 4 and rank -9 gives
// 0. An empty ladder also gives 0, which is then no valid position.
std::size_t index(std::int64_t rank, const Ladder& ladder) {
    if (ladder.sizes.empty()) return 0;
    const auto last = static_cast<std::int64_t>(ladder.sizes.size() - 1);
    const auto base = static_cast<std::int64_t>(ladder.defaultIndex);
    // Clamp before adding so no rank, however large, can overflow.
    if (rank <= -base) return 0;
    if (rank >= last - base) return static_cast<std::size_t>(last);
    return static_cast<std::size_t>(base + rank);
}

std::int64_t rank(const DisplayModeInfo& mode, const Ladder& ladder) {
    if (ladder.sizes.empty()) return 0;
    std::size_t position = 0;
    const auto exact = std::find(ladder.sizes.begin(), ladder.sizes.end(), Size{mode.width, mode.height});
    if (exact != ladder.sizes.end()) {
        position = static_cast<std::size_t>(exact - ladder.sizes.begin());
    } else {
        // A size that isn't on the ladder takes the step nearest in width; -1 means no distance
        // measured yet. On widths 1352, 1512 and 1800 with 1512 as default, a 1700 wide mode lands
        // on 1800, rank 1. On a tie the narrower size stays.
        std::int64_t best = -1;
        for (std::size_t i = 0; i < ladder.sizes.size(); ++i) {
            const std::int64_t distance = std::llabs(ladder.sizes[i].width - mode.width);
            if (best < 0 || distance < best) {
                best = distance;
                position = i;
            }
        }
    }
    return static_cast<std::int64_t>(position) - static_cast<std::int64_t>(ladder.defaultIndex);
}

std::optional<double> refreshPreference(const DisplayModeInfo& mode, const DisplayInfo& display,
                                        const Ladder& ladder) {
    // Rates are compared after rounding, so modes that differ only beyond the second decimal don't
    // count as a choice.
    std::set<double> rates;
    for (const auto& m : usableModes(display)) {
        if (m.width == mode.width && m.height == mode.height) rates.insert(roundedRate(m.refreshRate));
    }
    if (rates.size() < 2) return std::nullopt;
    if (std::fabs(mode.refreshRate - ladder.defaultRefresh) < refreshTolerance) return std::nullopt;
    return roundedRate(mode.refreshRate);
}

// Tries the requested rate, then the ladder's default rate, then the fastest. A request for 120 Hz
// where only 50 and 60 exist, with a default of 60, yields 60. The result is empty only when no
// usable mode has this size and the ladder's density.
std::optional<DisplayModeInfo> mode(const Size& size, std::optional<double> refresh, const DisplayInfo& display,
                                    const Ladder& ladder) {
    std::vector<DisplayModeInfo> candidates;
    for (const auto& m : usableModes(display)) {
        if (m.width == size.width && m.height == size.height && m.isHiDPI() == ladder.hiDPI) {
            candidates.push_back(m);
        }
    }
    if (candidates.empty()) return std::nullopt;
    const auto near = [&](double rate) -> std::optional<DisplayModeInfo> {
        for (const auto& m : candidates) {
            if (std::fabs(m.refreshRate - rate) < refreshTolerance) return m;
        }
        return std::nullopt;
    };
    if (refresh) {
        if (auto m = near(*refresh)) return m;
    }
    if (auto m = near(ladder.defaultRefresh)) return m;
    const DisplayModeInfo* fastest = &candidates.front();
    for (const auto& m : candidates) {
        if (m.refreshRate > fastest->refreshRate) fastest = &m;
    }
    return *fastest;
}

// Rank -2 reads "2 steps towards Larger Text", rank 1 "1 step towards More Space".
std::string describe(std::int64_t rank) {
    if (rank == 0) return "Default";
    // The magnitude of the most negative rank doesn't fit a signed integer.
    const std::uint64_t amount = rank < 0 ? 0 - static_cast<std::uint64_t>(rank) : static_cast<std::uint64_t>(rank);
    std::string text = amount == 1 ? std::string("1 step") : std::to_string(amount) + " steps";
    text += " towards ";
    text += rank < 0 ? "Larger Text" : "More Space";
    return text;
}

}  // namespace quillmere::DisplayScaling
