#pragma once

#include "SyncCore/Desktop/WallpaperChoice.hpp"
#include "SyncCore/Desktop/WallpaperImageOptions.hpp"

#include <optional>
#include <string>

namespace quillmere {

// How the wallpaper module reads and sets the desktop picture.
class WallpaperBackend {
public:
    virtual ~WallpaperBackend() = default;

    // The current wallpaper, or nothing when there is none to report.
    virtual std::optional<WallpaperChoice> current() = 0;
    // Whether a picture file is there to be shown.
    virtual bool fileExists(const std::string& path) = 0;
    // Shows the picture on every screen.
    virtual void setFile(const std::string& path, const std::optional<WallpaperImageOptions>& options) = 0;
};

}  // namespace quillmere
