/*
 * Drives the auto-sync controller over real config and state files but with scripted engines and
 * transports, so each test decides what a first pass, a publication or a remote change yields.
 * FakeRig plugs a factory into the services; the engines and transports it makes share one Script,
 * which holds the canned results, a gate that keeps first passes waiting, and counts of live
 * subscriptions. Passes end away from the main thread, and their results reach the controller only
 * when the test runs that thread. Tests therefore wait with until or the rig's action helpers, and
 * call runPending before checking that nothing more happened.
 */
#include "App/Core/AutoSync/AutoSyncController.hpp"

#include "Platform/PersistenceError.hpp"
#include "SyncCore/Engine/EngineError.hpp"
#include "SyncCore/Engine/FileStateStore.hpp"
#include "SyncCore/Engine/InMemoryStateStore.hpp"
#include "SyncCore/Transports/TransportError.hpp"
#include "tests/App/Core/AutoSyncTestServices.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/RecordingRestarter.hpp"
#include "tests/support/StubModule.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using autosync_tests::Rig;
using autosync_tests::TestAutoSyncServices;
using Kind = ActivityEntry::Kind;
using ItemRow = AutoSyncController::ItemRow;

// Only the item and the value vary between calls; the date, machine and empty version vector are
// fixed. A test can therefore build the same snapshot again to predict the description in an
// activity line.
Snapshot snapshotOf(const std::string& item, std::int64_t value) {
    return Snapshot::make(item, JSONValue::object({{"v", JSONValue(value)}}), VersionVector{},
                          Date(std::chrono::milliseconds(1'700'000'000'000)), MachineID("MAC-A"));
}

// What every fake engine of one test does, and what the test sees of them.
struct Script {
    // The engines hold this for the gate, the statuses and the seeded list. They call the
    // functions below without it, so a test sets those before it starts the work that uses them.
    std::mutex mutex;
    std::condition_variable changed;
    bool gateOpen = true;         // first passes wait while it is closed
    int passesWaiting = 0;
    // May stay empty: FakeEngine::syncAll then makes up a quiet result for each enabled module.
    // The other three functions have defaults because they are called without a check.
    std::function<std::map<std::string, ItemSyncResult>(const EngineConfig&)> syncAll;
    std::function<RemoteOutcome(const std::string&)> remote = [](const std::string&) { return RemoteOutcome::noRemote(); };
    std::function<LocalOutcome(const std::string&)> local = [](const std::string&) { return LocalOutcome::unchanged(); };
    std::function<LocalOutcome(const std::string&)> seed = [](const std::string& item) {
        return LocalOutcome::pushed(snapshotOf(item, 1));
    };
    std::vector<ItemStatus> statuses;
    // Items in the order they were published, noted before the outcome is known, so a publication
    // that throws is listed too.
    std::vector<std::string> seeded;

    // Transport subscriptions: one per started coordinator, ended when it stops.
    std::atomic<int> liveSubscriptions = 0;
    // The highest liveSubscriptions has ever been. A final count of 1 can't show that two
    // coordinators overlapped for a moment; a peak of 1 shows that they didn't.
    std::atomic<int> mostLiveSubscriptions = 0;

    void closeGate() {
        std::lock_guard lock(mutex);
        gateOpen = false;
    }
    // The flag changes under the lock, so a pass can't miss it between testing the gate and going
    // to sleep. Notifying after the lock is released lets a woken pass take the mutex straight
    // away.
    void openGate() {
        {
            std::lock_guard lock(mutex);
            gateOpen = true;
        }
        changed.notify_all();
    }
    // True only while a pass sleeps at a closed gate. With the gate open, holdWhileGateClosed
    // raises and lowers the count without giving up the lock, so a pass going straight through is
    // never seen here.
    bool passHeld() {
        std::lock_guard lock(mutex);
        return passesWaiting > 0;
    }
    // Counts the pass as waiting, then sleeps until the gate opens. The wait is bounded: after 20
    // seconds the pass goes on even if the gate is still closed, so a test that fails early can't
    // hang the run.
    void holdWhileGateClosed() {
        std::unique_lock lock(mutex);
        ++passesWaiting;
        changed.notify_all();
        changed.wait_for(lock, 20s, [&] { return gateOpen; });
        --passesWaiting;
    }
};

// A transport whose change stream the test writes; counts live subscriptions.
class FakeTransport final : public SyncTransport {
public:
    explicit FakeTransport(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    // No copies travel through this transport. The engine's outcomes come from the script, so
    // pushing does nothing and pulling finds nothing.
    void push(const Snapshot&, const std::string&) override {}
    std::optional<Snapshot> pull(const std::string&, std::stop_token) override { return std::nullopt; }
    std::map<std::string, Snapshot> pullAll(std::stop_token) override { return {}; }

    // Counts the new subscription and hands back its receiving end, keeping the sender for send.
    // The count goes up before the termination hook is set, so the matching decrement can't come
    // first. The hook holds the script by shared pointer, so it can still count down after this
    // transport is gone.
    Channel<TransportEvent> observe() override {
        auto [channel, sender] = Channel<TransportEvent>::make();
        const int live = ++script_->liveSubscriptions;
        // Raises the peak without a lock. A failed exchange reloads most and the loop tests again:
        // with live at 2 and most at 1 it stores 2, but if another thread has stored 3 meanwhile,
        // the loop ends and leaves the 3.
        int most = script_->mostLiveSubscriptions.load();
        while (live > most && !script_->mostLiveSubscriptions.compare_exchange_weak(most, live)) {
        }
        sender.onTermination([script = script_] { --script->liveSubscriptions; });
        std::lock_guard lock(mutex_);
        sender_.emplace(std::move(sender));
        return std::move(channel);
    }

    // Reports an event as if the shared folder had changed. It needs a coordinator that has
    // already called observe; without one the assertion fails the test and returns before the
    // empty sender is touched.
    void send(TransportEvent event) {
        std::lock_guard lock(mutex_);
        ASSERT_TRUE(sender_.has_value()) << "no coordinator listens";
        sender_->send(std::move(event));
    }

private:
    std::shared_ptr<Script> script_;
    std::mutex mutex_;
    std::optional<Channel<TransportEvent>::Sender> sender_;
};

// An engine whose runs, publications and status report the script decides.
class FakeEngine final : public SyncEngine {
public:
    // The base engine gets a full set of parts because config() and enabledModules() still come
    // from it; only the runs, publications and status are replaced. Bases are initialized before
    // members, so transport is copied into the parts before transport_ takes it by move.
    FakeEngine(const SyncModuleList& modules, std::shared_ptr<FakeTransport> transport, EngineConfig config,
               const std::filesystem::path& archive, std::shared_ptr<Script> script)
        : SyncEngine(Parts{
              .machine = MachineID("MAC-A"),
              .modules = modules,
              .transport = transport,
              .stateStore = std::make_shared<InMemoryStateStore>(),
              .archive = ConflictArchive(archive),
              .config = std::move(config),
              .restarter = std::make_shared<testkit::RecordingRestarter>(),
              .logger = Logger("engine", LogLevel::critical),
          }),
          transport_(std::move(transport)), script_(std::move(script)) {}

    // Waits at the gate before anything else, so a test can hold a first pass with no result
    // produced. The script's function, if set, then sees this engine's own configuration;
    // otherwise each enabled module reports no remote copy and nothing to send.
    std::map<std::string, ItemSyncResult> syncAll(std::stop_token) override {
        script_->holdWhileGateClosed();
        if (script_->syncAll) return script_->syncAll(config());
        std::map<std::string, ItemSyncResult> results;
        for (const auto& [item, module] : enabledModules()) {
            results.emplace(item, ItemSyncResult{RemoteOutcome::noRemote(), LocalOutcome::alreadyInSync()});
        }
        return results;
    }
    LocalOutcome localChanged(const std::string& item, std::stop_token) override { return script_->local(item); }
    RemoteOutcome remoteChanged(const std::string& item, std::stop_token) override { return script_->remote(item); }
    // The lock covers only the note in seeded and is released before the script's function runs,
    // so that function may throw or take its time without holding up status or the gate.
    LocalOutcome seed(const std::string& item, std::stop_token) override {
        {
            std::lock_guard lock(script_->mutex);
            script_->seeded.push_back(item);
        }
        return script_->seed(item);
    }
    // Returns a copy made under the lock, so the caller can go through it while other engine calls
    // use the script.
    std::vector<ItemStatus> status() const override {
        std::lock_guard lock(script_->mutex);
        return script_->statuses;
    }

    FakeTransport& fakeTransport() const { return *transport_; }

private:
    std::shared_ptr<FakeTransport> transport_;
    std::shared_ptr<Script> script_;
};

// A rig whose services make fake engines over the real config.json.
struct FakeRig : Rig {
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::vector<std::shared_ptr<FakeTransport>> transports;
    std::mutex transportsMutex;

    // The factory runs each time the services build an engine. Each engine gets a transport of its
    // own but the same script, so counts and seeded items add up across restarts. The
    // configuration is read from disk each time, which is how a switch written just before a
    // restart reaches the new engine; loadOrCreate also makes the file on a first launch.
    FakeRig() {
        services->setFactory([this](TestAutoSyncServices& from) -> std::shared_ptr<SyncEngine> {
            SyncModuleList modules;
            for (const char* item : {"dock", "finder", "wallpaper", "energy"}) {
                modules.push_back(std::make_shared<testkit::StubModule>(item));
            }
            auto transport = std::make_shared<FakeTransport>(script);
            {
                std::lock_guard lock(transportsMutex);
                transports.push_back(transport);
            }
            return std::make_shared<FakeEngine>(modules, transport, ConfigStore(from.support()).loadOrCreate(),
                                                from.support() / "conflicts", script);
        });
    }
    // Opening the gate first spares a held pass the rest of its 20 seconds. The controller is then
    // dropped while the script and transports still exist: a derived class's members are destroyed
    // before its base, so leaving this to Rig would come too late for them.
    ~FakeRig() {
        script->openGate();
        controller.reset();
    }

    // Throws when no engine runs, since a dynamic_cast of a null pointer gives null. Call it only
    // after a restart that left the controller running.
    FakeTransport& runningTransport() {
        auto* fake = dynamic_cast<FakeEngine*>(controller->engine().get());
        if (!fake) throw std::logic_error("no engine runs");
        return fake->fakeTransport();
    }
    // Runs the main thread until a first pass waits at the closed gate.
    bool untilPassHeld() {
        return until([this] { return script->passHeld(); });
    }
};

void writeState(const std::filesystem::path& support, const ItemState& state) {
    FileStateStore(support / "state").save(state);
}

// MARK: - When automatic sync runs

TEST(AutoSyncControllerRestart, RunsOnlyWithTheCloudDriveFolderUnpausedAndAnAreaOn) {
    // One row per condition: the drive folder must exist, sync must not be paused, and at least
    // one area that can sync must be on.
    struct Case {
        const char* name;
        bool cloudDrive;
        bool paused;
        std::optional<std::set<std::string, std::less<>>> config;  // nothing: no config.json yet
        bool runs;
        std::vector<std::string> enabledRows;
    };
    // A missing config.json differs from an empty set: the first turns the Dock on, the second
    // leaves every area off. An area that needs administrator rights counts as nothing on, even
    // though the file names it, and it has no row either.
    const std::vector<Case> cases = {
        {"a first launch enables the Dock", true, false, std::nullopt, true, {"dock"}},
        {"two areas on", true, false, std::set<std::string, std::less<>>{"dock", "wallpaper"}, true,
         {"dock", "wallpaper"}},
        {"no iCloud Drive folder", false, false, std::set<std::string, std::less<>>{"dock"}, false, {"dock"}},
        {"paused", true, true, std::set<std::string, std::less<>>{"dock"}, false, {"dock"}},
        {"no area on", true, false, std::set<std::string, std::less<>>{}, false, {}},
        {"only an area that needs administrator rights", true, false, std::set<std::string, std::less<>>{"energy"},
         false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRig rig;
        if (c.cloudDrive) rig.services->createCloudDrive();
        if (c.config) rig.services->writeConfig(*c.config);
        // Setting the pause is itself the request that loads the rows, so each case makes exactly
        // one request and an engine count of 1 or 0 is exact.
        if (c.paused) {
            ASSERT_TRUE(rig.setPaused(true));
        } else {
            ASSERT_TRUE(rig.restart());
        }

        EXPECT_EQ(rig.controller->iCloudAvailable(), c.cloudDrive);
        EXPECT_EQ(rig.controller->isRunning(), c.runs);
        EXPECT_EQ(rig.controller->coordinator() != nullptr, c.runs);
        EXPECT_EQ(rig.controller->engine() != nullptr, c.runs);
        EXPECT_EQ(rig.services->enginesMade(), c.runs ? 1u : 0u);
        EXPECT_EQ(rig.script->liveSubscriptions.load(), c.runs ? 1 : 0);
        EXPECT_EQ(rig.enabledRows(), c.enabledRows);
        // The streamed text is evaluated only when the check fails, so front() isn't called on an
        // empty list.
        EXPECT_TRUE(rig.activity.lines.empty()) << rig.activity.lines.front();
        // Nothing made the program's cloud folder unless an engine was built.
        EXPECT_EQ(std::filesystem::exists(rig.services->iCloudRoot().path), c.runs);
        EXPECT_EQ(std::filesystem::exists(rig.services->cloudDrive()), c.cloudDrive);
    }
}

TEST(AutoSyncControllerRestart, IsRunningOnlyOnceTheFirstPassHasEnded) {
    FakeRig rig;
    rig.services->createCloudDrive();
    rig.script->closeGate();
    bool done = false;
    rig.controller->restart([&] { done = true; });
    ASSERT_TRUE(rig.untilPassHeld());
    // The pass can reach the gate before the main thread has been told of the coordinator, so both
    // are waited for.
    ASSERT_TRUE(rig.until([&] { return rig.controller->coordinator() != nullptr; }));
    // Delivers whatever is already queued. Without this, the checks below could hold merely
    // because a message had not arrived yet.
    rig.main.runPending();
    EXPECT_FALSE(rig.controller->isRunning());
    EXPECT_NE(rig.controller->engine(), nullptr);
    EXPECT_NE(rig.controller->eventTask(), nullptr);
    EXPECT_FALSE(done);

    rig.script->openGate();
    ASSERT_TRUE(rig.until([&] { return done; }));
    EXPECT_TRUE(rig.controller->isRunning());
}

TEST(AutoSyncControllerRestart, RowsFollowTheModulesWithStatusesFromTheRunningEngine) {
    FakeRig rig;
    rig.services->createCloudDrive();
    const Date synced(std::chrono::milliseconds(1'750'000'000'000));
    // Finder is left out on purpose: a module without a status must still get a row, with no date
    // and no conflict.
    rig.script->statuses = {
        ItemStatus{"dock", true, std::nullopt, synced, false, "abc"},
        ItemStatus{"energy", true, std::nullopt, synced, true, std::nullopt},  // no row: needs admin rights
        ItemStatus{"wallpaper", false, std::nullopt, std::nullopt, true, std::nullopt},
    };
    ASSERT_TRUE(rig.restart());
    ASSERT_TRUE(rig.controller->isRunning());
    // The restart read the statuses before its engine ran: from the (absent)
    // state files.
    EXPECT_FALSE(rig.row("dock").lastSynced.has_value());

    // Publishing reloads the rows through the running engine.
    ASSERT_TRUE(rig.seed("finder"));
    // Rows go by the controller's own list, so the energy status is dropped although the engine
    // reported it. Dock is on because no config.json was there at the start.
    const std::vector<ItemRow> expected = {
        {"dock", "Dock", true, false, synced, false},
        {"finder", "Finder", false, false, std::nullopt, false},
        {"wallpaper", "Wallpaper", false, false, std::nullopt, true},
    };
    EXPECT_EQ(rig.controller->rows(), expected);
}

TEST(AutoSyncControllerRestart, WithoutAnEngineStatusesComeFromTheStateFilesAndNoFolderIsMade) {
    FakeRig rig;  // no iCloud Drive folder on this Mac
    const Date synced(std::chrono::milliseconds(1'750'000'000'000));
    ItemState dock;
    dock.item = "dock";
    dock.lastSyncedAt = synced;
    writeState(rig.services->support(), dock);
    ItemState finder;
    finder.item = "finder";
    // Finder is in conflict but not switched on. The row must show the conflict all the same,
    // because the state file is read whether or not the area syncs.
    finder.conflict = Conflict{UUID::random(), "finder", snapshotOf("finder", 1), snapshotOf("finder", 2), synced,
                               Conflict::Side::remote, false};
    writeState(rig.services->support(), finder);

    ASSERT_TRUE(rig.restart());
    ASSERT_TRUE(rig.restart());  // the second restart's check must still find no iCloud Drive

    EXPECT_FALSE(rig.controller->iCloudAvailable());
    EXPECT_EQ(rig.services->enginesMade(), 0u);
    // Checks the parent folder, not just the drive folder in it. Had either restart created any
    // part of the path, the drive would look present from then on.
    EXPECT_FALSE(std::filesystem::exists(rig.services->home() / "Library" / "Mobile Documents"));
    const std::vector<ItemRow> expected = {
        {"dock", "Dock", true, false, synced, false},
        {"finder", "Finder", false, false, std::nullopt, true},
        {"wallpaper", "Wallpaper", false, false, std::nullopt, false},
    };
    EXPECT_EQ(rig.controller->rows(), expected);
}

TEST(AutoSyncControllerRestart, UnreadableStateOrConfigShowsRowsPlainlyWithoutALine) {
    struct Case {
        const char* name;
        const char* file;  // relative to the support folder
        std::vector<std::string> enabledRows;
        bool finderSyncedShown;
    };
    // The two kinds of damage spread differently. One unreadable state file costs every row its
    // status, so Finder's good date vanishes too; an unreadable config.json only leaves all areas
    // shown as off, while the dates still come from the state files.
    const std::vector<Case> cases = {
        {"a damaged state file", "state/dock.json", {"dock"}, false},
        {"a damaged config.json", "config.json", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRig rig;
        rig.services->createCloudDrive();
        ItemState finder;
        finder.item = "finder";
        finder.lastSyncedAt = Date(std::chrono::milliseconds(1'750'000'000'000));
        writeState(rig.services->support(), finder);
        rig.services->writeConfig({"dock"});
        // Written last so that it replaces the good config.json, or adds a broken Dock state
        // beside Finder's good one.
        testkit::writeFile(rig.services->support() / c.file, "{ not json");

        // While paused no engine is built, so the rows can come only from the files.
        ASSERT_TRUE(rig.setPaused(true));
        EXPECT_EQ(rig.enabledRows(), c.enabledRows);
        for (const ItemRow& row : rig.controller->rows()) {
            EXPECT_EQ(row.lastSynced.has_value(), row.item == "finder" && c.finderSyncedShown) << row.item;
            EXPECT_FALSE(row.hasConflict) << row.item;
        }
        EXPECT_TRUE(rig.activity.lines.empty());
        // The damaged file must be left exactly as found, not replaced with defaults.
        EXPECT_EQ(testkit::readFile(rig.services->support() / c.file), "{ not json");
    }
}

// MARK: - The user's actions

TEST(AutoSyncControllerActions, SwitchingAnAreaSaysSoAndStartsOrStopsSync) {
    FakeRig rig;
    rig.services->createCloudDrive();
    // An empty set, not a missing file: with no config.json the Dock would start switched on and
    // the first restart would already be running.
    rig.services->writeConfig({});
    ASSERT_TRUE(rig.restart());
    ASSERT_FALSE(rig.controller->isRunning());

    ASSERT_TRUE(rig.setEnabled("dock", true));
    EXPECT_TRUE(rig.controller->isRunning());
    EXPECT_EQ(rig.enabledRows(), std::vector<std::string>{"dock"});
    EXPECT_EQ(rig.script->liveSubscriptions.load(), 1);

    ASSERT_TRUE(rig.setEnabled("dock", false));
    EXPECT_FALSE(rig.controller->isRunning());
    EXPECT_EQ(rig.controller->coordinator(), nullptr);
    EXPECT_EQ(rig.script->liveSubscriptions.load(), 0);
    EXPECT_TRUE(rig.enabledRows().empty());

    const std::vector<autosync_tests::ActivityLines::Line> expected = {
        {Kind::info, "Auto-syncing dock"},
        {Kind::info, "Stopped auto-syncing dock"},
    };
    EXPECT_EQ(rig.activity.lines, expected);
}

TEST(AutoSyncControllerActions, SwitchingWithADamagedConfigSaysWhyAndLeavesTheFile) {
    FakeRig rig;
    rig.services->createCloudDrive();
    testkit::writeFile(rig.services->support() / "config.json", "[1, 2");
    // The request still completes when the change can't be saved; the failure shows up as an
    // activity line.
    ASSERT_TRUE(rig.setEnabled("dock", true));

    std::string error;
    // Reads the damaged file the way the app does to get the library's own wording, so the
    // expected line follows it. The check below makes sure that something was thrown; otherwise
    // the test would compare against an empty reason.
    try {
        ConfigStore(rig.services->support()).loadOrCreate();
    } catch (const PersistenceError& e) {
        error = e.description();
    }
    ASSERT_FALSE(error.empty());
    const std::vector<autosync_tests::ActivityLines::Line> expected = {
        {Kind::failure, "Couldn't change auto-sync for dock: " + error}};
    EXPECT_EQ(rig.activity.lines, expected);
    EXPECT_FALSE(rig.controller->isRunning());
    EXPECT_EQ(testkit::readFile(rig.services->support() / "config.json"), "[1, 2");
}

TEST(AutoSyncControllerActions, PausingStopsAndResumingStartsANewCoordinatorWithoutWritingAnything) {
    FakeRig rig;
    rig.services->createCloudDrive();
    ASSERT_TRUE(rig.restart());
    ASSERT_TRUE(rig.controller->isRunning());
    // Read only after the first start, because that start is what creates the file.
    const std::string config = testkit::readFile(rig.services->support() / "config.json");
    // Holding the old coordinator keeps its address in use, so the later comparison can't be
    // fooled by a new one allocated in the same place.
    const auto first = rig.controller->coordinator();

    ASSERT_TRUE(rig.setPaused(true));
    EXPECT_TRUE(rig.controller->isPaused());
    EXPECT_FALSE(rig.controller->isRunning());
    EXPECT_EQ(rig.controller->coordinator(), nullptr);
    EXPECT_EQ(rig.script->liveSubscriptions.load(), 0);

    ASSERT_TRUE(rig.setPaused(false));
    EXPECT_TRUE(rig.controller->isRunning());
    EXPECT_NE(rig.controller->coordinator(), first);
    EXPECT_EQ(rig.services->enginesMade(), 2u);
    EXPECT_EQ(rig.script->liveSubscriptions.load(), 1);
    EXPECT_EQ(testkit::readFile(rig.services->support() / "config.json"), config);
    EXPECT_TRUE(rig.activity.lines.empty());
}

TEST(AutoSyncControllerActions, PublishingUsesTheRunningEngineOrATemporaryOne) {
    struct Case {
        const char* name;
        bool paused;
        std::size_t enginesAfter;
    };
    // Both cases end with one engine made, for different reasons: when running, publishing reuses
    // the engine the restart built, and when paused it builds one just for this.
    for (const Case& c : {Case{"running", false, 1}, Case{"paused", true, 1}}) {
        SCOPED_TRACE(c.name);
        FakeRig rig;
        rig.services->createCloudDrive();
        if (c.paused) {
            ASSERT_TRUE(rig.setPaused(true));
        } else {
            ASSERT_TRUE(rig.restart());
        }
        ASSERT_TRUE(rig.seed("wallpaper"));
        EXPECT_EQ(rig.services->enginesMade(), c.enginesAfter);
        EXPECT_EQ(rig.script->seeded, std::vector<std::string>{"wallpaper"});
        const std::vector<autosync_tests::ActivityLines::Line> expected = {
            {Kind::success, "Published this Mac's wallpaper: " +
                                LocalOutcome::pushed(snapshotOf("wallpaper", 1)).description()}};
        EXPECT_EQ(rig.activity.lines, expected);
        EXPECT_EQ(rig.controller->isRunning(), !c.paused);
        // The temporary engine gets no coordinator, so publishing while paused subscribes to
        // nothing.
        EXPECT_EQ(rig.script->liveSubscriptions.load(), c.paused ? 0 : 1);
    }
}

TEST(AutoSyncControllerActions, PublishingFailuresAndMissingEngines) {
    {
        SCOPED_TRACE("the publication fails");
        // There is no drive folder and no restart here, so publishing has to build the engine
        // itself.
        FakeRig rig;
        const EngineError failure = EngineError::noConflict("dock");
        // Any EngineError would do; this one only supplies a description to look for in the line.
        rig.script->seed = [failure](const std::string&) -> LocalOutcome { throw failure; };
        ASSERT_TRUE(rig.seed("dock"));
        const std::vector<autosync_tests::ActivityLines::Line> expected = {
            {Kind::failure, "Couldn't publish dock: " + failure.description()}};
        EXPECT_EQ(rig.activity.lines, expected);
    }
    {
        SCOPED_TRACE("no engine can be built");
        FakeRig rig;
        rig.services->failMakeEngine(std::make_exception_ptr(PersistenceError::malformedConfig("bad")));
        // When the engine can't be built, publishing ends quietly: it settles, but adds no line
        // and doesn't reload the rows. Starting auto-sync treats the same failure differently, as
        // the next test shows.
        int rowChanges = 0;
        // The subscription is kept in a variable so that the observer stays registered through the
        // publication.
        Subscription watch = rig.controller->observe([&](std::string_view field) {
            if (field == "rows") ++rowChanges;
        });
        ASSERT_TRUE(rig.seed("dock"));
        EXPECT_TRUE(rig.activity.lines.empty());
        EXPECT_EQ(rowChanges, 0);
        EXPECT_TRUE(rig.script->seeded.empty());
    }
}

TEST(AutoSyncControllerActions, AnEngineThatCannotBeBuiltIsSaidOnce) {
    FakeRig rig;
    rig.services->createCloudDrive();
    const PersistenceError failure = PersistenceError::io("/nowhere/config.json", "Permission denied");
    // The factory fails before it returns an engine, so there must be neither an engine nor a
    // coordinator afterwards, just the one line.
    rig.services->failMakeEngine(std::make_exception_ptr(failure));
    ASSERT_TRUE(rig.restart());
    const std::vector<autosync_tests::ActivityLines::Line> expected = {
        {Kind::failure, "Auto-sync couldn't start: " + failure.description()}};
    EXPECT_EQ(rig.activity.lines, expected);
    EXPECT_FALSE(rig.controller->isRunning());
    EXPECT_EQ(rig.controller->engine(), nullptr);
    EXPECT_EQ(rig.controller->coordinator(), nullptr);
}

// MARK: - Overlapping restarts

TEST(AutoSyncControllerOverlap, TwoSwitchesInQuickSuccessionLeaveOneCoordinator) {
    FakeRig rig;
    rig.services->createCloudDrive();
    rig.script->closeGate();
    bool firstDone = false;
    bool secondDone = false;
    rig.controller->setEnabled("wallpaper", true, [&] { firstDone = true; });
    ASSERT_TRUE(rig.untilPassHeld());  // the first restart is in its first pass
    // Both requests arrive while the first start is held in its pass. They must not start engines
    // of their own beside it, but wait and be served together.
    rig.controller->setEnabled("finder", true, [&] { secondDone = true; });
    rig.controller->restart();
    // Lets the controller take in the waiting requests while the gate is still closed, so the
    // overlap really happens.
    rig.main.runPending();
    rig.script->openGate();
    ASSERT_TRUE(rig.until([&] { return firstDone && secondDone; }));

    EXPECT_TRUE(rig.controller->isRunning());
    EXPECT_EQ(rig.enabledRows(), (std::vector<std::string>{"dock", "finder", "wallpaper"}));
    // Dock is in the set because the first switch found no config.json and began from the
    // first-launch defaults. The last engine must have read the file after both switches were
    // saved.
    EXPECT_EQ(rig.controller->engine()->config().enabledItems,
              (std::set<std::string, std::less<>>{"dock", "finder", "wallpaper"}));
    // The requests that came in meanwhile were served by one more start.
    EXPECT_EQ(rig.services->enginesMade(), 2u);
    EXPECT_EQ(rig.script->liveSubscriptions.load(), 1);
    EXPECT_EQ(rig.script->mostLiveSubscriptions.load(), 1);
    // The replaced engine may be let go a little later on another thread, so this waits instead of
    // checking once.
    ASSERT_TRUE(rig.until([&] { return rig.services->enginesAlive() == 1; }));
}

TEST(AutoSyncControllerOverlap, TheLastRequestDecides) {
    FakeRig rig;
    rig.services->createCloudDrive();
    rig.script->closeGate();
    bool enabled = false;
    bool paused = false;
    rig.controller->setEnabled("wallpaper", true, [&] { enabled = true; });
    ASSERT_TRUE(rig.untilPassHeld());
    // Comes while the first start can't finish. That start must not leave sync running once its
    // pass ends, yet the callbacks of both requests still have to fire.
    rig.controller->setPaused(true, [&] { paused = true; });
    rig.script->openGate();
    ASSERT_TRUE(rig.until([&] { return enabled && paused; }));

    EXPECT_FALSE(rig.controller->isRunning());
    EXPECT_EQ(rig.controller->coordinator(), nullptr);
    EXPECT_EQ(rig.script->liveSubscriptions.load(), 0);
    ASSERT_TRUE(rig.until([&] { return rig.services->enginesAlive() == 0; }));

    // Resuming before a pending pause was served also ends running.
    bool resumed = false;
    bool pausedAgain = false;
    // The two calls go out with no turn of the main thread between them. Both callbacks fire, but
    // the later value holds.
    rig.controller->setPaused(false, [&] { resumed = true; });
    rig.controller->setPaused(true, [&] { pausedAgain = true; });
    ASSERT_TRUE(rig.until([&] { return resumed && pausedAgain; }));
    EXPECT_FALSE(rig.controller->isRunning());
    EXPECT_EQ(rig.script->liveSubscriptions.load(), 0);
    // Still 1 from the very first start: the short resume never had a second subscription live
    // beside another.
    EXPECT_EQ(rig.script->mostLiveSubscriptions.load(), 1);
}

TEST(AutoSyncControllerOverlap, WorkFinishingAfterTheControllerWentAwayIsDropped) {
    FakeRig rig;
    rig.services->createCloudDrive();
    rig.script->closeGate();
    bool done = false;
    rig.controller->restart([&] { done = true; });
    ASSERT_TRUE(rig.untilPassHeld());
    ASSERT_TRUE(rig.until([&] { return rig.controller->coordinator() != nullptr; }));
    // A weak pointer, so that the test itself doesn't keep the controller alive. It expires at the
    // reset below even though a pass is still held, which shows that the pass doesn't own the
    // controller.
    std::weak_ptr<AutoSyncController> gone = rig.controller;
    rig.controller.reset();
    EXPECT_TRUE(gone.expired());
    rig.script->openGate();
    // The first pass ends and lets the engine go; its result finds no one.
    ASSERT_TRUE(testkit::waitUntil([&] { return rig.services->enginesAlive() == 0; }, 20s));
    // Runs the result that the ended pass may have queued. It has to find the controller gone, so
    // the callback stays uncalled and no line is added.
    rig.main.runPending();
    EXPECT_FALSE(done);
    EXPECT_TRUE(rig.activity.lines.empty());
}

// MARK: - Events

TEST(AutoSyncControllerEvents, CoordinatorEventsBecomeActivityLinesAndTheLastEvent) {
    // Made once here so that the event sent and the text expected come from the same error.
    const TransportError transportFailure = TransportError::io("the folder went away");
    const EngineError itemFailure = EngineError::noConflict("dock");
    struct Case {
        // Each case runs arrange before the start and trigger once sync is running. An empty line
        // means that no activity line may appear, and an empty lastEvent that it must stay unset.
        const char* name;
        // Sets the scene before the start, then makes the event happen.
        std::function<void(FakeRig&)> arrange;
        std::function<void(FakeRig&)> trigger;
        std::optional<autosync_tests::ActivityLines::Line> line;
        std::optional<std::string> lastEvent;
    };
    const std::vector<Case> cases = {
        {"a remote outcome", [](FakeRig& rig) { rig.script->remote = [](const std::string&) { return RemoteOutcome::stale(); }; },
         [](FakeRig& rig) { rig.runningTransport().send(TransportEvent::changed("dock")); },
         autosync_tests::ActivityLines::Line{Kind::info, "Auto-sync dock: stale"}, "dock: stale"},
        {"a remote outcome with a snapshot",
         [](FakeRig& rig) {
             rig.script->remote = [](const std::string& item) { return RemoteOutcome::applied(snapshotOf(item, 7)); };
         },
         [](FakeRig& rig) { rig.runningTransport().send(TransportEvent::changed("dock")); },
         autosync_tests::ActivityLines::Line{Kind::info,
                                             "Auto-sync dock: " + RemoteOutcome::applied(snapshotOf("dock", 7)).description()},
         "dock: " + RemoteOutcome::applied(snapshotOf("dock", 7)).description()},
        {"a local outcome changes only the last event",
         [](FakeRig& rig) { rig.script->local = [](const std::string&) { return LocalOutcome::echoSuppressed(); }; },
         [](FakeRig& rig) {
             // A local change waits out a quiet time on the manual scheduler. The test must see
             // the new sleeper before moving time on: an advance made earlier would pass before
             // the sleep began, and the change would never be handled.
             const std::size_t before = rig.scheduler->sleeperCount();
             rig.controller->coordinator()->noteLocalChange("dock");
             ASSERT_TRUE(rig.scheduler->waitForSleepers(before + 1));
             rig.scheduler->advance(5s);
         },
         std::nullopt, "dock: echoSuppressed"},
        {"a published copy removed", [](FakeRig&) {},
         [](FakeRig& rig) { rig.runningTransport().send(TransportEvent::removed("dock")); },
         autosync_tests::ActivityLines::Line{Kind::info, "dock was removed from iCloud Drive"}, std::nullopt},
        {"a transport failure", [](FakeRig&) {},
         [transportFailure](FakeRig& rig) { rig.runningTransport().send(TransportEvent::error(transportFailure)); },
         autosync_tests::ActivityLines::Line{Kind::failure, "Auto-sync: transport: " + transportFailure.description()},
         std::nullopt},
        {"a failure of one area in the first pass",
         [itemFailure](FakeRig& rig) {
             // The error takes the place of the remote outcome and there is no local one. The
             // trigger is empty because the first pass, run by the restart, is itself the event.
             rig.script->syncAll = [itemFailure](const EngineConfig&) {
                 std::map<std::string, ItemSyncResult> results;
                 results.emplace("dock", ItemSyncResult{std::make_exception_ptr(itemFailure), std::nullopt});
                 return results;
             };
         },
         [](FakeRig&) {},
         autosync_tests::ActivityLines::Line{Kind::failure,
                                             "Auto-sync: initialSync 'dock': " + itemFailure.description()},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRig rig;
        rig.services->createCloudDrive();
        c.arrange(rig);
        ASSERT_TRUE(rig.restart());
        ASSERT_TRUE(rig.controller->isRunning());
        c.trigger(rig);
        // Waits for something the case expects: the last event if there is one, otherwise the
        // line. Waiting for a line in the local case would run into the time limit, because none
        // is due.
        if (c.lastEvent) {
            ASSERT_TRUE(rig.until([&] { return rig.controller->lastEvent().has_value(); }));
        } else {
            ASSERT_TRUE(rig.until([&] { return !rig.activity.lines.empty(); }));
        }
        // Gives a surplus line or event the chance to arrive before the exact comparison.
        rig.main.runPending();
        EXPECT_EQ(rig.controller->lastEvent(), c.lastEvent);
        if (c.line) {
            EXPECT_EQ(rig.activity.lines, std::vector<autosync_tests::ActivityLines::Line>{*c.line});
        } else {
            EXPECT_TRUE(rig.activity.lines.empty());
        }
    }
}

TEST(AutoSyncControllerEvents, AnAreaAwaitingItsFirstCopyIsSaidFirstThenMarkedAndStaysMarked) {
    FakeRig rig;
    rig.services->createCloudDrive();
    rig.services->writeConfig({"dock", "wallpaper"});
    // Neither area has a remote copy; only the local outcome tells them apart. Dock is already in
    // sync and must stay unmarked, while wallpaper waits for a first publication.
    rig.script->syncAll = [](const EngineConfig&) {
        std::map<std::string, ItemSyncResult> results;
        results.emplace("dock", ItemSyncResult{RemoteOutcome::noRemote(), LocalOutcome::alreadyInSync()});
        results.emplace("wallpaper", ItemSyncResult{RemoteOutcome::noRemote(), LocalOutcome::awaitingSeed()});
        return results;
    };
    const std::string hint =
        "wallpaper hasn't been published by any Mac yet. Use \u201cPublish this Mac\u2019s copy\u201d on the Mac whose "
        "setup should win.";
    // Set once, at the first rows change that shows the mark, to whether the hint was already in
    // the activity list. If the mark never came it would stay empty, which doesn't equal true, so
    // the check below fails then too.
    std::optional<bool> saidBeforeMarked;
    Subscription watch = rig.controller->observe([&](std::string_view field) {
        if (field == "rows" && !saidBeforeMarked && rig.row("wallpaper").awaitingSeed) {
            saidBeforeMarked = rig.activity.contains(Kind::info, hint);
        }
    });
    ASSERT_TRUE(rig.restart());
    ASSERT_TRUE(rig.until([&] { return rig.row("wallpaper").awaitingSeed; }));
    EXPECT_EQ(saidBeforeMarked, true);
    EXPECT_FALSE(rig.row("dock").awaitingSeed);
    // The whole list is compared, so the hint must appear once and Dock must add nothing.
    EXPECT_EQ(rig.activity.lines, (std::vector<autosync_tests::ActivityLines::Line>{{Kind::info, hint}}));

    // Publishing, pausing and resuming keep the mark for the rest of the process.
    ASSERT_TRUE(rig.seed("wallpaper"));
    ASSERT_TRUE(rig.setPaused(true));
    EXPECT_TRUE(rig.row("wallpaper").awaitingSeed);
    // Only the start is compared, since the rest is the snapshot's own description.
    EXPECT_TRUE(rig.activity.anyStartingWith(Kind::success, "Published this Mac's wallpaper: pushed(Snapshot("));
}

// MARK: - Shutdown

TEST(AutoSyncControllerShutdown, TheServicesShutdownStopsTheRunningCoordinatorAndNothingStartsAfterwards) {
    FakeRig rig;
    rig.services->createCloudDrive();
    ASSERT_TRUE(rig.restart());
    ASSERT_EQ(rig.script->liveSubscriptions.load(), 1);
    // Held weakly, because a shared pointer in the test would keep the coordinator alive and the
    // expiry check would fail.
    const std::weak_ptr<SyncCoordinator> coordinator = rig.controller->coordinator();

    // The checks that follow don't wait or run the main thread, so stopping the coordinator and
    // letting the engine go must be finished when this returns.
    rig.services->shutdown();
    EXPECT_EQ(rig.script->liveSubscriptions.load(), 0) << "the coordinator stopped before shutdown returned";
    EXPECT_TRUE(coordinator.expired());
    EXPECT_EQ(rig.controller->eventTask(), nullptr);
    EXPECT_EQ(rig.services->enginesAlive(), 0u);
    EXPECT_FALSE(rig.controller->isRunning());

    // Neither a restart nor publishing builds an engine any more: each is
    // settled at once.
    int settled = 0;
    // Both callbacks must run inside the calls themselves: the count is 2 before the main thread
    // gets a turn. A caller waiting on either one is thus not left hanging after shutdown.
    rig.controller->restart([&settled] { ++settled; });
    rig.controller->seed("dock", [&settled] { ++settled; });
    EXPECT_EQ(settled, 2);
    rig.main.runPending();
    EXPECT_EQ(rig.services->enginesMade(), 1u);
    EXPECT_EQ(rig.controller->coordinator(), nullptr);
    EXPECT_TRUE(rig.script->seeded.empty());
}

TEST(AutoSyncControllerShutdown, AShutdownDuringARestartLetsItsFirstPassEndAndSettlesNothing) {
    FakeRig rig;
    rig.services->createCloudDrive();
    rig.script->closeGate();
    bool done = false;
    rig.controller->restart([&done] { done = true; });
    ASSERT_TRUE(rig.untilPassHeld());
    ASSERT_TRUE(rig.until([&] { return rig.controller->coordinator() != nullptr; }));

    // Must return while the first pass is still held. The gate is opened by this same thread on
    // the next line, so a shutdown that waited for the pass would sit there until the 20 seconds
    // ran out.
    rig.services->shutdown();
    rig.script->openGate();
    // The first pass ends into a stopped coordinator, which ends the
    // transport's subscription instead of starting its triggers; the start's
    // outcome is on its way to the main thread once the engine is let go.
    ASSERT_TRUE(testkit::waitUntil([&] { return rig.services->enginesAlive() == 0; }, 20s));
    EXPECT_EQ(rig.script->liveSubscriptions.load(), 0);
    // Delivers the late outcome of the start, which must not bring the stopped coordinator back.
    rig.main.runPending();
    EXPECT_FALSE(rig.controller->isRunning()) << "a stopped coordinator counts as running";
    EXPECT_EQ(rig.controller->coordinator(), nullptr);
    // A restart already under way when shutdown comes never calls back, unlike one asked for
    // afterwards, which settles at once.
    EXPECT_FALSE(done);
}

}  // namespace
}  // namespace quillmere
