/*
 * Checks how work reaches the main thread and how changes reach observers. The manual executor
 * moves only when a test advances its clock or runs its queue, which makes timers and posted tasks
 * repeatable without sleeping. The threaded executor and pool are tested for being destroyed from
 * one of their own threads, and background jobs for delivering their outcome through the executor
 * while the owner lives. The observable tests pin down which assignments are announced, in which
 * order, and what happens when a subscription ends during an announcement.
 */
#include "App/Core/Services/Background.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/Fields/Observable.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/ProcessResources.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

TEST(ManualMainExecutor, TimersFireInDeadlineOrderAsTimeMoves) {
    ManualMainExecutor main;
    std::vector<std::string> fired;
    auto start = main.now();
    // Dividing the elapsed time by 1s gives a plain number of whole seconds, which is what the log
    // entries carry.
    Timer a = main.runAfter(10s, [&] { fired.push_back("a@" + std::to_string((main.now() - start) / 1s)); });
    Timer b = main.runAfter(5s, [&] { fired.push_back("b@" + std::to_string((main.now() - start) / 1s)); });
    Timer tick = main.repeatEvery(4s, [&] { fired.push_back("t@" + std::to_string((main.now() - start) / 1s)); });
    // Within these 9 seconds the clock stops at each deadline on the way: the tick at 4, b at 5,
    // the tick again at 8. Timers therefore read their own deadline as the time, not 9. The one
    // due at 10 stays pending until the next advance takes the clock to 19.
    main.advance(9s);
    EXPECT_EQ(fired, (std::vector<std::string>{"t@4", "b@5", "t@8"}));
    EXPECT_TRUE(a.isPending());
    EXPECT_FALSE(b.isPending());
    tick.cancel();
    main.advance(10s);
    EXPECT_EQ(fired.back(), "a@10");
    EXPECT_EQ(main.now() - start, 19s);
    EXPECT_EQ(main.pendingTimers(), 0u);
}

TEST(ManualMainExecutor, ReleasedTimerNeverFiresAndTasksQueuedByTasksRun) {
    ManualMainExecutor main;
    int fired = 0;
    { Timer dropped = main.runAfter(1s, [&] { ++fired; }); }
    main.post([&] { main.post([&] { fired += 10; }); });
    // Counts both tasks: the inner one is queued while the outer one runs and is still taken in
    // the same call.
    EXPECT_EQ(main.runPending(), 2u);
    main.advance(5s);
    EXPECT_EQ(fired, 10);
}

TEST(ManualMainExecutor, TimerOutlivingTheExecutorIsHarmless) {
    Timer survivor;
    {
        ManualMainExecutor main;
        // The handle is moved out to the longer-lived variable, so it is still held when the
        // executor is destroyed with the timer pending.
        survivor = main.runAfter(1s, [] {});
    }
    EXPECT_FALSE(survivor.isPending());
    survivor.cancel();
}

// Has no content because the background jobs only watch whether it is still alive, through a weak
// pointer.
struct Owner {};

// The model's executor and pool can be held last by one of their own tasks (a
// finishing job that owned the model); letting that task go ends them on their
// own thread, which must then touch nothing of them.
template <typename Worker, typename Submit>
void expectEndsWhenItsOwnTaskHeldTheLastReference(std::function<std::shared_ptr<Worker>()> make, Submit submit) {
    // Taken before the worker is made, so that its own threads are in excess of this number until
    // they have ended.
    const std::size_t threads = testkit::ProcessResources::current().threads;
    std::shared_ptr<Worker> worker = make();
    std::weak_ptr<Worker> watch = worker;
    std::atomic<bool> ran{false};
    std::promise<void> letGo;
    // The task holds a strong reference and waits at the gate until the test has dropped its own,
    // so the last release happens on the worker's thread. The future is shared because a
    // std::function must be copyable and a plain future isn't.
    submit(*worker, [keep = worker, &ran, gate = letGo.get_future().share()] {
        ran = true;
        gate.wait();
    });
    // Without this wait the test could let go of its reference before the task had started, and
    // the case meant here might not arise.
    ASSERT_TRUE(testkit::waitUntil([&] { return ran.load(); }));
    worker.reset();
    letGo.set_value();
    EXPECT_TRUE(testkit::waitUntil([&] { return watch.expired(); }));
    // Its threads end too: none is left stuck on the destroyed owner.
    EXPECT_TRUE(testkit::waitUntil([&] { return testkit::ProcessResources::current().threads <= threads; }));
}

TEST(WorkerThreads, ExecutorAndPoolHeldLastByTheirOwnTaskEndCleanly) {
    expectEndsWhenItsOwnTaskHeldTheLastReference<ThreadMainExecutor>(
        [] { return std::make_shared<ThreadMainExecutor>(); },
        [](ThreadMainExecutor& main, std::function<void()> task) { main.post(std::move(task)); });
    expectEndsWhenItsOwnTaskHeldTheLastReference<ThreadTaskPool>(
        [] { return std::make_shared<ThreadTaskPool>(2); },
        [](ThreadTaskPool& pool, std::function<void()> task) { pool.run(std::move(task)); });
}

TEST(Background, OutcomeReachesTheMainThreadOnlyWhileTheOwnerLives) {
    ManualMainExecutor main;
    ThreadTaskPool pool(2);
    auto owner = std::make_shared<Owner>();
    std::optional<int> value;
    std::string error;
    runInBackground(pool, main, std::weak_ptr<Owner>(owner), [] { return 42; },
                    [&](Outcome<int> o) { value = o.value(); });
    // The exception doesn't escape on the pool's thread: it travels in the outcome and is thrown
    // again when the handler asks for the value.
    runInBackground(pool, main, std::weak_ptr<Owner>(owner), []() -> int { throw std::runtime_error("boom"); },
                    [&](Outcome<int> o) {
                        try {
                            o.value();
                        } catch (const std::exception& e) {
                            error = e.what();
                        }
                    });
    ASSERT_TRUE(main.runUntil([&] { return value && !error.empty(); }));
    EXPECT_EQ(*value, 42);
    EXPECT_EQ(error, "boom");

    InlineTaskPool inline_;
    bool ran = false;
    runInBackground(inline_, main, std::weak_ptr<Owner>(owner), [] {}, [&](Outcome<Unit>) { ran = true; });
    // The owner goes before the main queue is run, so the completion finds its weak pointer
    // expired and is dropped.
    owner.reset();
    main.runPending();
    EXPECT_FALSE(ran);
}

struct Model : ObservableObject {
    Field<int> count{*this, "count", 0};
    Field<std::set<std::string>> ticks{*this, "ticks"};
};

TEST(Observable, NotifiesOnRealChangesAndEveryInPlaceChange) {
    Model model;
    std::vector<std::string> seen;
    auto sub = model.observe([&](std::string_view f) { seen.emplace_back(f); });
    // The count is already 0, so this says nothing; the change to 3 is told, and setting 3 again
    // isn't. An in-place change can't be compared with the value before, so even erasing a missing
    // element is told.
    model.count = 0;
    model.count = 3;
    model.count.set(3);
    model.ticks.mutate([](auto& s) { s.insert("a"); });
    model.ticks.mutate([](auto& s) { s.erase("missing"); });
    EXPECT_EQ(seen, (std::vector<std::string>{"count", "ticks", "ticks"}));
    sub.cancel();
    model.count = 4;
    EXPECT_EQ(seen.size(), 3u);
}

TEST(Observable, ObserverMayEndItsOwnSubscriptionWhileBeingTold) {
    Model model;
    int calls = 0;
    Subscription sub;
    // The subscription is declared first and captured by reference, so by the time of the first
    // change the handler can reach and end itself.
    sub = model.observe([&](std::string_view) {
        ++calls;
        sub.cancel();
    });
    model.count = 1;
    model.count = 2;
    EXPECT_EQ(calls, 1);
}

TEST(Observable, FieldObserversHearTheirFieldAloneInTurnWithWholeObjectObservers) {
    Model model;
    std::vector<std::string> seen;
    Subscriptions subs;
    subs += model.count.observe([&] { seen.push_back("count:" + std::to_string(model.count())); });
    subs += model.observe([&](std::string_view f) { seen.push_back("any:" + std::string(f)); });
    subs += model.ticks.observe([&] { seen.push_back("ticks:" + std::to_string(model.ticks().size())); });
    model.count = 0;  // no change
    model.count = 2;
    model.ticks.mutate([](auto& s) { s.insert("a"); });
    model.ticks.mutate([](auto& s) { s.erase("missing"); });  // in place: told even so
    // Observers are told in the order they subscribed, whether they watch one field or the whole
    // object. A change to ticks therefore reaches the second observer before the third, and the
    // first not at all.
    EXPECT_EQ(seen, (std::vector<std::string>{"count:2", "any:count", "any:ticks", "ticks:1", "any:ticks", "ticks:1"}));

    seen.clear();
    Subscription late = model.count.observe([&] { seen.push_back("late"); });
    model.count = 3;
    EXPECT_EQ(seen, (std::vector<std::string>{"count:3", "any:count", "late"}));

    seen.clear();
    // Ends the three collected subscriptions together; the late one isn't among them and goes on
    // hearing changes.
    subs.cancel();
    model.count = 4;
    model.ticks.mutate([](auto& s) { s.insert("b"); });
    EXPECT_EQ(seen, (std::vector<std::string>{"late"}));
}

TEST(Observable, FieldObserverMayEndAnotherWhileBeingTold) {
    Model model;
    int first = 0;
    int second = 0;
    Subscription b;
    Subscription a = model.count.observe([&] {
        ++first;
        // The other subscription is assigned before the first change. The first observer ends it
        // before its turn comes, so the second is never called, even in the round already under
        // way.
        b.cancel();
    });
    b = model.count.observe([&] { ++second; });
    model.count = 1;
    model.count = 2;
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
}

}  // namespace
}  // namespace quillmere
