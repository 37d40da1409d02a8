/*
 * These tests check that `QtMainExecutor` runs posted tasks and timers on the GUI thread, by way
 * of Qt's event loop. Nothing it is given can run until `processUntil` turns that loop, so a test
 * can queue work, cancel it or destroy its context first and only then let events through. To show
 * that something did not happen, a test waits for a second, later timer and then looks at what the
 * first one left behind.
 */
#include "App/UI/QtMainExecutor.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::processUntil;

// These tests run Qt's real timers: the adapter's whole point. Delays are a
// millisecond or two, and every wait is bounded.

TEST(QtMainExecutor, TasksPostedFromAnyThreadRunOnTheGuiThreadInOrder) {
    QtMainExecutor main;
    std::vector<int> order;
    std::vector<bool> onGui;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) {
            main.post([&, i] {
                order.push_back(i);
                onGui.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
            });
        }
    });
    // Joining first means all five tasks are queued before the loop turns. The vectors are then
    // touched by the GUI thread alone and need no lock.
    worker.join();
    EXPECT_TRUE(order.empty()) << "nothing runs before the event loop turns";
    ASSERT_TRUE(processUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(onGui, std::vector<bool>(5, true));
    EXPECT_TRUE(main.isMainThread());
}

TEST(QtMainExecutor, OneShotFiresOnceAndRepeatingFiresUntilCancelled) {
    QtMainExecutor main;
    int once = 0;
    int ticks = 0;
    Timer single = main.runAfter(1ms, [&] { ++once; });
    Timer repeating = main.repeatEvery(1ms, [&] { ++ticks; });
    EXPECT_TRUE(single.isPending());
    ASSERT_TRUE(processUntil([&] { return once == 1 && ticks >= 3; }));
    EXPECT_FALSE(single.isPending());
    EXPECT_TRUE(repeating.isPending());
    repeating.cancel();
    // The repeating timer may have ticked more than three times by now, so the later check
    // compares with this number and not with 3.
    const int ticksAtCancel = ticks;
    EXPECT_FALSE(repeating.isPending());
    // Another timer firing later proves the cancelled one had its chances.
    bool later = false;
    Timer marker = main.runAfter(5ms, [&] { later = true; });
    ASSERT_TRUE(processUntil([&] { return later; }));
    EXPECT_EQ(ticks, ticksAtCancel);
    EXPECT_EQ(once, 1);
}

TEST(QtMainExecutor, TimersCalledOffNeverFire) {
    // Each case is another way to call a timer off; all of them must leave it not pending and its
    // action not run.
    struct Case {
        const char* name;
        std::function<void(Timer&)> callOff;
    };
    const std::vector<Case> cases = {
        {"cancelled on the GUI thread", [](Timer& t) { t.cancel(); }},
        {"handle released", [](Timer& t) { t = Timer(); }},
        {"cancelled from another thread", [](Timer& t) { std::thread([&] { t.cancel(); }).join(); }},
    };
    for (const auto& c : cases) {
        QtMainExecutor main;
        bool fired = false;
        Timer timer = main.runAfter(1ms, [&] { fired = true; });
        // The loop has not turned since the timer was set, so it can't have fired yet, even if its
        // millisecond has already passed.
        c.callOff(timer);
        bool later = false;
        // Due 4 ms after the timer under test, so by the time it fires, that one would have fired
        // too.
        Timer marker = main.runAfter(5ms, [&] { later = true; });
        ASSERT_TRUE(processUntil([&] { return later; })) << c.name;
        EXPECT_FALSE(fired) << c.name;
        EXPECT_FALSE(timer.isPending()) << c.name;
    }
}

TEST(QtMainExecutor, TimerStartedFromAnotherThreadFiresOnTheGuiThread) {
    QtMainExecutor main;
    // The action sets `onGui` before `fired`, so once the wait sees `fired`, `onGui` holds its
    // final value.
    std::atomic<bool> onGui{false};
    std::atomic<bool> fired{false};
    Timer timer;
    // The worker only sets the timer and is joined at once, so the thread that started it has
    // ended before the action runs.
    std::thread([&] {
        timer = main.runAfter(1ms, [&] {
            onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
            fired = true;
        });
    }).join();
    ASSERT_TRUE(processUntil([&] { return fired.load(); }));
    EXPECT_TRUE(onGui.load());
}

TEST(QtMainExecutor, ActionsCaptureFreedWhenTheTimerIsCalledOff) {
    QtMainExecutor main;
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    // An hour is far beyond the test's length, so the action never runs and can't be what frees
    // its capture.
    Timer timer = main.repeatEvery(1h, [held] { (void)held; });
    held.reset();
    EXPECT_FALSE(watch.expired());
    timer.cancel();
    // No events are processed in between: `cancel()` itself must let go of the action.
    EXPECT_TRUE(watch.expired());
}

TEST(QtMainExecutor, WorkForAContextThatHasGoneIsDropped) {
    auto context = std::make_unique<QObject>();
    QtMainExecutor main(context.get());
    bool ran = false;
    main.post([&] { ran = true; });
    Timer timer = main.runAfter(1ms, [&] { ran = true; });
    // One task and one timer are still waiting when the context goes. More of both are added
    // afterwards, and none of the four may run.
    context.reset();
    EXPECT_FALSE(timer.isPending());
    main.post([&] { ran = true; });
    Timer after = main.runAfter(1ms, [&] { ran = true; });
    // The first executor can no longer fire anything, so the marker needs one that does not depend
    // on the lost context.
    QtMainExecutor witness;
    bool later = false;
    Timer marker = witness.runAfter(5ms, [&] { later = true; });
    ASSERT_TRUE(processUntil([&] { return later; }));
    EXPECT_FALSE(ran);
    // Cancelling handles whose context is gone must do no harm, whether they were made before or
    // after it went.
    timer.cancel();
    after.cancel();
}

}  // namespace
}  // namespace quillmere
