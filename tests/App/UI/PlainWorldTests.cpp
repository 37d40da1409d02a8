// The whole window over the simulated world: this Mac and the virtual Test Mac
// as two complete services in one process, talking over 127.0.0.1.
#include "App/Core/AppModel.hpp"
#include "App/UI/MainWindow.hpp"
#include "App/UI/QtMainExecutor.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "App/UI/RootView.hpp"
#include "App/Worlds/UITestWorld.hpp"
#include "tests/App/UI/WidgetHarness.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace quillmere {
namespace {

using testkit::click;
using testkit::processUntil;
using testkit::findWidget;
using testkit::textOf;

struct PlainWorld {
    testkit::TemporaryDirectory root;
    LaunchOptions options;
    // The app's own executor: the world's Macs run on the system clock.
    std::shared_ptr<QtMainExecutor> main = std::make_shared<QtMainExecutor>();
    std::shared_ptr<AppModel> model;
    std::unique_ptr<QuillmereApp> app;

    explicit PlainWorld(bool paired) {
        options.uitest = true;
        options.uitestPaired = paired;
        options.uitestSkipFirstRun = true;
        options.uitestRoot = root.path().string();
        AppModel::Environment environment;
        environment.services = UITestWorld::make(options);
        environment.virtualMac = UITestWorld::virtualMac();
        environment.main = main;
        environment.pool = std::make_shared<ThreadTaskPool>(2);
        environment.options = options;
        model = AppModel::make(std::move(environment));
        app = std::make_unique<QuillmereApp>(model, options, QuillmereApp::Hooks{{}, false});
        app->launch();
    }
    ~PlainWorld() { app.reset(); }

    QWidget* window() const { return app->window(); }
};

TEST(PlainWorld, PairedWindowShowsTheTestMacsDifferences) {
    PlainWorld world(true);
    ASSERT_TRUE(processUntil([&] { return world.model->report().has_value(); }, std::chrono::seconds(60)))
        << "the first comparison with the Test Mac";
    ASSERT_TRUE(world.app->window()->root()->showsMainWindow());
    auto* main = qobject_cast<MainWindow*>(world.app->window()->root()->content());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->row(SidebarSection::apps)->badgeText(), "3");
    EXPECT_EQ(main->row(SidebarSection::tools)->badgeText(), "3");

    ASSERT_TRUE(processUntil([&] {
        return std::regex_match(textOf("overview.pairingCode", world.window()),
                                std::regex("^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}$"));
    })) << textOf("overview.pairingCode", world.window());
    EXPECT_NE(findWidget("peer:Test Mac", world.window()), nullptr);

    // An App Store app is handed to the user: its row says it waits for them.
    ASSERT_TRUE(click("sidebar:apps", world.window()));
    auto* toggle = qobject_cast<QAbstractButton*>(findWidget("app:com.velmora.fixture.store:toggle", world.window()));
    ASSERT_NE(toggle, nullptr);
    if (!toggle->isChecked()) click(toggle);
    ASSERT_TRUE(toggle->isChecked());
    ASSERT_TRUE(click("apps.install", world.window()));
    ASSERT_TRUE(processUntil([&] {
        auto status = textOf("app:com.velmora.fixture.store:status", world.window());
        return status.rfind("Waiting for you", 0) == 0;
    })) << textOf("app:com.velmora.fixture.store:status", world.window());
}

TEST(PlainWorld, UnpairedWindowListsTheTestMacAndItsCode) {
    PlainWorld world(false);
    ASSERT_TRUE(processUntil([&] { return world.model->virtualCode().has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(textOf("uitest.virtualCode", world.window()), *world.model->virtualCode());
    ASSERT_TRUE(processUntil([&] { return findWidget("discovered:Test Mac", world.window()) != nullptr; }));
    EXPECT_EQ(findWidget("peer:Test Mac", world.window()), nullptr);
}

}  // namespace
}  // namespace quillmere
