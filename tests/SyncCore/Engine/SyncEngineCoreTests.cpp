/*
 * Tests how the sync engine is built, queued, restarted and run as a full pass, against a
 * simulated Mac whose transport, clock, scheduler and restarter the tests control. Most tests put
 * a state and a published copy in place, arm a fault or hook, call the engine, then compare the
 * outcome with the log, the stored state and the recorded transport calls. Tests that hold the
 * engine in mid-run start it on another thread, and must free it before their futures are
 * destroyed. The manual scheduler stamps each recorded step, so waits are measured in simulated
 * time and not in real time.
 */
#include "SyncCore/Engine/EngineError.hpp"
#include "Platform/PersistenceError.hpp"
#include "SyncCore/Engine/InMemoryStateStore.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "SyncCore/Modules/ModuleError.hpp"
#include "SyncCore/Transports/LocalFolderDownloader.hpp"
#include "SyncCore/Transports/TransportError.hpp"
#include "tests/SyncCore/Engine/SyncEngineTestHelpers.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/ExpectThrows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

namespace quillmere {
namespace {

using namespace engine_tests;
using testkit::JSONFileModule;
using testkit::SimulatedMac;
using testkit::TemporaryDirectory;

// Runs its action when the scope ends, however it ends.
class Finally {
public:
    explicit Finally(std::function<void()> action) : action_(std::move(action)) {}
    // Destructors are noexcept by default, so an action that throws would end the whole test
    // process. The actions passed here only release held pulls or request a stop.
    ~Finally() { action_(); }
    // Copying is deleted so that the action runs once. The declared destructor and deleted copies
    // also rule out moves, so the guard stays in the scope that made it.
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    std::function<void()> action_;
};

// The two modules hold different payloads, so the payload that gets pushed shows which one serves
// the item.
TEST(SyncEngineConstruction, SecondModuleForAnItemIsLoggedAndTheFirstServesANullOneIsPassedOver) {
    TemporaryDirectory folder;
    auto first = std::make_shared<JSONFileModule>("dock", folder / "first.json");
    auto second = std::make_shared<JSONFileModule>("dock", folder / "second.json");
    first->write(dock(1));
    second->write(dock(2));
    auto log = std::make_shared<RecordingLogHandler>();
    // The transport gets its own logger, so the recording handler below receives the engine's
    // records alone.
    auto transport = ICloudDriveTransport::makeDefault(folder / "cloud", std::make_shared<LocalFolderDownloader>(),
                                                       2.0, Logger("transport"));
    // The null entry stands last in the list. The engine logs at trace level, so a message about
    // it would show up as a second record.
    SyncEngine engine(SyncEngine::Parts{
        .machine = MachineID("MAC-A"),
        .modules = {first, second, nullptr},
        .transport = transport,
        .stateStore = std::make_shared<InMemoryStateStore>(),
        .archive = ConflictArchive(folder / "conflicts"),
        .config = EngineConfig{{"dock"}, {}},
        .restarter = std::make_shared<testkit::RecordingRestarter>(),
        .clock = std::make_shared<ManualClock>(),
        .logger = Logger("engine", LogLevel::trace, log),
    });

    // Fatal on purpose: the next lines index the first record, which must exist.
    ASSERT_EQ(log->records().size(), 1u);
    EXPECT_EQ(log->records()[0].level, LogLevel::error);
    EXPECT_EQ(log->records()[0].message, "Duplicate module for item 'dock'; keeping the first");
    EXPECT_TRUE(log->records()[0].metadata.empty());

    // Seeding makes the engine capture a value and push it. dock(1) comes from the first module,
    // and the second module's capture count stays at zero.
    const LocalOutcome seeded = engine.seed("dock");
    ASSERT_EQ(seeded.kind(), LocalOutcome::Kind::pushed);
    EXPECT_EQ(seeded.snapshot()->payload, dock(1));
    EXPECT_EQ(second->captureCount(), 0u);
}

// The settle time is checked when the engine is constructed, so an impossible wait fails there and
// not in the middle of a later restart.
TEST(SyncEngineConstruction, ASettleTimeTooLongToWaitForIsRefusedAndNoneAtAllIsNoWait) {
    TemporaryDirectory folder;
    // Builds fresh parts for each engine. Only the settle time differs between calls, so a
    // difference in the result can only come from that value.
    const auto parts = [&](double settle) {
        return SyncEngine::Parts{
            .machine = MachineID("MAC-A"),
            .modules = {},
            .transport = ICloudDriveTransport::makeDefault(folder / "cloud", std::make_shared<LocalFolderDownloader>(),
                                                           2.0, Logger("transport")),
            .stateStore = std::make_shared<InMemoryStateStore>(),
            .archive = ConflictArchive(folder / "conflicts"),
            .config = EngineConfig{},
            .restarter = std::make_shared<testkit::RecordingRestarter>(),
            .postRestartSettle = settle,
            .logger = Logger("engine", LogLevel::critical),
        };
    };
    // 1e300 is finite, so a check for infinity alone would not refuse it.
    for (const double settle : {std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_THROW(SyncEngine{parts(settle)}, std::invalid_argument) << settle;
    }
    // Zero, negative and NaN values are accepted. NaN makes every ordered comparison false, so
    // rewriting the range check the other way round could start refusing it.
    for (const double settle : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 2.0}) {
        EXPECT_NO_THROW(SyncEngine{parts(settle)}) << settle;
    }
}

// Gives each test a fresh Mac with three items.
class SyncEngineCore : public ::testing::Test {
protected:
    // Declared before the Mac because the Mac's paths are built from it. Members are destroyed in
    // reverse order, so the folder also outlives the Mac.
    TemporaryDirectory folder;
    SimulatedMac mac{"MAC-A", folder / "a", folder / "cloud", SimulatedMac::Options::of({"dock", "finder", "wallpaper"})};
};

// One operation holds the engine's lock inside a held pull while two others queue behind it, one
// after the other.
TEST_F(SyncEngineCore, QueuedOperationsRunAfterTheHolderInTheOrderTheyArrived) {
    publishAsOtherMac(mac, snapshotBy("MAC-B", dock(5), vv({{"MAC-B", 1}}), mac.clock->now()));
    mac.transport->holdPulls();
    // The futures are declared before the guard, so the guard is destroyed first. A future from
    // std::async blocks in its destructor until its task ends, so the reverse order would hang the
    // test when an assertion returns early.
    std::future<RemoteOutcome> remote;
    std::future<LocalOutcome> finder;
    std::future<LocalOutcome> wallpaper;
    // Whatever happens below, nothing is left waiting when the futures join.
    const Finally release([&] { mac.transport->releasePulls(); });

    remote = std::async(std::launch::async, [&] { return mac.engine().remoteChanged("dock"); });
    // Waiting until the pull is really held ensures that the dock run owns the lock before another
    // operation starts.
    ASSERT_TRUE(mac.transport->waitForHeldPulls(1));
    finder = std::async(std::launch::async, [&] { return mac.engine().localChanged("finder"); });
    // The next operation starts only once this one is counted as queued. Without this wait, the
    // threads could arrive in either order. The holder is not part of the count: with dock running
    // and finder waiting it is 1.
    ASSERT_TRUE(testkit::waitUntil([&] { return mac.engine().queuedOperationCount() == 1; }));
    wallpaper = std::async(std::launch::async, [&] { return mac.engine().localChanged("wallpaper"); });
    ASSERT_TRUE(testkit::waitUntil([&] { return mac.engine().queuedOperationCount() == 2; }));

    // The queued operations have not started: the lock spans the whole pull.
    EXPECT_EQ(mac.module("finder").captureCount(), 0u);
    // A capture here would mean that a queued operation had slipped past the lock while the pull
    // was still held.
    EXPECT_EQ(mac.module("wallpaper").captureCount(), 0u);
    // status() is not queued behind them.
    EXPECT_EQ(mac.engine().status().size(), 3u);

    mac.transport->releasePulls();
    EXPECT_EQ(remote.get().kind(), RemoteOutcome::Kind::applied);
    // Nothing is published for finder or wallpaper and neither was ever synced, so both end by
    // waiting for a seed.
    EXPECT_EQ(finder.get(), LocalOutcome::awaitingSeed());
    EXPECT_EQ(wallpaper.get(), LocalOutcome::awaitingSeed());
    // The order of the pulls is the proof of first come, first served: holder, then finder, then
    // wallpaper.
    EXPECT_EQ(mac.transport->calls(), (std::vector<std::string>{"pull:dock", "pull:finder", "pull:wallpaper"}));
    EXPECT_EQ(mac.engine().queuedOperationCount(), 0u);
}

// If the lock stayed taken after an exception, the second seed would never return.
TEST_F(SyncEngineCore, FailedOperationReleasesTheLock) {
    mac.transport->failPulls(std::make_exception_ptr(TransportError::io("offline")));
    mac.write("dock", dock(1));
    EXPECT_THROW(mac.engine().seed("dock"), TransportError);
    // The armed fault hits one pull only, so this seed succeeds without clearing it.
    EXPECT_EQ(mac.engine().seed("dock").kind(), LocalOutcome::Kind::pushed);
}

// Rows come from the union of the engine's modules and the stored states. Being enabled is not
// enough: wallpaper is enabled here but has neither module nor state, so it gets no row.
TEST_F(SyncEngineCore, StatusListsModulesAndStoredStatesAndSkipsStrayNames) {
    mac.rebuildEngine(
        SimulatedMac::Options::of({"dock", "finder"}, {"dock", "wallpaper"}, {{"dock", MachineID("MAC-Z")}}));
    const Snapshot synced = snapshotBy("MAC-B", dock(3), vv({{"MAC-B", 1}}), mac.clock->now(), "finder");
    ItemState finder{"finder", synced, std::nullopt, synced.hash, std::nullopt, at("2026-01-02T03:04:05.000Z"),
                     std::nullopt};
    // The conflict is what turns the fifth column of finder's row to true.
    finder.conflict = Conflict{UUID::random(), "finder", synced, synced, mac.clock->now(), Conflict::Side::local,
                               true};
    mac.states->save(finder);
    // No module exists for mail, so its row comes from this state alone. Its hash column stays
    // empty although the state carries "abc", while finder's column shows the hash of its synced
    // snapshot.
    mac.states->save(ItemState{"mail", std::nullopt, "abc", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    // These files are written straight into the state folder. The first name fails the item
    // pattern by its leading dot, the second by its capital letter, and each costs a warning but
    // not the report.
    testkit::writeFile(mac.stateFolder / ".tmp.json", "{}");
    testkit::writeFile(mac.stateFolder / "Notes.json", "{}");

    const std::vector<ItemStatus> rows = mac.engine().status();
    const std::vector<ItemStatus> expected{
        {"dock", true, MachineID("MAC-Z"), std::nullopt, false, std::nullopt},
        {"finder", false, std::nullopt, at("2026-01-02T03:04:05.000Z"), true, synced.hash},
        {"mail", false, std::nullopt, std::nullopt, false, std::nullopt},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(messages(mac, LogLevel::warning),
              (std::vector<std::string>{
                  "Skipping state of '.tmp' in the status report: Invalid item name '.tmp': must match "
                  "^[a-z0-9][a-z0-9._-]{0,63}$",
                  "Skipping state of 'Notes' in the status report: Invalid item name 'Notes': must match "
                  "^[a-z0-9][a-z0-9._-]{0,63}$"}));
}

// Unlike a stray name, damaged content under a valid item name is not skipped: the whole report
// fails, so the damage cannot pass for an item that was never synced.
TEST_F(SyncEngineCore, StatusFailsOnACorruptStateFile) {
    testkit::writeFile(mac.stateFolder / "dock.json", "not json");
    EXPECT_THROW(mac.engine().status(), PersistenceError);
}

// A published document altered after it was hashed, or stored under another
// item's name, as a transport that does not check would hand it over.
struct TamperCase {
    const char* name;
    // Receives the good snapshot and returns what the engine's pull will deliver in its place.
    std::function<Snapshot(Snapshot)> tamper;
    // The exact error text. The remote path throws it, and the local path repeats it at the end of
    // its warning.
    std::string expectedError;
};

// Failures and test listings name the case instead of dumping its bytes.
void PrintTo(const TamperCase& c, std::ostream* out) { *out << c.name; }

class TamperedDocuments : public SyncEngineCore, public ::testing::WithParamInterface<TamperCase> {};

// The same bad document has two effects. The remote path must throw and leave the Mac untouched,
// while the local path warns and carries on as if nothing were published.
TEST_P(TamperedDocuments, FailTheRemotePathAndCountAsUnpublishedForTheLocalPath) {
    const Snapshot good = snapshotBy("MAC-B", dock(5), vv({{"MAC-B", 1}}), mac.clock->now());
    publishAsOtherMac(mac, good);
    // Unlike a failed pull, this alteration stays in force until the faults are cleared, so it
    // reaches the pulls of all three engine calls below.
    mac.transport->alterPulls([&](std::optional<Snapshot> pulled) -> std::optional<Snapshot> {
        // An item without a published copy has nothing to alter.
        if (!pulled) return pulled;
        return GetParam().tamper(*pulled);
    });
    mac.write("dock", dock(7));

    testkit::expectThrows<Error>([&] {
        mac.engine().remoteChanged("dock");
    }, GetParam().expectedError);
    // The check comes before any effect: no state is saved and the module is never asked to apply
    // the document.
    EXPECT_FALSE(mac.state("dock"));
    EXPECT_EQ(mac.module("dock").applyCount(), 0u);

    const std::string warning =
        "Published copy of 'dock' failed verification; treating it as unpublished: " + GetParam().expectedError;
    EXPECT_EQ(mac.engine().localChanged("dock"), LocalOutcome::awaitingSeed());
    // Exactly one warning at this point, from the local run. The remote run before it reported by
    // throwing and added none.
    EXPECT_EQ(messages(mac, LogLevel::warning), std::vector<std::string>{warning});
    const LocalOutcome seeded = mac.engine().seed("dock");
    ASSERT_EQ(seeded.kind(), LocalOutcome::Kind::pushed);
    // The bad copy's history is not merged. Its MAC-B counter is left out, and the seed starts at
    // 1 for this Mac as on an empty transport.
    EXPECT_EQ(seeded.snapshot()->vector, vv({{"MAC-A", 1}}));
    // With the alteration gone, the stored document is compared whole with the seed's snapshot,
    // which shows that the seed replaced the other Mac's copy.
    mac.transport->clearFaults();
    EXPECT_EQ(published(mac), *seeded.snapshot());
}

// The last argument turns each case name into part of the test name, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Verification, TamperedDocuments,
    ::testing::Values(
        TamperCase{"PayloadAlteredAfterHashing",
                   [](Snapshot s) {
                       // Only the payload changes, and the stored hash still belongs to dock(5).
                       // The error therefore expects the hash of dock(5) and computes that of
                       // dock(6).
                       s.payload = dock(6);
                       return s;
                   },
                   "Snapshot hash mismatch: expected " + payloadHash(dock(5)) + ", computed " + payloadHash(dock(6))},
        TamperCase{"AnotherItemsDocument",
                   [](Snapshot s) { return Snapshot::make("finder", s.payload, s.vector, s.writtenAt, s.writtenBy); },
                   "Pulled snapshot for 'finder' while asking for 'dock'"}),
    [](const ::testing::TestParamInfo<TamperCase>& info) { return std::string(info.param.name); });

// Only a document that fails verification counts as unpublished. After a timeout a copy may well
// exist, and a seed that went on could overwrite it unseen, so the error reaches the caller and no
// warning is logged.
TEST_F(SyncEngineCore, OtherTransportFailuresStillFailTheLocalPath) {
    mac.write("dock", dock(1));
    mac.transport->failPulls(std::make_exception_ptr(TransportError::downloadTimedOut("dock")));
    EXPECT_THROW(mac.engine().seed("dock"), TransportError);
    EXPECT_TRUE(messages(mac, LogLevel::warning).empty());
}

// Restarts and the settle wait, timed by the manual scheduler.
class RestartAndSettle : public SyncEngineCore {
protected:
    void SetUp() override {
        // The last option is the settle time of 2 seconds that the tests below measure.
        mac.rebuildEngine(SimulatedMac::Options::of({"dock"}, {}, {}, 2.0));
        syncedOn(mac, snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 1}}), mac.clock->now()));
        publishAsOtherMac(mac, snapshotBy("MAC-B", dock(2), vv({{"MAC-B", 2}}), mac.clock->now()));
        // The hooks are set last, so nothing done during the setup appears among the recorded
        // steps.
        mac.module("dock").setBeforeApply([this](const Snapshot&) { note("apply"); });
        mac.restarter->setOnRestart([this](const std::vector<std::string>&) { note("restart"); });
        mac.module("dock").setBeforeCapture([this] { note("capture"); });
    }

    // Called on the thread that runs the engine, while the test thread may be reading the steps,
    // hence the lock.
    void note(const std::string& step) {
        std::lock_guard lock(mutex);
        steps.emplace_back(step, mac.scheduler->now());
    }

    // Returns a copy taken under the lock, so the caller can look through it while the engine goes
    // on recording.
    std::vector<std::pair<std::string, Date>> recorded() {
        std::lock_guard lock(mutex);
        return steps;
    }

    std::mutex mutex;
    std::vector<std::pair<std::string, Date>> steps;
};

// Stops the run inside the settle wait and moves simulated time up to its edge, to show that the
// second capture does not come early.
TEST_F(RestartAndSettle, RecaptureComesTheSettleTimeAfterTheRestart) {
    mac.module("dock").setRestartTargets({"Dock"});
    std::future<RemoteOutcome> run;
    std::stop_source abandon;
    // If an assertion returns early, the stop request ends the settle wait. Otherwise the future's
    // destructor would wait for simulated time that nobody advances.
    const Finally cleanUp([&] { abandon.request_stop(); });
    run = std::async(std::launch::async, [&] { return mac.engine().remoteChanged("dock", abandon.get_token()); });
    // Once a sleeper is registered, the restart is done and the engine is in its settle wait, so
    // the time read next is the time of the restart.
    ASSERT_TRUE(mac.scheduler->waitForSleepers(1));
    const Date restartedAt = mac.scheduler->now();
    EXPECT_EQ(recorded().back().first, "restart");

    // 1999 ms is one short of the 2 seconds, and the single millisecond after it completes them.
    mac.scheduler->advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(recorded().back().first, "restart");  // still settling
    mac.scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(run.get().kind(), RemoteOutcome::Kind::applied);

    const auto all = recorded();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].first, "capture");  // the local capture that decides
    EXPECT_EQ(all[1].first, "apply");
    EXPECT_EQ(all[2].first, "restart");
    EXPECT_EQ(all[3].first, "capture");
    // The re-capture must lie at least the full settle time after the restart, measured on the
    // simulated clock.
    EXPECT_GE(all[3].second - restartedAt, std::chrono::seconds(2));
    EXPECT_EQ(mac.restarter->calls(), (std::vector<std::vector<std::string>>{{"Dock"}}));
}

// The area names processes to restart, but none was found to restart (as on
// a system that has no Dock): nothing is coming back up, so the re-capture
// follows at once. Time stands still here; a settle wait would never end.
TEST_F(RestartAndSettle, NothingRestartedMeansNoWait) {
    mac.module("dock").setRestartTargets({"Dock"});
    // The restarter is still called and still records its targets, but reports that it found
    // nothing to restart.
    mac.restarter->setFindsProcesses(false);
    std::stop_source abandon;
    const Finally cleanUp([&] { abandon.request_stop(); });
    std::future<RemoteOutcome> run =
        std::async(std::launch::async, [&] { return mac.engine().remoteChanged("dock", abandon.get_token()); });
    // The 10 seconds are real time and only bound a failure. A run that waits to settle shows up
    // here as a failed check, and the stop request below then lets it finish.
    EXPECT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the engine waited the settle time with nothing restarted";
    abandon.request_stop();
    EXPECT_EQ(run.get().kind(), RemoteOutcome::Kind::applied);

    EXPECT_EQ(mac.restarter->calls(), (std::vector<std::vector<std::string>>{{"Dock"}}));
    const auto all = recorded();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].first, "restart");
    EXPECT_EQ(all[3].first, "capture");
    // Equal times prove that no settle wait lies between the restart and the capture.
    EXPECT_EQ(all[3].second, all[2].second);
    EXPECT_EQ(mac.state("dock")->appliedHash, payloadHash(dock(2)));
}

// Without targets the restarter is not even called, so the steps are capture, apply, capture. The
// engine runs on the test thread because nothing should make it wait.
TEST_F(RestartAndSettle, NoRestartTargetsMeansNoRestartAndNoWait) {
    EXPECT_EQ(mac.engine().remoteChanged("dock").kind(), RemoteOutcome::Kind::applied);
    EXPECT_TRUE(mac.restarter->calls().empty());
    const auto all = recorded();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].first, "capture");
    EXPECT_EQ(all[2].second, all[1].second);
}

// Stopping cuts the wait short but does not abandon the run. The value is already applied, so the
// engine still re-captures and reports it as applied, though simulated time never moves.
TEST_F(RestartAndSettle, CancelledSettleWaitRecapturesAtOnce) {
    mac.module("dock").setRestartTargets({"Dock", "Finder"});
    std::future<RemoteOutcome> run;
    std::stop_source stop;
    const Finally cleanUp([&] { stop.request_stop(); });
    run = std::async(std::launch::async, [&] { return mac.engine().remoteChanged("dock", stop.get_token()); });
    ASSERT_TRUE(mac.scheduler->waitForSleepers(1));
    stop.request_stop();
    EXPECT_EQ(run.get().kind(), RemoteOutcome::Kind::applied);
    EXPECT_EQ(recorded().back().first, "capture");
    const ItemState state = *mac.state("dock");
    // The applied hash is saved even so. Local runs compare captures with it to tell the engine's
    // own change from a user's edit.
    EXPECT_EQ(state.appliedHash, payloadHash(dock(2)));
}

TEST_F(SyncEngineCore, FailedJoinPushIsLoggedAndTheOutcomeStands) {
    // This Mac's history {A1, B2} covers the published {B1} in both counters, so the published
    // copy is stale and the engine tries to publish its own.
    const Snapshot ahead = snapshotBy("MAC-B", dock(2), vv({{"MAC-A", 1}, {"MAC-B", 2}}), mac.clock->now());
    syncedOn(mac, ahead, false);
    publishAsOtherMac(mac, snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 1}}), mac.clock->now()));
    mac.transport->failPushes(std::make_exception_ptr(TransportError::io("disk full")));

    // The armed fault makes that push fail, yet the caller still gets the stale outcome. The
    // failure appears only as a warning.
    EXPECT_EQ(mac.engine().remoteChanged("dock"), RemoteOutcome::stale());
    EXPECT_EQ(messages(mac, LogLevel::warning),
              std::vector<std::string>{
                  "Join push of 'dock' failed; will retry on the next pull: Transport I/O error: disk full"});
    EXPECT_EQ(published(mac)->payload, dock(1));

    // The next pull that finds this Mac ahead publishes again.
    EXPECT_EQ(mac.engine().remoteChanged("dock"), RemoteOutcome::stale());
    EXPECT_EQ(*published(mac), ahead);
}

// Each item meets a different fate: dock fails its remote half, finder passes both, wallpaper
// fails its local half, and mail has no module. No failure may stop the items after it.
TEST_F(SyncEngineCore, FullPassVisitsEnabledItemsInOrderAndKeepsFailuresPerItem) {
    mac.rebuildEngine(
        SimulatedMac::Options::of({"dock", "finder", "wallpaper"}, {"wallpaper", "mail", "dock", "finder"}));
    mac.write("dock", dock(1));
    mac.write("finder", dock(2));
    ASSERT_EQ(mac.engine().seed("finder").kind(), LocalOutcome::Kind::pushed);
    // The fault hits only the next pull. That it lands on dock, although wallpaper is listed
    // first, shows that items are visited in name order.
    mac.transport->failPulls(std::make_exception_ptr(TransportError::io("offline")));
    mac.module("wallpaper").setBeforeCapture([] { throw ModuleError::malformedPayload("wallpaper", "odd"); });
    // The seed above has already used the transport, so the comparison below skips the calls made
    // up to here.
    const std::size_t callsBefore = mac.transport->calls().size();

    const std::map<std::string, ItemSyncResult> results = mac.engine().syncAll();

    EXPECT_THAT(results, ::testing::ElementsAre(::testing::Key("dock"), ::testing::Key("finder"),
                                                ::testing::Key("wallpaper")));
    const ItemSyncResult& dockResult = results.at("dock");
    EXPECT_FALSE(dockResult.remoteOutcome());
    EXPECT_FALSE(dockResult.local);
    EXPECT_EQ(mac.module("dock").captureCount(), 0u);  // no local run after a failed remote run

    EXPECT_EQ(results.at("finder").remoteOutcome(), RemoteOutcome::alreadyInSync());
    EXPECT_EQ(results.at("finder").localOutcome(), LocalOutcome::unchanged());
    EXPECT_FALSE(results.at("finder").error());

    // The remote half ran and found nothing published. The error belongs to the local half, whose
    // capture threw.
    EXPECT_EQ(results.at("wallpaper").remoteOutcome(), RemoteOutcome::noRemote());
    EXPECT_FALSE(results.at("wallpaper").localOutcome());
    EXPECT_TRUE(results.at("wallpaper").error());

    const auto calls = mac.transport->calls();
    // One pull for each item: dock and wallpaper failed before a local pull, and the unchanged
    // finder needed none.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end()),
              (std::vector<std::string>{"pull:dock", "pull:finder", "pull:wallpaper"}));
    EXPECT_EQ(messages(mac, LogLevel::warning), std::vector<std::string>{"Enabled item 'mail' has no module; skipped"});
    EXPECT_EQ(messages(mac, LogLevel::error),
              (std::vector<std::string>{
                  "syncAll: pull of 'dock' failed: Transport I/O error: offline",
                  "syncAll: local check of 'wallpaper' failed: Malformed payload for item 'wallpaper': odd"}));
}

// A disabled item is a normal outcome, while an enabled item without a module is an error in a
// direct call. A full pass only warns about the latter.
TEST_F(SyncEngineCore, DisabledItemsTouchNothingAndEnabledItemsNeedAModule) {
    mac.rebuildEngine(SimulatedMac::Options::of({"dock"}, {"mail"}));
    EXPECT_EQ(mac.engine().localChanged("dock"), LocalOutcome::disabled());
    // Even an explicit seed does not override the setting.
    EXPECT_EQ(mac.engine().seed("dock"), LocalOutcome::disabled());
    EXPECT_EQ(mac.engine().remoteChanged("dock"), RemoteOutcome::disabled());
    EXPECT_EQ(mac.module("dock").captureCount(), 0u);
    EXPECT_TRUE(mac.transport->calls().empty());

    for (const auto& run : std::vector<std::function<void()>>{[&] { mac.engine().localChanged("mail"); },
                                                              [&] { mac.engine().remoteChanged("mail"); }}) {
        testkit::expectThrows<EngineError>([&] {
            run();
        }, [&](const EngineError& error) {
            EXPECT_EQ(error, EngineError::moduleNotFound("mail"));
        });
    }
}

}  // namespace
}  // namespace quillmere
