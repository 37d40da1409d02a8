#pragma once

#include "Platform/Error.hpp"

#include <cstdint>
#include <string>

namespace quillmere {

enum class DesktopErrorCase {
    displayConfigurationFailed,
    displayModeMissing,
    wallpaperStore,
    wallpaperSetFailed,
    browserChangeFailed,
    nightShiftUnavailable,
    nightShiftCallFailed,
};

// Failures of the display, wallpaper and default-browser backends. The texts are
// lower-case phrases that the app embeds after a colon.
class DesktopError final : public ErrorCase<DesktopErrorCase> {
public:
    using Case = DesktopErrorCase;

    static DesktopError displayConfigurationFailed(std::string step, std::int32_t code);
    static DesktopError displayModeMissing(std::uint32_t display, std::int32_t mode);
    static DesktopError wallpaperStore(std::string path, std::string reason);
    static DesktopError wallpaperSetFailed(std::string message);
    static DesktopError browserChangeFailed(std::string message);
    static DesktopError nightShiftUnavailable(std::string message);
    static DesktopError nightShiftCallFailed(std::string call);

    // displayConfigurationFailed
    const std::string& step() const { return string(0); }
    std::int32_t code() const { return static_cast<std::int32_t>(integer()); }
    // displayModeMissing: the display in the integer payload, the mode (any
    // 32-bit value is exact in a double) in the number payload.
    std::uint32_t display() const { return static_cast<std::uint32_t>(integer()); }
    std::int32_t mode() const { return static_cast<std::int32_t>(number()); }
    // wallpaperStore
    const std::string& path() const { return string(0); }
    const std::string& reason() const { return string(1); }
    // The text of the other cases.
    const std::string& message() const { return string(0); }

private:
    using ErrorCase::ErrorCase;
};

}  // namespace quillmere
