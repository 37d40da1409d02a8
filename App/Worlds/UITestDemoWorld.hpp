#pragma once

#include "App/Core/Services/AppServices.hpp"
#include "App/Core/Services/LaunchOptions.hpp"
#include "App/Worlds/FakeBrewRunner.hpp"
#include "SyncCore/Preferences/PreferenceValue.hpp"
#include "SyncCore/Setup/Comparison/CaskCatalog.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The demo world: a populated pair of Macs arranged for still pictures of the
// interface. The virtual "Studio MacBook Pro" has six well-known apps, eight
// Homebrew entries and customised settings; this Mac, a "MacBook Air", has
// none of the apps and fewer changes. The tables are built once, on first use.
namespace quillmere::UITestDemoWorld {

// One demo app bundle: its file (bundle and executable name), identity and
// version, and whether it carries an App Store receipt.
struct DemoApp {
    std::string file;
    std::string bundleID;
    std::string version;
    bool receipt = false;
};

// The six apps of the virtual Mac, in the order they are written.
const std::vector<DemoApp>& apps();

// The cask catalogue that comparisons use in the demo world: the code editor,
// the window manager and the media player.
const CaskCatalog& caskCatalog();

// The preference domains of each demo Mac (the virtual one's are the
// customised ones).
const std::map<std::string, PreferenceValues>& remotePreferences();
const std::map<std::string, PreferenceValues>& localPreferences();

// The two demo Macs' names and identities.
inline constexpr const char* virtualMacName = "Studio MacBook Pro";
inline constexpr const char* virtualMacID = "demo-studio-mbp";
inline constexpr const char* thisMacName = "MacBook Air";
inline constexpr const char* thisMacID = "demo-macbook-air";

// The Homebrew of the virtual Mac: eight entries (six formulae, two casks) and
// the casks' apps. This Mac's Homebrew has nothing installed.
std::shared_ptr<FakeBrewRunner> makeVirtualBrew();
std::shared_ptr<FakeBrewRunner> makeLocalBrew();

// Builds the demo world under the prepared world root: writes the six app
// bundles into the virtual Mac's Applications folder, builds the virtual Mac
// (kept as the world's virtual Mac) and returns this Mac's services. Homebrew
// is missing on this Mac with "--uitest-no-brew". Throws what a step throws.
std::shared_ptr<AppServices> make(const std::filesystem::path& root, const LaunchOptions& options);

// What `brew --version` says on both demo Macs.
inline constexpr const char* homebrewVersion = "Homebrew 4.6.4";

}  // namespace quillmere::UITestDemoWorld
