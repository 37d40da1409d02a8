/*
 * Holds the desktop picture as exactly one of two kinds, an image file or a provider wallpaper.
 * The constructor is private, so a choice is built through file or provider, and a reader tests
 * fileValue and providerValue, of which one is null and the other not.
 */
#pragma once

#include "SyncCore/Desktop/WallpaperImageOptions.hpp"
#include "SyncCore/Model/JSONValue.hpp"

#include <optional>
#include <string>
#include <variant>

namespace quillmere {

// The desktop picture: an image file, or a provider wallpaper (aerial or
// dynamic) whose opaque settings from the wallpaper store travel as JSON.
class WallpaperChoice {
public:
    struct File {
        std::string path;  // absolute
        std::optional<WallpaperImageOptions> options;
        friend bool operator==(const File&, const File&) = default;
    };
    struct Provider {
        std::string id;
        // An absent value is not the same as a present JSON null; the two compare unequal.
        std::optional<JSONValue> configuration;
        std::optional<JSONValue> options;
        friend bool operator==(const Provider&, const Provider&) = default;
    };

    static WallpaperChoice file(std::string path, std::optional<WallpaperImageOptions> options = std::nullopt) {
        return WallpaperChoice(File{std::move(path), std::move(options)});
    }
    static WallpaperChoice provider(std::string id, std::optional<JSONValue> configuration = std::nullopt,
                                    std::optional<JSONValue> options = std::nullopt) {
        return WallpaperChoice(Provider{std::move(id), std::move(configuration), std::move(options)});
    }

    // The pointers lead into this object, so they last only as long as the choice does and must
    // not be kept across an assignment to it.
    const File* fileValue() const noexcept { return std::get_if<File>(&value_); }
    const Provider* providerValue() const noexcept { return std::get_if<Provider>(&value_); }

    friend bool operator==(const WallpaperChoice&, const WallpaperChoice&) = default;

private:
    explicit WallpaperChoice(std::variant<File, Provider> value) : value_(std::move(value)) {}

    std::variant<File, Provider> value_;
};

}  // namespace quillmere
