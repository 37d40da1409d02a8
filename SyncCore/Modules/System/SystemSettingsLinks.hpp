/*
 * Holds the System Settings addresses as compile-time constants, and declares the lookup that
 * returns one of them as an owned string, or nothing for an item it doesn't handle.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmere::SystemSettingsLinks {

inline constexpr std::string_view battery = "x-apple.systempreferences:com.apple.Battery-Settings.extension";
inline constexpr std::string_view lockScreen = "x-apple.systempreferences:com.apple.Lock-Screen-Settings.extension";
// The only address with a query after the extension's identifier, so it isn't a bare identifier.
inline constexpr std::string_view firewall =
    "x-apple.systempreferences:com.apple.Network-Settings.extension?Firewall";
inline constexpr std::string_view sound = "x-apple.systempreferences:com.apple.Sound-Settings.extension";
inline constexpr std::string_view sharing = "x-apple.systempreferences:com.apple.Sharing-Settings.extension";

// The pane where a setting of a root-only area can be changed by hand.
std::optional<std::string> url(std::string_view item, std::span<const std::string> path);

}  // namespace quillmere::SystemSettingsLinks
