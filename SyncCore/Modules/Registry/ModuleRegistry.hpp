#pragma once

#include "SyncCore/Engine/SyncModule.hpp"
#include "SyncCore/Preferences/AppResolver.hpp"
#include "SyncCore/Preferences/PreferencesStore.hpp"
#include "SyncCore/Setup/CommandRunner.hpp"
#include "SyncCore/Setup/PrivilegedRunner.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace quillmere {

class WallpaperStoreWriting;

// The one place that decides which settings modules exist and in which order:
// the order in which areas are captured, compared and shown. Every call builds
// new modules; nothing is cached, and building touches no file.
namespace ModuleRegistry {

// Where the Dock keeps the tiles of apps missing on this Mac:
// <support>/modules/dock.json. The Dock writes it when it first needs to; the
// registry creates neither the file nor its folder.
std::filesystem::path dockStateURL(const std::filesystem::path& supportDirectory);

// The Dock followed by the thirteen preset areas (Finder to Accessibility), all
// over `store`. Never throws.
SyncModuleList makeModules(const std::shared_ptr<PreferencesStore>& store,
                           const std::shared_ptr<const AppResolver>& resolver, const std::string& home,
                           const std::filesystem::path& supportDirectory);

// Every area of this Mac: the Dock and the presets over the user's preferences
// under `home`, then displays, wallpaper and default browser, then energy,
// sharing and startup security, then `extraModules` in their order (even one
// that repeats an item). Without `privileged`, the system areas ask for the
// administrator password with the system's dialog through `runner`; without
// `wallpaperWriter`, provider wallpapers are reported as not applied.
SyncModuleList makeDefault(const std::string& home, const std::filesystem::path& supportDirectory,
                           const std::string& appName, const std::shared_ptr<CommandRunner>& runner,
                           std::shared_ptr<PrivilegedRunner> privileged,
                           const std::shared_ptr<WallpaperStoreWriting>& wallpaperWriter,
                           const SyncModuleList& extraModules);

}  // namespace ModuleRegistry

}  // namespace quillmere
