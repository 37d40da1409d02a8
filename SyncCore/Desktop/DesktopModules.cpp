/*
 * Assembles the desktop modules. make() creates the live backends and passes them to
 * makeModules(), which wraps each in its module, so both entry points give the same modules in the
 * same order.
 */
#include "SyncCore/Desktop/DesktopModules.hpp"

#include "SyncCore/Desktop/BrowserModule.hpp"
#include "SyncCore/Desktop/CoreGraphicsDisplayBackend.hpp"
#include "SyncCore/Desktop/DisplayModule.hpp"
#include "SyncCore/Desktop/SystemWallpaperBackend.hpp"
#include "SyncCore/Desktop/WallpaperModule.hpp"
#include "SyncCore/Desktop/WorkspaceBrowserBackend.hpp"

namespace quillmere::DesktopModules {

SyncModuleList make(const std::string& home, const std::shared_ptr<const AppResolver>& resolver,
                    const std::shared_ptr<WallpaperStoreWriting>& wallpaperWriter) {
    // The wallpaper backend and, through makeModules(), the wallpaper module receive the same
    // home.
    return makeModules(std::make_shared<CoreGraphicsDisplayBackend>(), std::make_shared<SystemWallpaperBackend>(home),
                       std::make_shared<WorkspaceBrowserBackend>(browserConfirmationTimeout), resolver, home,
                       wallpaperWriter);
}

SyncModuleList makeModules(const std::shared_ptr<DisplayBackend>& display,
                           const std::shared_ptr<WallpaperBackend>& wallpaper,
                           const std::shared_ptr<BrowserBackend>& browser,
                           const std::shared_ptr<const AppResolver>& resolver, const std::string& home,
                           const std::shared_ptr<WallpaperStoreWriting>& wallpaperWriter) {
    // The store writer goes only to the wallpaper module and the resolver only to the browser
    // module; the display module needs nothing but its backend.
    return {
        std::make_shared<DisplayModule>(display),
        std::make_shared<WallpaperModule>(wallpaper, home, wallpaperWriter),
        std::make_shared<BrowserModule>(browser, resolver),
    };
}

}  // namespace quillmere::DesktopModules
