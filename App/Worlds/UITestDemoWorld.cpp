/*
 * Holds the fixed data of a demonstration with two Macs and assembles it into running services.
 * The tables are function-local statics handed out by const reference, so callers share one copy
 * that lasts for the process. `make` writes the app bundles, builds the virtual Mac from the
 * fuller preferences and stores it through UITestWorld::setVirtualMac, then builds and returns
 * this Mac from the sparser set. That order lets UITestWorld::makeWorld read `virtualMac()` as
 * soon as its factory returns.
 */
#include "App/Worlds/UITestDemoWorld.hpp"

#include "App/Worlds/UITestWorld.hpp"
#include "SyncCore/Preferences/PreferencesDomain.hpp"
#include "SyncCore/Setup/Inventory/BrewfileParser.hpp"

namespace quillmere::UITestDemoWorld {

// Each `file` plus ".app" is a bundle name that `caskCatalog` and `makeVirtualBrew` spell out
// again, so a renamed app has to change in all three places.
const std::vector<DemoApp>& apps() {
    static const std::vector<DemoApp> table{
        {"Logic Pro", "com.apple.logic10", "11.2.2", true},
        {"Final Cut Pro", "com.apple.FinalCut", "11.1", true},
        {"Visual Studio Code", "com.microsoft.VSCode", "1.104.2", false},
        {"Rectangle", "com.knollsoft.Rectangle", "0.91", false},
        {"VLC", "org.videolan.vlc", "3.0.21", false},
        {"Dante Controller", "com.audinate.dante.DanteController", "4.14.1", false},
    };
    return table;
}

// Lists VLC although `makeVirtualBrew` has no cask line for it, so the virtual Mac has an app that
// the catalogue knows but its Homebrew didn't install.
const CaskCatalog& caskCatalog() {
    static const CaskCatalog catalog({
        CaskCatalog::Entry{"visual-studio-code", "https://code.visualstudio.com/", {"Visual Studio Code.app"}},
        CaskCatalog::Entry{"rectangle", "https://rectangleapp.com/", {"Rectangle.app"}},
        CaskCatalog::Entry{"vlc", "https://www.videolan.org/vlc/", {"VLC.app"}},
    });
    return catalog;
}

namespace {

// A Dock tile for an app, as the Dock keeps it.
PreferenceValue dockTile(const char* bundleID, const char* label) {
    return PreferenceValue::Dict{
        {"tile-type", "file-tile"},
        {"tile-data", PreferenceValue::Dict{{"bundle-identifier", bundleID}, {"file-label", label}}}};
}

}  // namespace

const std::map<std::string, PreferenceValues>& remotePreferences() {
    static const std::map<std::string, PreferenceValues> domains{
        {"com.apple.dock",
         {{"tilesize", 48.0},
          // A Dock of ten apps: a value longer than a settings row shows.
          {"persistent-apps",
           PreferenceValue::Array{
               dockTile("com.apple.Safari", "Safari"), dockTile("com.apple.mail", "Mail"),
               dockTile("com.apple.MobileSMS", "Messages"), dockTile("com.apple.iCal", "Calendar"),
               dockTile("com.microsoft.VSCode", "Visual Studio Code"), dockTile("com.apple.Terminal", "Terminal"),
               dockTile("com.apple.logic10", "Logic Pro"), dockTile("com.apple.FinalCut", "Final Cut Pro"),
               dockTile("com.apple.Music", "Music"), dockTile("com.apple.Photos", "Photos")}},
          {"magnification", true},
          {"largesize", 72.0},
          {"autohide", true},
          {"show-recents", false},
          {"wvous-tr-corner", 12},
          {"wvous-tr-modifier", 0},
          {"wvous-bl-corner", 4},
          {"wvous-bl-modifier", 0}}},
        {"com.apple.finder", {{"ShowPathbar", true}, {"ShowStatusBar", true}, {"_FXSortFoldersFirst", true}}},
        {"com.apple.AppleMultitouchTrackpad", {{"Clicking", true}, {"TrackpadThreeFingerDrag", true}}},
        {std::string(PreferencesDomain::global),
         {{"AppleShowAllExtensions", true},
          {"com.apple.trackpad.scaling", 1.5},
          {"KeyRepeat", 2},
          {"InitialKeyRepeat", 15}}},
    };
    return domains;
}

// Each key here is also in `remotePreferences` with another value (tilesize 64.0 against 48.0,
// KeyRepeat 6 against 2), so each one is a difference to show. The Finder domain is left out
// entirely.
const std::map<std::string, PreferenceValues>& localPreferences() {
    static const std::map<std::string, PreferenceValues> domains{
        {"com.apple.dock", {{"tilesize", 64.0}, {"magnification", false}, {"autohide", false}}},
        {"com.apple.AppleMultitouchTrackpad", {{"Clicking", false}}},
        {std::string(PreferencesDomain::global),
         {{"com.apple.trackpad.scaling", 1.0}, {"KeyRepeat", 6}, {"InitialKeyRepeat", 25}}},
    };
    return domains;
}

std::shared_ptr<FakeBrewRunner> makeVirtualBrew() {
    const auto installed = BrewfileParser::parse(
        "brew \"git\"\n"
        "brew \"ffmpeg\"\n"
        "brew \"node\"\n"
        "brew \"gh\"\n"
        "brew \"wget\"\n"
        "brew \"imagemagick\"\n"
        "cask \"visual-studio-code\"\n"
        "cask \"rectangle\"\n");
    // The map's keys must match the cask lines above. `homebrewVersion` is this namespace's
    // constant, not the one of the same name in UITestWorld.
    return std::make_shared<FakeBrewRunner>(
        installed,
        std::map<std::string, std::string>{{"visual-studio-code", "Visual Studio Code.app"},
                                           {"rectangle", "Rectangle.app"}},
        homebrewVersion);
}

// The runner exists even under "--uitest-no-brew"; the missing Homebrew is simulated by the flag
// that `make` passes to `services`.
std::shared_ptr<FakeBrewRunner> makeLocalBrew() {
    return std::make_shared<FakeBrewRunner>(std::vector<BrewfileEntry>{}, std::map<std::string, std::string>{},
                                            homebrewVersion);
}

// UITestWorld::makeWorld calls its factory without holding the state lock, which is why this
// function may call setVirtualMac, which takes it.
std::shared_ptr<AppServices> make(const std::filesystem::path& root, const LaunchOptions& options) {
    // With the cloud folder's parent in place, this Mac can run automatic sync.
    std::filesystem::create_directories(root / "icloud");
    // A filler of 0 still gives a 16-byte executable, since makeApp takes the larger of the two.
    for (const auto& app : apps()) {
        UITestWorld::makeApp(root / "VirtualApplications", app.file, app.bundleID, app.version, app.receipt, 0);
    }
    // Homebrew is fixed as present here, so the launch option affects this Mac only. The
    // preferences are passed by value, so changes made in the running world don't reach the shared
    // table.
    auto studio = UITestWorld::services(root, virtualMacName, MachineID(virtualMacID), "virtual-support",
                                        "VirtualApplications", "VirtualUserApplications", makeVirtualBrew(), true,
                                        remotePreferences(), std::string("icloud-virtual"), false, caskCatalog());
    // Stored before this Mac is built, so if the next call throws, UITestWorld::shutdown can still
    // stop the virtual Mac.
    UITestWorld::setVirtualMac(studio);
    return UITestWorld::services(root, thisMacName, MachineID(thisMacID), "support", "Applications",
                                 "UserApplications", makeLocalBrew(), !options.uitestNoBrew, localPreferences(),
                                 std::string("icloud"), false, caskCatalog());
}

}  // namespace quillmere::UITestDemoWorld
