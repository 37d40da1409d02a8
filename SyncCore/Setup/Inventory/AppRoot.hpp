#pragma once

#include <optional>
#include <string_view>

namespace quillmere {

// Which Applications folder holds an app: /Applications or the one in the
// user's home.
enum class AppRoot { system, user };

constexpr std::string_view rawValue(AppRoot root) noexcept {
    return root == AppRoot::system ? "system" : "user";
}

// Exact, case-sensitive: only "system" and "user" name a root.
constexpr std::optional<AppRoot> appRootFromRaw(std::string_view raw) noexcept {
    if (raw == "system") return AppRoot::system;
    if (raw == "user") return AppRoot::user;
    return std::nullopt;
}

}  // namespace quillmere
