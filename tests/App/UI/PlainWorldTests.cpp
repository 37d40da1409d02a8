// The whole window over the simulated world: this Mac and the virtual Test Mac
// as two complete services in one process, talking over 127.0.0.1.
#include "App/Core/FirstRun/FirstRunModel.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "App/UI/MainWindow.hpp"
#include "App/UI/OverviewView.hpp"
#include "App/UI/QtMainExecutor.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "App/UI/RootView.hpp"
#include "App/Worlds/UITestWorld.hpp"
#include "tests/App/UI/WidgetHarness.hpp"
#include "tests/support/PeerThreadsEnd.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace quillmere {
namespace {

using testkit::click;
using testkit::processUntil;
using testkit::findWidget;
using testkit::textOf;

// The pair sheet's red advice, shown after a failed attempt.
bool sheetFailed(QWidget* sheet) {
    // The label may exist before a failure, so it counts only while visible.
    for (auto* label : sheet->findChildren<QLabel*>()) {
        if (label->text().startsWith("That didn't work.") && label->isVisible()) return true;
    }
    return false;
}

// Starts the app over the simulated world and takes it down again. A test uses the model to wait
// for a state and the window to check what a person sees.
struct PlainWorld {
    // Declared first and so destroyed last: the folder outlives the app and the services that were
    // given its path.
    testkit::TemporaryDirectory root;
    LaunchOptions options;
    // The app's own executor: the world's Macs run on the system clock.
    std::shared_ptr<QtMainExecutor> main = std::make_shared<QtMainExecutor>();
    // Kept here: the model only reaches them.
    std::shared_ptr<AppServices> services;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<QuillmereApp> app;

    // The world is made first, then the model on its services, then the app on the model. With
    // paired false a test starts with the Test Mac still to be paired, and with skipFirstRun false
    // it starts at the welcome screen.
    explicit PlainWorld(bool paired, bool skipFirstRun = true) {
        options.uitest = true;
        options.uitestPaired = paired;
        options.uitestSkipFirstRun = skipFirstRun;
        options.uitestRoot = root.path().string();
        AppModel::Environment environment;
        services = UITestWorld::make(options);
        environment.services = services;
        // Asked for after make(): it takes no options, so the world has to exist by then.
        environment.virtualMac = UITestWorld::virtualMac();
        environment.main = main;
        environment.pool = std::make_shared<ThreadTaskPool>(2);
        environment.options = options;
        // The environment is moved away here, which is why services and main are also kept as
        // members.
        model = AppModel::make(std::move(environment));
        app = std::make_unique<QuillmereApp>(model, options, QuillmereApp::Hooks{{}, false});
        // Launched once the member is set; window() reads it.
        app->launch();
    }
    // Members would otherwise be destroyed after this body, and so after shutdown(). The resets
    // put them in order: the app that shows the model, the model that uses the services, the
    // services, and then the world.
    ~PlainWorld() {
        app.reset();
        model.reset();
        services.reset();
        UITestWorld::shutdown();
    }

    QWidget* window() const { return app->window(); }
};

TEST(PlainWorld, PairedWindowShowsTheTestMacsDifferences) {
    PlainWorld world(true);
    // Both Macs work on the system clock and over sockets, so the wait has a generous limit and
    // ends as soon as the report is there.
    ASSERT_TRUE(processUntil([&] { return world.model->report().has_value(); }, std::chrono::seconds(60)))
        << "the first comparison with the Test Mac";
    ASSERT_TRUE(world.app->window()->root()->showsMainWindow());
    auto* main = qobject_cast<MainWindow*>(world.app->window()->root()->content());
    ASSERT_NE(main, nullptr);
    // The badge is text; the first run test below expects the same counts, three apps and three
    // tools, in its tabs.
    EXPECT_EQ(main->row(SidebarSection::apps)->badgeText(), "3");
    EXPECT_EQ(main->row(SidebarSection::tools)->badgeText(), "3");

    // The page shows a placeholder until a code exists, so the label is polled. The pattern wants
    // two groups of four without I, L, O and U, so 7K2M-9QXR would match.
    ASSERT_TRUE(processUntil([&] {
        return std::regex_match(textOf("overview.pairingCode", world.window()),
                                std::regex("^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}$"));
    })) << textOf("overview.pairingCode", world.window());
    EXPECT_NE(findWidget("peer:Test Mac", world.window()), nullptr);

    // An App Store app is handed to the user: its row says it waits for them.
    ASSERT_TRUE(click("sidebar:apps", world.window()));
    auto* toggle = qobject_cast<QAbstractButton*>(findWidget("app:com.velmora.fixture.store:toggle", world.window()));
    ASSERT_NE(toggle, nullptr);
    // A click turns the tick over, so an app that is already ticked must be left alone.
    if (!toggle->isChecked()) click(toggle);
    ASSERT_TRUE(toggle->isChecked());
    ASSERT_TRUE(click("apps.install", world.window()));
    ASSERT_TRUE(processUntil([&] {
        auto status = textOf("app:com.velmora.fixture.store:status", world.window());
        // Compares the start alone, as the row may add more after these words.
        return status.rfind("Waiting for you", 0) == 0;
    })) << textOf("app:com.velmora.fixture.store:status", world.window());
}

TEST(PlainWorld, UnpairedWindowListsTheTestMacAndItsCode) {
    PlainWorld world(false);
    ASSERT_TRUE(processUntil([&] { return world.model->virtualCode().has_value(); }, std::chrono::seconds(60)));
    // The label shows the code exactly as the model holds it, with no dash put in.
    EXPECT_EQ(textOf("uitest.virtualCode", world.window()), *world.model->virtualCode());
    // Discovery takes its own time, so the Test Mac's code being ready does not mean its row is
    // there.
    ASSERT_TRUE(processUntil([&] { return findWidget("discovered:Test Mac", world.window()) != nullptr; }));
    EXPECT_EQ(findWidget("peer:Test Mac", world.window()), nullptr);
}

TEST(PlainWorld, PairingThroughTheSheetWithAWrongCodeThenTheRightOne) {
    PlainWorld world(false);
    ASSERT_TRUE(processUntil([&] { return findWidget("discovered:Test Mac", world.window()) != nullptr; },
                             std::chrono::seconds(60)));
    ASSERT_TRUE(click("discovered:Test Mac", world.window()));
    auto* overview = world.window()->findChild<OverviewView*>();
    ASSERT_NE(overview, nullptr);
    // The sheet can be deleted while events are processed below, and the QPointer then turns null.
    QPointer<QWidget> sheet = overview->pairSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());

    // A code that reads well but is not the Test Mac's: the sheet stays and says so.
    ASSERT_TRUE(testkit::type("pairsheet.code", "ZZZZ-ZZZZ", sheet));
    ASSERT_TRUE(click("pairsheet.pair", sheet));
    ASSERT_TRUE(processUntil([&] {
        // Null is checked first in each round, so a sheet that closed makes the wait run out
        // instead of crashing the test.
        return sheet && sheet->isVisible() && sheetFailed(sheet);
    }, std::chrono::seconds(60)));
    EXPECT_TRUE(world.model->peers().empty());

    // The Test Mac's own code pairs, and the sheet closes.
    ASSERT_FALSE(sheet.isNull());
    auto* code = findWidget("pairsheet.code", sheet);
    ASSERT_NE(code, nullptr);
    // findWidget returns a plain QWidget, which has no clear(). The wrong code must go before the
    // right one is typed.
    static_cast<QLineEdit*>(code)->clear();
    ASSERT_TRUE(testkit::type(code, QString::fromStdString(*world.model->virtualCode())));
    ASSERT_TRUE(click("pairsheet.pair", sheet));
    // The page letting go of its sheet is the sign of success, since the failed attempt above left
    // it open.
    ASSERT_TRUE(processUntil([&] { return overview->pairSheet() == nullptr; }, std::chrono::seconds(60)));
    ASSERT_EQ(world.model->peers().size(), 1u);
    EXPECT_NE(findWidget("peer:Test Mac", world.window()), nullptr);
}

// False both for a widget that does not exist and for one that is hidden, so it can be polled
// while screens change.
bool shown(const char* objectName, QWidget* root) {
    QWidget* widget = findWidget(objectName, root);
    return widget && widget->isVisible();
}

// The first run as a person meets it on the new Mac: the welcome screen, the
// virtual Mac picked from the list, its code typed, the differences with their
// ticks, and "Bring It Over" ending on the Progress page.
TEST(PlainWorld, FirstRunOnTheNewMacPairsComparesAndBringsItOver) {
    // The second argument keeps the first run, which the other tests skip.
    PlainWorld world(false, false);
    QWidget* window = world.window();
    ASSERT_TRUE(processUntil([&] { return shown("firstrun.new", window); }, std::chrono::seconds(60)));
    EXPECT_FALSE(world.model->firstRun().done());

    ASSERT_TRUE(click("firstrun.new", window));
    ASSERT_TRUE(processUntil([&] { return shown("firstrun.mac:Test Mac", window); }, std::chrono::seconds(60)));
    ASSERT_TRUE(click("firstrun.mac:Test Mac", window));
    ASSERT_TRUE(processUntil([&] { return world.model->virtualCode().has_value(); }, std::chrono::seconds(60)));
    // Read from the window as a person would, once the model has a code for the label to show.
    const std::string code = textOf("uitest.virtualCode", window);
    ASSERT_FALSE(code.empty());
    ASSERT_TRUE(testkit::type("firstrun.codeField", QString::fromStdString(code), window));
    ASSERT_TRUE(click("firstrun.pair", window));

    // The count in the tab appears when pairing and comparison are both through; on a timeout the
    // message adds the model's last error.
    ASSERT_TRUE(processUntil([&] { return textOf("firstrun.tab.apps", window) == "Apps (3)"; },
                             std::chrono::seconds(60)))
        << textOf("firstrun.tab.apps", window) << " / " << world.model->lastError().value_or("");
    EXPECT_EQ(textOf("firstrun.tab.tools", window), "Terminal Tools (3)");

    ASSERT_TRUE(click("firstrun.bring", window));
    // The first run counts as done when the work has been handed over, so jobs are checked for
    // being there, not for having ended.
    ASSERT_TRUE(processUntil([&] { return world.model->firstRun().done(); }, std::chrono::seconds(60)));
    EXPECT_EQ(world.model->section(), SidebarSection::progress);
    EXPECT_FALSE(world.model->jobs().jobs().empty());
    // The main window may replace the first run screen a little later than done() turns true, so
    // this is waited for before looking at the Progress page.
    ASSERT_TRUE(processUntil([&] { return world.app->window()->root()->showsMainWindow(); }));
    EXPECT_TRUE(shown("progress.counts", window));
}

}  // namespace
}  // namespace quillmere
