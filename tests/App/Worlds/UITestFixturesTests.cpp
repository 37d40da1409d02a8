/*
 * Checks the two fixtures the UI test world adds to the real areas: a settings area that asks for
 * admin rights and a cask catalogue with a single entry. The settings area is run over an
 * in-memory preferences store, so capture and apply can be followed from the module to the stored
 * value and back. The spec and the catalogue are also checked to be one shared object each, by
 * comparing addresses.
 */
#include "App/Worlds/FixtureCaskCatalog.hpp"
#include "App/Worlds/UITestAdminModule.hpp"

#include "Platform/Clock.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Model/Snapshot.hpp"
#include "SyncCore/Model/VersionVector.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace quillmere {
namespace {

constexpr const char* home = "/tmp/world/home-support";

// The second domain has a key of the same name, so a capture that reached beyond the fixture
// domain would show an extra entry.
std::shared_ptr<InMemoryPreferencesStore> storeWithFlag(bool flag) {
    return std::make_shared<InMemoryPreferencesStore>(std::map<std::string, PreferenceValues>{
        {"com.velmora.uitest.admin", PreferenceValues{{"flag", PreferenceValue(flag)}}},
        {"com.velmora.other", PreferenceValues{{"flag", PreferenceValue(true)}}},
    });
}

TEST(UITestAdminModule, IsAnAdminAreaThatNeedsNoLogoutAndRestartsNothing) {
    UITestAdminModule module(storeWithFlag(false), home);
    EXPECT_EQ(module.id(), "uitest-admin");
    EXPECT_EQ(module.itemID(), "uitest-admin");
    EXPECT_EQ(module.displayName(), "Admin Setting (fixture)");
    EXPECT_TRUE(module.requiresAdmin());
    EXPECT_FALSE(module.requiresLogout());
    EXPECT_TRUE(module.restartTargets().empty());
    EXPECT_EQ(module.pollInterval(), std::optional<double>(10.0));
    // Watches what the defaults area over the fixture domain watches: its file under the world's home.
    EXPECT_EQ(module.watchPaths(), module.inner().watchPaths());
    ASSERT_EQ(module.watchPaths().size(), 1u);
    EXPECT_EQ(module.watchPaths()[0].path, std::filesystem::path(home) / "Library/Preferences/com.velmora.uitest.admin.plist");
}

TEST(UITestAdminModule, SpecIsTheOneFixtureDomain) {
    const DefaultsModuleSpec& spec = UITestAdminModule::spec();
    // Equal addresses show that repeated calls return the same object, so a reference to it can be
    // kept.
    EXPECT_EQ(&spec, &UITestAdminModule::spec());
    EXPECT_EQ(spec, DefaultsModuleSpec("uitest-admin", "Admin Setting (fixture)",
                                       {DomainSpec("com.velmora.uitest.admin", {"flag"}, {}, {}, {})}, {}, false, 10.0,
                                       false));
}

TEST(UITestAdminModule, CapturesAndAppliesOnlyTheFixtureKeyThroughTheWorldsStore) {
    auto store = storeWithFlag(false);
    UITestAdminModule module(store, home);
    // The payload is nested by domain and then by key, and the other domain is not in it.
    EXPECT_EQ(module.capture(), JSONValue::object({{"com.velmora.uitest.admin", JSONValue::object({{"flag", false}})}}));

    const JSONValue wanted = JSONValue::object({{"com.velmora.uitest.admin", JSONValue::object({{"flag", true}})}});
    module.apply(Snapshot::make("uitest-admin", wanted, VersionVector(), Date(), MachineID("virtual-test-mac")));

    // What was applied must be what the next capture gives, and the line after reads the store
    // directly so that the module is not its own only witness.
    EXPECT_EQ(module.capture(), wanted);
    EXPECT_EQ(store->read("com.velmora.uitest.admin").at("flag"), PreferenceValue(true));
    EXPECT_EQ(store->read("com.velmora.other").at("flag"), PreferenceValue(true));
}

// Handing over a ready defaults module must give the same area as building one from a store and a
// home: it reads that module's store and still asks for admin rights.
TEST(UITestAdminModule, WrapsAGivenInnerModule) {
    auto store = storeWithFlag(true);
    UITestAdminModule module(DefaultsDomainModule(UITestAdminModule::spec(), store, home));
    EXPECT_EQ(module.capture(), JSONValue::object({{"com.velmora.uitest.admin", JSONValue::object({{"flag", true}})}}));
    EXPECT_TRUE(module.requiresAdmin());
}

// The catalogue is looked up by the bundle's file name with its ending. An app that is not in it
// gives a null pointer, as the last check shows for the other fixture app.
TEST(FixtureCaskCatalog, OneCaskForTheFixtureToolBuiltOnce) {
    const CaskCatalog& catalog = UITestWorld::caskCatalogFixture();
    EXPECT_EQ(&catalog, &UITestWorld::caskCatalogFixture());
    EXPECT_EQ(catalog.count(), 1u);

    const CaskCatalog::Entry* entry = catalog.entry("Fixture Tool.app");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->token, "fixture-tool");
    // The whole list is compared, so an extra app name on the cask would fail too.
    EXPECT_EQ(entry->appNames, std::vector<std::string>{"Fixture Tool.app"});
    ASSERT_TRUE(entry->homepage.has_value());
    EXPECT_TRUE(entry->homepage->starts_with("https://")) << *entry->homepage;
    EXPECT_TRUE(entry->homepage->ends_with("/fixture-tool")) << *entry->homepage;

    EXPECT_EQ(catalog.entry("Fixture Cask App.app"), nullptr);
}

}  // namespace
}  // namespace quillmere
