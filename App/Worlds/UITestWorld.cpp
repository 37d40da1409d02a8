/*
 * Builds a simulated pair of Macs inside one process and looks after the folder they live in.
 * `makeWorld` leads: it prepares the root, makes the Applications folders, then either calls the
 * registered demo factory or writes the fixture apps and calls `services` twice, the virtual Mac
 * first. `services` wires in-memory preferences, a fake Homebrew and folders under the root into
 * one AppServices object. The virtual Mac and the demo factory sit in two process-wide slots
 * guarded by one mutex. A demo factory must be registered before a launch that asks for the demo,
 * or `makeWorld` throws.
 */
#include "App/Worlds/UITestWorld.hpp"

#include "App/Core/Services/ServiceParts.hpp"
#include "App/Worlds/UITestAdminModule.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/Logger.hpp"
#include "Platform/PropertyList.hpp"
#include "Platform/UserAccount.hpp"
#include "SyncCore/Modules/Registry/ModuleRegistry.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "SyncCore/Preferences/StaticAppResolver.hpp"
#include "SyncCore/Setup/Install/AppStoreLookup.hpp"
#include "SyncCore/Setup/Install/SettingsApplier.hpp"
#include "SyncCore/Setup/Inventory/AppScanner.hpp"
#include "SyncCore/Setup/Inventory/BrewfileParser.hpp"
#include "SyncCore/Setup/Inventory/ToolInspector.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

namespace quillmere::UITestWorld {

namespace fs = std::filesystem;

namespace {

// Guards both slots below. The mutex isn't recursive, so code that holds it must not call
// `virtualMac`, `setVirtualMac`, `setDemoWorld` or `shutdown`.
std::mutex& stateLock() {
    static std::mutex lock;
    return lock;
}
// The virtual Mac is kept until `shutdown`, which whoever assembled the world
// calls on its main thread before the process ends. The slot itself is never
// destroyed: the process's exit must not be what stops the server, whose
// threads would then race the crypto library's exit-time clean-up.
std::shared_ptr<AppServices>& virtualSlot() {
    static auto* slot = new std::shared_ptr<AppServices>();
    return *slot;
}
// Empty until `setDemoWorld` fills it, which `makeWorld` tests before calling.
DemoWorldFactory& demoSlot() {
    static DemoWorldFactory slot;
    return slot;
}

// A folder of the world, readable by its owner only. Inside the root, which
// only its owner can write, an existing folder is taken as it is.
void makePrivateFolder(const fs::path& folder) {
    const std::error_code error = FileSystem::ensurePrivateFolder(folder, FileSystem::ExistingFolder::keep);
    if (error) throw fs::filesystem_error("couldn't create a folder of the simulated world", folder, error);
}

// "tap", "brew" or "cask" lines as a bundle file writes them.
std::vector<BrewfileEntry> brewfile(const std::vector<std::pair<std::string, std::string>>& lines) {
    // The pair {"brew", "lynx"} becomes the line `brew "lynx"`. Going through the parser gives the
    // entries the same form as those read from a real bundle file.
    std::string text;
    for (const auto& [keyword, name] : lines) text += keyword + " \"" + name + "\"\n";
    return BrewfileParser::parse(text);
}

}  // namespace

fs::path rootFolder(const LaunchOptions& options) {
    // The user ID in the default name keeps the worlds of different users apart in a shared
    // temporary folder.
    const fs::path root =
        options.uitestRoot ? fs::path(*options.uitestRoot)
                           : fs::temp_directory_path() / ("velmora-uitest-" + std::to_string(UserAccount::userID()));
    // Only an option given as empty text gets here. An empty root would turn paths such as `root /
    // "support"` into ones relative to the current directory.
    if (root.empty()) throw SetupError::io("--uitest-root", "the world's folder has no name");
    return root;
}

std::optional<FileSystem::Status> existingRoot(const fs::path& root) {
    std::error_code error;
    // Links are not followed, so a link at the root is reported as a link and not as the folder it
    // points to.
    const auto info = FileSystem::status(root, FileSystem::Links::doNotFollow, error);
    if (!info) {
        // Only "not there" counts as nothing; another error, such as a denied access, must not
        // pass for a missing folder.
        if (error == std::errc::no_such_file_or_directory) return std::nullopt;
        throw SetupError::io(root.string(), "couldn't inspect the world's folder: " + error.message());
    }
    // The folder test below would refuse a link too; asking first gives it a message of its own.
    if (info->kind == FileSystem::Kind::link) {
        throw SetupError::io(root.string(), "the world's folder is a symbolic link; refusing to use it");
    }
    if (info->kind != FileSystem::Kind::folder) throw SetupError::io(root.string(), "the world's folder is not a folder");
    if (!info->ownedByThisUser) {
        throw SetupError::io(root.string(), "the world's folder belongs to another user; refusing to use it");
    }
    return info;
}

// Tries to create the folder first and inspects it only when the name is taken, so no other
// process can slip a folder in between a check and the creation.
fs::path prepareRoot(const LaunchOptions& options) {
    const fs::path root = rootFolder(options);
    // A bare relative name such as "world" has no parent, and there is then nothing to create.
    // Parents get the default permissions; only the root itself is made private.
    if (root.has_parent_path()) fs::create_directories(root.parent_path());
    const std::error_code made = FileSystem::ensurePrivateFolder(root, FileSystem::ExistingFolder::refuse);
    if (!made) return root;
    if (made != std::errc::file_exists) {
        throw SetupError::io(root.string(), "couldn't create the world's folder: " + made.message());
    }
    const auto info = existingRoot(root);
    if (!info) throw SetupError::io(root.string(), "the world's folder went away while it was being made");
    // The shared default folder is ours; keep it closed to others. A folder
    // the user named is theirs to arrange.
    if (!options.uitestRoot && (info->permissions & 077) != 0) {
        // The mask keeps the group and other bits: 0755 & 077 is 055, so such a folder is set to
        // 0700, while 0700 gives 0 and is left alone.
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, ignored);
    }
    return root;
}

// Returns a shared owner, so the caller's Mac stays alive even if the slot is emptied or replaced
// meanwhile.
std::shared_ptr<AppServices> virtualMac() {
    std::lock_guard guard(stateLock());
    return virtualSlot();
}

void setVirtualMac(std::shared_ptr<AppServices> services) {
    std::lock_guard guard(stateLock());
    virtualSlot() = std::move(services);
}

void shutdown() {
    std::shared_ptr<AppServices> services;
    {
        std::lock_guard guard(stateLock());
        // Swapping with an empty pointer takes the Mac and clears the slot in one step, so of two
        // callers only one gets it to stop; the other finds nothing.
        services.swap(virtualSlot());
    }
    // Outside the lock: stopping waits for the server's handlers.
    if (services) services->shutdown();
}

void setDemoWorld(DemoWorldFactory factory) {
    std::lock_guard guard(stateLock());
    demoSlot() = std::move(factory);
}

std::shared_ptr<AppServices> make(const LaunchOptions& options) {
    // Dropping the other half of the pair loses nothing: the slot still owns the virtual Mac.
    return makeWorld(options).thisMac;
}

World makeWorld(const LaunchOptions& options) {
    const fs::path root = prepareRoot(options);
    // Both Macs of the world keep their files under the root: one copy of the
    // program per root, as one per home outside the worlds.
    if (AppServices::holdFilesFolder(root)) {
        // Partial writes are cleared only when the root could be held, and before either Mac is
        // built. Without the hold the launch goes on but leaves them, since they may belong to
        // another program still using this root.
        for (const char* support : {"support", "virtual-support"}) AppServices::removeInterruptedWrites(root / support);
    }
    // Made ahead of the demo branch, so both kinds of world have them. The names must match those
    // passed to `services` here and in the demo world.
    for (const char* folder : {"Applications", "UserApplications", "VirtualApplications", "VirtualUserApplications"}) {
        makePrivateFolder(root / folder);
    }

    if (options.uitestDemo) {
        DemoWorldFactory demo;
        {
            // The factory is copied out and called after the lock is released: a demo world calls
            // `setVirtualMac`, which would deadlock on the same mutex.
            std::lock_guard guard(stateLock());
            demo = demoSlot();
        }
        if (!demo) throw SetupError::io(root.string(), "this program carries no demo world");
        // Braces evaluate their items from left to right, so the factory has stored its virtual
        // Mac before `virtualMac()` reads the slot. An ordinary function call with these two
        // arguments would not promise that order.
        return World{demo(root, options), virtualMac()};
    }

    makeFixtureApps(root / "VirtualApplications");

    // The cask's app must be named like the bundle that `makeFixtureApps` writes, "Fixture Cask
    // App.app".
    auto virtualRunner = std::make_shared<FakeBrewRunner>(
        brewfile({{"tap", "velmora/fixtures"}, {"brew", "lynx"}, {"brew", "wakeonlan"}, {"cask", "fixture-cask"}}),
        std::map<std::string, std::string>{{"fixture-cask", "Fixture Cask App.app"}}, homebrewVersion);
    // Chosen against `localDomains` below: the tile size (64 and 48) and the admin flag (true and
    // false) differ, while the Dock's apps and the Finder domain exist on this side only.
    std::map<std::string, PreferenceValues> virtualDomains{
        {"com.apple.dock",
         {{"tilesize", PreferenceValue(64.0)},
          {"persistent-apps",
           PreferenceValue(PreferenceValue::Array{PreferenceValue(PreferenceValue::Dict{
               {"tile-type", PreferenceValue("file-tile")},
               {"tile-data",
                PreferenceValue(PreferenceValue::Dict{
                    {"bundle-identifier", PreferenceValue("com.velmora.fixture.dockapp")}})}})})}}},
        {"com.apple.finder", {{"ShowPathbar", PreferenceValue(true)}, {"ShowStatusBar", PreferenceValue(true)}}},
        {"com.velmora.uitest.admin", {{"flag", PreferenceValue(true)}}},
    };
    auto virtualServices = services(root, "Test Mac", MachineID("virtual-test-mac"), "virtual-support",
                                    "VirtualApplications", "VirtualUserApplications", std::move(virtualRunner), true,
                                    std::move(virtualDomains), std::nullopt, true);
    {
        // Kept before this Mac is built, so `shutdown` can reach the virtual Mac even if a later
        // step throws.
        std::lock_guard guard(stateLock());
        virtualSlot() = virtualServices;
    }

    // Shares only "lynx" with the virtual Mac, which leaves the tap, "wakeonlan" and the cask as
    // differences.
    auto localRunner = std::make_shared<FakeBrewRunner>(brewfile({{"brew", "lynx"}}),
                                                        std::map<std::string, std::string>{}, homebrewVersion);
    std::map<std::string, PreferenceValues> localDomains{
        {"com.apple.dock", {{"tilesize", PreferenceValue(48.0)}}},
        {"com.velmora.uitest.admin", {{"flag", PreferenceValue(false)}}},
    };
    auto localServices = services(root, "This Mac (UI test)", MachineID("uitest-local"), "support", "Applications",
                                  "UserApplications", std::move(localRunner), !options.uitestNoBrew,
                                  std::move(localDomains), std::nullopt, true);
    return World{std::move(localServices), std::move(virtualServices)};
}

std::shared_ptr<AppServices> services(const fs::path& root, const std::string& name, const MachineID& id,
                                      const std::string& support, const std::string& apps,
                                      const std::string& userApps, std::shared_ptr<FakeBrewRunner> runner,
                                      bool hasBrew, std::map<std::string, PreferenceValues> preferences,
                                      const std::optional<std::string>& iCloud, bool adminFixture,
                                      const CaskCatalog& catalog) {
    const fs::path supportDirectory = root / support;
    // Comes before the modules and the services object, which are both given this path.
    makePrivateFolder(supportDirectory);
    // Derived from the support name, so "support" and "virtual-support" give two separate homes.
    // Only the path is formed here; the folder isn't created.
    const fs::path home = root / ("home-" + support);
    const fs::path systemApps = root / apps;
    const fs::path userAppsFolder = root / userApps;

    // One store serves the standard modules and the admin fixture, so they all see the same
    // preferences.
    auto store = std::make_shared<InMemoryPreferencesStore>(std::move(preferences));
    SyncModuleList modules = ModuleRegistry::makeModules(store, std::make_shared<StaticAppResolver>(), home.string(),
                                                         supportDirectory);
    if (adminFixture) modules.push_back(std::make_shared<UITestAdminModule>(store, home.string()));

    AppServices::Parts parts;
    parts.machineID = id;
    parts.machineName = name;
    parts.home = home;
    parts.supportDirectory = FileURL::directory(supportDirectory);
    // With "icloud" the cloud root is `<root>/icloud/<appName>`. Without a name it points below
    // "no-icloud", which nothing here creates.
    parts.iCloudRoot = FileURL::directory(iCloud ? root / *iCloud / AppServices::appName : root / "no-icloud" / "Velmora");
    parts.modules = std::move(modules);
    parts.scanner = AppScanner(systemApps, userAppsFolder);
    // The last argument gives the same answer for whatever path it is asked about, so Homebrew is
    // found at the first default path or at none. It captures the flag by value because it
    // outlives this call.
    parts.inspector = ToolInspector(runner, ToolInspector::defaultBrewPaths(),
                                    [hasBrew](const std::string&) { return hasBrew; });
    // The same runner the inspector holds, so both work on one fake Homebrew.
    parts.toolRunner = runner;
    parts.restarter = std::make_shared<NoRestarter>();
    parts.settle = 0;
    parts.appStore = AppStoreLookup{FakeBrewRunner::appStoreReply, AppStoreHosts{}};
    // By socket convention, port 0 asks the system for any free port, which suits two Macs running
    // in one process.
    parts.preferredPort = 0;
    parts.loopbackOnly = true;
    parts.logger = Logger("velmora.uitest." + support, LogLevel::info);
    parts.caskCatalog = catalog;
    return std::make_shared<AppServices>(std::move(parts), AppServices::KeyPlace::supportFolderFile);
}

namespace {

// One file of a fixture bundle. The bundle has just been removed and is made
// afresh at every launch, so a plain write does: nothing reads it half-made,
// and it needs to outlast no crash (a syncing write of the 2 MB executable
// cost more than the rest of building the world).
void writeFixtureFile(std::string_view bytes, const fs::path& file) { FileSystem::writeNewFile(bytes, file); }

}  // namespace

void makeApp(const fs::path& in, const std::string& file, const std::string& bundleID, const std::string& version,
             bool receipt, std::size_t filler) {
    const fs::path bundle = in / (file + ".app");
    std::error_code ignored;
    // Starting from nothing drops what an earlier launch left, such as a receipt this call doesn't
    // ask for.
    fs::remove_all(bundle, ignored);

    fs::create_directories(bundle / "Contents" / "MacOS");
    PropertyList::Dictionary info;
    info.emplace("CFBundleIdentifier", PropertyList::string(bundleID));
    info.emplace("CFBundleName", PropertyList::string(file));
    info.emplace("CFBundleShortVersionString", PropertyList::string(version));
    // Must equal the name of the file written under MacOS below, as the property list is what ties
    // the bundle to its executable.
    info.emplace("CFBundleExecutable", PropertyList::string(file));
    writeFixtureFile(PropertyList::dictionary(std::move(info)).xmlData(), bundle / "Contents" / "Info.plist");
    // The floor keeps the executable from being empty: a filler of 0 gives 16 bytes, while
    // 2,000,000 is used as it is.
    writeFixtureFile(std::string(std::max<std::size_t>(filler, 16), '\x2A'), bundle / "Contents" / "MacOS" / file);
    if (receipt) {
        fs::create_directories(bundle / "Contents" / "_MASReceipt");
        writeFixtureFile("fixture", bundle / "Contents" / "_MASReceipt" / "receipt");
    }
}

// One app of each kind: a large plain one, one with a store receipt, and one that the virtual
// Mac's fake Homebrew claims as a cask.
void makeFixtureApps(const fs::path& in) {
    makeApp(in, "Fixture Tool", "com.velmora.fixture.tool", "1.0", false, 2'000'000);
    makeApp(in, "Fixture Store App", "com.velmora.fixture.store", "1.0", true, 0);
    makeApp(in, "Fixture Cask App", "com.velmora.fixture.cask", "1.0", false, 0);
}

}  // namespace quillmere::UITestWorld
