#pragma once

#include "App/Core/Services/AppServices.hpp"
#include "App/Core/Services/LaunchOptions.hpp"
#include "App/Worlds/FakeBrewRunner.hpp"
#include "App/Worlds/FixtureCaskCatalog.hpp"
#include "Platform/FileSystem.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Preferences/PreferenceValue.hpp"
#include "SyncCore/Setup/Comparison/CaskCatalog.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// The simulated world that "--uitest" selects: this Mac and a virtual second
// Mac ("Test Mac"), two complete services objects in one process, with
// in-memory preferences, a fake Homebrew, fixture apps and an admin-only
// fixture area. Its folders live under one root and are kept between launches.
namespace quillmere::UITestWorld {

// Both Macs of a world.
struct World {
    std::shared_ptr<AppServices> thisMac;
    std::shared_ptr<AppServices> virtualMac;
};

// The world root: the folder after "--uitest-root", else
// "velmora-uitest-<uid>" in the system's temporary folder. Not made here.
std::filesystem::path rootFolder(const LaunchOptions& options);
// What is at the world root `root`: nothing when nothing is there. A symbolic
// link, something other than a folder, or a folder of another user is refused
// with SetupError::io, since the world's keys and pairings would then be
// another user's to read or replace.
std::optional<FileSystem::Status> existingRoot(const std::filesystem::path& root);
// The world root, created (with its parents) readable by its owner only, or
// taken as it is when `existingRoot` accepts it.
std::filesystem::path prepareRoot(const LaunchOptions& options);

// Builds the world and returns this Mac's services; the virtual Mac's are
// kept for `virtualMac()`. Throws what any step throws; folders made before
// a failure stay.
std::shared_ptr<AppServices> make(const LaunchOptions& options);
// The same, handing back both Macs.
World makeWorld(const LaunchOptions& options);

// The virtual Mac of the last world built in this process; nothing before.
std::shared_ptr<AppServices> virtualMac();
// Where a demo world keeps its virtual Mac.
void setVirtualMac(std::shared_ptr<AppServices> services);
// Stops the kept virtual Mac's threads (its server first) and lets it go, so
// `virtualMac()` is nothing until the next world. Whoever built the world
// calls it on its main thread before the process ends (the app does, from
// its shutdown); others still holding that Mac keep a stopped one. Idempotent.
void shutdown();

// The demo world that "--uitest-demo" selects instead, given the prepared root
// and the options. Registered by the program that carries it.
using DemoWorldFactory =
    std::function<std::shared_ptr<AppServices>(const std::filesystem::path& root, const LaunchOptions& options)>;
void setDemoWorld(DemoWorldFactory factory);

// One Mac of a world under `root`: support folder `support`, system and user
// Applications folders `apps` and `userApps` (names under the root), its fake
// Homebrew (installed or not), its first preference domains, an iCloud folder
// name (none: a cloud root that doesn't exist), the admin fixture area or not,
// and the cask catalogue its comparisons use.
std::shared_ptr<AppServices> services(const std::filesystem::path& root, const std::string& name, const MachineID& id,
                                      const std::string& support, const std::string& apps,
                                      const std::string& userApps, std::shared_ptr<FakeBrewRunner> runner,
                                      bool hasBrew, std::map<std::string, PreferenceValues> preferences,
                                      const std::optional<std::string>& iCloud, bool adminFixture,
                                      const CaskCatalog& catalog = caskCatalogFixture());

// Writes the app bundle `<in>/<file>.app` afresh: its Info.plist, an
// executable of max(filler, 16) bytes of 0x2A, and an App Store receipt when
// `receipt`. Throws the file system's error.
void makeApp(const std::filesystem::path& in, const std::string& file, const std::string& bundleID,
             const std::string& version, bool receipt, std::size_t filler);

// The virtual Mac's three fixture apps.
void makeFixtureApps(const std::filesystem::path& in);

// What "brew --version" says in both worlds.
inline constexpr const char* homebrewVersion = "Homebrew 9.9.9 (UI test)";

}  // namespace quillmere::UITestWorld
