#pragma once

#include <optional>
#include <string>

namespace quillmere {

// How an image wallpaper fills the screen.
struct WallpaperImageOptions {
    // "fill", "fit", "stretch" or "centre"; any other text is carried as it is.
    std::string scaling;
    // "#" and six lower-case hexadecimal digits (red, green, blue).
    std::optional<std::string> fillColour;

    friend bool operator==(const WallpaperImageOptions&, const WallpaperImageOptions&) = default;
};

}  // namespace quillmere
