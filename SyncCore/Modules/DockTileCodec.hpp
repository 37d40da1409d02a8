#pragma once

#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Preferences/AppResolver.hpp"
#include "SyncCore/Preferences/PreferenceValue.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// Converts single Dock tiles between the Dock's own dictionaries, which point at
// apps and folders by location, and the portable tile objects of the Dock
// payload, which name apps by bundle identifier and folders by home-relative
// path. Pure and stateless; tiles of any other kind give nothing.
class DockTileCodec {
public:
    DockTileCodec() = delete;

    // Folder view options, copied unchanged when they are integers.
    static constexpr std::array<std::string_view, 3> folderOptionKeys = {"arrangement", "displayas", "showas"};

    // The outcome of building an app-side tile for this Mac.
    struct BuildResult {
        enum class Kind { built, notInstalled, invalid };

        Kind kind = Kind::invalid;
        std::optional<PreferenceValue> tile;  // when built
        std::string bundleID;                 // when the app is not installed here

        static BuildResult built(PreferenceValue tile) { return {Kind::built, std::move(tile), {}}; }
        static BuildResult notInstalled(std::string bundleID) { return {Kind::notInstalled, {}, std::move(bundleID)}; }
        static BuildResult invalid() { return {}; }

        friend bool operator==(const BuildResult&, const BuildResult&) = default;
    };

    // An app or spacer tile object from a tile of "persistent-apps".
    static std::optional<JSONValue> captureAppTile(const PreferenceValue& tile);
    // A folder or URL tile object from a tile of "persistent-others"; folders on
    // other volumes give nothing, folders under `home` travel as "~" paths.
    static std::optional<JSONValue> captureOtherTile(const PreferenceValue& tile, std::string_view home);

    static BuildResult buildAppTile(const JSONValue& object, const AppResolver& resolver);
    static std::optional<PreferenceValue> buildOtherTile(const JSONValue& object, std::string_view home);

private:
    static PreferenceValue spacerTile(bool small);
    // The Dock's URL record.
    static PreferenceValue fileData(std::string url);
};

}  // namespace quillmere
