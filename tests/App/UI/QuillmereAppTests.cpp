/*
 * These tests start the whole app object on a fixture's model and look at its window, menus,
 * first-run content and panel. `build()` comes before the app is constructed, since the app is
 * given the finished model, and `launch()` then starts work that ends only as `driveUntil` runs
 * the fixture's executor. The fixture is declared before the app in each test, so the app is
 * destroyed first.
 */
#include "App/Core/Model/AppModel.hpp"
#include "App/UI/MainWindow.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "App/UI/RootView.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QMenuBar>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere {
namespace {

using testkit::driveUntil;
using testkit::findButtonByText;
using testkit::findWidget;

TEST(QuillmereApp, StartsAndOpensItsWindowWithOrWithoutATray) {
    // The offscreen desktop has no tray at all; asking for one must not matter.
    for (bool useTray : {true, false}) {
        testkit::ModelFixture f;
        f.build();
        QuillmereApp app(f.model, LaunchOptions{}, QuillmereApp::Hooks{{}, useTray});
        app.launch();
        // An icon is expected only if it was asked for and the desktop has a tray, so the same
        // line holds on a real desktop and on one without a tray.
        EXPECT_EQ(app.trayIcon() != nullptr, useTray && QSystemTrayIcon::isSystemTrayAvailable());
        ASSERT_TRUE(driveUntil(*f.main, [&] { return app.started(); })) << "tray " << useTray;
        // `started()` does not cover the model's own start-up. The port is read only after the
        // status has left "Starting…".
        ASSERT_TRUE(driveUntil(*f.main, [&] { return f.model->serverStatus() != "Starting\u2026"; }))
            << "the model's start-up ran";
        EXPECT_NE(f.services->port(), 0) << "sharing";

        QuillmereWindow* window = app.window();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->objectName(), "main");
        EXPECT_EQ(window->windowTitle(), "Quillmere");
        EXPECT_EQ(window->size(), QSize(980, 660));
        EXPECT_EQ(window->minimumSize(), QSize(820, 540));
        // Asks for less than the minimum in both directions; the window must stop at 820 by 540
        // instead of taking 400 by 300.
        window->resize(400, 300);
        EXPECT_GE(window->width(), 820);
        EXPECT_GE(window->height(), 540);
    }
}

TEST(QuillmereApp, ApplicationMenuHasCheckForUpdatesAfterAbout) {
    testkit::ModelFixture f;
    f.build();
    QuillmereApp app(f.model, LaunchOptions{}, QuillmereApp::Hooks{{}, false});
    // The window and its menu bar exist as soon as the app is constructed; this test never calls
    // `launch()`.
    auto menus = app.window()->menuBar()->actions();
    ASSERT_FALSE(menus.isEmpty());
    auto items = menus.front()->menu()->actions();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "About Quillmere");
    EXPECT_EQ(items[1]->text(), "Check for Updates\u2026");
}

TEST(QuillmereApp, FinishingTheFirstRunSwapsTheContentInPlace) {
    testkit::ModelFixture f;
    f.build();
    // If the first run were already done, the main window would show from the start and there
    // would be no swap to test.
    ASSERT_FALSE(f.model->firstRun().done());
    QuillmereApp app(f.model, LaunchOptions{}, QuillmereApp::Hooks{{}, false});
    app.launch();
    RootView* root = app.window()->root();
    EXPECT_FALSE(root->showsMainWindow());
    EXPECT_EQ(qobject_cast<MainWindow*>(root->content()), nullptr);

    f.model->firstRun().skip();
    // No events are processed after `skip()`, so the swap has to happen within that call.
    EXPECT_TRUE(root->showsMainWindow());
    EXPECT_NE(qobject_cast<MainWindow*>(root->content()), nullptr);
    EXPECT_EQ(app.window()->root(), root) << "same window, new content";
    EXPECT_TRUE(app.window()->isVisible());
    EXPECT_NE(findWidget("sidebar:overview", app.window()), nullptr);
}

TEST(QuillmereApp, SimulatedWorldComesToTheFrontAndArrangesTheDemo) {
    // Pairs launch options with the number of times the arranging hook must be called.
    struct Case {
        LaunchOptions options;
        int arranged;
    };
    LaunchOptions uitest;
    uitest.uitest = true;
    uitest.uitestSkipFirstRun = true;
    // Copied from the plain options, so the two cases differ in the demo switch alone.
    LaunchOptions demo = uitest;
    demo.uitestDemo = true;
    for (const Case& c : {Case{uitest, 0}, Case{demo, 1}}) {
        testkit::ModelFixture f;
        // The model is built from these options, so they must be set before `build()`. The app
        // gets the same ones, which keeps the two in agreement.
        f.options = c.options;
        f.build();
        // Declared before the app, because the hook refers to it for as long as the app lives.
        int arranged = 0;
        QuillmereApp app(f.model, c.options, QuillmereApp::Hooks{[&] { ++arranged; }, false});
        app.launch();
        ASSERT_TRUE(driveUntil(*f.main, [&] { return app.started(); }));
        EXPECT_TRUE(app.window()->isVisible());
        // The count must match exactly, so a demo that was arranged twice would fail as well.
        EXPECT_EQ(arranged, c.arranged);
        EXPECT_TRUE(app.window()->root()->showsMainWindow()) << "the first run was skipped";
    }
}

TEST(QuillmereApp, PanelIsReachableWithoutATray) {
    testkit::ModelFixture f;
    f.build();
    QuillmereApp app(f.model, LaunchOptions{}, QuillmereApp::Hooks{{}, false});
    app.launch();
    app.showPanel();
    ASSERT_NE(app.panel(), nullptr);
    EXPECT_TRUE(app.panel()->isVisible());
    EXPECT_NE(findWidget("menu.checkForUpdates", app.panel()), nullptr);
    auto* open = findButtonByText("Open Quillmere\u2026", app.panel());
    ASSERT_NE(open, nullptr);
    // `launch()` has already shown the window. Hiding it first means that only the panel's button
    // can have brought it back.
    app.window()->hide();
    testkit::click(open);
    EXPECT_TRUE(app.window()->isVisible());
}

}  // namespace
}  // namespace quillmere
