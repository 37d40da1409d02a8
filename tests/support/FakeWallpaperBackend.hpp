#pragma once

#include "SyncCore/Desktop/WallpaperBackend.hpp"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::testkit {

// A scripted wallpaper: setFile records the call and makes the picture the
// current one, as the system would.
class FakeWallpaperBackend final : public WallpaperBackend {
public:
    using SetCall = std::pair<std::string, std::optional<WallpaperImageOptions>>;

    explicit FakeWallpaperBackend(std::optional<WallpaperChoice> current = std::nullopt);

    std::optional<WallpaperChoice> current() override;
    bool fileExists(const std::string& path) override;
    void setFile(const std::string& path, const std::optional<WallpaperImageOptions>& options) override;

    void setCurrent(std::optional<WallpaperChoice> choice);
    // current() throws std::runtime_error with this text while set.
    void failCurrent(std::optional<std::string> message);
    // setFile throws DesktopError::wallpaperSetFailed with this text while set.
    void failSetFile(std::optional<std::string> message);
    void addFile(std::string path);

    std::vector<SetCall> setFileCalls() const;
    // Every path fileExists was asked about, in order.
    std::vector<std::string> existenceChecks() const;

private:
    mutable std::mutex mutex_;
    std::optional<WallpaperChoice> current_;
    std::optional<std::string> currentFailure_;
    std::optional<std::string> setFailure_;
    std::set<std::string> files_;
    std::vector<SetCall> calls_;
    std::vector<std::string> checks_;
};

}  // namespace quillmere::testkit
