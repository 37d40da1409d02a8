// Two copies of the app, each over a home of its own built as the app builds
// itself (its settings areas on real preference files, its process restarter,
// its engine with the app's settle time), keeping the Finder area alike through
// one shared cloud folder that both homes link to, as the README describes.
// Their coordinators hear real file events; every wait on time runs on one
// manual scheduler that the test moves on by hand.

#include "App/Core/Services/AppServices.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "Platform/PreferencesFiles.hpp"
#include "SyncCore/Engine/CoordinatorOptions.hpp"
#include "SyncCore/Engine/KillallRestarter.hpp"
#include "SyncCore/Engine/SyncCoordinator.hpp"
#include "SyncCore/Preferences/CFPreferencesStore.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kFinderDomain = "com.apple.finder";
constexpr const char* kViewStyle = "FXPreferredViewStyle";

// One copy of the app: its home, services, engine and coordinator.
struct AppCopy {
    AppCopy(const fs::path& home, const fs::path& sharedCloud, const std::shared_ptr<ManualScheduler>& world)
        : home(home), prefs(std::make_shared<CFPreferencesStore>(std::make_shared<PreferencesFiles>(home))) {
        fs::create_directories(sharedCloud);
        fs::create_directories(home / "Library/Mobile Documents");
        fs::create_directory_symlink(sharedCloud, home / "Library/Mobile Documents/com~apple~CloudDocs");
        services = AppServices::makeLive(home, log, [&world](AppServices::Parts& parts) {
            parts.clock = world->clock();
            parts.scheduler = world;
        });
        services->setAutoSync("finder", true);
    }
    ~AppCopy() {
        if (coordinator) coordinator->stop();
        services->shutdown();
    }
    AppCopy(const AppCopy&) = delete;
    AppCopy& operator=(const AppCopy&) = delete;

    // As automatic sync starts: a coordinator with the app's options over the engine.
    void startSync(const std::shared_ptr<ManualScheduler>& world) {
        CoordinatorOptions options;
        options.debounce = 5.0;
        options.maxDebounceWait = 30.0;
        options.watcherFactory = CoordinatorOptions::platformWatcherFactory();
        coordinator = SyncCoordinator::make(engine, std::move(options), services->logger(), world);
        coordinator->start();
    }

    // The person changes Finder's view style, as System Settings would.
    void chooseViewStyle(const std::string& style) {
        prefs->write(kFinderDomain, {{kViewStyle, PreferenceValue(style)}});
        prefs->synchronize(kFinderDomain);
    }
    std::string viewStyle() const {
        const PreferenceValues values = prefs->read(kFinderDomain);
        const auto found = values.find(kViewStyle);
        const std::string* style = found == values.end() ? nullptr : found->second.stringValue();
        return style ? *style : std::string();
    }

    std::optional<ItemStatus> finderStatus() const {
        for (ItemStatus& status : engine->status()) {
            if (status.item == "finder") return std::move(status);
        }
        return std::nullopt;
    }

    // Waits (in real time, bounded) for the coordinator's report of a remote
    // run of the Finder area, passing over every other event.
    std::optional<RemoteOutcome> nextRemoteFinderRun() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::optional<CoordinatorEvent> event = testkit::nextWithin(
                coordinator->events(),
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (!event) return std::nullopt;
            if (event->item() == "finder" && event->remoteOutcome()) return *event->remoteOutcome();
        }
        return std::nullopt;
    }

    fs::path home;
    std::shared_ptr<RecordingLogHandler> log = std::make_shared<RecordingLogHandler>();
    std::shared_ptr<CFPreferencesStore> prefs;
    std::shared_ptr<AppServices> services;
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<SyncCoordinator> coordinator;
};

class AutoSyncBetweenCopies : public ::testing::Test {
protected:
    // Moves time on in small steps until `done` holds, at most 30 s of real
    // time: the file events come in real time, the quiet times and polls
    // need time moved on after them.
    template <typename Predicate>
    bool timePassesUntil(Predicate done) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        testkit::Backoff backoff;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            world->advance(100ms);
            backoff.pause(deadline);
        }
        return true;
    }

    std::shared_ptr<ManualScheduler> world = std::make_shared<ManualScheduler>();
    testkit::TemporaryDirectory folder;
    AppCopy a{folder / "a", folder / "cloud", world};
    AppCopy b{folder / "b", folder / "cloud", world};
};

// Here no Dock or Finder is restarted after an apply, so nothing needs to
// settle: the copy that takes the other's change reads it back at once, and
// an edit the person makes right after is theirs, published like any other.
// Had the engine waited its settle time, the edit would have been read back
// as the engine's own write and never sent.
TEST_F(AutoSyncBetweenCopies, AnEditRightAfterAnIncomingChangeReachesTheOtherCopy) {
    // The restarter this system really uses, and an area that names a process
    // to restart: on a Mac this apply would restart Finder and wait.
    EXPECT_NE(std::dynamic_pointer_cast<AbsentProcessRestarter>(b.services->parts().restarter), nullptr);

    a.chooseViewStyle("icnv");
    b.chooseViewStyle("icnv");
    a.engine = a.services->makeEngine();
    b.engine = b.services->makeEngine();
    const auto finder = b.engine->enabledModules().at("finder");
    EXPECT_EQ(finder->restartTargets(), std::vector<std::string>{"Finder"});
    ASSERT_EQ(a.engine->seed("finder").kind(), LocalOutcome::Kind::pushed);
    a.startSync(world);
    b.startSync(world);

    // A change on the first copy arrives and is applied on the second.
    a.chooseViewStyle("clmv");
    ASSERT_TRUE(timePassesUntil([&] { return b.viewStyle() == "clmv"; }));
    // The apply's run ends without any time passing: nothing was restarted.
    // (Had it waited, the person's edit below would land in its wait.)
    const std::optional<RemoteOutcome> applied = b.nextRemoteFinderRun();
    EXPECT_TRUE(applied.has_value()) << "the copy that applied waited instead of reading the settings back";
    if (applied) {
        EXPECT_EQ(applied->kind(), RemoteOutcome::Kind::applied) << applied->description();
    }

    // Half a second later the person changes the view style on that copy.
    world->advance(500ms);
    b.chooseViewStyle("Flwv");

    ASSERT_TRUE(timePassesUntil([&] { return a.viewStyle() == "Flwv"; }))
        << "the edit made right after the apply never reached the other copy; there: " << a.viewStyle();
    EXPECT_EQ(b.viewStyle(), "Flwv");
    // Both copies end on the same synced copy, with no conflict between them.
    ASSERT_TRUE(testkit::waitUntil([&] {
        const std::optional<ItemStatus> onA = a.finderStatus();
        const std::optional<ItemStatus> onB = b.finderStatus();
        return onA && onB && onA->lastSyncedHash && onA->lastSyncedHash == onB->lastSyncedHash;
    }));
    EXPECT_FALSE(a.finderStatus()->hasConflict);
    EXPECT_FALSE(b.finderStatus()->hasConflict);
}

}  // namespace
}  // namespace quillmere
