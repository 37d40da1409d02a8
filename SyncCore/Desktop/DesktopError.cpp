/*
 * Builds each desktop failure as one object holding its case, its payload and a finished text. The
 * factories compose the text before they move their string arguments into the payload, since a
 * moved-from string could leave the text incomplete. Payload order matters, because the accessors
 * read the strings by position.
 */
#include "SyncCore/Desktop/DesktopError.hpp"

namespace quillmere {

DesktopError DesktopError::displayConfigurationFailed(std::string step, std::int32_t code) {
    // Step "begin" with code -1 reads "display configuration failed at begin (CGError -1)".
    std::string d = "display configuration failed at " + step + " (CGError " + std::to_string(code) + ")";
    return DesktopError(Case::displayConfigurationFailed, {std::move(step)}, std::move(d), code);
}

DesktopError DesktopError::displayModeMissing(std::uint32_t display, std::int32_t mode) {
    std::string d = "display " + std::to_string(display) + " no longer offers mode " + std::to_string(mode);
    // The display must come before the mode: display() reads the integer payload and mode() the
    // number payload.
    return DesktopError(Case::displayModeMissing, {}, std::move(d), display, mode);
}

DesktopError DesktopError::wallpaperStore(std::string path, std::string reason) {
    std::string d = "wallpaper store " + path + ": " + reason;
    return DesktopError(Case::wallpaperStore, {std::move(path), std::move(reason)}, std::move(d));
}

DesktopError DesktopError::wallpaperSetFailed(std::string message) {
    std::string d = "couldn't set the wallpaper: " + message;
    return DesktopError(Case::wallpaperSetFailed, {std::move(message)}, std::move(d));
}

DesktopError DesktopError::browserChangeFailed(std::string message) {
    std::string d = "couldn't change the default browser: " + message;
    return DesktopError(Case::browserChangeFailed, {std::move(message)}, std::move(d));
}

DesktopError DesktopError::nightShiftUnavailable(std::string message) {
    std::string d = "Night Shift isn't available: " + message;
    return DesktopError(Case::nightShiftUnavailable, {std::move(message)}, std::move(d));
}

DesktopError DesktopError::nightShiftCallFailed(std::string call) {
    std::string d = "Night Shift call " + call + " failed";
    return DesktopError(Case::nightShiftCallFailed, {std::move(call)}, std::move(d));
}

}  // namespace quillmere
