/*
 * Drives the automatic-sync controller with engines that work on real files, checking what reaches
 * the cloud folder, the settings files, the rows and the activity log. Each test builds a rig,
 * usually writes the Dock settings, then starts, pauses or seeds through calls that pump a manual
 * main thread until the controller's callback has run. Results that arrive after that callback are
 * polled for with until(), because pool threads and file events work in real time. Coordinator
 * timers run on a manual scheduler, so a quiet time passes only when a test advances it.
 */
#include "App/Core/AutoSync/AutoSyncController.hpp"

#include "SyncCore/Engine/ConfigStore.hpp"
#include "SyncCore/Engine/FileStateStore.hpp"
#include "SyncCore/Transports/ICloudDriveTransport.hpp"
#include "SyncCore/Transports/LocalFolderDownloader.hpp"
#include "tests/App/Core/AutoSyncTestServices.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/JSONFileModule.hpp"
#include "tests/support/RecordingRestarter.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using autosync_tests::Rig;
using autosync_tests::TestAutoSyncServices;
using Kind = ActivityEntry::Kind;

// The two ids have to differ, because version vectors count writes per machine: with equal ids the
// other Mac's write would land on this Mac's own counter.
const char* const kThisMac = "11111111-1111-1111-1111-111111111111";
const char* const kOtherMac = "22222222-2222-2222-2222-222222222222";

// A rig whose services build real engines, as the app's services do: one
// settings file per area in the temporary home, the real cloud-drive
// transport over the program's cloud folder, the state files and conflict
// archive in the support folder, and config.json as it is on disk.
struct RealRig : Rig {
    // Shared with every engine the factory builds, so a test that writes or reads a module here
    // touches the same settings file as the running engine.
    std::map<std::string, std::shared_ptr<testkit::JSONFileModule>> modules;
    Logger logger = services->logger();

    RealRig() {
        for (const char* item : {"dock", "finder", "wallpaper"}) {
            modules.emplace(item, std::make_shared<testkit::JSONFileModule>(
                                      item, services->home() / "settings" / (std::string(item) + ".json")));
        }
        // Called anew for each engine, including the temporary one used for publishing while
        // paused. Sync state and config.json are read from the support folder rather than kept in
        // the rig, so a later engine carries on from what an earlier one saved. The lambda holds a
        // pointer to this rig.
        services->setFactory([this](TestAutoSyncServices& from) -> std::shared_ptr<SyncEngine> {
            SyncModuleList list;
            for (const char* item : {"dock", "finder", "wallpaper"}) list.push_back(modules.at(item));
            auto transport = ICloudDriveTransport::makeDefault(from.iCloudRoot().path,
                                                               std::make_shared<LocalFolderDownloader>(), 2.0, logger);
            return std::make_shared<SyncEngine>(SyncEngine::Parts{
                .machine = MachineID(kThisMac),
                .modules = list,
                .transport = transport,
                .stateStore = std::make_shared<FileStateStore>(from.support() / "state"),
                .archive = ConflictArchive(from.support() / "conflicts"),
                .config = ConfigStore(from.support()).loadOrCreate(),
                .restarter = std::make_shared<testkit::RecordingRestarter>(),
                .logger = logger,
            });
        });
        // Makes only the drive folder. The program's own folder beneath it is created by
        // makeEngine() just before the factory runs.
        services->createCloudDrive();
    }

    // Has to match the layout the transport writes, for example items/dock.json, since the
    // existence checks rely on it.
    std::filesystem::path document(const std::string& item) const {
        return services->iCloudRoot().path / "items" / (item + ".json");
    }
    // Another Mac publishing into the shared folder.
    void publishFromOtherMac(const Snapshot& snapshot) {
        cloud()->push(snapshot, snapshot.item);
    }
    // The shared folder as any Mac's transport reads it.
    std::shared_ptr<ICloudDriveTransport> cloud() const {
        // A new transport on each call shares no object with the engine under test, so the two
        // meet only through the folder.
        return ICloudDriveTransport::makeDefault(services->iCloudRoot().path, std::make_shared<LocalFolderDownloader>(),
                                                 2.0, Logger("other", LogLevel::critical));
    }
};

JSONValue dockSettings(std::int64_t tileSize) {
    return JSONValue::object({{"tilesize", JSONValue(tileSize)}});
}

TEST(AutoSyncControllerRealEngine, FirstLaunchMarksTheUnpublishedDockAndPublishingItSendsItToTheCloudFolder) {
    RealRig rig;
    rig.modules.at("dock")->write(dockSettings(48));
    ASSERT_TRUE(rig.restart());

    EXPECT_TRUE(rig.controller->iCloudAvailable());
    EXPECT_TRUE(rig.controller->isRunning());
    EXPECT_EQ(rig.enabledRows(), std::vector<std::string>{"dock"});  // a first launch's config.json
    // restart() returning true says only that its callback ran; the mark may follow later, hence
    // the polling.
    ASSERT_TRUE(rig.until([&] { return rig.row("dock").awaitingSeed; }));
    EXPECT_TRUE(rig.activity.contains(Kind::info,
                                      "dock hasn't been published by any Mac yet. Use \u201cPublish this Mac\u2019s "
                                      "copy\u201d on the Mac whose setup should win."));
    EXPECT_FALSE(std::filesystem::exists(rig.document("dock")));

    ASSERT_TRUE(rig.seed("dock"));
    // The count includes engines already destroyed, so a temporary engine made for this publish
    // would show up as 2.
    EXPECT_EQ(rig.services->enginesMade(), 1u);  // the running engine published it
    ASSERT_TRUE(std::filesystem::exists(rig.document("dock")));
    // The pulled snapshot also supplies the expected activity text below, as its vector and time
    // aren't known beforehand.
    std::optional<Snapshot> published = rig.cloud()->pull("dock");
    ASSERT_TRUE(published.has_value());
    EXPECT_EQ(published->payload, dockSettings(48));
    EXPECT_TRUE(rig.activity.contains(Kind::success, "Published this Mac's dock: " +
                                                          LocalOutcome::pushed(*published).description()));
    EXPECT_TRUE(rig.row("dock").lastSynced.has_value());
    // The area has its published copy now: it waits for none, and offering to
    // publish again would only echo what is there.
    EXPECT_FALSE(rig.row("dock").awaitingSeed);
}

TEST(AutoSyncControllerRealEngine, AnotherMacsNewerCopyIsAppliedAndSaidInTheActivityLog) {
    RealRig rig;
    rig.modules.at("dock")->write(dockSettings(48));
    ASSERT_TRUE(rig.restart());
    ASSERT_TRUE(rig.seed("dock"));
    std::optional<ItemState> state = FileStateStore(rig.services->support() / "state").load("dock");
    ASSERT_TRUE(state && state->lastSynced);

    // Starting from the last synced vector makes the new copy a successor rather than a conflict:
    // if that was {this: 1}, the new one is {this: 1, other: 1}, which is at least as high in
    // every counter and higher in one.
    VersionVector newer = state->lastSynced->vector;
    newer.counters[MachineID(kOtherMac)] = 1;
    const Snapshot theirs = Snapshot::make("dock", dockSettings(64), newer,
                                           state->lastSynced->writtenAt + std::chrono::seconds(10), MachineID(kOtherMac));
    rig.publishFromOtherMac(theirs);

    const std::string line = "Auto-sync dock: " + RemoteOutcome::applied(theirs).description();
    ASSERT_TRUE(rig.until([&] { return rig.activity.contains(Kind::info, line); })) << ::testing::PrintToString(
        rig.activity.texts());
    EXPECT_EQ(rig.modules.at("dock")->read(), dockSettings(64));
    EXPECT_EQ(rig.controller->lastEvent(), "dock: " + RemoteOutcome::applied(theirs).description());
}

TEST(AutoSyncControllerRealEngine, ALocalEditIsPublishedAfterItsQuietTimeAndOnlyTheLastEventSaysSo) {
    RealRig rig;
    rig.modules.at("dock")->write(dockSettings(48));
    ASSERT_TRUE(rig.restart());
    ASSERT_TRUE(rig.seed("dock"));
    const std::size_t linesBefore = rig.activity.lines.size();

    // Counted before the edit. Counted afterwards, the total might already include the quiet-time
    // sleeper, and the wait for one more would time out.
    const std::size_t sleepers = rig.scheduler->sleeperCount();
    rig.modules.at("dock")->write(dockSettings(32));
    // The file watcher hears the edit (real file events) and starts the quiet time.
    ASSERT_TRUE(rig.scheduler->waitForSleepers(sleepers + 1, 20s));
    // Time may move only once the sleeper is registered, since a sleep begun after the advance
    // would still have its whole length to run.
    rig.scheduler->advance(5s);
    ASSERT_TRUE(rig.until([&] {
        return rig.controller->lastEvent() && rig.controller->lastEvent()->starts_with("dock: pushed(Snapshot(");
    }));
    // The cloud folder's own report of the new document may add a remote
    // line; the local outcome adds none.
    for (std::size_t i = linesBefore; i < rig.activity.lines.size(); ++i) {
        EXPECT_EQ(rig.activity.lines[i].text.find("pushed("), std::string::npos) << rig.activity.lines[i];
    }
    std::optional<Snapshot> published = rig.cloud()->pull("dock");
    ASSERT_TRUE(published.has_value());
    EXPECT_EQ(published->payload, dockSettings(32));
}

TEST(AutoSyncControllerRealEngine, TwoOverlappingEnablesLeaveOneCoordinatorOverTheLastConfiguration) {
    RealRig rig;
    ASSERT_TRUE(rig.restart());
    ASSERT_TRUE(rig.controller->isRunning());
    // The first coordinator's line has to be in before the enables start, or the exact order
    // checked at the end would not be settled.
    ASSERT_TRUE(rig.until([&] { return rig.activity.lines.size() == 1; }));  // the Dock awaits its first copy

    bool first = false;
    bool second = false;
    // Calls the controller directly, as the rig's setEnabled() waits for each change to finish and
    // the two would never overlap.
    rig.controller->setEnabled("finder", true, [&] { first = true; });
    rig.controller->setEnabled("wallpaper", true, [&] { second = true; });
    // Six is the one line from before, two "Auto-syncing" lines and one waiting line for each of
    // the three areas.
    ASSERT_TRUE(rig.until([&] { return first && second && rig.activity.lines.size() >= 6; }));

    EXPECT_TRUE(rig.controller->isRunning());
    ASSERT_NE(rig.controller->engine(), nullptr);
    // Holds only if the surviving engine was built after both choices were saved; one built
    // between them would lack wallpaper.
    EXPECT_EQ(rig.controller->engine()->config().enabledItems,
              (std::set<std::string, std::less<>>{"dock", "finder", "wallpaper"}));
    EXPECT_EQ(rig.enabledRows(), (std::vector<std::string>{"dock", "finder", "wallpaper"}));
    // Every engine but the running one has been let go with its coordinator.
    ASSERT_TRUE(rig.until([&] { return rig.services->enginesAlive() == 1; }));
    // The Dock line appears twice, once per reporting coordinator, while finder and wallpaper
    // appear once: no coordinator in between got as far as reporting.
    EXPECT_EQ(rig.activity.texts(), (std::vector<std::string>{
                                        "dock hasn't been published by any Mac yet. Use \u201cPublish this Mac\u2019s "
                                        "copy\u201d on the Mac whose setup should win.",
                                        "Auto-syncing finder",
                                        "Auto-syncing wallpaper",
                                        "dock hasn't been published by any Mac yet. Use \u201cPublish this Mac\u2019s "
                                        "copy\u201d on the Mac whose setup should win.",
                                        "finder hasn't been published by any Mac yet. Use \u201cPublish this Mac\u2019s "
                                        "copy\u201d on the Mac whose setup should win.",
                                        "wallpaper hasn't been published by any Mac yet. Use \u201cPublish this "
                                        "Mac\u2019s copy\u201d on the Mac whose setup should win.",
                                    }));
}

TEST(AutoSyncControllerRealEngine, PublishingWhilePausedUsesATemporaryEngineAndStartsNothing) {
    RealRig rig;
    rig.modules.at("dock")->write(dockSettings(40));
    // Paused without a restart() first, so no running engine exists that could do the publishing.
    ASSERT_TRUE(rig.setPaused(true));
    ASSERT_FALSE(rig.controller->isRunning());

    ASSERT_TRUE(rig.seed("dock"));
    EXPECT_TRUE(std::filesystem::exists(rig.document("dock")));
    EXPECT_TRUE(rig.activity.anyStartingWith(Kind::success, "Published this Mac's dock: pushed(Snapshot("));
    EXPECT_EQ(rig.controller->coordinator(), nullptr);
    EXPECT_EQ(rig.controller->engine(), nullptr);
    EXPECT_TRUE(rig.row("dock").lastSynced.has_value());
    // The temporary engine lives until its last reference goes, which may be shortly after the
    // seed's callback, so its end is polled for.
    ASSERT_TRUE(rig.until([&] { return rig.services->enginesAlive() == 0; }));
}

}  // namespace
}  // namespace quillmere
