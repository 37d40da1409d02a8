/*
 * Checks the UI test world from its root folder up to the whole app running against it. The first
 * groups cover how the root is prepared and refused, what is written below it, and how both Macs
 * are assembled from it; the shutdown test covers the virtual Mac's server. The headless tests
 * start the app's model against the virtual Mac and wait on the main executor for its actions to
 * finish. The virtual Mac and the demo world's maker are held by UITestWorld itself and not by a
 * test, so tests that change them share that state.
 */
#include "App/Worlds/UITestWorld.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/Core/FirstRun/FirstRunModel.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "App/Worlds/UITestAdminModule.hpp"
#include "Platform/HTTPFetch.hpp"
#include "Platform/PropertyList.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "SyncCore/Secure/FilePeerKeyStore.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/App/Worlds/HeadlessWorldApp.hpp"
#include "tests/support/PeerThreadsEnd.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testkit::readFile;
using testkit::TemporaryDirectory;

// Uses lstat so that a link would be judged itself and not by its target. The mask drops the file
// type and keeps the permission, set-id and sticky bits: 040700 for a private folder becomes 0700.
// If the call fails, the zeroed struct gives 0, which does not match any mode expected here.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

LaunchOptions worldOptions(const fs::path& root) {
    LaunchOptions options;
    options.uitest = true;
    options.uitestRoot = root.string();
    return options;
}

// --- The world's root -------------------------------------------------------------

TEST(UITestWorldRoot, AGivenRootIsCreatedWithItsParentsForItsOwnerOnly) {
    TemporaryDirectory dir;
    // Two parents are missing as well, so creating only the last folder would fail.
    const fs::path root = dir / "deep/er/world";
    EXPECT_EQ(UITestWorld::prepareRoot(worldOptions(root)), root);
    EXPECT_EQ(modeOf(root), 0700u);
}

TEST(UITestWorldRoot, WithoutARootTheWorldLivesInAFolderOfThisUserInTheTemporaryFolder) {
    TemporaryDirectory dir;
    const char* saved = std::getenv("TMPDIR");
    // Copied at once, because the setenv below may invalidate the pointer; afterwards the pointer
    // only tells whether the variable was set.
    const std::string previous = saved ? saved : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    LaunchOptions options;
    options.uitest = true;
    // The effective user id in the name keeps users who share a temporary folder apart.
    const fs::path expected = dir / ("velmora-uitest-" + std::to_string(::geteuid()));
    fs::create_directory(expected);
    fs::permissions(expected, fs::perms(0777));  // left open by someone
    const fs::path root = UITestWorld::prepareRoot(options);
    // TMPDIR belongs to the whole process, so it is put back, or unset if it was not there, before
    // the results are checked.
    if (saved) {
        ::setenv("TMPDIR", previous.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_EQ(root, expected);
    // A folder found with mode 0777 must be narrowed to its owner, not just accepted because it
    // exists.
    EXPECT_EQ(modeOf(root), 0700u);
}

TEST(UITestWorldRoot, ARootThatIsALinkOrAnotherUsersIsRefused) {
    TemporaryDirectory dir;
    fs::create_directory(dir / "elsewhere");
    // The link's target is a usable folder, so the refusal can only come from looking at the link
    // itself.
    fs::create_directory_symlink(dir / "elsewhere", dir / "link");
    testkit::expectThrows<SetupError>([&] { UITestWorld::prepareRoot(worldOptions(dir / "link")); },
                                      [](const SetupError& e) {
                                          EXPECT_NE(e.description().find("symbolic link"), std::string::npos);
                                      });
    testkit::writeFile(dir / "file", "not a folder");
    EXPECT_THROW(UITestWorld::prepareRoot(worldOptions(dir / "file")), SetupError);

    fs::create_directory(dir / "theirs");
    // Giving a folder away normally needs root. The group of -1 leaves the group as it is. Where
    // the call fails the rest of the test is skipped, but the link and plain file cases above have
    // already been checked.
    if (::chown((dir / "theirs").c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "this account can't give a folder to another user";
    }
    testkit::expectThrows<SetupError>([&] { UITestWorld::prepareRoot(worldOptions(dir / "theirs")); },
                                      [](const SetupError& e) {
                                          EXPECT_NE(e.description().find("another user"), std::string::npos);
                                      });
}

// --- Assembly -------------------------------------------------------------------

TEST(UITestWorldAssembly, TheFoldersOfBothMacsAreLaidOutAndNoCloudFolderExists) {
    TemporaryDirectory dir;
    const fs::path root = dir / "world";
    const UITestWorld::World world = UITestWorld::makeWorld(worldOptions(root));
    ASSERT_NE(world.thisMac, nullptr);
    ASSERT_NE(world.virtualMac, nullptr);
    // The world records its virtual Mac for the whole process; this must be the same object that
    // the caller received.
    EXPECT_EQ(UITestWorld::virtualMac(), world.virtualMac);

    for (const char* folder :
         {"Applications", "UserApplications", "VirtualApplications", "VirtualUserApplications", "support",
          "virtual-support"}) {
        EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
        EXPECT_EQ(modeOf(root / folder), 0700u) << folder;
    }
    // These folders are only named in the services' parts, as the home and iCloud paths checked
    // below, and making a world must not create them.
    for (const char* absent : {"home-support", "home-virtual-support", "no-icloud"}) {
        EXPECT_FALSE(fs::exists(root / absent)) << absent;
    }

    // One row for each Mac. The pointer does not own the services; the world above keeps them
    // alive through the loop.
    struct Expected {
        const AppServices* services;
        std::string id, name, support, apps, userApps, label;
    };
    for (const Expected& e : {Expected{world.virtualMac.get(), "virtual-test-mac", "Test Mac", "virtual-support",
                                       "VirtualApplications", "VirtualUserApplications",
                                       "velmora.uitest.virtual-support"},
                              Expected{world.thisMac.get(), "uitest-local", "This Mac (UI test)", "support",
                                       "Applications", "UserApplications", "velmora.uitest.support"}}) {
        SCOPED_TRACE(e.name);
        const AppServices::Parts& parts = e.services->parts();
        EXPECT_EQ(parts.machineID, MachineID(e.id));
        EXPECT_EQ(parts.machineName, e.name);
        // The home is derived from the support folder's name: "virtual-support" gives
        // "home-virtual-support" beside it under the root.
        EXPECT_EQ(parts.home, root / ("home-" + e.support));
        EXPECT_EQ(parts.supportDirectory.path, root / e.support);
        EXPECT_EQ(parts.iCloudRoot.path, root / "no-icloud/Velmora");
        EXPECT_EQ(parts.scanner.systemRoot(), root / e.apps);
        EXPECT_EQ(parts.scanner.userRoot(), root / e.userApps);
        // Port 0 lets the system pick a free port, so a world does not depend on a fixed one being
        // unused.
        EXPECT_EQ(parts.preferredPort, 0);
        EXPECT_TRUE(parts.loopbackOnly);
        EXPECT_EQ(parts.settle, 0);
        EXPECT_EQ(parts.logger.label(), e.label);
        ASSERT_TRUE(parts.caskCatalog.has_value());
        EXPECT_NE(parts.caskCatalog->entry("Fixture Tool.app"), nullptr);
        // The Dock, the thirteen presets, then the admin fixture area.
        ASSERT_EQ(parts.modules.size(), 15u);
        EXPECT_EQ(parts.modules.front()->itemID(), "dock");
        EXPECT_EQ(parts.modules.back()->itemID(), UITestAdminModule::spec().id);
        EXPECT_TRUE(parts.modules.back()->requiresAdmin());
        // The cast gives null if the services hold another kind of key store. Keys must lie in
        // files below this Mac's own support folder, so that the two Macs do not share them.
        const auto* keys = dynamic_cast<const FilePeerKeyStore*>(e.services->peerKeys().get());
        ASSERT_NE(keys, nullptr);
        EXPECT_EQ(keys->fileURL().parent_path(), root / e.support / "peer-keys");
        EXPECT_TRUE(parts.inspector.brewPath().has_value());
    }
}

// The option takes Homebrew from this Mac alone; the virtual Mac must keep its own so that there
// are still tools to compare with.
TEST(UITestWorldAssembly, WithoutBrewOnlyThisMacLacksHomebrew) {
    TemporaryDirectory dir;
    LaunchOptions options = worldOptions(dir / "world");
    options.uitestNoBrew = true;
    const UITestWorld::World world = UITestWorld::makeWorld(options);
    EXPECT_FALSE(world.thisMac->parts().inspector.brewPath().has_value());
    EXPECT_TRUE(world.virtualMac->parts().inspector.brewPath().has_value());
}

TEST(UITestWorldAssembly, TheFixtureAppsAreWrittenAsTheirTableSays) {
    TemporaryDirectory dir;
    // The returned world is not kept; the test reads only the bundles that were written to disk.
    UITestWorld::makeWorld(worldOptions(dir / "world"));
    struct Fixture {
        std::string file, bundleID;
        bool receipt;
        std::size_t executableBytes;
    };
    // Only the tool has a large executable, 2,000,000 bytes against 16 for the others, and only
    // the store app has a receipt.
    for (const Fixture& f : {Fixture{"Fixture Tool", "com.velmora.fixture.tool", false, 2'000'000},
                             Fixture{"Fixture Store App", "com.velmora.fixture.store", true, 16},
                             Fixture{"Fixture Cask App", "com.velmora.fixture.cask", false, 16}}) {
        SCOPED_TRACE(f.file);
        const fs::path bundle = dir / "world/VirtualApplications" / (f.file + ".app");
        const auto info = PropertyList::parse(readFile(bundle / "Contents/Info.plist"));
        ASSERT_TRUE(info.has_value());
        ASSERT_NE(info->dictionaryValue(), nullptr);
        const PropertyList::Dictionary& members = *info->dictionaryValue();
        // Exactly four keys, so a key added to the fixture's Info.plist must be added here too.
        EXPECT_EQ(members.size(), 4u);
        EXPECT_EQ(*members.at("CFBundleIdentifier").stringValue(), f.bundleID);
        EXPECT_EQ(*members.at("CFBundleName").stringValue(), f.file);
        EXPECT_EQ(*members.at("CFBundleShortVersionString").stringValue(), "1.0");
        EXPECT_EQ(*members.at("CFBundleExecutable").stringValue(), f.file);
        // Comparing with a string of one repeated byte checks the length and the contents
        // together.
        EXPECT_EQ(readFile(bundle / "Contents/MacOS" / f.file), std::string(f.executableBytes, '\x2A'));
        EXPECT_EQ(fs::exists(bundle / "Contents/_MASReceipt/receipt"), f.receipt);
        if (f.receipt) {
            EXPECT_EQ(readFile(bundle / "Contents/_MASReceipt/receipt"), "fixture");
        }
    }
}

TEST(UITestWorldAssembly, ASecondLaunchOnTheSameRootFindsTheFirstOnesPairingsAndRewritesTheFixtures) {
    TemporaryDirectory dir;
    const fs::path root = dir / "world";
    {
        const UITestWorld::World first = UITestWorld::makeWorld(worldOptions(root));
        // The peer is saved through the first world's pairing store, and that world's handles go
        // at the end of the block, before the second launch on the same root.
        first.thisMac->pairing()->savePeer(
            PeerRecord{MachineID("virtual-test-mac"), "Test Mac", "127.0.0.1", 1234, "", Date{}});
    }
    // Changes a fixture between the launches. Pairings must survive a second launch, while fixture
    // bundles must be written afresh even though they exist.
    testkit::writeFile(root / "VirtualApplications/Fixture Cask App.app/Contents/MacOS/Fixture Cask App", "tampered");
    const UITestWorld::World second = UITestWorld::makeWorld(worldOptions(root));
    ASSERT_EQ(second.thisMac->pairing()->peers().size(), 1u);
    EXPECT_EQ(second.thisMac->pairing()->peers()[0].name, "Test Mac");
    // Back to the 16 fixture bytes, so the second launch did not skip a bundle it found in place.
    EXPECT_EQ(readFile(root / "VirtualApplications/Fixture Cask App.app/Contents/MacOS/Fixture Cask App"),
              std::string(16, '\x2A'));
}

// A world killed in the middle of a save leaves that write's temporary file in
// a Mac's support folder; the next launch on the root removes it.
TEST(UITestWorldAssembly, ALaunchRemovesWhatWritesCutShortLeftInEitherMacsFolder) {
    TemporaryDirectory dir;
    const fs::path root = dir / "world";
    { const UITestWorld::World first = UITestWorld::makeWorld(worldOptions(root)); }
    // One leftover for each Mac's folder. The names have the form of a cut-short write: a dot, the
    // file's name, ".tmp-" and sixteen hex digits.
    const std::vector<fs::path> leftovers{root / "support" / ".progress.json.tmp-0123456789abcdef",
                                          root / "virtual-support" / ".peers.json.tmp-0123456789abcdef"};
    for (const fs::path& file : leftovers) testkit::writeFile(file, "half");
    // Looks alike, but "kept" is not sixteen hex digits, so the clean-up must leave it.
    const fs::path notOurs = root / "support" / ".progress.json.tmp-kept";
    testkit::writeFile(notOurs, "someone else's");
    const UITestWorld::World second = UITestWorld::makeWorld(worldOptions(root));
    for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(notOurs));
}

TEST(UITestWorldAssembly, TheDemoWorldIsUsedOnlyWhenThisProgramCarriesOne) {
    TemporaryDirectory dir;
    LaunchOptions options = worldOptions(dir / "world");
    options.uitestDemo = true;
    // With no maker registered, asking for the demo must fail and not fall back to the ordinary
    // world, which is why no fixture app may be on disk afterwards.
    UITestWorld::setDemoWorld(nullptr);
    EXPECT_THROW(UITestWorld::make(options), SetupError);
    EXPECT_FALSE(fs::exists(dir / "world/VirtualApplications/Fixture Tool.app"));

    fs::path givenRoot;
    // The maker records the root it is given, to show that it receives the prepared path from the
    // options. It holds a reference to a local, so it is unregistered again before the test ends.
    UITestWorld::setDemoWorld([&givenRoot](const fs::path& root, const LaunchOptions&) {
        givenRoot = root;
        return UITestWorld::services(root, "Demo Mac", MachineID("demo"), "demo-support", "Applications",
                                     "UserApplications", std::make_shared<FakeBrewRunner>(
                                         std::vector<BrewfileEntry>{}, std::map<std::string, std::string>{}, "x"),
                                     true, {}, std::nullopt, false);
    });
    const auto demo = UITestWorld::make(options);
    UITestWorld::setDemoWorld(nullptr);
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(demo->parts().machineName, "Demo Mac");
    EXPECT_EQ(givenRoot, dir / "world");
}

TEST(UITestWorldShutdown, TheVirtualMacStopsServingAndTheWorldLetsItGo) {
    TemporaryDirectory dir;
    const UITestWorld::World world = UITestWorld::makeWorld(worldOptions(dir / "world"));
    // Started by hand, as this test has no app that would do it. The returned port is the one
    // really bound, since the world asks for port 0.
    const std::uint16_t port = world.virtualMac->startServer();
    const std::string ping = "http://127.0.0.1:" + std::to_string(port) + "/ping";
    HTTPFetch::Options quick;
    // A short limit, so that a server that does not answer fails the test soon.
    quick.timeout = std::chrono::seconds(5);
    EXPECT_EQ(HTTPFetch::get(ping, quick).status, 200);
    // Shows that the count does see the server's threads; without this, the zero after shutdown
    // would prove nothing.
    EXPECT_GT(testkit::PeerThreadsEnd::peerThreads(), 0u);

    UITestWorld::shutdown();
    EXPECT_EQ(UITestWorld::virtualMac(), nullptr);
    // The test's own handle keeps the virtual Mac alive after the world has let it go, so it can
    // still be asked; port 0 means that it is not serving.
    EXPECT_EQ(world.virtualMac->port(), 0);
    EXPECT_EQ(testkit::PeerThreadsEnd::peerThreads(), 0u) << "the server's threads are joined when it returns";
    // With nobody listening the request must throw, not return a status.
    EXPECT_THROW(HTTPFetch::get(ping, quick), std::exception);
    // A second shutdown finds no virtual Mac and must do nothing.
    UITestWorld::shutdown();  // nothing left to stop
    EXPECT_EQ(UITestWorld::virtualMac(), nullptr);
}

// --- The whole app, headless, against the virtual Mac -------------------------------

struct HeadlessApp : testkit::HeadlessWorldApp {
    explicit HeadlessApp(bool noBrew) : HeadlessWorldApp(noBrew, false) {}
};

TEST(UITestWorldHeadless, AfterStartTheVirtualMacIsPairedAndTheFirstComparisonShowsTheFixtures) {
    for (const bool noBrew : {false, true}) {
        SCOPED_TRACE(noBrew ? "--uitest-no-brew" : "with Homebrew");
        HeadlessApp app(noBrew);
        ASSERT_TRUE(app.start());
        EXPECT_TRUE(app.model->firstRun().done.get());

        std::vector<std::string> peers;
        for (const PeerRecord& peer : app.model->peers.get()) peers.push_back(peer.name);
        EXPECT_EQ(peers, std::vector<std::string>{"Test Mac"});
        ASSERT_EQ(app.model->discovered.get().size(), 1u);
        EXPECT_EQ(app.model->discovered.get()[0].host, "127.0.0.1");
        // The address offered by discovery must carry the port the virtual Mac is serving on now,
        // as that port differs from run to run.
        EXPECT_EQ(app.model->discovered.get()[0].port, app.world.virtualMac->port());

        const std::optional<SetupReport> report = app.model->report.get();
        ASSERT_TRUE(report.has_value()) << app.model->lastError.get().value_or("");
        EXPECT_EQ(report->remoteMachine, "Test Mac");

        std::set<std::string> missingApps;
        for (const MissingApp& missing : report->missingApps) missingApps.insert(missing.app.bundleID);
        EXPECT_EQ(missingApps, (std::set<std::string>{"com.velmora.fixture.tool", "com.velmora.fixture.store",
                                                      "com.velmora.fixture.cask"}));

        std::vector<std::string> tools;
        for (const BrewfileEntry& entry : report->missingTools) tools.push_back(entry.id());
        std::vector<std::string> expectedTools{"tap:velmora/fixtures", "brew:wakeonlan", "cask:fixture-cask"};
        // Without Homebrew this Mac has no installed tools to set against the virtual Mac's list,
        // so lynx, which is not missing in the other round, is added: four entries in place of
        // three. The order is compared too.
        if (noBrew) expectedTools = {"tap:velmora/fixtures", "brew:lynx", "brew:wakeonlan", "cask:fixture-cask"};
        EXPECT_EQ(tools, expectedTools);
        EXPECT_EQ(report->homebrewMissing, noBrew);

        std::set<std::string> areas;
        for (const SettingsItemDiff& diff : report->settings) areas.insert(diff.item);
        // The whole set is compared, so an area that differs by accident fails here as much as one
        // that is absent.
        EXPECT_EQ(areas, (std::set<std::string>{"dock", "finder", UITestAdminModule::spec().id}));
    }
}

TEST(UITestWorldHeadless, InstallingEveryMissingToolLeavesNoneMissing) {
    HeadlessApp app(false);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.model->report.get().has_value());
    // Ticks the ids from the report itself, so the test follows the fixture's list of tools
    // without naming them here.
    std::set<std::string> every;
    for (const BrewfileEntry& entry : app.model->report.get()->missingTools) every.insert(entry.id());
    app.model->selectedTools.set(every);

    bool installed = false;
    app.model->installSelectedTools([&installed] { installed = true; });
    // Waits for the callback and also for no refresh to be running, because the report read at the
    // end must be the one made after the install.
    ASSERT_TRUE(app.main->runUntil([&] { return installed && !app.model->isRefreshing.get(); },
                                   std::chrono::seconds(60)));

    const std::string log = app.model->toolsLog.get();
    const std::string last = "brew bundle install complete! 3 Brewfile dependencies now installed.";
    EXPECT_NE(log.rfind(last), std::string::npos) << log;
    // The message must be the log's last line, whatever newlines follow it. It is 68 characters
    // long: in a log of 200 characters ending in one newline, the last other character is at 198,
    // so the text is read from 198 + 1 - 68 = 131. The check before this one reports a log without
    // the message.
    EXPECT_EQ(log.substr(log.find_last_not_of('\n') + 1 - last.size(), last.size()), last) << log;
    // Stays false when no job has this title, so a missing job fails like an unfinished one. The
    // title lists the tools by name, without the "tap:", "brew:" and "cask:" of their ids.
    bool jobDone = false;
    for (const SyncJob& job : app.model->jobs().jobs.get()) {
        if (job.title == "Homebrew: velmora/fixtures, wakeonlan, fixture-cask") {
            jobDone = job.state == SyncJob::State::done;
        }
    }
    EXPECT_TRUE(jobDone);
    ASSERT_TRUE(app.model->report.get().has_value());
    EXPECT_TRUE(app.model->report.get()->missingTools.empty());
}

TEST(UITestWorldHeadless, ApplyingTickedSettingsBringsTheVirtualMacsValuesOverOneJobPerArea) {
    HeadlessApp app(false);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.model->report.get().has_value());
    std::set<std::string> ticked;
    for (const SettingsItemDiff& diff : app.model->report.get()->settings) {
        // Only the Finder's changes are ticked; the Dock and the admin area also differ but are
        // left alone.
        if (diff.item != "finder") continue;
        for (const SettingChange& change : diff.changes) ticked.insert(change.id());
    }
    // The job's "Applied 2." below counts these two changes, so the number is fixed here first.
    ASSERT_EQ(ticked.size(), 2u);
    app.model->selectedSettings.set(ticked);

    bool applied = false;
    app.model->applySelectedSettings([&applied] { applied = true; });
    ASSERT_TRUE(app.main->runUntil([&] { return applied && !app.model->isRefreshing.get(); },
                                   std::chrono::seconds(60)));

    std::vector<SyncJob> settingsJobs;
    for (const SyncJob& job : app.model->jobs().jobs.get()) {
        if (job.kind == SyncJob::Kind::settings) settingsJobs.push_back(job);
    }
    // Two ticked changes in one area must make one job, not one for each change.
    ASSERT_EQ(settingsJobs.size(), 1u);
    EXPECT_EQ(settingsJobs[0].state, SyncJob::State::done);
    EXPECT_EQ(settingsJobs[0].detail, "Applied 2.");

    // The virtual Mac's Finder values are now this Mac's: no Finder difference is left.
    for (const SettingsItemDiff& diff : app.model->report.get()->settings) EXPECT_NE(diff.item, "finder");
    // Both inventories are taken from the services directly, so the match does not rest on the
    // model's report alone.
    const MachineInventory here = app.world.thisMac->localInventory(true);
    const MachineInventory there = app.world.virtualMac->localInventory(true);
    EXPECT_EQ(here.settingsPayload("finder"), there.settingsPayload("finder"));
}

// The world answers the opener this system really runs, seen through the
// model and the services as the Apps and Progress pages use them: the official
// sources open, and Homebrew's installer is handed to the user.
TEST(UITestWorldHeadless, OfficialSourcesAndTheHomebrewInstallerOpenThroughTheWorldsOpener) {
    // Started without Homebrew on this Mac, the state in which its installer is wanted.
    HeadlessApp app(true);
    ASSERT_TRUE(app.start());
    AppModel& model = *app.model;
    // Runs one action with a callback that sets a flag, and drives the main executor until the
    // flag is set. The result is false if that takes more than 60 seconds. Each action is finished
    // before the next begins, which fixes the order of the activity lines.
    const auto finish = [&app](const std::function<void(AppModel::Done)>& action) {
        bool done = false;
        action([&done] { done = true; });
        return app.main->runUntil([&done] { return done; }, std::chrono::seconds(60));
    };
    // Starting the app may already have written activity, so the five actions are counted from
    // here.
    const std::size_t before = model.activity.get().size();
    ASSERT_TRUE(finish([&](AppModel::Done d) { model.openInAppStore("com.velmora.fixture.store", "Fixture Store App", d); }));
    ASSERT_TRUE(finish([&](AppModel::Done d) { model.openDeveloperSite("https://example.com/fixture-tool", "Fixture Tool", d); }));
    ASSERT_TRUE(finish([&](AppModel::Done d) { model.openWebSearch("Fixture Tool mac", "Fixture Tool", d); }));
    // The general route with an App Store source must end in the same activity line as the direct
    // call above, which is why the first and fourth texts are equal.
    ASSERT_TRUE(finish([&](AppModel::Done d) {
        model.openOfficialSource(SyncJob::OfficialSource{SyncJob::OfficialSource::Kind::appStore,
                                                         "com.velmora.fixture.store", "Fixture Store App", std::nullopt},
                                 d);
    }));
    ASSERT_TRUE(finish([&](AppModel::Done d) { model.installHomebrew(d); }));

    const std::vector<ActivityEntry>& lines = model.activity.get();
    ASSERT_EQ(lines.size(), before + 5);
    std::vector<std::string> texts;
    // The newest line comes first in the list, so the five are read backwards, from index 4 to 0,
    // to give the order of the actions. The test and decrement in one step keeps the unsigned
    // index from going below zero inside the loop.
    for (std::size_t i = 5; i-- > 0;) {
        EXPECT_EQ(lines[i].kind, ActivityEntry::Kind::info) << lines[i].text;
        texts.push_back(lines[i].text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Opened Fixture Store App in the App Store",
                         "Opened Fixture Tool's developer site",
                         "Opened a web search for Fixture Tool",
                         "Opened Fixture Store App in the App Store",
                         "Opened Terminal to install Homebrew. Follow the prompts there (it asks for your password), "
                         "then press Check Again.",
                     }));
    bool needsYou = false;
    for (const SyncJob& job : model.jobs().jobs.get()) {
        // The job must wait for the user and not be done, since the installation itself goes on in
        // Terminal. If there is no such job the flag stays false and the check fails.
        if (job.kind == SyncJob::Kind::homebrew) needsYou = job.state == SyncJob::State::attention;
    }
    EXPECT_TRUE(needsYou);
}

}  // namespace
}  // namespace quillmere
