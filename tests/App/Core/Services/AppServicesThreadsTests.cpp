// The services own every thread they start and stop them all, from the
// thread that shuts them down, in the reverse order of their start.
#include "App/Core/Services/AppServices.hpp"
#include "App/Core/AutoSync/AutoSyncController.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "Platform/HTTPFetch.hpp"
#include "SyncCore/Engine/ConfigStore.hpp"
#include "SyncCore/Engine/EngineConfig.hpp"
#include "SyncCore/Engine/SyncEngine.hpp"
#include "tests/App/Core/Services/ServicesFixture.hpp"
#include "tests/support/ProcessResources.hpp"
#include "tests/support/StubModule.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

std::size_t threadCount() { return testkit::ProcessResources::current().threads; }

// Services over a temporary home whose timers run on a system scheduler of
// their own, as the app's do.
std::shared_ptr<AppServices> servicesWithSystemTimers(testkit::ServicesHome& mac) {
    mac.parts.scheduler = std::make_shared<SystemScheduler>();
    return mac.make();
}

TEST(ServicesThreads, ServicesGivenNoSchedulerHaveASystemSchedulerOfTheirOwn) {
    const AppServices::Parts first;
    const AppServices::Parts second;
    ASSERT_NE(std::dynamic_pointer_cast<SystemScheduler>(first.scheduler), nullptr);
    ASSERT_NE(std::dynamic_pointer_cast<SystemScheduler>(second.scheduler), nullptr);
    EXPECT_NE(first.scheduler, second.scheduler);

    testkit::ServicesHome mac;
    const auto services = mac.make();
    EXPECT_EQ(services->scheduler(), mac.scheduler) << "the scheduler the parts name";
}

TEST(ServicesThreads, ShutdownJoinsTheServerThePoolsAndTheSchedulerAndNoTimerFiresAfterwards) {
    testkit::ServicesHome mac;
    const auto services = servicesWithSystemTimers(mac);
    const std::size_t before = threadCount();

    // Every kind of thread the services start: the server's, the model's
    // pool, the pool of work nobody waits for, and the timer thread.
    const std::uint16_t port = services->startServer();
    HTTPFetch::Options quick;
    quick.timeout = 5s;
    EXPECT_EQ(HTTPFetch::get("http://127.0.0.1:" + std::to_string(port) + "/ping", quick).status, 200);
    std::promise<void> pooled;
    services->taskPool()->run([&pooled] { pooled.set_value(); });
    std::promise<void> opened;
    services->openURL("https://example.com/", [&opened](std::exception_ptr) { opened.set_value(); });
    std::promise<void> fired;
    const Timer first = services->scheduler()->runAfter(0ms, [&fired] { fired.set_value(); });
    ASSERT_EQ(pooled.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_EQ(opened.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_EQ(fired.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_GT(threadCount(), before + 4);

    services->shutdown();
    EXPECT_EQ(threadCount(), before) << "every thread of the services is joined when shutdown returns";
    EXPECT_EQ(services->port(), 0);
    EXPECT_THROW(HTTPFetch::get("http://127.0.0.1:" + std::to_string(port) + "/ping", quick), std::exception);

    // A timer set now has no thread to fire on: none is started again.
    std::atomic<bool> late{false};
    const Timer after = services->scheduler()->runAfter(0ms, [&late] { late = true; });
    EXPECT_EQ(threadCount(), before);
    EXPECT_FALSE(late.load());
    services->shutdown();  // the second call does nothing
    EXPECT_EQ(threadCount(), before);
}

TEST(ServicesThreads, TheMainExecutorIsStoppedSoNothingTheStoppingPoolPostsEverRuns) {
    testkit::ServicesHome mac;
    const auto services = servicesWithSystemTimers(mac);
    auto main = std::make_shared<ManualMainExecutor>();
    services->adoptMainExecutor(main);
    EXPECT_EQ(services->mainExecutor(), main);

    bool ran = false;
    bool timerRan = false;
    const Timer timer = main->runAfter(1s, [&timerRan] { timerRan = true; });
    std::promise<void> started;
    std::promise<void> release;
    std::atomic<bool> posted{false};
    services->taskPool()->run([&, released = release.get_future().share()] {
        started.set_value();
        released.wait();
        main->post([&ran] { ran = true; });
        posted = true;
    });
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);

    // The pool is being stopped while its work still runs and posts.
    std::thread stopping([&services] { services->shutdown(); });
    release.set_value();
    stopping.join();
    EXPECT_TRUE(posted.load()) << "the pool's stop waits for the work under way";

    main->post([&ran] { ran = true; });
    EXPECT_EQ(main->runPending(), 0u);
    main->advance(2s);
    EXPECT_FALSE(ran) << "nothing posted by a stopping thread, or after, runs on the main thread";
    EXPECT_FALSE(timerRan);
    EXPECT_FALSE(timer.isPending());

    // An executor given after the end is stopped at once.
    auto late = std::make_shared<ManualMainExecutor>();
    services->adoptMainExecutor(late);
    late->post([&ran] { ran = true; });
    EXPECT_EQ(late->runPending(), 0u);
    EXPECT_FALSE(ran);
}

TEST(ServicesThreads, ShutdownStopsAutomaticSyncBeforeWhatItRunsOn) {
    // The Dock is watched through its file, the Finder polled every 10 s.
    testkit::ServicesHome mac;
    mac.parts.modules.push_back(std::make_shared<testkit::StubModule>("finder", std::vector<FileURL>{}, 10.0));
    std::filesystem::create_directories(mac.support());
    std::filesystem::create_directories(mac.home.path() / "Library/Mobile Documents/com~apple~CloudDocs");
    ConfigStore(mac.support()).save(EngineConfig{{"dock", "finder"}, {}});
    const auto services = mac.make();
    auto main = std::make_shared<ManualMainExecutor>();
    services->adoptMainExecutor(main);
    const std::size_t before = threadCount();

    // As the app's model has it: the model owns the controller, which runs on
    // the services' pool and scheduler.
    const std::shared_ptr<ThreadTaskPool> pool = services->taskPool();
    const auto controller = AutoSyncController::make(services, *main, *pool, services->scheduler());
    bool started = false;
    controller->restart([&started] { started = true; });
    ASSERT_TRUE(main->runUntil([&started] { return started; }, 20s));
    ASSERT_TRUE(controller->isRunning());
    const std::weak_ptr<SyncCoordinator> coordinator = controller->coordinator();
    const std::weak_ptr<SyncEngine> engine = controller->engine();
    coordinator.lock()->noteLocalChange("dock");  // a debounce under way
    EXPECT_GE(mac.scheduler->sleeperCount(), 2u) << "the Finder's poller and the Dock's debounce";
    ASSERT_GT(threadCount(), before + 4) << "the pool, the transport loop and the watcher";

    services->shutdown();
    EXPECT_EQ(threadCount(), before) << "no thread of automatic sync is left, though the controller lives on";
    EXPECT_EQ(mac.scheduler->sleeperCount(), 0u) << "no timer of automatic sync is left pending";
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->coordinator(), nullptr);
    EXPECT_TRUE(coordinator.expired());
    EXPECT_TRUE(engine.expired());

    // Nothing starts it again.
    controller->restart();
    main->runPending();
    EXPECT_EQ(controller->coordinator(), nullptr);
    EXPECT_EQ(threadCount(), before);
}

}  // namespace
}  // namespace quillmere
