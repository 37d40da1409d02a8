/*
 * Exercises the apps page from its static rules up to a full install with a paired Mac. Most tests
 * share a fixture that puts a made-up report into the model before building the view; they then
 * change the model and read the widgets, or work the widgets and read the model. The report,
 * ticks, plans, progress and results live in the model, so both directions must agree without an
 * event loop being run in between. The last test builds its own model and gets its report by
 * pairing.
 */
#include "App/UI/AppsView.hpp"

#include "App/UI/Widgets/BusyButton.hpp"
#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/UI/Widgets/MissingAppRow.hpp"
#include "App/UI/NeedsPeerView.hpp"
#include "App/UI/Widgets/ProgressLine.hpp"
#include "App/UI/Widgets/SourceBadge.hpp"
#include "tests/App/UI/PageFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testkit;

// Compared whole with the row's status text, so the dash and the wording must match exactly.
const std::string waitingText = "Waiting for you \u2014 use Open in App Store";

// The report of a comparison with "Studio": four missing apps with every kind
// of plan, one version difference and one app only here.
SetupReport studioReport() {
    // Tests rely on these numbers and names: four missing apps, of which just "Store App" and
    // "Cask App" contain "app", so that filter leaves two rows.
    SetupReport report = reportFrom("Studio");
    report.missingApps = {
        missingApp("com.example.store", "Store App", {InstallPlan::appStore()}, {}, AppSource::appStore()),
        missingApp("com.example.cask", "Cask App",
                   {InstallPlan::homebrewCask("cask-app"), InstallPlan::developerSite("https://example.com/cask")},
                   {"Needs a licence", "Runs only on Apple silicon"}, AppSource::homebrewCask("cask-app")),
        missingApp("com.example.web", "Web Thing", {InstallPlan::webSearch("Web Thing mac")}, {}, AppSource::direct(), ""),
        missingApp("com.example.all", "Everything",
                   {InstallPlan::webSearch("Everything mac"), InstallPlan::developerSite("https://example.com/e"),
                    InstallPlan::appStore()}),
    };
    // The first record is this Mac's and the second is Studio's. The empty version is deliberate:
    // the versions tab has to show it as "?".
    report.versionDifferences = {{appRecord("com.example.v", "Versioned", ""), appRecord("com.example.v", "Versioned", "2.0")}};
    report.extraApps = {appRecord("com.example.x", "Extra", "1.0", AppSource::homebrewCask("x"))};
    return report;
}

// The view refers to the model inside the fixture, so it is declared last and destroyed first.
class AppsPage : public testing::Test {
protected:
    void SetUp() override {
        model = &fixture.build();
        // Set before the view is built, so the page starts out with its rows. Tests that assign
        // another report later check the update path instead.
        model->report = studioReport();
        view = std::make_unique<AppsView>(*model);
        view->resize(1000, 700);
        view->show();
    }

    // The cast is unchecked and callers use the result directly, so the ID must belong to a row
    // that the current filter still shows.
    MissingAppRow* row(const std::string& bid) {
        return static_cast<MissingAppRow*>(view->missingRows().row(bid));
    }
    std::vector<std::string> buttonTexts(const std::string& bid) {
        std::vector<std::string> texts;
        for (QPushButton* button : row(bid)->sourceButtons()) texts.push_back(button->text().toStdString());
        return texts;
    }

    ModelFixture fixture;
    AppModel* model = nullptr;
    std::unique_ptr<AppsView> view;
};

TEST(AppsViewRules, TabsLabelsAndFilter) {
    // Each tab must survive the trip to its raw value and back. The strings below belong to no tab
    // and must give an empty optional; "missing" is the enumerator's name, not its raw value.
    for (AppsView::Tab tab : AppsView::allTabs) EXPECT_EQ(AppsView::tab(AppsView::rawValue(tab)), tab);
    EXPECT_FALSE(AppsView::tab("missing").has_value());
    EXPECT_FALSE(AppsView::tab("").has_value());

    const SetupReport report = studioReport();
    EXPECT_EQ(AppsView::label(AppsView::Tab::missing, report), "Missing on this Mac (4)");
    EXPECT_EQ(AppsView::label(AppsView::Tab::versions, report), "Different versions (1)");
    EXPECT_EQ(AppsView::label(AppsView::Tab::extra, report), "Only on this Mac (1)");

    struct Case {
        const char* name;
        const char* search;
        bool matches;
    };
    // Matching looks for the search text anywhere in the name and ignores case, also for accented
    // letters: "CAFÉ" finds "Café Menu". Accents still count, so "cafe" does not, and "ß" is not
    // widened to "ss". Spaces are not trimmed: " saf" misses "Safari", while " chr" finds the
    // space inside "Google Chrome". An empty search matches.
    for (const Case& c : {Case{"Safari", "", true}, Case{"Safari", "saf", true}, Case{"Safari", "FAR", true},
                          Case{"Safari", "afa", true}, Case{"Safari", "safari!", false},
                          Case{"Safari", " saf", false}, Case{"Google Chrome", " chr", true},
                          Case{"Café Menu", "CAFÉ", true}, Case{"Café Menu", "cafe", false},
                          Case{"Straße", "STRASSE", false}, Case{"", "a", false}}) {
        EXPECT_EQ(AppsView::matches(c.name, c.search), c.matches) << c.name << " / '" << c.search << "'";
    }
    EXPECT_EQ(AppsView::missingList(report, "app").size(), 2u);
    EXPECT_EQ(AppsView::missingList(report, "APP")[1].app.name, "Cask App");  // report order kept
}

TEST(AppsViewRules, AllSelectedNeedsAListAndEveryTick) {
    const auto list = studioReport().missingApps;
    // An empty list counts as not all selected, whatever is ticked; otherwise the button would
    // offer Select None over no rows. In the last case the extra "other" shows that ticks outside
    // the list do no harm.
    EXPECT_FALSE(AppsView::allSelected({}, {"x"}));
    EXPECT_FALSE(AppsView::allSelected(list, {"com.example.store"}));
    EXPECT_TRUE(AppsView::allSelected(list, {"com.example.store", "com.example.cask", "com.example.web",
                                             "com.example.all", "other"}));
}

TEST_F(AppsPage, WithoutAReportShowsThePlaceholderOnly) {
    // The view already shows a report here, so this checks that losing it brings the placeholder
    // back and hides the install bar.
    model->report = std::nullopt;
    auto* placeholder = view->needsPeer();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->title(), "No Mac paired yet");
    EXPECT_FALSE(view->installButton()->isVisible());
}

TEST_F(AppsPage, RowsShowTheirSourcesPlansAndNotes) {
    ASSERT_EQ(view->missingRows().count(), 4);
    EXPECT_NE(find<QCheckBox>("app:com.example.store:toggle", view.get()), nullptr);

    // One plan: its title, no picker; the App Store plan has its button.
    EXPECT_EQ(buttonTexts("com.example.store"), std::vector<std::string>{"Open in App Store"});
    EXPECT_TRUE(row("com.example.store")->planTitle()->isVisible());
    EXPECT_FALSE(row("com.example.store")->planPicker()->isVisible());

    // A cask with a developer site: the developer button and a picker of both;
    // the cask has no button of its own.
    EXPECT_EQ(buttonTexts("com.example.cask"), std::vector<std::string>{"Get from the developer"});
    QComboBox* picker = row("com.example.cask")->planPicker();
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentIndex(), 0);
    ASSERT_EQ(row("com.example.cask")->notes().size(), 2u);
    EXPECT_EQ(row("com.example.cask")->notes()[1]->text(), "Runs only on Apple silicon");

    // Buttons keep the order App Store, developer, web whatever the plans' order.
    EXPECT_EQ(buttonTexts("com.example.all"),
              (std::vector<std::string>{"Open in App Store", "Get from the developer", "Search the web"}));

    // Badges name the source.
    EXPECT_EQ(row("com.example.store")->findChild<SourceBadge*>()->text(), "App Store");
    EXPECT_EQ(row("com.example.cask")->findChild<SourceBadge*>()->text(), "Homebrew");
    EXPECT_EQ(row("com.example.web")->findChild<SourceBadge*>()->text(), "Download");
}

TEST_F(AppsPage, PickingAPlanRecordsItAndTheRowFollowsTheModel) {
    QComboBox* picker = row("com.example.cask")->planPicker();
    picker->setCurrentIndex(1);
    // Qt emits activated() for a user's choice and not for setCurrentIndex(), so the test emits it
    // itself to stand for the user picking the second plan.
    Q_EMIT picker->activated(1);
    ASSERT_TRUE(model->appPlan().contains("com.example.cask"));
    EXPECT_EQ(model->appPlan().at("com.example.cask"), InstallPlan::developerSite("https://example.com/cask"));

    // The opposite direction: a plan changed in the model moves the picker back to index 0. The
    // same picker pointer is used, so the row has to be updated and not rebuilt.
    model->appPlan.mutate([](auto& plans) { plans.insert_or_assign("com.example.cask", InstallPlan::homebrewCask("cask-app")); });
    EXPECT_EQ(picker->currentIndex(), 0);
}

TEST_F(AppsPage, SelectAllAndNoneTouchOnlyTheVisibleApps) {
    model->selectedApps = {"com.example.web"};  // ticked earlier, soon hidden by the filter
    type(view->searchField(), "app");
    ASSERT_EQ(view->missingRows().count(), 2);
    EXPECT_EQ(view->selectButton()->text(), "Select All");

    click(view->selectButton());
    // The two visible apps are added to the hidden tick and do not replace it, which makes the
    // three that the install button counts below.
    EXPECT_EQ(model->selectedApps(), (std::set<std::string>{"com.example.store", "com.example.cask", "com.example.web"}));
    EXPECT_EQ(view->selectButton()->text(), "Select None");
    // The install button counts every tick, hidden ones too.
    EXPECT_EQ(view->installButton()->text(), "Install 3 Selected");

    click(view->selectButton());
    // Select None takes away the two visible apps only; the tick hidden by the filter stays.
    EXPECT_EQ(model->selectedApps(), std::set<std::string>{"com.example.web"});

    // A filter that hides everything keeps the bar; Select All then does nothing.
    view->searchField()->setText("zzz");
    EXPECT_EQ(view->missingRows().count(), 0);
    EXPECT_TRUE(view->selectButton()->isVisible());
    EXPECT_EQ(view->selectButton()->text(), "Select All");
    click(view->selectButton());
    EXPECT_EQ(model->selectedApps(), std::set<std::string>{"com.example.web"});
    // That placeholder speaks for a report with no missing apps, not for a filter that matches
    // none.
    EXPECT_FALSE(view->nothingMissing()->isVisible());
}

TEST_F(AppsPage, TicksFollowTheBoxesAndTheInstallButtonFollowsTheTicks) {
    EXPECT_EQ(view->installButton()->text(), "Install 0 Selected");
    EXPECT_FALSE(view->installButton()->isEnabled());

    click("app:com.example.cask:toggle", view.get());
    EXPECT_EQ(model->selectedApps(), std::set<std::string>{"com.example.cask"});
    EXPECT_TRUE(view->installButton()->isEnabled());
    EXPECT_EQ(view->installButton()->text(), "Install 1 Selected");

    // The tick is still there, so it is the running install alone that disables the button here.
    // Once the flag drops, the count must return.
    model->isInstallingApps = true;
    EXPECT_FALSE(view->installButton()->isEnabled());
    EXPECT_TRUE(view->installButton()->isBusy());
    EXPECT_TRUE(view->installButton()->indicator()->isVisible());
    model->isInstallingApps = false;
    EXPECT_EQ(view->installButton()->text(), "Install 1 Selected");

    // Clearing the set in the model must untick the box, although the user never touched it.
    model->selectedApps = {};
    EXPECT_FALSE(find<QCheckBox>("app:com.example.cask:toggle", view.get())->isChecked());
}

TEST_F(AppsPage, TheTabLabelsCountTheWholeReportWhileFiltering) {
    type(view->searchField(), "zzz");
    EXPECT_EQ(view->tabBar()->tabText(0), "Missing on this Mac (4)");
    EXPECT_EQ(view->tabBar()->tabText(1), "Different versions (1)");
    EXPECT_EQ(view->tabBar()->tabText(2), "Only on this Mac (1)");
}

TEST_F(AppsPage, VersionAndExtraTabs) {
    view->tabBar()->setCurrentIndex(1);
    EXPECT_EQ(view->currentTab(), AppsView::Tab::versions);
    QWidget* versioned = view->versionRows().row("com.example.v");
    ASSERT_NE(versioned, nullptr);
    // The local version is empty in the report, hence the question mark; the remote label takes
    // the other Mac's name from the report.
    EXPECT_EQ(versioned->findChild<QLabel*>("local")->text(), "This Mac ?");
    EXPECT_EQ(versioned->findChild<QLabel*>("remote")->text(), "Studio 2.0");
    EXPECT_FALSE(view->noVersions()->isVisible());

    // A filter hiding every row shows an empty list, not the placeholder.
    view->searchField()->setText("zzz");
    EXPECT_EQ(view->versionRows().count(), 0);
    EXPECT_FALSE(view->noVersions()->isVisible());

    view->searchField()->clear();
    view->tabBar()->setCurrentIndex(2);
    ASSERT_NE(view->extraRows().row("com.example.x"), nullptr);
    EXPECT_EQ(view->extraRows().row("com.example.x")->findChild<SourceBadge*>()->text(), "Homebrew");

    SetupReport empty = studioReport();
    empty.versionDifferences.clear();
    empty.extraApps.clear();
    // Assigned while the extras tab is showing, so its placeholder has to appear at once, without
    // a change of tab.
    model->report = empty;
    EXPECT_TRUE(view->noExtras()->isVisible());
    view->tabBar()->setCurrentIndex(1);
    EXPECT_TRUE(view->noVersions()->isVisible());
}

TEST_F(AppsPage, NothingMissingNamesTheOtherMacAndHidesTheBar) {
    SetupReport report = studioReport();
    report.missingApps.clear();
    model->report = report;
    EXPECT_TRUE(view->nothingMissing()->isVisible());
    // The button may be gone or merely hidden; either is accepted, and the null check keeps the
    // second half from dereferencing nothing.
    EXPECT_TRUE(findButtonByText("Select All", view.get()) == nullptr ||
                !findButtonByText("Select All", view.get())->isVisible());
    EXPECT_FALSE(view->installButton()->isVisible());
    bool described = false;
    // The description has no name to look it up by here, so the placeholder's labels are searched
    // for the sentence that includes the report's "Studio".
    for (QLabel* label : view->nothingMissing()->findChildren<QLabel*>()) {
        described = described || label->text() == "This Mac has every app Studio has.";
    }
    EXPECT_TRUE(described);
}

TEST_F(AppsPage, ResultsBannerShowsTheLinesUntilDismissed) {
    EXPECT_FALSE(view->resultsBanner()->isVisible());
    // The second line carries markup to show that result text is displayed literally; the lines
    // are joined with a newline.
    model->lastAppResults = {"Store App: done", "Web Thing: failed \u2014 <b>no</b>"};
    EXPECT_TRUE(view->resultsBanner()->isVisible());
    auto* text = find<QLabel>("apps.results", view.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().toStdString(), "Store App: done\nWeb Thing: failed \u2014 <b>no</b>");
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    ASSERT_TRUE(click(findButtonByText("Dismiss", view.get())));
    // Dismiss empties the list in the model, and the banner hides because it follows that list.
    EXPECT_TRUE(model->lastAppResults().empty());
    EXPECT_FALSE(view->resultsBanner()->isVisible());
}

TEST_F(AppsPage, ProgressLinesFollowTheModel) {
    EXPECT_EQ(find<ProgressLine>("app:com.example.web:status", view.get()), nullptr);

    // Progress without a fraction has no position to show, so the row gets a spinner and no bar.
    model->appProgress.mutate([](auto& rows) { rows.insert_or_assign("com.example.web", RowProgress::working(std::nullopt, "Starting\u2026")); });
    auto* line = find<ProgressLine>("app:com.example.web:status", view.get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "Starting\u2026");
    EXPECT_TRUE(line->spinner()->isVisible());
    EXPECT_FALSE(line->bar()->isVisible());

    model->appProgress.mutate([](auto& rows) { rows.insert_or_assign("com.example.web", RowProgress::working(0.25, "Downloading")); });
    EXPECT_EQ(find<ProgressLine>("app:com.example.web:status", view.get()), line);  // updated in place
    EXPECT_FALSE(line->spinner()->isVisible());
    EXPECT_TRUE(line->bar()->isVisible());
    // The bar counts in thousandths: a fraction of 0.25 becomes 250.
    EXPECT_EQ(line->bar()->value(), 250);

    model->appProgress.mutate([](auto& rows) { rows.insert_or_assign("com.example.web", RowProgress::failed("exit 1")); });
    // Still read through the pointer found at the first step, so the line must stay the same
    // widget from working to failed.
    EXPECT_EQ(line->text(), "exit 1");
    EXPECT_EQ(line->accessibleName(), "exit 1");
    EXPECT_TRUE(line->textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// The real road: pair with another Mac that has an App Store app, tick it on
// the page and install; its row then waits for the user.
TEST(AppsPageWithAPairedMac, InstallingAStoreAppLeavesItWaitingForTheUser) {
    OtherMac other("Studio");
    // Written before pairing, so the comparison that pairing leads to can find the app on the
    // other Mac and report it as missing here.
    writeApp(other.home.home.path() / "Applications", "Fixture Store App", "com.velmora.fixture.store", "1.0", true);
    ModelFixture fixture;
    AppModel& model = fixture.build();
    ASSERT_TRUE(fixture.pairWith(other));
    ASSERT_TRUE(model.report().has_value());

    AppsView view(model);
    view.show();
    // The click below toggles the box, so it has to start unticked: a tick already present would
    // be removed instead.
    model.selectedApps = {};
    ASSERT_TRUE(click("app:com.velmora.fixture.store:toggle", &view));
    // Return is the page's default action: it presses the install button.
    view.activateWindow();
    // activateWindow() is just a request to the window system, so the active window is also set
    // directly before the key is sent.
    QApplication::setActiveWindow(&view);
    QTest::keyClick(find<QCheckBox>("app:com.velmora.fixture.store:toggle", &view), Qt::Key_Return);
    // The install runs partly through the main executor, so it is driven until the status appears;
    // on failure the message shows the last status seen.
    ASSERT_TRUE(driveUntil(*fixture.main, [&] {
        return textOf("app:com.velmora.fixture.store:status", &view) == waitingText;
    })) << textOf("app:com.velmora.fixture.store:status", &view);
    // Waiting for the user ends the install as far as the model is concerned, so the page must not
    // stay busy.
    EXPECT_FALSE(model.isInstallingApps());
}

}  // namespace
}  // namespace quillmere
