#pragma once

#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "App/Worlds/UITestDemoWorld.hpp"
#include "App/Worlds/UITestWorld.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <chrono>
#include <memory>

namespace quillmere::testkit {

// The whole app, headless, in a simulated world (the plain one, or the demo
// world): this Mac paired with the virtual Mac, on a manual executor.
struct HeadlessWorldApp {
    TemporaryDirectory dir;
    LaunchOptions options;
    UITestWorld::World world;
    std::shared_ptr<ManualMainExecutor> main = std::make_shared<ManualMainExecutor>(std::make_shared<ManualClock>(
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now())));
    std::shared_ptr<AppModel> model;

    HeadlessWorldApp(bool noBrew, bool demo) {
        options.uitest = true;
        options.uitestDemo = demo;
        options.uitestPaired = true;
        options.uitestSkipFirstRun = true;
        options.uitestNoBrew = noBrew;
        options.uitestRoot = (dir / "world").string();
        if (demo) UITestWorld::setDemoWorld(&UITestDemoWorld::make);
        world = UITestWorld::makeWorld(options);
        if (demo) UITestWorld::setDemoWorld(nullptr);

        AppModel::Environment environment;
        environment.services = world.thisMac;
        environment.main = main;
        environment.pool = std::make_shared<InlineTaskPool>();
        environment.options = options;
        environment.virtualMac = world.virtualMac;
        environment.scheduler = std::make_shared<ManualScheduler>(main->clock());
        environment.userDefaults = std::make_shared<InMemoryPreferencesStore>();
        model = AppModel::make(std::move(environment));
    }

    // As the app ends: the model first, then this Mac's threads, then the
    // world's virtual Mac's.
    ~HeadlessWorldApp() {
        model.reset();
        if (world.thisMac) world.thisMac->shutdown();
        UITestWorld::shutdown();
    }
    HeadlessWorldApp(const HeadlessWorldApp&) = delete;
    HeadlessWorldApp& operator=(const HeadlessWorldApp&) = delete;

    // Runs the start-up until the first comparison is shown.
    bool start() {
        bool started = false;
        model->start([&started] { started = true; });
        return main->runUntil([&] { return started && !model->isRefreshing.get(); }, std::chrono::seconds(60));
    }
};

}  // namespace quillmere::testkit
