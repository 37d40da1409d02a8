#pragma once

#include "Platform/FileURL.hpp"

#include <filesystem>
#include <string>
#include <string_view>

// The naming rules of a defaults domain: an application domain such as
// "com.apple.dock", the global domain under either of its names, or either
// behind "ByHost:" for the current host's own preferences.
namespace quillmere::PreferencesDomain {

inline constexpr std::string_view global = "NSGlobalDomain";
inline constexpr std::string_view byHostPrefix = "ByHost:";

// The domain without one leading "ByHost:".
std::string baseName(std::string_view domain);
bool isByHost(std::string_view domain);
// True for "NSGlobalDomain" and ".GlobalPreferences", with or without "ByHost:".
bool isGlobal(std::string_view domain);
// Where the domain lies under `home`: its ".plist" file, or for a per-host domain
// the whole "ByHost" folder (a directory URL, path without a trailing
// separator), since per-host file names carry the host's identifier.
FileURL plistURL(std::string_view domain, const std::filesystem::path& home);

}  // namespace quillmere::PreferencesDomain
