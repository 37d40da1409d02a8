#pragma once

#include "SyncCore/Model/JSONValue.hpp"

#include <optional>
#include <string>

namespace quillmere {

// Makes a provider (aerial or dynamic) wallpaper the current one, from the
// identifier and settings another Mac captured from its wallpaper store. The
// application has none, so such wallpapers are reported as not applied.
class WallpaperStoreWriting {
public:
    virtual ~WallpaperStoreWriting() = default;

    virtual void writeProvider(const std::string& id, const std::optional<JSONValue>& configuration,
                               const std::optional<JSONValue>& options) = 0;
};

}  // namespace quillmere
