/*
 * Drives a SyncCoordinator through its public calls with a scripted engine, a scripted transport,
 * fake watchers and a clock that moves only when a test advances it. Local changes, polls and
 * watcher reports pass through a debounce timer to a local engine run, while transport events lead
 * to remote runs. Outcomes and failures come back on one event stream, which the tests read as
 * short texts in order. The usual sequence is build, start, trigger, advance the clock, wait for
 * the engine's call count, then stop and read what is left. Later tests cover pruning at start,
 * failure texts and timers that can't be set.
 */
#include "SyncCore/Engine/SyncCoordinator.hpp"

#include "Platform/CancellationError.hpp"
#include "Platform/PersistenceError.hpp"
#include "SyncCore/Engine/CoordinatorError.hpp"
#include "SyncCore/Engine/EngineError.hpp"
#include "SyncCore/Engine/InMemoryStateStore.hpp"
#include "SyncCore/Transports/TransportError.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/FakeWatcher.hpp"
#include "tests/support/ProcessResources.hpp"
#include "tests/support/RecordingRestarter.hpp"
#include "tests/support/ScriptedEngine.hpp"
#include "tests/support/ScriptedTransport.hpp"
#include "tests/support/StubModule.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::TemporaryDirectory;
using testkit::nextWithin;
using testkit::FakeWatch;
using testkit::FakeWatcher;
using testkit::ScriptedEngine;
using testkit::ScriptedTransport;
using testkit::StubModule;

std::string errorText(const std::exception_ptr& error) {
    return CoordinatorFailure::errorText(error);
}

// "kind item" of an event, for comparing sequences.
std::string summary(const CoordinatorEvent& event) {
    // Yields texts such as "local dock unchanged" or "failed transport: ...". The result carried
    // by an initialSync event is not included, so a test that cares about it must read the event
    // itself.
    std::string text(CoordinatorEvent::caseName(event.kind()));
    if (!event.item().empty()) text += " " + event.item();
    if (const auto* local = event.localOutcome()) text += " " + local->description();
    if (const auto* remote = event.remoteOutcome()) text += " " + remote->description();
    if (const auto* failure = event.failure()) text += " " + failure->description();
    return text;
}

// Gives each test its own clock, log, transport and folder. The coordinator is built but not
// started, so scripts can be installed on the engine before the first pass runs.
class SyncCoordinatorTest : public ::testing::Test {
protected:
    // The options are, in order, the debounce in seconds, the longest time in seconds that changes
    // may keep postponing a run, an override for the poll interval, and the factory for watchers.
    // Engine and coordinator get the same scheduler, so call times and timers share one clock.
    void build(const SyncModuleList& modules, std::set<std::string, std::less<>> enabled,
               CoordinatorOptions options = {5.0, 30.0, std::nullopt, {}},
               std::optional<ConflictArchive> archive = std::nullopt) {
        EngineConfig config;
        config.enabledItems = std::move(enabled);
        engine = std::make_shared<ScriptedEngine>(modules, transport,
                                                  archive.value_or(ConflictArchive(folder / "conflicts")),
                                                  std::move(config), scheduler, logger);
        coordinator = SyncCoordinator::make(engine, std::move(options), logger, scheduler);
    }
    void buildDockAndWallpaper(CoordinatorOptions options = {5.0, 30.0, std::nullopt, {}}) {
        build({std::make_shared<StubModule>("dock"), std::make_shared<StubModule>("wallpaper")},
              {"dock", "wallpaper"}, std::move(options));
    }

    void TearDown() override {
        // Stops before the members are destroyed, because engine scripts may use the mutex and
        // condition variable, which go first. Tests that have already stopped are fine, as a
        // second stop has no effect; a test that never builds leaves the pointer null.
        if (coordinator) coordinator->stop();
    }

    // A local change whose debounce timer is asleep when this returns.
    void change(const std::string& item) {
        // The count is taken before the call so that the wait is for one additional sleeper.
        // Advancing the clock before the timer is asleep would make its deadline count from the
        // later time. A failed ASSERT leaves only this helper, not the calling test.
        const std::size_t before = scheduler->sleeperCount();
        coordinator->noteLocalChange(item);
        ASSERT_TRUE(scheduler->waitForSleepers(before + 1)) << "no debounce timer for " << item;
    }
    // A local change that must be ignored (no timer to wait for).
    void ignoredChange(const std::string& item) { coordinator->noteLocalChange(item); }

    Date at(std::chrono::milliseconds offset) const { return start + offset; }
    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(scheduler->now() - start);
    }
    // Takes a time since the start, not a step: at 2 s, advanceTo(6999ms) moves the clock by 4999
    // ms. Offsets must not go backwards, as the step would be negative.
    void advanceTo(std::chrono::milliseconds offset) { scheduler->advance(offset - elapsed()); }

    std::string nextSummary() {
        // Turns an empty result into a text, so tests can expect the end of the stream like an
        // event.
        std::optional<CoordinatorEvent> event = nextWithin(coordinator->events());
        return event ? summary(*event) : "(end of stream)";
    }
    // Every event up to the end of the stream (stops the coordinator first).
    std::vector<std::string> remainingAfterStop() {
        // Without the stop the stream would stay open and the loop below would wait for an event
        // that is not coming.
        coordinator->stop();
        std::vector<std::string> events;
        while (std::optional<CoordinatorEvent> event = nextWithin(coordinator->events())) {
            events.push_back(summary(*event));
        }
        return events;
    }
    std::vector<Date> localCallTimes(const std::string& item) const {
        std::vector<Date> times;
        // The engine records remote runs in the same list, so both the operation and the item have
        // to match. The times are the manual clock's.
        for (const auto& call : engine->calls()) {
            if (call.operation == "local" && call.item == item) times.push_back(call.at);
        }
        return times;
    }
    // Local runs of `item` wait, as an engine step that can't be cut short
    // would, until stopThenRelease() lets them go; other items' runs are
    // unchanged at once.
    void holdLocalRunsOf(const std::string& item) {
        // Ignores the stop token on purpose, so that stop() has to wait for the run. Install it
        // before start(), and let the runs go with stopThenRelease().
        engine->scriptLocal([this, item](const std::string& run, std::stop_token) {
            if (run == item) {
                std::unique_lock lock(heldMutex);
                // The predicate lets a run that arrives after the release pass straight through
                // instead of waiting for a notification already sent.
                heldReleased.wait(lock, [this] { return released; });
            }
            return LocalOutcome::unchanged();
        });
    }
    // Stops on another thread and lets the held runs go once stop() has begun.
    void stopThenRelease() {
        // stop() does not finish while a run is held, so calling it on the test's thread would
        // block before the release.
        std::jthread stopping([this] { coordinator->stop(); });
        // The end of the transport subscription is the visible sign that stop() is under way.
        // Releasing earlier could let the run finish before the stop, and the tests would no
        // longer cover the overlap.
        const bool begun = testkit::waitUntil([&] { return transport->subscriptionEnded.load(); });
        {
            std::lock_guard lock(heldMutex);
            // Set under the mutex so that a run between its check and its wait can't miss the
            // notification.
            released = true;
        }
        heldReleased.notify_all();
        stopping.join();
        // Checked only after the release and the join, so a failed wait still frees the held run
        // and ends the thread.
        EXPECT_TRUE(begun) << "stop() never began";
    }
    // Waits until the threads of finished timers have gone, so what a run did
    // after the engine returned has happened.
    void settle(std::size_t threads) {
        // Counts the threads of the whole process, so the limit must be taken earlier in the same
        // test, while no run is under way.
        ASSERT_TRUE(testkit::waitUntil([&] { return testkit::ProcessResources::current().threads <= threads; }));
    }

    TemporaryDirectory folder;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // Read once as the zero point of at() and elapsed(). It must be declared after scheduler,
    // because members are initialized in order of declaration.
    const Date start = scheduler->now();
    std::shared_ptr<RecordingLogHandler> log = std::make_shared<RecordingLogHandler>();
    Logger logger{"sync", LogLevel::trace, log};
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::shared_ptr<ScriptedEngine> engine;
    std::shared_ptr<SyncCoordinator> coordinator;
    std::mutex heldMutex;
    std::condition_variable heldReleased;
    // Guarded by heldMutex. It stays true once set, so runs that start after the release are not
    // held.
    bool released = false;
};

// MARK: - Debounce

TEST_F(SyncCoordinatorTest, ABurstOfChangesRunsOnceFiveSecondsAfterItsLastChange) {
    buildDockAndWallpaper();
    coordinator->start();
    ASSERT_EQ(nextSummary(), "started");

    change("dock");
    advanceTo(1s);
    change("dock");
    advanceTo(2s);
    change("dock");
    advanceTo(6999ms);  // the timers of 0 s and 1 s wake here and find a newer change
    advanceTo(7s);
    ASSERT_TRUE(engine->waitForCalls(1));
    EXPECT_EQ(nextSummary(), "local dock unchanged");

    EXPECT_EQ(remainingAfterStop(), std::vector<std::string>{"stopped"});
    // The last change came at 2 s, so the quiet time ends at 2 + 5 = 7 s. A single entry shows
    // that the two earlier timers did not run the engine as well.
    EXPECT_EQ(localCallTimes("dock"), std::vector<Date>{at(7s)});
    EXPECT_TRUE(log->contains(LogLevel::debug, "Local change of 'dock': unchanged"));
}

TEST_F(SyncCoordinatorTest, AContinuousBurstRunsFiveSecondsAfterTheLastChangeBeforeThirtySeconds) {
    buildDockAndWallpaper();
    coordinator->start();

    for (int second = 0; second <= 33; ++second) {
        advanceTo(std::chrono::seconds(second));
        if (second < 30) {
            change("dock");
        } else {
            ignoredChange("dock");  // 30 s or more after the first pending change
        }
    }
    // The last change that still postponed the run came at 29 s, and 29 + 5 = 34 s. The changes
    // from 30 s to 33 s neither move that deadline nor need a run of their own.
    advanceTo(34s);
    ASSERT_TRUE(engine->waitForCalls(1));

    // The window closed when the run began: a change now leads to another run.
    advanceTo(35s);
    change("dock");
    advanceTo(40s);
    ASSERT_TRUE(engine->waitForCalls(2));

    coordinator->stop();
    // The change at 35 s opened a new window and ran at 35 + 5 = 40 s.
    EXPECT_EQ(localCallTimes("dock"), (std::vector<Date>{at(34s), at(40s)}));
}

TEST_F(SyncCoordinatorTest, ItemsAreDebouncedIndependently) {
    buildDockAndWallpaper();
    coordinator->start();

    change("dock");
    advanceTo(3s);
    change("wallpaper");
    advanceTo(5s);
    ASSERT_TRUE(engine->waitForCalls(1));
    advanceTo(8s);
    ASSERT_TRUE(engine->waitForCalls(2));

    coordinator->stop();
    // The wallpaper's change at 3 s does not postpone the dock's run at 5 s, and itself runs at 3
    // + 5 = 8 s.
    EXPECT_EQ(localCallTimes("dock"), std::vector<Date>{at(5s)});
    EXPECT_EQ(localCallTimes("wallpaper"), std::vector<Date>{at(8s)});
}

TEST_F(SyncCoordinatorTest, OnlyManagedItemsAreDebounced) {
    // "notes" has a module but is not enabled; "ghost" is enabled without a module.
    build({std::make_shared<StubModule>("dock"), std::make_shared<StubModule>("notes")}, {"dock", "ghost"});
    ignoredChange("dock");  // not running yet
    coordinator->start();

    ignoredChange("notes");
    ignoredChange("ghost");
    change("dock");
    advanceTo(5s);
    ASSERT_TRUE(engine->waitForCalls(1));

    coordinator->stop();
    // Counts calls for any item, so a run for notes or ghost, or one left over from the change
    // before the start, would show here.
    ASSERT_EQ(engine->calls().size(), 1u);
    EXPECT_EQ(engine->calls()[0].item, "dock");
    EXPECT_EQ(engine->calls()[0].at, at(5s));
}

TEST_F(SyncCoordinatorTest, ANegativeDebounceRunsAtOnce) {
    // The negative value acts like zero. The clock is not advanced in this test, so the run has to
    // be recorded at 0 s.
    buildDockAndWallpaper({-3.0, 30.0, std::nullopt, {}});
    coordinator->start();
    coordinator->noteLocalChange("dock");
    ASSERT_TRUE(engine->waitForCalls(1));
    coordinator->stop();
    EXPECT_EQ(localCallTimes("dock"), std::vector<Date>{at(0s)});
}

TEST_F(SyncCoordinatorTest, ADebounceThatCannotBeWaitedForIsRefusedAtConstruction) {
    EngineConfig config;
    auto engineOnly = std::make_shared<ScriptedEngine>(SyncModuleList{}, transport, ConflictArchive(folder / "c"),
                                                       config, scheduler, logger);
    // Neither value can be turned into a length of time. Each is tried as the debounce and then as
    // the poll interval, and construction has to throw before there is a coordinator to start.
    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(SyncCoordinator::make(engineOnly, {bad, 30.0, std::nullopt, {}}, logger, scheduler),
                     std::invalid_argument);
        EXPECT_THROW(SyncCoordinator::make(engineOnly, {5.0, 30.0, bad, {}}, logger, scheduler),
                     std::invalid_argument);
    }
}

// MARK: - Life cycle

TEST_F(SyncCoordinatorTest, StartingTwiceOrAfterStopFailsWithTheFixedTextAndEmitsNothing) {
    buildDockAndWallpaper();
    coordinator->start();
    // The first attempt meets a running coordinator and the second a stopped one; both get the
    // same error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        testkit::expectThrows<CoordinatorError>([&] {
            coordinator->start();
        }, [&](const CoordinatorError& error) {
            EXPECT_EQ(error.kind(), CoordinatorError::Case::alreadyStarted);
            EXPECT_EQ(error.description(), "The sync coordinator was already started; create a new one to restart");
        });
        if (attempt == 0) coordinator->stop();
    }
    std::vector<std::string> events;
    while (auto event = nextWithin(coordinator->events())) events.push_back(summary(*event));
    // The refused starts add no event, and the subscription count below shows that they don't
    // subscribe again either.
    EXPECT_EQ(events, (std::vector<std::string>{"started", "stopped"}));
    EXPECT_EQ(transport->subscriptions, 1);
}

TEST_F(SyncCoordinatorTest, StopBeforeStartEndsTheStreamOnceAndStartIsRefusedAfterwards) {
    buildDockAndWallpaper();
    coordinator->stop();
    // The second stop must not add another "stopped" or reopen the ended stream.
    coordinator->stop();
    EXPECT_EQ(nextSummary(), "stopped");
    EXPECT_EQ(nextSummary(), "(end of stream)");
    EXPECT_THROW(coordinator->start(), CoordinatorError);
    EXPECT_EQ(transport->subscriptions, 0);
}

TEST_F(SyncCoordinatorTest, StopCancelsTimersPollersWatchersAndTheTransportAndEndsWithStopped) {
    auto watch = std::make_shared<FakeWatch>();
    // The factory stores what it was asked to watch in an object the test also holds, so the end
    // of the watcher can be seen after the stop.
    CoordinatorOptions options{5.0, 30.0, std::nullopt,
                               [watch](const FileURL& directory, const std::optional<std::set<std::string>>& names) {
                                   watch->directory = directory;
                                   watch->filenames = names;
                                   return std::make_shared<FakeWatcher>(watch);
                               }};
    build({std::make_shared<StubModule>("dock", std::vector{FileURL::file(folder / "prefs" / "com.apple.dock.plist")},
                                        10.0)},
          {"dock"}, options);
    coordinator->start();
    ASSERT_EQ(nextSummary(), "started");
    // The poller has to be asleep first, because change() counts sleepers and could take the
    // poller for its debounce timer.
    ASSERT_TRUE(scheduler->waitForSleepers(1));  // the poller
    change("dock");                              // a debounce timer

    coordinator->stop();
    // Polled rather than read once, since the sleepers may need a moment to wake and leave after
    // the cancellation.
    EXPECT_TRUE(testkit::waitUntil([&] { return scheduler->sleeperCount() == 0; }));
    EXPECT_TRUE(transport->subscriptionEnded);
    EXPECT_TRUE(watch->ended);
    EXPECT_EQ(nextSummary(), "stopped");
    EXPECT_EQ(nextSummary(), "(end of stream)");

    // Nothing is taken up any more.
    coordinator->noteLocalChange("dock");
    // Goes past both the 5 s debounce and the 10 s poll interval, so a surviving timer would have
    // called the engine.
    scheduler->advance(60s);
    EXPECT_TRUE(engine->calls().empty());
    EXPECT_EQ(scheduler->sleeperCount(), 0u);
}

TEST_F(SyncCoordinatorTest, ARunUnderWayWhenStopBeginsReportsBeforeStopped) {
    // With a debounce of zero the run begins without moving the clock.
    buildDockAndWallpaper({0.0, 30.0, std::nullopt, {}});
    holdLocalRunsOf("dock");
    coordinator->start();
    ASSERT_EQ(nextSummary(), "started");
    coordinator->noteLocalChange("dock");
    // Makes sure the run has entered the engine before the stop begins; otherwise it might be
    // dropped instead of waited for.
    ASSERT_TRUE(engine->waitForCalls(1));

    stopThenRelease();
    EXPECT_EQ(nextSummary(), "local dock unchanged");
    EXPECT_EQ(nextSummary(), "stopped");
    EXPECT_EQ(nextSummary(), "(end of stream)");
}

TEST_F(SyncCoordinatorTest, ARunWhoseQuietTimeEndedBehindARunUnderWayStillRunsAndReportsBeforeStopped) {
    buildDockAndWallpaper();
    holdLocalRunsOf("dock");
    coordinator->start();
    ASSERT_EQ(nextSummary(), "started");
    change("dock");
    advanceTo(5s);
    // From here the dock's run is held inside the engine, so the wallpaper's run can only queue
    // behind it.
    ASSERT_TRUE(engine->waitForCalls(1));

    // The wallpaper's quiet time ends while the dock's run holds the engine.
    change("wallpaper");
    advanceTo(10s);
    // Timers fire one after another on one thread: once a later one has
    // begun, the wallpaper's has handed its run over.
    const Timer later = scheduler->runAfter(0ms, [] {});
    // Moves no time, but fires the timer that is due now.
    scheduler->advance(0ms);

    // Stopping now finds one run under way and one waiting. Both must finish and report, in that
    // order, before "stopped".
    stopThenRelease();
    EXPECT_EQ(nextSummary(), "local dock unchanged");
    EXPECT_EQ(nextSummary(), "local wallpaper unchanged");
    EXPECT_EQ(nextSummary(), "stopped");
    EXPECT_EQ(nextSummary(), "(end of stream)");
    // The clock stands at 10 s when the run is let through, 5 s after the wallpaper's change.
    EXPECT_EQ(localCallTimes("wallpaper"), std::vector<Date>{at(10s)});
}

TEST_F(SyncCoordinatorTest, ARemoteRunCancelledByStopIsNotReportedAsAFailure) {
    buildDockAndWallpaper();
    // The predicate is constantly false, so the wait ends only when stop is requested through the
    // token. The exception then stands for a run that was cut short.
    engine->scriptRemote([](const std::string&, std::stop_token stop) -> RemoteOutcome {
        // A download wait, cut short by the cancellation.
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, stop, [] { return false; });
        throw CancellationError();
    });
    coordinator->start();
    transport->send(TransportEvent::changed("dock"));
    ASSERT_TRUE(engine->waitForCalls(1));

    // The cancelled run leaves neither a remote event nor a failure between the two, and no error
    // in the log.
    EXPECT_EQ(remainingAfterStop(), (std::vector<std::string>{"started", "stopped"}));
    EXPECT_FALSE(log->contains(LogLevel::error, "Sync failure"));
}

// MARK: - Events

TEST_F(SyncCoordinatorTest, EventsComeInTheirOrder) {
    // The archive path is a file, so pruning fails.
    testkit::writeFile(folder / "not-a-folder", "x");
    // The modules are listed with wallpaper first, yet the expected first-pass events follow the
    // sorted keys of the result map, with dock first.
    build({std::make_shared<StubModule>("wallpaper"), std::make_shared<StubModule>("dock")}, {"wallpaper", "dock"},
          {5.0, 30.0, std::nullopt, {}}, ConflictArchive(folder / "not-a-folder"));
    engine->scriptSyncAll([] {
        std::map<std::string, ItemSyncResult> results;
        // An error in the first slot is a failed remote run; the local slot is left at its
        // default.
        results.emplace("wallpaper", ItemSyncResult{std::make_exception_ptr(TransportError::io("disk gone")), {}});
        results.emplace("dock", ItemSyncResult{RemoteOutcome::noRemote(), LocalOutcome::awaitingSeed()});
        return results;
    });
    engine->scriptRemote({RemoteOutcome::stale()});

    coordinator->start();
    // Sent right after start(), yet its event is expected behind those of the first pass.
    transport->send(TransportEvent::changed("dock"));
    EXPECT_EQ(nextSummary(), "started");
    const std::string maintenance = nextSummary();
    // rfind with position 0 tests for a prefix. The rest holds a path and a system text that vary
    // between machines.
    EXPECT_EQ(maintenance.rfind("failed maintenance: I/O error at ", 0), 0u) << maintenance;
    EXPECT_EQ(nextSummary(), "initialSync dock");
    EXPECT_EQ(nextSummary(), "awaitingSeed dock");
    EXPECT_EQ(nextSummary(), "initialSync wallpaper");
    EXPECT_EQ(nextSummary(), "failed initialSync 'wallpaper': Transport I/O error: disk gone");
    EXPECT_EQ(nextSummary(), "remote dock stale");

    change("dock");
    advanceTo(5s);
    EXPECT_EQ(nextSummary(), "local dock unchanged");
    EXPECT_EQ(remainingAfterStop(), std::vector<std::string>{"stopped"});
    EXPECT_TRUE(log->contains(LogLevel::error, "Sync failure: initialSync 'wallpaper': Transport I/O error: disk gone"));
}

TEST_F(SyncCoordinatorTest, TheFirstPassReportsEachItemsFailureAfterItsResult) {
    buildDockAndWallpaper();
    engine->scriptSyncAll([] {
        // The results reach the coordinator as a map from item to a pair of slots, remote then
        // local, where each slot holds an outcome or an exception. For dock only the second slot
        // failed, and one failure event must follow its initialSync event.
        std::map<std::string, ItemSyncResult> results;
        // The local run failed after a good remote run: its error is reported.
        results.emplace("dock", ItemSyncResult{RemoteOutcome::alreadyInSync(),
                                               std::make_exception_ptr(EngineError::moduleNotFound("dock"))});
        results.emplace("wallpaper", ItemSyncResult{RemoteOutcome::noRemote(), LocalOutcome::unchanged()});
        return results;
    });
    coordinator->start();
    EXPECT_EQ(nextSummary(), "started");
    EXPECT_EQ(nextSummary(), "initialSync dock");
    EXPECT_EQ(nextSummary(), "failed initialSync 'dock': " + EngineError::moduleNotFound("dock").description());
    // Taken as an event rather than a summary, because the summary leaves out the sync result that
    // is checked here.
    std::optional<CoordinatorEvent> wallpaper = nextWithin(coordinator->events());
    ASSERT_TRUE(wallpaper && wallpaper->syncResult());
    EXPECT_EQ(wallpaper->item(), "wallpaper");
    EXPECT_EQ(wallpaper->syncResult()->localOutcome(), LocalOutcome::unchanged());
    EXPECT_EQ(remainingAfterStop(), std::vector<std::string>{"stopped"});
}

TEST_F(SyncCoordinatorTest, AFirstPassThatFailsAsAWholeIsReportedAndTheTriggersStillStart) {
    buildDockAndWallpaper();
    engine->scriptSyncAll([]() -> std::map<std::string, ItemSyncResult> {
        // The error belongs to no single item, so the expected text is "failed initialSync: ..."
        // with no quoted name.
        throw PersistenceError::io("/state", "permission denied");
    });
    engine->scriptRemote({RemoteOutcome::alreadyInSync()});
    coordinator->start();
    EXPECT_EQ(nextSummary(), "started");
    EXPECT_EQ(nextSummary(), "failed initialSync: " + PersistenceError::io("/state", "permission denied").description());
    // Shows that the coordinator still listens to the transport after the failed pass.
    transport->send(TransportEvent::changed("dock"));
    EXPECT_EQ(nextSummary(), "remote dock alreadyInSync");
}

TEST_F(SyncCoordinatorTest, AwaitingSeedIsReportedOnceUntilTheItemStopsWaiting) {
    buildDockAndWallpaper();
    engine->scriptSyncAll([] {
        std::map<std::string, ItemSyncResult> results;
        results.emplace("dock", ItemSyncResult{RemoteOutcome::noRemote(), LocalOutcome::awaitingSeed()});
        return results;
    });
    // The outcomes are used up one per run, so this list must match the five localRun() calls
    // below, and the remote list the two remoteRun() calls.
    engine->scriptLocal({LocalOutcome::awaitingSeed(), LocalOutcome::awaitingSeed(), LocalOutcome::awaitingSeed(),
                         LocalOutcome::unchanged(), LocalOutcome::awaitingSeed()});
    engine->scriptRemote({RemoteOutcome::noRemote(), RemoteOutcome::stale()});
    coordinator->start();
    EXPECT_EQ(nextSummary(), "started");
    EXPECT_EQ(nextSummary(), "initialSync dock");
    EXPECT_EQ(nextSummary(), "awaitingSeed dock");
    // Taken after the first pass has reported and before any timer is set, as the level settle()
    // returns to.
    const std::size_t idleThreads = testkit::ProcessResources::current().threads;

    // Counts local and remote runs together, as waitForCalls() does. The first pass is not among
    // them.
    std::size_t calls = 0;
    auto localRun = [&] {
        // Each call moves the clock on by 5 s from wherever it stands, which is exactly one
        // debounce.
        change("dock");
        advanceTo(elapsed() + 5s);
        ASSERT_TRUE(engine->waitForCalls(++calls));
    };
    auto remoteRun = [&] {
        transport->send(TransportEvent::changed("dock"));
        ASSERT_TRUE(engine->waitForCalls(++calls));
    };

    // A repeated awaitingSeed sends no event, so there is nothing on the stream to wait for.
    // settle() takes that place, so the local run is fully handled before the remote one starts.
    localRun();  // still waiting: nothing
    settle(idleThreads);
    remoteRun();  // nothing published: still waiting
    EXPECT_EQ(nextSummary(), "remote dock noRemote");
    localRun();  // nothing
    settle(idleThreads);
    remoteRun();  // a published copy was seen: no longer waiting
    EXPECT_EQ(nextSummary(), "remote dock stale");
    // The stale outcome ended the waiting, so the same local outcome is reported again.
    localRun();
    EXPECT_EQ(nextSummary(), "awaitingSeed dock");
    localRun();  // a local outcome ends the wait too
    EXPECT_EQ(nextSummary(), "local dock unchanged");
    localRun();
    EXPECT_EQ(nextSummary(), "awaitingSeed dock");

    EXPECT_EQ(remainingAfterStop(), std::vector<std::string>{"stopped"});
    // One notice goes with each awaitingSeed event: from the first pass, after the stale remote
    // copy, and after the unchanged local run. The silent repeats must not log it either.
    std::size_t notices = 0;
    for (const auto& record : log->records()) {
        if (record.message == "'dock' has never synced and no remote copy is visible yet; waiting for one, or for a seed") {
            EXPECT_EQ(record.level, LogLevel::notice);
            ++notices;
        }
    }
    EXPECT_EQ(notices, 3u);
}

// MARK: - Remote changes

TEST_F(SyncCoordinatorTest, TransportEventsAreHandledOneAtATimeAsTheyCome) {
    // The notes module exists but is not enabled, which makes it unmanaged.
    build({std::make_shared<StubModule>("dock"), std::make_shared<StubModule>("notes")}, {"dock"});
    // Makes the one remote run fail, to show that the failure is reported and the next thing on
    // the stream is still handled.
    engine->scriptRemote([](const std::string&, std::stop_token) -> RemoteOutcome {
        throw TransportError::corrupt("dock");
    });
    coordinator->start();
    ASSERT_EQ(nextSummary(), "started");

    transport->send(TransportEvent::changed("notes"));  // unmanaged: nothing runs
    transport->send(TransportEvent::removed("notes"));
    transport->send(TransportEvent::removed("dock"));
    transport->send(TransportEvent::error(TransportError::io("watch lost")));
    transport->send(TransportEvent::changed("dock"));
    // Ends the transport's stream while the coordinator is running, which is reported as a failure
    // of its own after the queued events.
    transport->finish();

    EXPECT_EQ(nextSummary(), "remoteRemoved dock");
    EXPECT_EQ(nextSummary(), "failed transport: Transport I/O error: watch lost");
    EXPECT_EQ(nextSummary(), "failed remoteChange 'dock': " + TransportError::corrupt("dock").description());
    EXPECT_EQ(nextSummary(),
              "failed transport: The transport stopped reporting changes; remote updates will not be seen until restart");
    EXPECT_EQ(remainingAfterStop(), std::vector<std::string>{"stopped"});

    const auto calls = engine->calls();
    // A removal is reported without running the engine, so only the change of dock counts.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "remote");
    EXPECT_TRUE(log->contains(LogLevel::debug, "Ignoring transport change for unmanaged item 'notes'"));
    EXPECT_TRUE(log->contains(LogLevel::warning, "Remote snapshot for 'dock' was removed; local setup left as is"));
    EXPECT_FALSE(log->contains(LogLevel::warning, "Remote snapshot for 'notes'"));
}

TEST_F(SyncCoordinatorTest, ALocalRunAndARemoteRunAreBothReported) {
    buildDockAndWallpaper();
    // The local run fails first; the remote change of the same item further down must still be
    // taken up.
    engine->scriptLocal([](const std::string& item, std::stop_token) -> LocalOutcome {
        throw EngineError::moduleNotFound(item);
    });
    engine->scriptRemote({RemoteOutcome::ignoredPinnedSource()});
    coordinator->start();
    ASSERT_EQ(nextSummary(), "started");
    change("wallpaper");
    advanceTo(5s);
    EXPECT_EQ(nextSummary(), "failed localChange 'wallpaper': " +
                                 EngineError::moduleNotFound("wallpaper").description());
    transport->send(TransportEvent::changed("wallpaper"));
    EXPECT_EQ(nextSummary(), "remote wallpaper ignoredPinnedSource");
    EXPECT_TRUE(log->contains(LogLevel::debug, "Remote change of 'wallpaper': ignoredPinnedSource"));
    // Only the start of the message is given; the error's own text was already compared through
    // the event.
    EXPECT_TRUE(log->contains(LogLevel::error, "Sync failure: localChange 'wallpaper': "));
}

// MARK: - Triggers

TEST_F(SyncCoordinatorTest, AnOverriddenPollIntervalPollsOnlyModulesThatPoll) {
    // The dock asks for 60 s, but the third option sets 1 s. The wallpaper has no interval, and
    // the override must not give it one.
    build({std::make_shared<StubModule>("dock", std::vector<FileURL>{}, 60.0),
           std::make_shared<StubModule>("wallpaper")},
          {"dock", "wallpaper"}, {0.0, 30.0, 1.0, {}});
    coordinator->start();
    for (std::size_t tick = 1; tick <= 3; ++tick) {
        // Waits until the poller is asleep again before moving the clock; otherwise a tick could
        // be set too late and be missed.
        ASSERT_TRUE(scheduler->waitForSleepers(1));
        scheduler->advance(1s);
        ASSERT_TRUE(engine->waitForCalls(tick));
    }
    coordinator->stop();
    // One run per second at 1, 2 and 3 s, since the debounce of zero adds no delay.
    EXPECT_EQ(localCallTimes("dock"), (std::vector<Date>{at(1s), at(2s), at(3s)}));
    EXPECT_TRUE(localCallTimes("wallpaper").empty());
}

TEST_F(SyncCoordinatorTest, WatchersCoverEachTargetAndPassOnlyItsFiles) {
    std::mutex mutex;
    // Filled by the factory in the order in which the coordinator asks for watchers; the checks by
    // index below depend on it.
    std::vector<std::shared_ptr<FakeWatch>> watches;
    CoordinatorOptions options{5.0, 30.0, std::nullopt,
                               [&](const FileURL& directory, const std::optional<std::set<std::string>>& names) {
                                   auto watch = std::make_shared<FakeWatch>();
                                   watch->directory = directory;
                                   watch->filenames = names;
                                   std::lock_guard lock(mutex);
                                   watches.push_back(watch);
                                   return std::make_shared<FakeWatcher>(watch);
                               }};
    const auto prefs = folder / "Preferences";
    // The two files share a folder and must end up in one watcher with both names, although a
    // directory stands between them in the list. The directory gets a watcher of its own.
    build({std::make_shared<StubModule>(
              "dock", std::vector{FileURL::file(prefs / "b.plist"), FileURL::directory(prefs / "ByHost"),
                                  FileURL::file(prefs / "a.plist")})},
          {"dock"}, options);
    coordinator->start();

    ASSERT_EQ(watches.size(), 2u);
    EXPECT_EQ(watches[0]->directory.path, prefs);
    EXPECT_EQ(watches[0]->filenames, (std::set<std::string>{"a.plist", "b.plist"}));
    EXPECT_EQ(watches[1]->directory.path, prefs / "ByHost");
    // No name set means that every name in that directory counts, which is why anything.plist
    // triggers a run below.
    EXPECT_EQ(watches[1]->filenames, std::nullopt);

    // A removal counts as a local change too, and opens the window at 0 s.
    watches[0]->sender->send(DirectoryChange::removed("a.plist"));
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    advanceTo(3s);
    // The fake watcher sends the name regardless of the filter, so the coordinator has to drop it.
    // Had it postponed the run, the first call would come at 3 + 5 = 8 s instead of 5 s.
    watches[0]->sender->send(DirectoryChange::changed("c.plist"));  // not watched: no postponing
    advanceTo(5s);
    ASSERT_TRUE(engine->waitForCalls(1));
    watches[1]->sender->send(DirectoryChange::changed("anything.plist"));
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    advanceTo(10s);
    ASSERT_TRUE(engine->waitForCalls(2));

    coordinator->stop();
    // The change in the directory came at 5 s, so its run follows at 10 s.
    EXPECT_EQ(localCallTimes("dock"), (std::vector<Date>{at(5s), at(10s)}));
    EXPECT_TRUE(watches[0]->ended && watches[1]->ended);
}

// MARK: - Maintenance

TEST_F(SyncCoordinatorTest, StartPrunesArchivedLosersOlderThanThirtyDaysOnTheEnginesClock) {
    // The files are created during the test, so their age has to come from the timestamp in their
    // names, measured against the manual clock and not the system's.
    const auto archive = folder / "conflicts";
    // The manual clock starts at 2026-01-01T00:00:00Z.
    testkit::writeFile(archive / "dock" / "20251201T000000Z-A.json", "{}");  // 31 days old
    testkit::writeFile(archive / "dock" / "20251203T000000Z-B.json", "{}");  // 29 days old
    build({std::make_shared<StubModule>("dock")}, {"dock"}, {5.0, 30.0, std::nullopt, {}}, ConflictArchive(archive));
    coordinator->start();
    // Looked at directly after start() without waiting for an event, so the pruning must be done
    // by the time start() returns.
    EXPECT_FALSE(std::filesystem::exists(archive / "dock" / "20251201T000000Z-A.json"));
    EXPECT_TRUE(std::filesystem::exists(archive / "dock" / "20251203T000000Z-B.json"));
    EXPECT_TRUE(log->contains(LogLevel::info, "Pruned 1 archived conflict loser(s) older than 30 days"));
}

TEST_F(SyncCoordinatorTest, NothingPrunedLogsNothing) {
    // This setup has an archive path but no archived files. A missing archive must not lead to a
    // message about zero pruned files.
    buildDockAndWallpaper();
    coordinator->start();
    EXPECT_FALSE(log->contains(LogLevel::info, "Pruned"));
}

// MARK: - Failure texts

TEST(CoordinatorFailureTest, TextNamesTheStageTheItemAndTheError) {
    // The item is optional because failures of the transport, of maintenance and of a whole first
    // pass have no item to name.
    struct Case {
        CoordinatorFailure::Stage stage;
        std::optional<std::string> item;
        std::string expected;
    };
    const auto error = std::make_exception_ptr(TransportError::downloadTimedOut("dock"));
    const std::string text = TransportError::downloadTimedOut("dock").description();
    const std::vector<Case> cases{
        {CoordinatorFailure::Stage::localChange, "dock", "localChange 'dock': " + text},
        {CoordinatorFailure::Stage::remoteChange, "dock", "remoteChange 'dock': " + text},
        {CoordinatorFailure::Stage::initialSync, "dock", "initialSync 'dock': " + text},
        {CoordinatorFailure::Stage::initialSync, std::nullopt, "initialSync: " + text},
        {CoordinatorFailure::Stage::transport, std::nullopt, "transport: " + text},
        {CoordinatorFailure::Stage::maintenance, std::nullopt, "maintenance: " + text},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((CoordinatorFailure{c.stage, c.item, error}.description()), c.expected);
        // Turns the stage into its name and back, which catches a name that one direction knows
        // and the other doesn't.
        EXPECT_EQ(CoordinatorFailure::stageNamed(CoordinatorFailure::stageName(c.stage)), c.stage);
    }
    // The lookup is case-sensitive: the stage is spelled localChange.
    EXPECT_EQ(CoordinatorFailure::stageNamed("LocalChange"), std::nullopt);
    EXPECT_EQ(CoordinatorFailure::stageNamed(""), std::nullopt);
    EXPECT_EQ(errorText(std::make_exception_ptr(CancellationError())), "The operation was cancelled");
    EXPECT_EQ(CoordinatorError::transportStreamEnded().description(),
              "The transport stopped reporting changes; remote updates will not be seen until restart");
}

// MARK: - No threads left to start

// A scheduler on the test's manual time that can't set a timer, as when the
// process has reached its limit of threads and the timer thread can't start.
class ThreadLimitedScheduler final : public Scheduler {
public:
    explicit ThreadLimitedScheduler(std::shared_ptr<ManualScheduler> time) : time_(std::move(time)) {}
    Date now() const override { return time_->now(); }
    // Sleeping still works; only setting timers fails, so the test covers timers alone.
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override {
        return time_->sleepFor(duration, stop);
    }
    // Throws before a Timer exists, so the caller is left without a handle to cancel or wait for.
    Timer runAfter(std::chrono::milliseconds, std::function<void()>) override { throw noThread(); }
    Timer repeatEvery(std::chrono::milliseconds, std::function<void()>) override { throw noThread(); }

private:
    // The same error code that std::thread reports when the system can't start another thread.
    static std::system_error noThread() {
        return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    std::shared_ptr<ManualScheduler> time_;
};

TEST_F(SyncCoordinatorTest, TimersThatCannotStartAreReportedAsFailuresNotFatal) {
    build({std::make_shared<StubModule>("dock", std::vector<FileURL>{}, 10.0),
           std::make_shared<StubModule>("wallpaper")},
          {"dock", "wallpaper"});
    // Replaces the coordinator from build(), which was never started. The engine keeps the manual
    // scheduler, and only the coordinator sees the one that throws.
    coordinator = SyncCoordinator::make(engine, {5.0, 30.0, std::nullopt, {}}, logger,
                                        std::make_shared<ThreadLimitedScheduler>(scheduler));
    // Taken from an error made the same way, because the wording differs between platforms.
    const std::string noThread =
        std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what();

    coordinator->start();
    EXPECT_EQ(nextSummary(), "started");
    // A poller that can't be set up counts as a localChange failure of its item, and start()
    // carries on.
    EXPECT_EQ(nextSummary(), "failed localChange 'dock': " + noThread) << "the poller";

    // Each change that can't be timed is a failure of its own: the window it
    // opened is closed again, so the next change is not swallowed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Called directly, since change() would wait for a timer that never falls asleep.
        coordinator->noteLocalChange("wallpaper");
        EXPECT_EQ(nextSummary(), "failed localChange 'wallpaper': " + noThread);
    }
    EXPECT_TRUE(log->contains(LogLevel::error, "Sync failure: localChange 'wallpaper': " + noThread));

    // Remote changes still arrive.
    transport->send(TransportEvent::changed("dock"));
    // Remote runs come from the transport and need no timer. The engine has no remote script here,
    // and its answer is noRemote.
    EXPECT_EQ(nextSummary(), "remote dock noRemote");
    EXPECT_EQ(remainingAfterStop(), std::vector<std::string>{"stopped"});
}

TEST_F(SyncCoordinatorTest, ManyChangesShareTheSchedulersTimerThread) {
    std::vector<std::shared_ptr<SyncModule>> modules;
    std::set<std::string, std::less<>> enabled;
    // Forty items, each with a 10 s poller and soon a debounce timer, so one thread per timer
    // would clearly raise the count.
    for (int i = 0; i < 40; ++i) {
        const std::string item = "item" + std::to_string(i);
        modules.push_back(std::make_shared<StubModule>(item, std::vector<FileURL>{}, 10.0));
        enabled.insert(item);
    }
    build(modules, enabled);
    coordinator->start();
    ASSERT_EQ(nextSummary(), "started");
    // The baseline is taken before the changes, so the comparison measures what the 40 debounce
    // timers add.
    const std::size_t threads = testkit::ProcessResources::current().threads;
    for (const auto& item : enabled) change(item);
    EXPECT_LE(testkit::ProcessResources::current().threads, threads) << "no thread per debounce or poller";
    // Ends the 5 s debounces but not the 10 s poll intervals, so the 40 calls waited for come from
    // the changes.
    advanceTo(5s);
    ASSERT_TRUE(engine->waitForCalls(enabled.size()));
}

}  // namespace
}  // namespace quillmere
