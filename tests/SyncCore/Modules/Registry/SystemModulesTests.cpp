/*
 * Tests the factory for the three system areas and the notes shown beside their settings. The
 * modules are built over one fake Mac for reading and one scripted runner for root scripts, and
 * the call counts of both prove that each module uses the runners it was given. The notes are a
 * plain lookup by item and setting path, checked against a table with near misses.
 */
#include "SyncCore/Modules/System/SystemModules.hpp"
#include "SyncCore/Modules/SystemSettingsError.hpp"
#include "tests/SyncCore/Modules/Registry/FakeSystemMac.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testkit::FakeSystemMac;
using testkit::ScriptedPrivilegedRunner;
using testkit::snapshotOf;
using Path = std::vector<std::string>;

TEST(SystemModulesTests, BuildsEnergySharingAndStartupInOrder) {
    auto mac = std::make_shared<FakeSystemMac>();
    const SyncModuleList modules =
        SystemModules::make(mac, std::make_shared<ScriptedPrivilegedRunner>(), "Quillmere");
    // An ASSERT, because the loop uses the size of one list to index the other.
    ASSERT_EQ(modules.size(), SystemModules::ids.size());
    for (std::size_t i = 0; i < modules.size(); ++i) {
        EXPECT_EQ(modules[i]->itemID(), SystemModules::ids[i]);
        EXPECT_TRUE(modules[i]->requiresAdmin());
        EXPECT_EQ(modules[i]->pollInterval(), 600.0);
    }
    // Spelled out as well, since the loop would still pass if the shared list of IDs were
    // reordered together with the modules.
    EXPECT_EQ(modules[0]->itemID(), "energy");
    EXPECT_EQ(modules[1]->itemID(), "sharing");
    EXPECT_EQ(modules[2]->itemID(), "startup");
}

TEST(SystemModulesTests, AllThreeShareTheGivenRunners) {
    auto mac = std::make_shared<FakeSystemMac>();
    auto root = std::make_shared<ScriptedPrivilegedRunner>();
    // An app name other than the usual one, so the reason checked below can only come from this
    // argument.
    const SyncModuleList modules = SystemModules::make(mac, root, "Tessellate");
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const auto& change = FakeSystemMac::changes()[i];
        ASSERT_EQ(modules[i]->itemID(), change.item);
        // Taken before the apply, as the fake keeps its calls for the whole test and only the
        // growth tells that this module read through it.
        const auto before = mac->tools.calls().size();
        // The fake tools never change, so the re-read reports the setting as kept.
        EXPECT_THROW(modules[i]->apply(snapshotOf(change.item, change.payload)), SystemSettingsError);
        EXPECT_GT(mac->tools.calls().size(), before) << change.item << " read through another runner";
        ASSERT_EQ(root->calls().size(), i + 1) << change.item << " wrote through another runner";
        EXPECT_NE(root->calls()[i].script.find(change.scriptWord), std::string::npos) << root->calls()[i].script;
        EXPECT_TRUE(root->calls()[i].reason.starts_with("Tessellate wants to change ")) << root->calls()[i].reason;
    }
    EXPECT_TRUE(mac->dialogs().empty());
}

TEST(SystemModulesTests, NotesForComparedSystemSettings) {
    const std::string lockNote =
        "Shown for comparison only: macOS needs your own login password to change this, so it can't be changed for "
        "you; set \"Require password after screen saver begins or display is turned off\" in Lock Screen settings.";
    const std::string powerNote = "0 is Automatic, 1 Low Power, 2 High Power (only some Macs have High Power).";
    struct Case {
        std::string item;
        Path path;
        std::optional<std::string> note;
    };
    // Sharing and startup notes need the whole path: a shorter or longer one, or the same last
    // name under another parent, gives none. Energy looks at the last name only, so {"ups",
    // "powermode"} and {"powermode"} both match while {"powermode", "sleep"} does not. The item
    // must match too, and an empty path must be accepted although it has no last name.
    const std::vector<Case> cases = {
        {"sharing", {"services", "remoteLogin"}, "Turning this off cuts off SSH access to this Mac."},
        {"sharing", {"services", "fileSharing"},
         "This switches the file-sharing service; which folders are shared isn't copied."},
        {"sharing", {"remoteManagementOptions", "remoteLogin"}, std::nullopt},
        {"sharing", {}, std::nullopt},
        {"startup", {"screenLock", "screenLockDelay"}, lockNote},
        {"startup", {"screenLock"}, std::nullopt},
        {"startup", {"screenLock", "screenLockDelay", "x"}, std::nullopt},
        {"startup", {"firewall", "firewallEnabled"}, std::nullopt},
        {"energy", {"battery", "powermode"}, powerNote},
        {"energy", {"ups", "powermode"}, powerNote},
        {"energy", {"powermode"}, powerNote},
        {"energy", {"powermode", "sleep"}, std::nullopt},
        {"energy", {}, std::nullopt},
        {"dock", {"battery", "powermode"}, std::nullopt},
        {"display", {"screenLock", "screenLockDelay"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemModules::note(c.item, c.path), c.note) << c.item << " " << ::testing::PrintToString(c.path);
    }
}

}  // namespace
}  // namespace quillmere
