/*
 * Checks the timing and the lifetime of a DefaultsPoller on a manual clock, so that intervals of
 * seconds pass without being waited out. The fixture gives each poller a callback that writes to a
 * shared TickLog. A test waits until the loop sleeps on the scheduler, advances the clock, and
 * then waits in real time, bounded, for the log to change. The order matters: an advance made
 * before the loop sleeps would not count towards its interval.
 */
#include "SyncCore/Watchers/DefaultsPoller.hpp"

#include "tests/support/BoundedWaits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// What the ticks did, shared with the poller's thread (which may outlive the
// poller object) and able to hold a tick until the test lets it go.
struct TickLog {
    // Guards the fields below. Tests read startTimes and mostAtOnce without it, but only after
    // waitForStarted() has returned and while no further tick can start until the clock is
    // advanced.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int finished = 0;
    int running = 0;
    int mostAtOnce = 0;
    bool holding = false;
    std::vector<Date> startTimes;

    void tick(const Scheduler& clock) {
        std::unique_lock lock(mutex);
        ++started;
        ++running;
        mostAtOnce = std::max(mostAtOnce, running);
        startTimes.push_back(clock.now());
        changed.notify_all();
        // Waiting gives up the mutex, so a held tick blocks neither hold() nor startedCount(). A
        // second tick could get in as well: it would raise running to 2, and mostAtOnce would keep
        // that.
        changed.wait(lock, [&] { return !holding; });
        --running;
        ++finished;
        changed.notify_all();
    }
    bool waitForStarted(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return started >= n; });
    }
    bool waitForFinished(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return finished >= n; });
    }
    void hold(bool on) {
        {
            std::lock_guard lock(mutex);
            holding = on;
        }
        changed.notify_all();
    }
    int startedCount() {
        std::lock_guard lock(mutex);
        return started;
    }
};

class DefaultsPollerTest : public ::testing::Test {
protected:
    std::unique_ptr<DefaultsPoller> poller(double interval) {
        // The callback owns copies of both pointers and captures nothing of the fixture, so a late
        // tick stays valid after the test object is gone. The copy of log also lets use_count()
        // show whether a callback still exists.
        return std::make_unique<DefaultsPoller>(
            interval, [log = log, scheduler = scheduler] { log->tick(*scheduler); }, scheduler);
    }

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<TickLog> log = std::make_shared<TickLog>();
};

TEST_F(DefaultsPollerTest, TheFirstTickComesOneIntervalAfterTheStart) {
    const Date start = scheduler->now();
    auto p = poller(60);
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    scheduler->advance(59'999ms);
    EXPECT_EQ(log->startedCount(), 0);
    scheduler->advance(1ms);
    ASSERT_TRUE(log->waitForStarted(1));
    EXPECT_EQ(log->startTimes[0] - start, 60s);
}

TEST_F(DefaultsPollerTest, TicksNeverOverlapAndTheIntervalFollowsTheEndOfATick) {
    log->hold(true);
    auto p = poller(1);
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    scheduler->advance(1s);
    ASSERT_TRUE(log->waitForStarted(1));

    // A long tick: time runs on, but nothing sleeps and nothing else starts.
    scheduler->advance(10s);
    EXPECT_EQ(scheduler->sleeperCount(), 0u);
    EXPECT_EQ(log->startedCount(), 1);

    log->hold(false);
    ASSERT_TRUE(log->waitForFinished(1));
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    // The tick ended at 11 s on the clock, so the new sleep runs until 12 s and 999 ms stop just
    // short of it.
    scheduler->advance(999ms);
    EXPECT_EQ(log->startedCount(), 1);
    scheduler->advance(1ms);
    ASSERT_TRUE(log->waitForStarted(2));
    EXPECT_EQ(log->startTimes[1] - log->startTimes[0], 11s) << "10 s of tick, then one interval";
    EXPECT_EQ(log->mostAtOnce, 1);
}

TEST_F(DefaultsPollerTest, NoTickAfterStopAndATickUnderWayFinishes) {
    auto idle = poller(5);
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    idle->stop();
    idle->stop();  // harmless
    // The loop's end releases what it holds: stop wakes it from its sleep.
    ASSERT_TRUE(testkit::waitUntil([&] { return log.use_count() == 1; }));
    // The count fell to 1, the fixture's own pointer, while the poller object still existed: the
    // loop's end let the callback go, not the destructor.
    idle.reset();
    scheduler->advance(60s);
    EXPECT_EQ(log->startedCount(), 0);

    log->hold(true);
    auto busy = poller(5);
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    scheduler->advance(5s);
    ASSERT_TRUE(log->waitForStarted(1));
    // Called while the tick is held. If stop() waited for the tick, this would hang, because the
    // release comes only on the next line.
    busy->stop();
    log->hold(false);
    ASSERT_TRUE(log->waitForFinished(1));
    ASSERT_TRUE(testkit::waitUntil([&] { return log.use_count() == 1; }));
    busy.reset();
    scheduler->advance(60s);
    EXPECT_EQ(log->startedCount(), 1);
}

TEST_F(DefaultsPollerTest, ReleasingThePollerEndsItsLoop) {
    auto p = poller(5);
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    p.reset();
    ASSERT_TRUE(testkit::waitUntil([&] { return log.use_count() == 1; }));
    scheduler->advance(60s);
    EXPECT_EQ(log->startedCount(), 0);
}

TEST(DefaultsPollerSettingsTest, RefusesAnIntervalThatIsNoTime) {
    // NaN compares false with every number, so a plain check for negative values would miss it.
    // 1e30 is finite, but far beyond what a 64-bit count of milliseconds can hold (about 9.2e18).
    for (double interval : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e30}) {
        EXPECT_THROW(DefaultsPoller(interval, [] {}), std::invalid_argument) << interval;
    }
}

}  // namespace
}  // namespace quillmere
