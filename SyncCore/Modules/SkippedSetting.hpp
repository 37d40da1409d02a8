#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// A setting an apply left unchanged, with the reason in the user's words and,
// where one fits, the System Settings pane in which to change it by hand.
struct SkippedSetting {
    std::string item;
    std::vector<std::string> path;
    std::string reason;
    std::optional<std::string> settingsURL;

    std::string label() const;
    // The label, ": " and the reason.
    std::string description() const;

    friend bool operator==(const SkippedSetting&, const SkippedSetting&) = default;
};

}  // namespace quillmere
