/*
 * Checks what AppModel leaves behind after installing ticked apps, ticked Homebrew tools and
 * Homebrew itself. The install tests fill in the report, the ticks and the local inventory by hand
 * where they need them, instead of getting them from a comparison, then start one install and read
 * the outcome back from the model. One outcome shows up in several places that have to agree: the
 * job's state and detail, the activity log, the tool log and, for apps, the progress row and the
 * result line. ModelFixture supplies the stored peer, the recording brew runner and the
 * main-thread queue that brings results into the model. Its home folder and tool runner are set up
 * before build(), which creates the model.
 */
#include "tests/App/Core/AppModelFixture.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testkit::ModelFixture;
using Kind = ActivityEntry::Kind;
using State = SyncJob::State;

// The order of plans matters, because an install without Homebrew moves on to the first plan that
// isn't a cask. An empty list is valid too and ends as a handover to the App Store.
MissingApp missing(const std::string& name, const std::string& bundleID, std::vector<InstallPlan> plans) {
    MissingApp app;
    app.app.bundleID = bundleID;
    app.app.name = name;
    app.app.version = "1.0";
    app.plans = std::move(plans);
    return app;
}

// Without Homebrew the optional stays unset, and that is how the inventory says it isn't
// installed. The result goes into model.local, standing in for a captured inventory.
MachineInventory withHomebrew(bool present) {
    MachineInventory inventory;
    inventory.machineName = "This Mac";
    if (present) inventory.tools.homebrew = HomebrewInfo{"/opt/homebrew", "Homebrew 4.0"};
    return inventory;
}

using testkit::job;

// The result line, the job's detail and the progress row carry this text word for word. The
// activity log has a shorter wording of its own.
const std::string skipText =
    "Skipped: this needs Homebrew, which isn't installed on this Mac yet. Install it on the Terminal Tools page, "
    "then try again.";

TEST(AppModelApps, EveryPlanEndsItsRowItsJobAndOneResultLine) {
    ModelFixture f;
    // Homebrew is set up twice: here in the fixture's home before the model is built, and below in
    // model.local, because no comparison has filled that in yet.
    f.home.withHomebrew();
    f.home.parts.toolRunner = f.brew;
    AppModel& model = f.build();
    f.storePeer();
    SetupReport report;
    // One row for each way an install can end: a cask that works, a cask that fails, two handovers
    // to a web page, no plan at all, a copy plan, and a row that is left unticked.
    report.missingApps = {
        missing("Cask App", "org.cask", {InstallPlan::homebrewCask("cask-app")}),
        missing("Broken App", "org.broken", {InstallPlan::homebrewCask("broken-app")}),
        missing("Site App", "org.site", {InstallPlan::developerSite("https://example.com/site")}),
        missing("Search App", "org.search", {InstallPlan::webSearch("Search App mac")}),
        missing("Store App", "org.store", {}),
        missing("Copy App", "org.copy", {InstallPlan::copyFromPeer()}),
        missing("Unticked App", "org.unticked", {InstallPlan::appStore()}),
    };
    model.report = report;
    model.local = withHomebrew(true);
    // The ticks and the report differ on purpose: org.ghost is ticked but not reported,
    // org.unticked is reported but not ticked. The set sorts org.broken before org.cask, so
    // results that start with Cask App show that the report's order counts and not the set's.
    model.selectedApps = std::set<std::string>{"org.cask",  "org.broken", "org.site", "org.search",
                                               "org.store", "org.copy",   "org.ghost"};
    f.finish([&](auto done) { model.installSelectedApps(done); });

    // This text comes back in four places: after a prefix in the result line and in the log, and
    // bare in the job's detail and the progress row.
    const std::string brokenError = "brew bundle install exited with status 1: Error: no bottle for broken";
    // Broken App fails second and the four apps after it still get their lines, so one failure
    // doesn't end the run.
    EXPECT_EQ(model.lastAppResults(), (std::vector<std::string>{
                                          "Cask App: Installed",
                                          "Broken App: failed \u2014 " + brokenError,
                                          "Site App: Waiting for you \u2014 use Get from the developer",
                                          "Search App: Waiting for you \u2014 use Search the web",
                                          "Store App: Waiting for you \u2014 use Open in App Store",
                                          "Copy App: failed \u2014 Not available in this edition",
                                      }));
    // Handled ticks go, whatever came of them; a tick the report doesn't list stays.
    EXPECT_EQ(model.selectedApps(), std::set<std::string>{"org.ghost"});
    EXPECT_FALSE(model.isInstallingApps());

    // One job per ticked app, in report order, in one batch.
    const auto batch = model.jobs().batchJobs();
    // Seven rows less the unticked one make six, and the ghost tick adds no job. It is an ASSERT
    // because batch[5] below would read past the end of a shorter batch.
    ASSERT_EQ(batch.size(), 6u);
    EXPECT_EQ(batch[0].title, "Cask App");
    EXPECT_EQ(batch[5].title, "Copy App");

    const auto& cask = job(model, "Cask App");
    EXPECT_EQ(cask.state, State::done);
    EXPECT_EQ(cask.detail, "Installed with Homebrew");
    // Progress rows are keyed by bundle ID, while the job helper finds jobs by title.
    EXPECT_EQ(model.appProgress().at("org.cask"), RowProgress::done("Installed"));
    EXPECT_TRUE(f.logged(Kind::info, "Installing Cask App with Homebrew (cask cask-app)\u2026"));
    EXPECT_TRUE(f.logged(Kind::success, "Installed Cask App with Homebrew"));
    EXPECT_NE(f.brew->brewfiles().at(0).find("cask \"cask-app\""), std::string::npos);

    const auto& broken = job(model, "Broken App");
    EXPECT_EQ(broken.state, State::failed);
    EXPECT_EQ(broken.detail, brokenError);
    EXPECT_EQ(model.appProgress().at("org.broken"), RowProgress::failed(brokenError));
    EXPECT_TRUE(f.logged(Kind::failure, "Broken App: " + brokenError));

    const auto& site = job(model, "Site App");
    EXPECT_EQ(site.state, State::waiting);
    EXPECT_EQ(site.detail,
              "Press Get from the developer, install it, then this ticks itself off when Site App arrives.");
    // The source holds what the job's button needs later: which kind of place to open, the app's
    // bundle ID and name, and the address from the plan.
    EXPECT_EQ(site.officialSource, (SyncJob::OfficialSource{SyncJob::OfficialSource::Kind::developerSite, "org.site",
                                                            "Site App", "https://example.com/site"}));

    const auto& search = job(model, "Search App");
    EXPECT_EQ(search.detail, "Press Search the web, install it, then this ticks itself off when Search App arrives.");
    // Guards the two uses of the optional that follow from reading an empty one.
    ASSERT_TRUE(search.officialSource);
    // The plan holds only the search words; the address is built from them with each space
    // encoded, so "Search App mac" becomes Search%20App%20mac.
    EXPECT_EQ(search.officialSource->url, "https://www.google.com/search?q=Search%20App%20mac");

    const auto& store = job(model, "Store App");
    EXPECT_EQ(store.state, State::waiting);
    EXPECT_EQ(store.detail, "Press Open in App Store, then Get. This ticks itself off when Store App arrives.");
    // An App Store handover has no address, so the last field is empty rather than an empty
    // string.
    EXPECT_EQ(store.officialSource, (SyncJob::OfficialSource{SyncJob::OfficialSource::Kind::appStore, "org.store",
                                                             "Store App", std::nullopt}));

    const auto& copy = job(model, "Copy App");
    EXPECT_EQ(copy.state, State::failed);
    // The log names the plan that was refused, while the result line only says that it isn't
    // available.
    EXPECT_TRUE(f.logged(Kind::failure, "Copy App: copy-from-peer isn't available in this edition"));

    // Three watchers look for the handed-over apps.
    EXPECT_EQ(model.activeWatchers(), 3u);
    // Homebrew's output went to the tool log and the job's detail followed it.
    EXPECT_NE(model.toolsLog().find("brew bundle complete"), std::string::npos);
}

TEST(AppModelApps, WithoutHomebrewACaskAppTakesItsFirstOtherPlanOrIsSkipped) {
    ModelFixture f;
    AppModel& model = f.build();
    f.storePeer();
    SetupReport report;
    // Both apps have a cask as their first plan. Only Cask has nothing to fall back on and is
    // skipped; Has Site moves on to its second plan, the developer's page.
    report.missingApps = {
        missing("Only Cask", "org.only", {InstallPlan::homebrewCask("only")}),
        missing("Has Site", "org.site", {InstallPlan::homebrewCask("site"), InstallPlan::developerSite("https://example.com")}),
    };
    model.report = report;
    model.local = withHomebrew(false);
    model.selectedApps = std::set<std::string>{"org.only", "org.site"};
    f.finish([&](auto done) { model.installSelectedApps(done); });

    EXPECT_EQ(model.lastAppResults(),
              (std::vector<std::string>{"Only Cask: " + skipText,
                                        "Has Site: Waiting for you \u2014 use Get from the developer"}));
    // A skipped app isn't a failure: the job asks for attention because the user can install
    // Homebrew and try again, while the progress row below counts as done because this run is over
    // for it.
    EXPECT_EQ(job(model, "Only Cask").state, State::attention);
    EXPECT_EQ(job(model, "Only Cask").detail, skipText);
    EXPECT_EQ(model.appProgress().at("org.only"), RowProgress::done(skipText));
    EXPECT_TRUE(f.logged(Kind::info, "Only Cask: skipped, Homebrew isn't installed on this Mac yet"));
    EXPECT_EQ(job(model, "Has Site").state, State::waiting);
    // The choice is made from the inventory before any tool is started, so brew isn't even tried.
    EXPECT_TRUE(f.brew->calls().empty());
}

TEST(AppModelApps, NothingTickedStillOpensABatchAndCompares) {
    ModelFixture f;
    AppModel& model = f.build();
    f.storePeer();
    // An empty report together with a stored peer is enough to get past the early return, which
    // the next test reaches by leaving the peer out.
    model.report = SetupReport{};
    // A leftover line from an earlier run, to show that the results are cleared even when there is
    // nothing to install.
    model.lastAppResults = std::vector<std::string>{"old"};
    f.finish([&](auto done) { model.installSelectedApps(done); });
    EXPECT_TRUE(model.lastAppResults().empty());
    EXPECT_TRUE(model.jobs().currentBatch());
    EXPECT_TRUE(model.jobs().batchJobs().empty());
    EXPECT_TRUE(model.local());  // the comparison ran
}

TEST(AppModelApps, WithoutAReportOrAPairedMacNothingHappens) {
    ModelFixture f;
    AppModel& model = f.build();
    // The report is present, so it is the missing peer that stops the run before a batch is
    // opened.
    model.report = SetupReport{};  // no paired Mac
    f.finish([&](auto done) { model.installSelectedApps(done); });
    EXPECT_FALSE(model.jobs().currentBatch());
}

TEST(AppModelApps, HomebrewOutputReachesTheModelOnlyThroughTheMainThread) {
    ModelFixture f;
    f.home.withHomebrew();
    f.home.parts.toolRunner = f.brew;
    AppModel& model = f.build();
    f.storePeer();
    SetupReport report;
    report.missingApps = {missing("Cask App", "org.cask", {InstallPlan::homebrewCask("cask-app")})};
    model.report = report;
    model.local = withHomebrew(true);
    model.selectedApps = std::set<std::string>{"org.cask"};
    model.toolsLog = std::string("earlier output\n");

    // Keeps the first job's detail at each notification. The line looked for at the end is
    // replaced once the install finishes, so the final state alone wouldn't show it. The vector is
    // declared before the observer and so outlives it.
    std::vector<std::string> details;
    auto jobsWatch = model.jobs().observe([&](std::string_view) {
        // A notification can come while the list is still empty, and front() needs an element.
        if (!model.jobs().jobs().empty()) details.push_back(model.jobs().jobs().front().detail);
    });
    bool done = false;
    // Called directly, not through f.finish, so that the model can be looked at after the install
    // has run but before the main-thread queue has.
    model.installSelectedApps([&] { done = true; });
    // The install has run (inline) and its output was written from Homebrew's
    // own thread, but nothing of it is in the model yet.
    EXPECT_EQ(model.toolsLog(), "earlier output\n");
    ASSERT_TRUE(f.main->runUntil([&] { return done; }));
    // Installing apps adds to the tool log and keeps what was there, unlike installSelectedTools,
    // which clears it first.
    EXPECT_EQ(model.toolsLog(), "earlier output\nUsing the Brewfile\nbrew bundle complete\n\n");
    EXPECT_NE(std::find(details.begin(), details.end(), "brew bundle complete"), details.end());
}

TEST(AppModelApps, LastLineIsTheLastNonEmptyLineOrTheTextItself) {
    struct Case {
        std::string text;
        std::string line;
    };
    // Besides \n, the line breaks are \r\n, a lone \r, \v, \f, U+0085, U+2028 and U+2029. Empty
    // lines at the end are passed over, so "one\ntwo\n\n\n" gives "two". Text with no other line
    // comes back unchanged, and spaces within a line are kept.
    const std::vector<Case> cases = {
        {"one\ntwo\n\n\n", "two"},
        {"a\r\nb\r\n", "b"},
        {"a\rb", "b"},
        {"x\u2028y\u2029", "y"},
        {"p\u0085q", "q"},
        {"\n\n", "\n\n"},
        {"", ""},
        {"  spaced  \n", "  spaced  "},
        {"v\vw\fz", "z"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppModel::lastLine(c.text), c.line) << c.text;
}

// ---- Homebrew and terminal tools ----

TEST(AppModelTools, TickedToolsInstallInOneRunAndLeaveTheirTicksOnlyWhenItWorked) {
    // Both passes tick the same three kinds of entry and differ only in the formula's name. A new
    // fixture in each keeps jobs and log lines of the first pass out of the second.
    for (const bool works : {true, false}) {
        SCOPED_TRACE(works ? "works" : "fails");
        ModelFixture f;
        f.home.withHomebrew();
        f.home.parts.toolRunner = f.brew;
        AppModel& model = f.build();
        f.storePeer();
        SetupReport report;
        report.missingTools = {
            BrewfileEntry(BrewfileEntry::Kind::tap, "velmora/fixtures", "tap \"velmora/fixtures\""),
            BrewfileEntry(BrewfileEntry::Kind::brew, works ? "wakeonlan" : "broken", works ? "brew \"wakeonlan\"" : "brew \"broken\""),
            BrewfileEntry(BrewfileEntry::Kind::cask, "fixture-cask", "cask \"fixture-cask\""),
            BrewfileEntry(BrewfileEntry::Kind::brew, "unticked", "brew \"unticked\""),
        };
        model.report = report;
        const std::string middle = works ? "brew:wakeonlan" : "brew:broken";
        // A tick is written kind:name, so a formula and a cask of the same name are told apart.
        const std::set<std::string> ticked{"tap:velmora/fixtures", middle, "cask:fixture-cask"};
        model.selectedTools = ticked;
        model.toolsLog = std::string("old");
        f.finish([&](auto done) { model.installSelectedTools(done); });

        // The title lists the names in report order. The set would put the brew entry first, yet
        // the tap leads here.
        const std::string title = std::string("Homebrew: velmora/fixtures, ") + (works ? "wakeonlan" : "broken") +
                                  ", fixture-cask";
        const auto& run = job(model, title);
        EXPECT_TRUE(f.logged(Kind::info, "Installing 3 Homebrew item(s)\u2026"));
        // rfind with position 0 can only match at the start, so this also fails if "old" is still
        // in front.
        EXPECT_EQ(model.toolsLog().rfind("Using the Brewfile\n", 0), 0u);  // cleared, then grown
        // All three items share one Brewfile, and therefore one exit status.
        ASSERT_EQ(f.brew->brewfiles().size(), 1u);
        EXPECT_EQ(f.brew->brewfiles()[0].find("unticked"), std::string::npos);
        if (works) {
            EXPECT_EQ(run.state, State::done);
            EXPECT_EQ(run.detail, "Installed 3 item(s)");
            EXPECT_TRUE(f.logged(Kind::success, "Installed 3 Homebrew item(s)"));
            EXPECT_TRUE(model.selectedTools().empty());
        } else {
            const std::string error = "brew bundle install exited with status 1: Error: no bottle for broken";
            EXPECT_EQ(run.state, State::failed);
            EXPECT_EQ(run.detail, error);
            EXPECT_TRUE(f.logged(Kind::failure, "Homebrew install failed: " + error));
            // One status covers the whole run and doesn't say which items went in, so all three
            // ticks stay for another try.
            EXPECT_EQ(model.selectedTools(), ticked);
        }
        EXPECT_FALSE(model.isInstallingTools());
        EXPECT_TRUE(model.local());  // compared again either way
    }
}

TEST(AppModelTools, TicksThatMatchNoToolDoNothingAtAll) {
    ModelFixture f;
    AppModel& model = f.build();
    SetupReport report;
    report.missingTools = {BrewfileEntry(BrewfileEntry::Kind::brew, "wget", "brew \"wget\"")};
    model.report = report;
    // The name matches but the kind doesn't, so nothing is selected. The checks below show that
    // this is found out before a batch is opened, the tool log cleared or a line logged.
    model.selectedTools = std::set<std::string>{"cask:wget"};
    model.toolsLog = std::string("kept");
    f.finish([&](auto done) { model.installSelectedTools(done); });
    EXPECT_FALSE(model.jobs().currentBatch());
    EXPECT_EQ(model.toolsLog(), "kept");
    EXPECT_TRUE(model.activity().empty());
}

TEST(AppModelTools, EachHomebrewInstallOpensTerminalInABatchOfItsOwnAndNeedsTheUser) {
    ModelFixture f;
    AppModel& model = f.build();
    f.finish([&](auto done) { model.installHomebrew(done); });
    // A second press isn't refused while the first job is still open; it gets a job and a batch of
    // its own.
    f.finish([&](auto done) { model.installHomebrew(done); });
    const auto& jobs = model.jobs().jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_NE(jobs[0].batch, jobs[1].batch);
    for (const auto& j : jobs) {
        EXPECT_EQ(j.title, "Install Homebrew");
        EXPECT_EQ(j.kind, SyncJob::Kind::homebrew);
        // The model only opens Terminal and doesn't follow the installer there, so the job stops
        // at attention instead of done.
        EXPECT_EQ(j.state, State::attention);
        EXPECT_EQ(j.detail, "Finish in Terminal (it asks for your password), then press Check Again");
    }
    EXPECT_TRUE(f.logged(Kind::info, "Opened Terminal to install Homebrew. Follow the prompts there (it asks for "
                                     "your password), then press Check Again."));
    EXPECT_EQ(f.brew->calls().size(), 2u);
}

TEST(AppModelTools, AHomebrewInstallerThatCannotBeWrittenFailsItsJob) {
    ModelFixture f;
    // A file where the Caches folder should be.
    std::filesystem::create_directories(f.home.home.path() / "Library");
    // The temporary stream closes at the end of this statement, so the file is in place before the
    // model is built. No folder can then be made at that path, and the installer can't be written
    // below it.
    std::ofstream(f.home.home.path() / "Library/Caches") << "in the way";
    AppModel& model = f.build();
    f.finish([&](auto done) { model.installHomebrew(done); });
    const auto& j = model.jobs().jobs().front();
    EXPECT_EQ(j.state, State::failed);
    // The reason comes from the failed write, so its wording isn't fixed here; the log line has to
    // repeat whatever it says.
    EXPECT_FALSE(j.detail.empty());
    EXPECT_TRUE(f.logged(Kind::failure, "Couldn't start the Homebrew installer: " + j.detail));
}

}  // namespace
}  // namespace quillmere
