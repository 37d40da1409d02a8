#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmere {

// Labels of the root-only areas (energy, sharing, startup and security). Only the
// setting's key matters, plus the power source for energy settings.
class SystemSettingLabels {
public:
    // Nothing for other items, an empty path, or a key the area's table lacks.
    static std::optional<std::string> label(std::string_view item, std::span<const std::string> path);
};

}  // namespace quillmere
