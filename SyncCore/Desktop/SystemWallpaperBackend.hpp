#pragma once

#include "Platform/FileURL.hpp"
#include "SyncCore/Desktop/ScreenWorkspace.hpp"
#include "SyncCore/Desktop/WallpaperBackend.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quillmere {

// The wallpaper as the system keeps it: a provider wallpaper is read from the
// wallpaper store's index; an image file from the workspace, for the main screen.
class SystemWallpaperBackend final : public WallpaperBackend {
public:
    explicit SystemWallpaperBackend(const std::string& home,
                                    std::shared_ptr<ScreenWorkspace> workspace = std::make_shared<SystemScreenWorkspace>());

    // The wallpaper store's index file.
    const FileURL& storeURL() const { return storeURL_; }

    // Throws DesktopError::wallpaperStore for an index that can't be read or
    // parsed; a missing index is not a failure.
    std::optional<WallpaperChoice> current() override;
    // Only a regular file (a link to one included) can be shown as a picture.
    bool fileExists(const std::string& path) override;
    // Throws DesktopError::wallpaperSetFailed at the first screen that refuses;
    // the screens before it keep the new picture.
    void setFile(const std::string& path, const std::optional<WallpaperImageOptions>& options) override;

    static std::optional<WallpaperImageOptions> imageOptions(const ScreenWorkspace::Options& options);
    static ScreenWorkspace::Options workspaceOptions(const std::optional<WallpaperImageOptions>& options);

private:
    FileURL storeURL_;
    std::shared_ptr<ScreenWorkspace> workspace_;
};

}  // namespace quillmere
