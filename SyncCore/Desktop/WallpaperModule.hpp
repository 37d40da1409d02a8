#pragma once

#include "SyncCore/Desktop/SettingNoteProviding.hpp"
#include "SyncCore/Desktop/WallpaperBackend.hpp"
#include "SyncCore/Desktop/WallpaperStoreWriting.hpp"
#include "SyncCore/Engine/DescribedModule.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quillmere {

// The desktop picture. An image travels as its path (home-relative below the
// home folder) with its scaling; the file itself is not copied. A provider
// wallpaper travels as the provider and the wallpaper store's settings for it.
class WallpaperModule final : public DescribedModule, public SettingNoteProviding {
public:
    static constexpr const char* moduleID = "wallpaper";
    static constexpr const char* group = "desktop";
    static constexpr const char* key = "desktopPicture";

    // `writer` may be null: provider wallpapers are then reported as not applied.
    WallpaperModule(std::shared_ptr<WallpaperBackend> backend, std::string home,
                    std::shared_ptr<WallpaperStoreWriting> writer = nullptr);

    // The wallpaper store, watched as a folder whether or not it exists yet.
    std::vector<FileURL> watchPaths() const override;

    JSONValue capture() override;
    // Throws ModuleError::malformedPayload before any change, and
    // SystemSettingsError::notApplied for a provider wallpaper without a writer.
    // A picture file missing here is skipped without error.
    void apply(const Snapshot& snapshot) override;

    std::optional<std::string> note(const std::vector<std::string>& path,
                                    const std::optional<JSONValue>& remote) override;

    JSONValue encode(const WallpaperChoice& choice) const;
    // Throws ModuleError::malformedPayload.
    WallpaperChoice decode(const JSONValue& picture) const;

    const std::shared_ptr<WallpaperBackend>& backend() const { return backend_; }
    const std::string& home() const { return home_; }
    const std::shared_ptr<WallpaperStoreWriting>& writer() const { return writer_; }

private:
    // Only an existing regular file reached without ".." is ever shown: the path
    // comes from another Mac.
    bool usable(const std::string& path);

    std::shared_ptr<WallpaperBackend> backend_;
    std::string home_;
    std::shared_ptr<WallpaperStoreWriting> writer_;
};

}  // namespace quillmere
