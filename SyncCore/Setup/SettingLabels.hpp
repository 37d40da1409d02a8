#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmere {

// The short British-English label under which people see one setting of an item.
// Every setting has one: a key no table knows reads as the key itself.
class SettingLabels {
public:
    static std::string label(std::string_view item, std::span<const std::string> path);

private:
    static std::optional<std::string> name(std::string_view key);
    static std::string controlCentreName(std::string_view key);
};

}  // namespace quillmere
