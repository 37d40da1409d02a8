/*
 * Opens a real main window over a test model and checks the sidebar badges, banners, pages, peer
 * picker and compare button it shows as the model changes. The window tests go through
 * WindowFixture, write to the model's fields and read the widgets on the next lines, so they
 * depend on the window updating within the assignment. Comparisons finish later, and for those a
 * test drives f.main until isRefreshing falls. The helper functions build reports, jobs and
 * inventories with just enough content for the checks.
 */
#include "App/Core/Model/AppModel.hpp"
#include "App/UI/ErrorBanner.hpp"
#include "App/UI/MainWindow.hpp"
#include "App/UI/NeedsPeerView.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testkit::click;
using testkit::driveUntil;
using testkit::findButtonByText;
using testkit::findWidget;

// Each number in settingsChanges makes one settings area holding that many changes: {3, 2} gives
// area0 with three and area1 with two. A zero still adds its area, with no changes in it.
SetupReport reportWith(int apps, int tools, bool homebrewMissing, std::vector<int> settingsChanges) {
    SetupReport report;
    report.remoteMachine = "Studio";
    for (int i = 0; i < apps; ++i) {
        MissingApp app;
        app.app.bundleID = "com.example.app" + std::to_string(i);
        app.app.name = "App " + std::to_string(i);
        report.missingApps.push_back(app);
    }
    for (int i = 0; i < tools; ++i) {
        report.missingTools.push_back(BrewfileEntry{BrewfileEntry::Kind::brew, "tool" + std::to_string(i),
                                                    "brew \"tool" + std::to_string(i) + "\""});
    }
    report.homebrewMissing = homebrewMissing;
    int area = 0;
    for (int n : settingsChanges) {
        SettingsItemDiff diff;
        diff.item = "area" + std::to_string(area++);
        diff.displayName = diff.item;
        for (int i = 0; i < n; ++i) {
            SettingChange change;
            change.item = diff.item;
            change.path = {"key" + std::to_string(i)};
            diff.changes.push_back(change);
        }
        report.settings.push_back(diff);
    }
    return report;
}

SyncJob job(SyncJob::State state) {
    SyncJob j;
    j.id = UUID::random();
    j.title = "job";
    j.state = state;
    return j;
}

// An empty version stands for an inventory that carries no format number, which the notice test
// below treats differently from having no inventory at all.
MachineInventory inventory(std::string name, std::optional<std::int64_t> version) {
    MachineInventory inv;
    inv.machineName = std::move(name);
    inv.formatVersion = version;
    return inv;
}

// The window is built on the model of the base fixture, so it has to go first. A derived
// destructor runs before the base's, and the reset there spells that order out.
struct WindowFixture : testkit::ModelFixture {
    std::unique_ptr<MainWindow> window;

    // Call this before touching the model, which comes from build() and which the window needs at
    // construction. The window is shown because isVisible() on a child widget is false as long as
    // its window is hidden.
    MainWindow& open() {
        build();
        window = std::make_unique<MainWindow>(*model);
        window->resize(980, 620);
        window->show();
        return *window;
    }
    ~WindowFixture() { window.reset(); }
};

TEST(MainWindowBadges, FollowTheReportAndTheActiveJobs) {
    struct Case {
        const char* name;
        std::optional<SetupReport> report;
        std::vector<SyncJob::State> jobs;
        std::map<SidebarSection, int> expected;
    };
    using S = SidebarSection;
    using J = SyncJob::State;
    // Each case lists just the sections it is about. Missing Homebrew counts as one more tool, so
    // three tools make 4 and none make 1. In the first case the progress badge stays at 0 without
    // a report, although a queued and a running job would otherwise count.
    const std::vector<Case> cases = {
        {"no report: all zero, running jobs too", std::nullopt, {J::queued, J::running},
         {{S::overview, 0}, {S::progress, 0}, {S::apps, 0}, {S::tools, 0}, {S::settings, 0}, {S::activity, 0}}},
        {"three tools and no Homebrew", reportWith(0, 3, true, {}), {}, {{S::tools, 4}, {S::apps, 0}}},
        {"only Homebrew missing", reportWith(0, 0, true, {}), {}, {{S::tools, 1}}},
        {"settings are summed over areas", reportWith(0, 0, false, {3, 2}), {}, {{S::settings, 5}}},
        {"missing apps", reportWith(3, 0, false, {}), {}, {{S::apps, 3}, {S::overview, 0}, {S::activity, 0}}},
        {"only queued and running jobs count", reportWith(0, 0, false, {}),
         {J::queued, J::running, J::waiting, J::done, J::attention, J::failed},
         {{S::progress, 2}}},
    };
    for (const auto& c : cases) {
        WindowFixture f;
        MainWindow& window = f.open();
        std::vector<SyncJob> jobs;
        for (auto state : c.jobs) jobs.push_back(job(state));
        f.model->jobs().jobs = jobs;
        f.model->report = c.report;
        for (const auto& [section, count] : c.expected) {
            EXPECT_EQ(MainWindow::badge(*f.model, section), count) << c.name << " " << rawValue(section);
            // The row shows it, and a zero shows no badge at all.
            EXPECT_EQ(window.row(section)->badgeText(), count == 0 ? QString() : QString::number(count))
                << c.name << " " << rawValue(section);
        }
    }
}

TEST(MainWindowFormatNotice, NamesTheOlderSide) {
    struct Case {
        const char* name;
        std::optional<MachineInventory> local;
        std::optional<MachineInventory> remote;
        std::optional<std::string> expected;
    };
    // An absent version counts as 1. So 2 here against an absent one there names Studio, the
    // reverse names this Mac, and 1 against absent is a tie with no notice. With either inventory
    // missing there is nothing to compare and the notice is empty.
    const std::vector<Case> cases = {
        {"remote older", inventory("Here", 2), inventory("Studio", std::nullopt),
         "Studio is running an older version of Quillmere, so some settings can't be compared yet. "
         "Update Quillmere on Studio."},
        {"local older", inventory("Here", std::nullopt), inventory("Studio", 2),
         "This Mac's Quillmere is older than Studio's. Update it here to compare everything."},
        {"both absent count as one", inventory("Here", std::nullopt), inventory("Studio", std::nullopt),
         std::nullopt},
        {"explicit one equals absent", inventory("Here", 1), inventory("Studio", std::nullopt), std::nullopt},
        {"equal", inventory("Here", 2), inventory("Studio", 2), std::nullopt},
        {"no remote", inventory("Here", 2), std::nullopt, std::nullopt},
        {"no local", std::nullopt, inventory("Studio", 1), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MainWindow::formatNotice(c.local, c.remote), c.expected) << c.name;
        WindowFixture f;
        MainWindow& window = f.open();
        f.model->local = c.local;
        f.model->remote = c.remote;
        EXPECT_EQ(window.formatBanner()->isVisible(), c.expected.has_value()) << c.name;
        if (c.expected) {
            EXPECT_EQ(window.formatBanner()->text().toStdString(), *c.expected) << c.name;
        }
    }
}

TEST(MainWindow, ErrorBannerShowsTheErrorAndDismissClearsIt) {
    WindowFixture f;
    MainWindow& window = f.open();
    EXPECT_FALSE(window.errorBanner()->isVisible());
    // The tags in the message have to come back from text() as they were written. Dismissing must
    // clear the error in the model as well as hide the banner.
    f.model->lastError = std::string("Couldn't reach Studio: <i>timed out</i>");
    ASSERT_TRUE(window.errorBanner()->isVisible());
    EXPECT_EQ(window.errorBanner()->text(), "Couldn't reach Studio: <i>timed out</i>");
    click(window.errorBanner()->dismissButton());
    EXPECT_FALSE(f.model->lastError().has_value());
    EXPECT_FALSE(window.errorBanner()->isVisible());
    f.model->lastError = std::string("again");
    EXPECT_TRUE(window.errorBanner()->isVisible());
}

TEST(MainWindow, SidebarAndSectionFollowEachOther) {
    WindowFixture f;
    MainWindow& window = f.open();
    for (SidebarSection section : allSidebarSections) {
        // Rows are found by an object name built from the section's raw value, not from the label:
        // sidebar:tools has the accessible name Terminal Tools. fromUtf8 gets a bare pointer, so
        // it reads up to the terminating null.
        auto* row = findWidget(QStringLiteral("sidebar:") + QString::fromUtf8(rawValue(section).data()), &window);
        ASSERT_NE(row, nullptr) << rawValue(section);
        EXPECT_FALSE(row->accessibleName().isEmpty());
    }
    EXPECT_EQ(findWidget("sidebar:tools", &window)->accessibleName(), "Terminal Tools");

    QWidget* overviewPage = window.currentPage();
    ASSERT_TRUE(click("sidebar:apps", &window));
    EXPECT_EQ(f.model->section(), SidebarSection::apps);
    EXPECT_NE(window.currentPage(), overviewPage);
    EXPECT_TRUE(window.row(SidebarSection::apps)->isChecked());

    // Other code moving the section moves the selection.
    f.model->section = SidebarSection::activity;
    EXPECT_TRUE(window.row(SidebarSection::activity)->isChecked());
    EXPECT_FALSE(window.row(SidebarSection::apps)->isChecked());

    // Coming back shows the page afresh.
    QWidget* activityPage = window.currentPage();
    // Leaves and returns, because the page is made anew on a change of section. The old pointer is
    // only compared and not followed, so its page need not exist any more.
    f.model->section = SidebarSection::overview;
    f.model->section = SidebarSection::activity;
    EXPECT_NE(window.currentPage(), activityPage);
}

TEST(MainWindow, PickerAndCompareButtonDriveComparisons) {
    WindowFixture f;
    testkit::OtherMac studio("Studio");
    testkit::OtherMac laptop("Laptop");
    MainWindow& window = f.open();
    EXPECT_FALSE(window.peerPicker()->isVisible()) << "no paired Mac: only the compare button";
    auto* refresh = qobject_cast<QPushButton*>(findWidget("toolbar.refresh", &window));
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->text(), "Compare Again");
    EXPECT_EQ(refresh->toolTip(), "Re-read both Macs and compare again");

    ASSERT_TRUE(f.pairWith(studio));
    ASSERT_TRUE(driveUntil(*f.main, [&] { return !f.model->isRefreshing(); }));
    ASSERT_TRUE(window.peerPicker()->isVisible());
    EXPECT_EQ(window.peerPicker()->count(), 1);
    EXPECT_EQ(window.peerPicker()->currentText(), "Studio");
    ASSERT_TRUE(f.pairWith(laptop));
    ASSERT_TRUE(driveUntil(*f.main, [&] { return !f.model->isRefreshing(); }));
    EXPECT_EQ(window.peerPicker()->count(), 2);

    // Every comparison that starts sets the flag once.
    int started = 0;
    // The observer also hears the flag fall, so it looks at the current value and counts the rises
    // alone. It writes to started by reference, which is declared first and so outlives the
    // handle.
    auto counting = f.model->observe([&](std::string_view field) {
        if (field == "isRefreshing" && f.model->isRefreshing()) ++started;
    });

    // Choosing the other Mac compares with it, exactly once.
    const int other = window.peerPicker()->currentIndex() == 0 ? 1 : 0;
    const QString otherName = window.peerPicker()->itemText(other);
    // QComboBox emits activated only for a choice made by the user, so the test sends it after
    // moving the index itself. A window that compared on both signals would bring started to 2.
    window.peerPicker()->setCurrentIndex(other);
    Q_EMIT window.peerPicker()->activated(other);
    EXPECT_EQ(f.model->selectedPeer()->name, otherName.toStdString());
    ASSERT_TRUE(driveUntil(*f.main, [&] { return !f.model->isRefreshing(); }));
    EXPECT_EQ(started, 1);

    // Pressing during a comparison starts nothing new; the label is a spinner.
    click(refresh);
    // The flag is up as soon as the click returns, before f.main is driven again, so the second
    // click lands within the comparison.
    EXPECT_TRUE(f.model->isRefreshing());
    EXPECT_TRUE(refresh->text().isEmpty());
    click(refresh);
    ASSERT_TRUE(driveUntil(*f.main, [&] { return !f.model->isRefreshing(); }));
    // One from the picker and one from the first press; the second press added none.
    EXPECT_EQ(started, 2);
    EXPECT_EQ(refresh->text(), "Compare Again");
    EXPECT_TRUE(refresh->isEnabled());
}

TEST(NeedsPeerView, FollowsThePairedMacsOfTheModel) {
    testkit::ModelFixture f;
    testkit::OtherMac studio("Studio");
    f.build();
    NeedsPeerView view(*f.model);
    view.show();
    EXPECT_EQ(view.title(), "No Mac paired yet");
    f.model->section = SidebarSection::apps;
    click(findButtonByText("Go to Overview", &view));
    EXPECT_EQ(f.model->section(), SidebarSection::overview);

    ASSERT_TRUE(f.pairWith(studio));
    // Read without waiting for a comparison to end, because the paired Mac alone is enough to
    // change the title.
    EXPECT_EQ(view.title(), "Not compared yet");
}

}  // namespace
}  // namespace quillmere
