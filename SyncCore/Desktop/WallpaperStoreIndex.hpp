#pragma once

#include "Platform/PropertyList.hpp"
#include "SyncCore/Desktop/WallpaperChoice.hpp"
#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Preferences/PreferenceValue.hpp"

#include <optional>
#include <string>

// Reading of the system wallpaper store's index (Index.plist), which names the
// current wallpaper. Only the members below are read; nothing is written.
namespace quillmere::WallpaperStoreIndex {

// The settings that apply to all spaces and displays.
inline constexpr const char* allKey = "AllSpacesAndDisplays";

// "Desktop" when the settings' "Type" is "individual", else "Linked".
std::string desktopEntryKey(const PropertyList::Dictionary& allSpacesAndDisplays);

// The current provider wallpaper (aerial or dynamic); nothing for an image
// wallpaper, whose file the workspace reports, or for an index laid out otherwise.
std::optional<WallpaperChoice> providerChoice(const PropertyList::Dictionary& index);

// A blob of the store as JSON: the property list it holds when that converts
// without loss, else {"base64": the bytes}. Nothing for no data or empty data.
std::optional<JSONValue> decodeBlob(const PropertyList* value);

// Whether the value's JSON form can stand for it: dates and data become plain
// text there, which no reader could tell from a string.
bool isLossless(const PreferenceValue& value);

}  // namespace quillmere::WallpaperStoreIndex
