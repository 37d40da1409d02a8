#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillmere {

// The screens and the workspace's desktop-picture calls, as the system offers
// them: each screen's picture file and its options dictionary.
class ScreenWorkspace {
public:
    using Screen = std::uint32_t;

    // A colour entry; `sRGB` holds its red, green and blue (0 to 1) when it
    // converts to the sRGB colour space.
    struct Colour {
        std::optional<std::array<double, 3>> sRGB;
        double alpha = 1;
        friend bool operator==(const Colour&, const Colour&) = default;
    };
    // Booleans, unsigned integers and doubles are all numbers to the workspace.
    using OptionValue = std::variant<bool, std::uint64_t, double, std::string, Colour>;
    using Options = std::map<std::string, OptionValue>;

    static constexpr const char* scalingKey = "NSWorkspaceDesktopImageScalingKey";
    static constexpr const char* allowClippingKey = "NSWorkspaceDesktopImageAllowClippingKey";
    static constexpr const char* fillColourKey = "NSWorkspaceDesktopImageFillColorKey";

    virtual ~ScreenWorkspace() = default;

    virtual std::vector<Screen> screens() = 0;
    virtual std::optional<Screen> mainScreen() = 0;
    // The path of the screen's picture file, if it has one.
    virtual std::optional<std::string> desktopImagePath(Screen screen) = 0;
    virtual std::optional<Options> desktopImageOptions(Screen screen) = 0;
    // Nothing on success, else the failure's description.
    virtual std::optional<std::string> setDesktopImage(const std::string& path, Screen screen,
                                                       const Options& options) = 0;

    // Runs the work on the thread that owns the screens and waits for it. The
    // calls above are made only inside such work.
    virtual void onMainThread(const std::function<void()>& work) = 0;
};

// The screens of this machine: this build has no screen interface, so there are
// none, and a wallpaper is neither reported nor set.
class SystemScreenWorkspace final : public ScreenWorkspace {
public:
    std::vector<Screen> screens() override { return {}; }
    std::optional<Screen> mainScreen() override { return std::nullopt; }
    std::optional<std::string> desktopImagePath(Screen) override { return std::nullopt; }
    std::optional<Options> desktopImageOptions(Screen) override { return std::nullopt; }
    std::optional<std::string> setDesktopImage(const std::string&, Screen, const Options&) override {
        return "no screen";
    }
    void onMainThread(const std::function<void()>& work) override { work(); }
};

}  // namespace quillmere
