#include "Platform/Scheduler.hpp"

#include "tests/support/BoundedWaits.hpp"
#include "tests/support/ProcessResources.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// The times at which actions ran, by name.
struct FiringLog {
    std::mutex mutex;
    std::vector<std::pair<std::string, Date>> firings;

    std::function<void()> action(const std::string& name, const Scheduler& scheduler) {
        return [this, name, &scheduler] {
            std::lock_guard lock(mutex);
            firings.emplace_back(name, scheduler.now());
        };
    }
    std::vector<std::pair<std::string, Date>> snapshot() {
        std::lock_guard lock(mutex);
        return firings;
    }
    bool waitFor(std::size_t count) {
        return testkit::waitUntil([&] { return snapshot().size() >= count; });
    }
};

class ManualTimerTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    const Date start = scheduler->now();
    FiringLog log;
};

TEST_F(ManualTimerTest, TimersFireInDeadlineOrderAsTimeIsAdvanced) {
    Timer late = scheduler->runAfter(3s, log.action("late", *scheduler));
    Timer early = scheduler->runAfter(1s, log.action("early", *scheduler));
    Timer tick = scheduler->repeatEvery(2s, log.action("tick", *scheduler));
    EXPECT_EQ(scheduler->sleeperCount(), 3u);

    scheduler->advance(999ms);
    EXPECT_TRUE(log.snapshot().empty());
    scheduler->advance(1ms);
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_FALSE(early.isPending());
    EXPECT_TRUE(late.isPending());

    // Before each step every timer still to come must be set again: "late"
    // until it fires at 3 s, and "tick", which sets itself again only after its
    // action has run on the firing thread.
    for (int second = 2; second <= 4; ++second) {
        ASSERT_TRUE(scheduler->waitForSleepers(second <= 3 ? 2 : 1));
        scheduler->advance(1s);
        ASSERT_TRUE(log.waitFor(static_cast<std::size_t>(second)));
    }
    EXPECT_EQ(log.snapshot(), (std::vector<std::pair<std::string, Date>>{
                                  {"early", start + 1s}, {"tick", start + 2s}, {"late", start + 3s}, {"tick", start + 4s}}));
}

TEST_F(ManualTimerTest, ACancelledOrReleasedTimerNeverFiresAndLetsGoOfItsAction) {
    auto held = std::make_shared<int>(0);
    Timer cancelled = scheduler->runAfter(1s, [held] {});
    {
        Timer released = scheduler->repeatEvery(1s, [held] {});
    }
    cancelled.cancel();
    cancelled.cancel();  // harmless
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_FALSE(cancelled.isPending());
    EXPECT_EQ(scheduler->sleeperCount(), 0u);
    scheduler->advance(10s);
    EXPECT_FALSE(Timer().isPending());
}

TEST_F(ManualTimerTest, AnActionThatThrowsDoesNotStopTheOtherTimers) {
    Timer failing = scheduler->repeatEvery(1s, [] { throw std::runtime_error("tick failed"); });
    Timer fine = scheduler->runAfter(2s, log.action("fine", *scheduler));
    scheduler->advance(1s);
    ASSERT_TRUE(scheduler->waitForSleepers(2));
    scheduler->advance(1s);
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_TRUE(failing.isPending());
}

TEST_F(ManualTimerTest, AnActionMaySetAndCancelTimers) {
    Timer second;
    Timer first = scheduler->runAfter(1s, [&] { second = scheduler->runAfter(1s, log.action("second", *scheduler)); });
    scheduler->advance(1s);
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    scheduler->advance(1s);
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(log.snapshot().front().second, start + 2s);
}

// Whoever sees a one-shot action's effect must see its timer done, on both
// schedulers: a debounce that looks still pending from inside its own run
// would be waited for again.
TEST(TimerPendingTest, AOneShotTimerIsDoneOnceItsActionBegins) {
    const auto seenFromItsAction = [](Scheduler& scheduler, const std::function<void()>& letTimePass) {
        Timer timer;
        std::promise<bool> seen;
        std::promise<void> set;
        timer = scheduler.runAfter(1ms, [&timer, &seen, handle = set.get_future().share()] {
            handle.wait();
            seen.set_value(timer.isPending());
        });
        set.set_value();
        letTimePass();
        auto result = seen.get_future();
        EXPECT_EQ(result.wait_for(10s), std::future_status::ready);
        return result.get();
    };
    auto manual = std::make_shared<ManualScheduler>();
    EXPECT_FALSE(seenFromItsAction(*manual, [&] { manual->advance(1ms); }));
    auto system = std::make_shared<SystemScheduler>();
    EXPECT_FALSE(seenFromItsAction(*system, [] {}));
}

// A test fixture or a watcher may leave the scheduler held only by one of its
// own actions; dropping that action then ends the scheduler on its own thread.
TEST(ManualTimerReleaseTest, ASchedulerHeldLastByItsOwnActionEndsCleanly) {
    const std::size_t threads = testkit::ProcessResources::current().threads;
    std::weak_ptr<ManualScheduler> watch;
    std::atomic<bool> ran{false};
    std::promise<void> letGo;
    {
        auto scheduler = std::make_shared<ManualScheduler>();
        watch = scheduler;
        Timer timer = scheduler->runAfter(1s, [keep = scheduler, &ran, gate = letGo.get_future().share()] {
            ran = true;
            gate.wait();
        });
        scheduler->advance(1s);
        ASSERT_TRUE(testkit::waitUntil([&] { return ran.load(); }));
    }
    letGo.set_value();
    EXPECT_TRUE(testkit::waitUntil([&] { return watch.expired(); }));
    EXPECT_TRUE(testkit::waitUntil([&] { return testkit::ProcessResources::current().threads <= threads; }));
}

// The real timer thread: the point here is real time, so the waits are real and bounded.
TEST(SystemTimerTest, TimersFireOnOneSharedThreadAndCancelledOnesDoNot) {
    auto scheduler = std::make_shared<SystemScheduler>();
    std::atomic<int> fired{0};
    std::atomic<int> ticks{0};
    Timer first = scheduler->runAfter(1ms, [&] { ++fired; });
    ASSERT_TRUE(testkit::waitUntil([&] { return fired == 1; }));

    const std::size_t threads = testkit::ProcessResources::current().threads;
    // The timer thread is held in an action of its own while the rest are
    // set, so the one cancelled below can't have fired before its cancel,
    // however long this thread waits to run on a busy machine.
    std::promise<void> open;
    std::atomic<bool> holding{false};
    Timer hold = scheduler->runAfter(0ms, [&holding, gate = open.get_future().share()] {
        holding = true;
        gate.wait();
    });
    ASSERT_TRUE(testkit::waitUntil([&] { return holding.load(); }));
    std::vector<Timer> timers;
    for (int i = 0; i < 200; ++i) timers.push_back(scheduler->runAfter(1ms, [&] { ++fired; }));
    Timer never = scheduler->runAfter(1ms, [&] { fired += 1000; });
    never.cancel();
    Timer repeating = scheduler->repeatEvery(1ms, [&] { ++ticks; });
    EXPECT_EQ(testkit::ProcessResources::current().threads, threads);
    open.set_value();
    ASSERT_TRUE(testkit::waitUntil([&] { return fired == 201 && ticks >= 3; }));
    repeating.cancel();
    const int ticked = ticks;
    const auto stillPending = std::count_if(timers.begin(), timers.end(), [](const Timer& t) { return t.isPending(); });
    EXPECT_EQ(stillPending, 0);
    EXPECT_LE(ticks - ticked, 1) << "at most the tick that was running when cancelled";
    EXPECT_EQ(fired, 201);
}

TEST(SystemTimerTest, ReleasingTheSchedulerEndsItsThread) {
    const std::size_t threads = testkit::ProcessResources::current().threads;
    {
        SystemScheduler scheduler;
        std::atomic<bool> fired{false};
        Timer timer = scheduler.runAfter(1ms, [&] { fired = true; });
        ASSERT_TRUE(testkit::waitUntil([&] { return fired.load(); }));
        Timer later = scheduler.runAfter(1h, [] {});
    }
    EXPECT_TRUE(testkit::waitUntil([&] { return testkit::ProcessResources::current().threads <= threads; }));
}

}  // namespace
}  // namespace quillmere
