/*
 * Checks which sync modules the registry builds, in what order and over which stores and runners.
 * makeModules() gives the Dock and the presets over a given preferences store; makeDefault() adds
 * the desktop and system areas and then the caller's extras. The fixture supplies a temporary
 * home, a separate support folder and a fake Mac for the system tools. Many tests pick modules by
 * position, so a change of order must be followed here as well as in the expected lists.
 */
#include "Platform/PreferencesFiles.hpp"
#include "SyncCore/Desktop/BrowserModule.hpp"
#include "SyncCore/Desktop/WallpaperModule.hpp"
#include "SyncCore/Desktop/WorkspaceBrowserBackend.hpp"
#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Modules/Dock/DockModule.hpp"
#include "SyncCore/Modules/Registry/ModuleRegistry.hpp"
#include "SyncCore/Modules/SystemSettingsError.hpp"
#include "SyncCore/Preferences/CFPreferencesStore.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "SyncCore/Preferences/StaticAppResolver.hpp"
#include "tests/SyncCore/Modules/Registry/FakeSystemMac.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testkit::FakeSystemMac;
using testkit::ScriptedPrivilegedRunner;
using testkit::snapshotOf;
using testkit::TemporaryDirectory;

// The order matters, as the lists are compared element by element. After the Dock at 0 these
// thirteen take positions 1 to 13, which puts display at 14, wallpaper at 15, browser at 16 and
// the three system areas at 17 to 19.
const std::vector<std::string> presetIDs = {"finder",      "hotcorners", "trackpad",       "keyboard", "menubar",
                                            "appearance",  "screenshots", "missioncontrol", "mouse",    "sound",
                                            "desktop",     "lockscreen", "accessibility"};

std::vector<std::string> itemIDs(const SyncModuleList& modules) {
    std::vector<std::string> ids;
    for (const auto& module : modules) ids.push_back(module->itemID());
    return ids;
}

// Everything below a folder, folders included: to prove nothing was created.
std::set<fs::path> contents(const fs::path& folder) {
    // Only paths are gathered, so a comparison notices files that were added or removed but not a
    // file whose content changed.
    std::set<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) found.insert(entry.path());
    return found;
}

// A module the application adds of its own.
class ExtraModule final : public DescribedModule {
public:
    // The item is chosen by the caller so that a test can make an extra that repeats a built-in
    // one, such as "dock".
    explicit ExtraModule(std::string item)
        : DescribedModule({.id = "extra", .itemID = std::move(item), .displayName = "Extra"}) {}
    JSONValue capture() override { return JSONValue(JSONObject{}); }
    void apply(const Snapshot&) override {}
};

class ModuleRegistryTests : public ::testing::Test {
protected:
    // The folder has to exist beforehand: fs::is_empty throws on a missing path, and the tests use
    // it to show that nothing was written there.
    ModuleRegistryTests() { fs::create_directories(support); }

    // A null privileged runner is a valid choice: the system areas then ask through osascript,
    // which the fake Mac records.
    SyncModuleList makeDefault(std::shared_ptr<PrivilegedRunner> privileged, const SyncModuleList& extras = {}) {
        return ModuleRegistry::makeDefault(home.path().string(), support, "Quillmere", mac, std::move(privileged),
                                           nullptr, extras);
    }

    TemporaryDirectory home;
    // Kept apart from home, so that writes to the support folder can't disturb the comparison of
    // the home's contents.
    TemporaryDirectory supportRoot;
    fs::path support = supportRoot / "Quillmere";
    std::shared_ptr<FakeSystemMac> mac = std::make_shared<FakeSystemMac>();
};

TEST_F(ModuleRegistryTests, TheDockStateFileLiesInTheModulesFolder) {
    EXPECT_EQ(ModuleRegistry::dockStateURL("/Users/ann/Library/Application Support/Quillmere"),
              fs::path("/Users/ann/Library/Application Support/Quillmere/modules/dock.json"));
}

TEST_F(ModuleRegistryTests, MakeModulesGivesTheDockAndTheThirteenPresets) {
    // Taken before the modules are built and compared at the end, since building the list must not
    // write anything.
    const auto before = contents(home.path());
    const SyncModuleList modules =
        ModuleRegistry::makeModules(std::make_shared<InMemoryPreferencesStore>(),
                                    std::make_shared<StaticAppResolver>(), home.path().string(), support);

    std::vector<std::string> expected{"dock"};
    expected.insert(expected.end(), presetIDs.begin(), presetIDs.end());
    EXPECT_EQ(itemIDs(modules), expected);
    EXPECT_EQ(modules[0]->displayName(), "Dock");
    EXPECT_EQ(modules[0]->watchPaths(),
              std::vector<FileURL>{FileURL::file(home / "Library/Preferences/com.apple.dock.plist")});
    EXPECT_FALSE(modules[0]->requiresLogout());
    for (const auto& module : modules) {
        EXPECT_EQ(module->pollInterval(), 10.0) << module->itemID();
        EXPECT_FALSE(module->requiresAdmin()) << module->itemID();
    }
    EXPECT_EQ(contents(home.path()), before);
    EXPECT_TRUE(fs::is_empty(support));
}

TEST_F(ModuleRegistryTests, TheDockCarriesMissingAppsInTheSupportFolder) {
    // One store serves both lists, and the resolver is given no apps. The app applied below
    // therefore can't be found and has to be carried.
    auto store = std::make_shared<InMemoryPreferencesStore>();
    const SyncModuleList first =
        ModuleRegistry::makeModules(store, std::make_shared<StaticAppResolver>(), home.path().string(), support);
    const JSONValue apps = JSONValue::object(
        {{"persistent-apps", JSONValue::array({JSONValue::object({{"kind", "app"}, {"bundleID", "com.example.Gone"}})})}});
    first[0]->apply(snapshotOf("dock", apps));
    // The tile was first in the payload, so it is saved with index 0.
    EXPECT_EQ(testkit::readFile(ModuleRegistry::dockStateURL(support)),
              R"({"persistent-apps":[{"entry":{"bundleID":"com.example.Gone","kind":"app"},"index":0}],"version":1})");

    // Each call builds its own modules; a later list reads the carried tiles afresh.
    const SyncModuleList second =
        ModuleRegistry::makeModules(store, std::make_shared<StaticAppResolver>(), home.path().string(), support);
    // The list holds pointers to the base type, and quillmere() belongs to the Dock module. The
    // ASSERT keeps a failed cast from being dereferenced.
    const auto firstDock = std::dynamic_pointer_cast<DockModule>(first[0]);
    const auto secondDock = std::dynamic_pointer_cast<DockModule>(second[0]);
    ASSERT_TRUE(firstDock && secondDock);
    // The two Docks have separate tile stores, so whatever the second one knows of the carried
    // tile has come through the file.
    EXPECT_NE(firstDock->quillmere(), secondDock->quillmere());
    // Capturing puts the carried tile back, so an app this Mac lacks is not reported as removed
    // from the Dock.
    EXPECT_EQ(*second[0]->capture().member("persistent-apps"), *apps.member("persistent-apps"));
}

TEST_F(ModuleRegistryTests, MakeDefaultGivesTheTwentyAreasInOrderThenTheExtras) {
    const auto homeBefore = contents(home.path());
    // The second extra repeats the Dock's item on purpose, to show that extras are neither merged
    // nor filtered by item.
    const SyncModuleList extras{std::make_shared<ExtraModule>("fixture"), std::make_shared<ExtraModule>("dock")};
    const SyncModuleList modules = makeDefault(std::make_shared<ScriptedPrivilegedRunner>(), extras);

    struct Expected {
        std::string item;
        double poll;
        bool admin;
    };
    std::vector<Expected> expected{{"dock", 10, false}};
    for (const auto& id : presetIDs) expected.push_back({id, 10, false});
    // The poll interval follows the kind of area: 10 for the Dock and presets, 60 for the desktop
    // areas and 600 for the system areas, which alone need an administrator.
    expected.insert(expected.end(), {{"display", 60, false},
                                     {"wallpaper", 60, false},
                                     {"browser", 60, false},
                                     {"energy", 600, true},
                                     {"sharing", 600, true},
                                     {"startup", 600, true}});
    // An ASSERT because the lines below index up to 21: one Dock, thirteen presets and six further
    // areas make 20, and the two extras follow.
    ASSERT_EQ(modules.size(), expected.size() + extras.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].item);
        EXPECT_EQ(modules[i]->itemID(), expected[i].item);
        EXPECT_EQ(modules[i]->pollInterval(), expected[i].poll);
        EXPECT_EQ(modules[i]->requiresAdmin(), expected[i].admin);
    }
    // The extras follow unchanged, even one that repeats a built-in item.
    EXPECT_EQ(modules[20], extras[0]);
    // Shared pointers compare by address, so this asks for the very object passed in and not for a
    // copy or wrapper.
    EXPECT_EQ(modules[21], extras[1]);

    EXPECT_EQ(contents(home.path()), homeBefore);
    EXPECT_TRUE(fs::is_empty(support));
}

TEST_F(ModuleRegistryTests, TheDesktopAreasWorkOverThisHome) {
    const SyncModuleList modules = makeDefault(nullptr);
    // Position 15 follows the Dock, the thirteen presets and display. The cast also proves that
    // the module there has the expected type.
    const auto wallpaper = std::dynamic_pointer_cast<WallpaperModule>(modules[15]);
    ASSERT_TRUE(wallpaper);
    EXPECT_EQ(wallpaper->home(), home.path().string());
    EXPECT_EQ(wallpaper->writer(), nullptr);
    const auto browser = std::dynamic_pointer_cast<BrowserModule>(modules[16]);
    ASSERT_TRUE(browser);
    const auto backend = std::dynamic_pointer_cast<WorkspaceBrowserBackend>(browser->backend());
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->confirmationTimeout(), 120.0);
}

TEST_F(ModuleRegistryTests, TheDefaultListReadsThePreferencesOfTheGivenHome) {
    // Writes through a store of its own over the temporary home. makeDefault() is never handed
    // this store, so the value can reach the Dock module only through the preferences files.
    CFPreferencesStore store(std::make_shared<PreferencesFiles>(home.path(), PreferencesFiles::currentHostUUID()));
    store.write("com.apple.dock", {{"autohide", PreferenceValue(true)}});
    // Must come before the capture, as the modules read through a different store and can't see
    // values pending in this one.
    store.synchronize("com.apple.dock");

    const SyncModuleList modules = makeDefault(nullptr);
    // The whole capture is compared, so settings that were never written must be left out rather
    // than filled with defaults.
    EXPECT_EQ(CanonicalJSON::encode(modules[0]->capture()), R"({"autohide":true})");
}

TEST_F(ModuleRegistryTests, AGivenAdministratorRunnerServesAllThreeSystemAreas) {
    auto root = std::make_shared<ScriptedPrivilegedRunner>();
    const SyncModuleList modules = makeDefault(root);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& change = FakeSystemMac::changes()[i];
        ASSERT_EQ(modules[17 + i]->itemID(), change.item);
        // The throw is expected even though the script runs: the fake tools keep reporting the old
        // value, so the setting counts as not changed.
        EXPECT_THROW(modules[17 + i]->apply(snapshotOf(change.item, change.payload)), SystemSettingsError);
        // The count grows by exactly one per area, which shows both that the areas share this
        // runner and that each needs a single script. It also guards the index below.
        ASSERT_EQ(root->calls().size(), i + 1);
        EXPECT_NE(root->calls()[i].script.find(change.scriptWord), std::string::npos) << root->calls()[i].script;
    }
    // With a runner given, no area may fall back to the password dialog.
    EXPECT_TRUE(mac->dialogs().empty());
}

TEST_F(ModuleRegistryTests, WithoutOneTheSystemAreasAskThroughTheSystemsPasswordDialog) {
    const SyncModuleList modules = makeDefault(nullptr);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& change = FakeSystemMac::changes()[i];
        // The fake confirms the dialog, but the values it reports stay the same, so the apply
        // still ends in an error.
        EXPECT_THROW(modules[17 + i]->apply(snapshotOf(change.item, change.payload)), SystemSettingsError);
        const auto dialogs = mac->dialogs();
        // One more dialog per area, so a module may not ask twice for one apply.
        ASSERT_EQ(dialogs.size(), i + 1) << change.item;
        // This is the AppleScript clause that makes a shell script run as root after the password
        // dialog.
        EXPECT_NE(dialogs[i].find("with administrator privileges"), std::string::npos) << dialogs[i];
        EXPECT_NE(dialogs[i].find(change.scriptWord), std::string::npos) << dialogs[i];
    }
}

}  // namespace
}  // namespace quillmere
