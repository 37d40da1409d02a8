#pragma once

#include "SyncCore/Desktop/BrowserBackend.hpp"
#include "SyncCore/Desktop/DisplayBackend.hpp"
#include "SyncCore/Desktop/WallpaperBackend.hpp"
#include "SyncCore/Desktop/WallpaperStoreWriting.hpp"
#include "SyncCore/Engine/SyncModule.hpp"
#include "SyncCore/Preferences/AppResolver.hpp"

#include <memory>
#include <string>

// The three desktop areas: displays, wallpaper and default browser, in that order.
namespace quillmere::DesktopModules {

// How long the default-browser change waits for the user's answer to the
// system's confirmation, per scheme.
inline constexpr double browserConfirmationTimeout = 120.0;

// Over this Mac's own display configuration, wallpaper and workspace. May throw
// by contract; building the live backends itself does not.
SyncModuleList make(const std::string& home, const std::shared_ptr<const AppResolver>& resolver,
                    const std::shared_ptr<WallpaperStoreWriting>& wallpaperWriter);

// The same list over backends the caller supplies.
SyncModuleList makeModules(const std::shared_ptr<DisplayBackend>& display,
                           const std::shared_ptr<WallpaperBackend>& wallpaper,
                           const std::shared_ptr<BrowserBackend>& browser,
                           const std::shared_ptr<const AppResolver>& resolver, const std::string& home,
                           const std::shared_ptr<WallpaperStoreWriting>& wallpaperWriter);

}  // namespace quillmere::DesktopModules
