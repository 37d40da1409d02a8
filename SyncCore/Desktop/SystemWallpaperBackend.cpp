/*
 * Reads the current wallpaper from two sources in turn and puts a picture file on the screens. The
 * store's index is asked first; when it is missing or yields no provider choice, the workspace is
 * asked for the picture file. Workspace calls run inside onMainThread, which waits, so the work
 * can hand its results back through captured locals. imageOptions and workspaceOptions translate
 * between the workspace's option dictionary and the portable scaling and colour text.
 */
#include "SyncCore/Desktop/SystemWallpaperBackend.hpp"

#include "Platform/PathText.hpp"
#include "Platform/PropertyList.hpp"
#include "Platform/RegularFile.hpp"
#include "SyncCore/Desktop/DesktopError.hpp"
#include "SyncCore/Desktop/WallpaperStoreIndex.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quillmere {

namespace {

// The index is a small file; anything far larger is not the index we know.
constexpr std::size_t indexSizeLimit = 16 * 1024 * 1024;

bool isNumber(const ScreenWorkspace::OptionValue& value) {
    return std::holds_alternative<bool>(value) || std::holds_alternative<std::uint64_t>(value) ||
           std::holds_alternative<double>(value);
}

bool truthValue(const ScreenWorkspace::OptionValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) return *b;
    if (const std::uint64_t* u = std::get_if<std::uint64_t>(&value)) return *u != 0;
    if (const double* d = std::get_if<double>(&value)) return *d != 0;
    return false;
}

// The scaling number as a whole number; a fraction or a value out of range
// matches none of the named scalings.
std::optional<std::uint64_t> wholeValue(const ScreenWorkspace::OptionValue& value) {
    // A boolean counts as 0 or 1, so a scaling stored as true reads as 1.
    if (const bool* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
    if (const std::uint64_t* u = std::get_if<std::uint64_t>(&value)) return *u;
    if (const double* d = std::get_if<double>(&value)) {
        // The upper bound is 2 to the 64th, the first double too large for the result type. The
        // range is tested before the cast because converting a value outside it is undefined; NaN
        // fails the comparisons as well. 2.0 gives 2, 2.5 gives nothing.
        if (*d >= 0 && *d < 18446744073709551616.0 && *d == std::trunc(*d)) return static_cast<std::uint64_t>(*d);
    }
    return std::nullopt;
}

std::optional<std::string> hexColour(const ScreenWorkspace::Colour& colour) {
    if (!colour.sRGB) return std::nullopt;
    unsigned components[3];
    for (std::size_t i = 0; i < 3; ++i) {
        // Extended-range components fall outside 0 to 1; the text keeps two digits each.
        const double scaled = std::round((*colour.sRGB)[i] * 255.0);
        // NaN passes through clamp unchanged and can't be cast to an integer, so it is turned into
        // 0 first.
        components[i] = std::isnan(scaled) ? 0u : static_cast<unsigned>(std::clamp(scaled, 0.0, 255.0));
    }
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", components[0], components[1], components[2]);
    return std::string(text);
}

}  // namespace

// The workspace must not be null, since current and setFile call through it directly.
SystemWallpaperBackend::SystemWallpaperBackend(const std::string& home, std::shared_ptr<ScreenWorkspace> workspace)
    : storeURL_(
          FileURL::file(PathText::joined(home, "Library/Application Support/com.apple.wallpaper/Store/Index.plist"))),
      workspace_(std::move(workspace)) {}

std::optional<WallpaperChoice> SystemWallpaperBackend::current() {
    const std::string path = storeURL_.path.string();
    std::error_code ignored;
    // With an error code the check doesn't throw: an index whose existence can't be determined is
    // treated like a missing one, and the workspace is asked instead.
    if (std::filesystem::exists(storeURL_.path, ignored)) {
        std::string bytes;
        try {
            bytes = RegularFile::read(storeURL_.path, indexSizeLimit, RegularFile::Check::afterOpening);
        } catch (const RegularFile::ReadError& e) {
            throw DesktopError::wallpaperStore(path, e.reason());
        }
        const auto index = PropertyList::parse(bytes);
        if (!index) throw DesktopError::wallpaperStore(path, "not a property list");
        // An index whose root isn't a dictionary, or that holds no provider choice, is no error;
        // control goes on to the workspace.
        if (const auto* dictionary = index->dictionaryValue()) {
            if (auto choice = WallpaperStoreIndex::providerChoice(*dictionary)) return choice;
        }
    }

    std::optional<WallpaperChoice> result;
    // A return inside the work leaves only the work; result then stays empty and current reports
    // no wallpaper.
    workspace_->onMainThread([&] {
        // Without a main screen the first listed screen stands in.
        std::optional<ScreenWorkspace::Screen> screen = workspace_->mainScreen();
        if (!screen) {
            const auto all = workspace_->screens();
            if (all.empty()) return;
            screen = all.front();
        }
        const auto picture = workspace_->desktopImagePath(*screen);
        if (!picture) return;
        // Missing options become an empty dictionary, which imageOptions turns into nothing, so
        // the choice carries the path alone.
        const auto options = workspace_->desktopImageOptions(*screen).value_or(ScreenWorkspace::Options{});
        result = WallpaperChoice::file(*picture, imageOptions(options));
    });
    return result;
}

bool SystemWallpaperBackend::fileExists(const std::string& path) {
    // Links are followed, and an error while looking counts as no file.
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

void SystemWallpaperBackend::setFile(const std::string& path, const std::optional<WallpaperImageOptions>& options) {
    const ScreenWorkspace::Options dictionary = workspaceOptions(options);
    std::optional<std::string> failure;
    // The loop ends at the first failure, so failure holds that screen's description and no later
    // success overwrites it. With no screens nothing is set and nothing is thrown.
    workspace_->onMainThread([&] {
        for (const auto screen : workspace_->screens()) {
            failure = workspace_->setDesktopImage(path, screen, dictionary);
            if (failure) return;
        }
    });
    if (failure) throw DesktopError::wallpaperSetFailed(*failure);
}

std::optional<WallpaperImageOptions> SystemWallpaperBackend::imageOptions(const ScreenWorkspace::Options& options) {
    const auto scaling = options.find(ScreenWorkspace::scalingKey);
    // Without a numeric scaling the whole result is empty, even if a fill colour is present.
    if (scaling == options.end() || !isNumber(scaling->second)) return std::nullopt;
    const auto clipping = options.find(ScreenWorkspace::allowClippingKey);
    const bool allowClipping = clipping != options.end() && isNumber(clipping->second) && truthValue(clipping->second);

    WallpaperImageOptions result;
    const auto number = wholeValue(scaling->second);
    // An empty number equals neither 1 nor 2, so a fractional scaling takes the last branch with
    // the remaining values. There clipping alone decides: 3 with clipping is "fill", 3 without it
    // is "fit".
    if (number == 1u) {
        result.scaling = "stretch";
    } else if (number == 2u) {
        result.scaling = "centre";
    } else {
        result.scaling = allowClipping ? "fill" : "fit";
    }
    const auto fill = options.find(ScreenWorkspace::fillColourKey);
    if (fill != options.end()) {
        if (const auto* colour = std::get_if<ScreenWorkspace::Colour>(&fill->second)) {
            result.fillColour = hexColour(*colour);
        }
    }
    return result;
}

// The way back from imageOptions. No options give an empty dictionary.
ScreenWorkspace::Options SystemWallpaperBackend::workspaceOptions(const std::optional<WallpaperImageOptions>& options) {
    ScreenWorkspace::Options result;
    if (!options) return result;
    if (options->scaling == "stretch") {
        result[ScreenWorkspace::scalingKey] = std::uint64_t{1};
    } else if (options->scaling == "centre") {
        result[ScreenWorkspace::scalingKey] = std::uint64_t{2};
    } else {
        result[ScreenWorkspace::scalingKey] = std::uint64_t{3};
        // Clipping is off for "fit" alone, so "fill" and any unknown scaling text both fill the
        // screen.
        result[ScreenWorkspace::allowClippingKey] = options->scaling != "fit";
    }
    if (options->fillColour && options->fillColour->size() == 7) {
        const std::string digits = options->fillColour->substr(1);
        std::uint32_t value = 0;
        bool valid = true;
        for (const char c : digits) {
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else {
                valid = false;
                break;
            }
            // Six digits of four bits each fill 24 bits at most, so the value can't overflow.
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        if (valid) {
            // For "#ff8000" the shifts by 16, 8 and 0 take out 255, 128 and 0, giving 1.0, about
            // 0.502 and 0.0. hexColour rounds these back to the same digits.
            const auto component = [&](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
            result[ScreenWorkspace::fillColourKey] = ScreenWorkspace::Colour{std::array<double, 3>{component(16), component(8), component(0)}, 1.0};
        }
    }
    return result;
}

}  // namespace quillmere
