#include "App/Core/AutoSync/AutoSyncController.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/UI/MenuBarPanel.hpp"
#include "App/UI/ProgressPage.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testkit::click;

class MenuBarPanelTest : public testing::Test {
protected:
    testkit::ModelFixture fixture;
    AppModel* model = nullptr;
    int opened = 0;
    std::unique_ptr<MenuBarContent> panel;

    void open() {
        model = &fixture.build();
        panel = std::make_unique<MenuBarContent>(*model, [this] { ++opened; });
        panel->show();
    }
    bool visible(QWidget* widget) { return widget && widget->isVisibleTo(panel.get()); }

    static SetupReport report(int apps, int tools, bool noHomebrew, std::vector<int> changesPerArea) {
        SetupReport r;
        r.remoteMachine = "Studio";
        for (int i = 0; i < apps; ++i) {
            MissingApp app;
            app.app.bundleID = "com.example.app" + std::to_string(i);
            app.app.name = "App " + std::to_string(i);
            r.missingApps.push_back(app);
        }
        for (int i = 0; i < tools; ++i) {
            const std::string name = "tool" + std::to_string(i);
            r.missingTools.emplace_back(BrewfileEntry::Kind::brew, name, "brew \"" + name + "\"");
        }
        r.homebrewMissing = noHomebrew;
        int area = 0;
        for (int count : changesPerArea) {
            SettingsItemDiff diff;
            diff.item = "area" + std::to_string(area++);
            diff.displayName = diff.item;
            for (int i = 0; i < count; ++i) {
                SettingChange change;
                change.item = diff.item;
                change.path = {"key" + std::to_string(i)};
                diff.changes.push_back(change);
            }
            r.settings.push_back(diff);
        }
        return r;
    }
};

TEST_F(MenuBarPanelTest, CountRowsAppearWithAReportAndShowChecksForNothingMissing) {
    open();
    EXPECT_FALSE(visible(panel->countRows())) << "no comparison yet";
    EXPECT_EQ(panel->summaryLabel()->text(), "Not paired with another Mac yet");

    model->report = report(0, 0, false, {});
    ASSERT_TRUE(visible(panel->countRows()));
    for (auto section : {SidebarSection::apps, SidebarSection::tools, SidebarSection::settings}) {
        EXPECT_EQ(panel->countLabel(section)->text(), "\u2713");
        QLabel* count = panel->countLabel(section);
        EXPECT_EQ(count->palette().color(QPalette::WindowText),
                  Colours::text(Colours::Tint::green, count->parentWidget()->palette()));
    }

    model->report = report(3, 2, true, {3, 2});
    EXPECT_EQ(panel->countLabel(SidebarSection::apps)->text(), "3");
    EXPECT_EQ(panel->countLabel(SidebarSection::tools)->text(), "3");
    EXPECT_EQ(panel->countLabel(SidebarSection::settings)->text(), "5");
    QLabel* apps = panel->countLabel(SidebarSection::apps);
    EXPECT_EQ(apps->palette().color(QPalette::WindowText), Colours::text(Colours::Tint::orange, apps->parentWidget()->palette()));

    model->report = report(0, 0, true, {});
    EXPECT_EQ(panel->countLabel(SidebarSection::tools)->text(), "1") << "only Homebrew missing";
}

TEST_F(MenuBarPanelTest, RowsOpenTheirPageInTheMainWindow) {
    open();
    model->report = report(1, 1, false, {1});
    struct Case {
        SidebarSection section;
    };
    int expectedOpens = 0;
    for (auto section : {SidebarSection::apps, SidebarSection::tools, SidebarSection::settings}) {
        ASSERT_TRUE(click(panel->countRow(section)));
        EXPECT_EQ(model->section(), section);
        EXPECT_EQ(opened, ++expectedOpens);
    }
    // A click on a label inside the row reaches the row.
    model->section = SidebarSection::overview;
    ASSERT_TRUE(click(panel->countLabel(SidebarSection::apps)));
    EXPECT_EQ(model->section(), SidebarSection::apps);
    EXPECT_EQ(opened, ++expectedOpens);

    ASSERT_TRUE(click(panel->openButton()));
    EXPECT_EQ(model->section(), SidebarSection::apps) << "the page stays";
    EXPECT_EQ(opened, ++expectedOpens);
}

TEST_F(MenuBarPanelTest, TheBatchRowFollowsTheCurrentBatchAndOpensProgress) {
    open();
    EXPECT_FALSE(visible(panel->batchRow()));
    JobCenter& jobs = model->jobs();
    const auto ids = jobs.enqueue(SyncJob::Kind::app, {"A", "B"});
    ASSERT_TRUE(visible(panel->batchRow()));
    EXPECT_EQ(panel->batchHeading()->text(), "Syncing\u2026");
    EXPECT_EQ(panel->batchSummary()->text(), "0 of 2 done");
    jobs.start(ids[0], "x");
    jobs.finish(ids[0], SyncJob::State::done, "Installed");
    jobs.start(ids[1], "x");
    jobs.finish(ids[1], SyncJob::State::attention, "Finish in Terminal");
    EXPECT_EQ(panel->batchHeading()->text(), "Last sync");
    EXPECT_EQ(panel->batchSummary()->text(), "1 of 2 done, 1 need attention");
    EXPECT_EQ(panel->batchBar()->value(), 1000);

    ASSERT_TRUE(click(panel->batchRow()));
    EXPECT_EQ(model->section(), SidebarSection::progress);
    EXPECT_EQ(opened, 1);
}

TEST_F(MenuBarPanelTest, TheAutoSyncLineReadsTheControllerInOrder) {
    open();
    AutoSyncController& sync = model->autoSync();
    struct Case {
        bool available, paused, running;
        int enabled;
        const char* text;
        const char* symbol;
    };
    const Case cases[] = {
        {false, true, true, 2, "Auto-sync off: iCloud Drive not available", "icloud"},
        {true, true, false, 2, "Auto-sync paused", "icloud.slash"},
        {true, false, false, 2, "Auto-sync idle", "icloud.slash"},
        {true, false, true, 2, "Auto-syncing 2 item(s) via iCloud", "icloud"},
        {true, false, true, 0, "Auto-syncing 0 item(s) via iCloud", "icloud"},
    };
    for (const Case& c : cases) {
        std::vector<AutoSyncController::ItemRow> rows;
        for (int i = 0; i < 3; ++i) rows.push_back({"area" + std::to_string(i), "Area", i < c.enabled, false, {}, false});
        sync.rows = rows;
        sync.iCloudAvailable = c.available;
        sync.isPaused = c.paused;
        sync.isRunning = c.running;
        EXPECT_EQ(panel->autoSyncLabel()->text(), c.text);
        EXPECT_STREQ(panel->autoSyncSymbol(), c.symbol) << c.text;
    }
}

TEST_F(MenuBarPanelTest, TheSpinnerShowsWhileComparingAndUpdatesSaySoPlainly) {
    open();
    EXPECT_FALSE(visible(panel->spinner()));
    model->isRefreshing = true;
    EXPECT_TRUE(visible(panel->spinner()));
    model->isRefreshing = false;
    EXPECT_FALSE(visible(panel->spinner()));

    auto* updates = testkit::find<QPushButton>("menu.checkForUpdates", panel.get());
    ASSERT_NE(updates, nullptr);
    EXPECT_EQ(updates->text(), "Check for Updates\u2026");
    ASSERT_TRUE(click(updates));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(testkit::processUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) box = b;
        }
        return box != nullptr;
    }));
    EXPECT_NE(box->text().indexOf(QLatin1String("no updater")), -1);
    box->close();
}

}  // namespace
}  // namespace quillmere
