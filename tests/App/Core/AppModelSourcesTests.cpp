/*
 * Checks how the model watches for an app the user installs by hand, and how it opens store pages,
 * developer sites and web searches. A watcher looks for the app on the fixture's main loop:
 * runPending gives the first look and advance moves the clock to the later ones, ten seconds
 * apart, so hours of watching pass without waiting. WaitingWorld sets up a job that is already
 * waiting. The opening tests read the activity log, newest line first, and the commands that
 * f.brew recorded, oldest first.
 */
#include "App/Core/Jobs/SyncJob.hpp"
#include "Platform/SystemOpen.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/support/BoundedWaits.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testkit::ModelFixture;
using Kind = ActivityEntry::Kind;
using State = SyncJob::State;
using Source = SyncJob::OfficialSource;

// A model whose support folder exists, with one app waiting for the user.
struct WaitingWorld {
    ModelFixture f;
    UUID job;

    explicit WaitingWorld(Source source, const std::string& title = "Fixture Store App") {
        std::filesystem::create_directories(f.home.support());
        AppModel& model = f.build();
        job = model.jobs().enqueue(SyncJob::Kind::app, {title}).front();
        model.jobs().start(job, "Open in App Store");
        // Leaves the job waiting with this text as its detail. The source is kept with the job,
        // and that is where a watcher learns its kind, since watchForOfficialSourceInstall is
        // passed just the job, the bundle ID and the name.
        model.jobs().wait(job, "Press Open in App Store, then Get.", std::move(source));
    }
    AppModel& model() { return *f.model; }
    // Looks the job up afresh at each call, since its state changes between checks. It throws when
    // the id is gone, so it can't be used after the job has been cleared.
    const SyncJob& current() {
        for (const auto& j : model().jobs().jobs()) {
            if (j.id == job) return j;
        }
        throw std::runtime_error("job gone");
    }
    // An app written here is one that a watcher's look will find. The folder lies under the
    // fixture's own home.
    std::filesystem::path applications() const { return f.home.home.path() / "Applications-system"; }
};

// A store source carries no address; its page is opened by bundle ID, so the last field stays
// empty.
const Source storeApp{Source::Kind::appStore, "com.velmora.fixture.store", "Fixture Store App", std::nullopt};

TEST(AppModelWatchers, AStoreAppThatTurnsUpFinishesItsJobWithinTenSeconds) {
    WaitingWorld w(storeApp);
    AppModel& model = w.model();
    model.watchForOfficialSourceInstall(w.job, storeApp.bundleID, storeApp.name);
    w.f.main->runPending();  // the first look: nothing yet
    EXPECT_EQ(w.current().state, State::waiting);

    // Written after the first look has found nothing, so it is the second look, ten seconds on,
    // that must find it.
    testkit::writeApp(w.applications(), "Fixture Store App", "com.velmora.fixture.store", "1.0", true);
    w.f.main->advance(std::chrono::seconds(10));

    EXPECT_EQ(w.current().state, State::done);
    // The version in brackets is the one of the app found on disk, as the source holds none.
    EXPECT_EQ(w.current().detail, "Installed from the App Store (Fixture Store App 1.0)");
    EXPECT_TRUE(w.f.logged(Kind::success, "Fixture Store App arrived from the App Store"));
    EXPECT_EQ(model.activeWatchers(), 0u);
    EXPECT_TRUE(model.local());  // a comparison ran
}

TEST(AppModelWatchers, TheSuffixFollowsTheJobsSourceAndAnAliasCounts) {
    // The job asks for com.apple.iWork.Pages while the app on disk is com.apple.Pages. The two
    // identifiers have to count as one app for the job to finish.
    const Source site{Source::Kind::developerSite, "com.apple.iWork.Pages", "Pages", "https://example.com/pages"};
    WaitingWorld w(site, "Pages");
    // Already there before the watcher starts, so the first look finishes the job and no time has
    // to pass.
    testkit::writeApp(w.applications(), "Pages", "com.apple.Pages", "14.0", true);
    w.model().watchForOfficialSourceInstall(w.job, site.bundleID, site.name);
    w.f.main->runPending();
    EXPECT_EQ(w.current().state, State::done);
    // A developer site gives the plain "Installed" and "arrived", without the "from the App Store"
    // that a store source adds.
    EXPECT_EQ(w.current().detail, "Installed (Pages 14.0)");
    EXPECT_TRUE(w.f.logged(Kind::success, "Pages arrived"));
}

TEST(AppModelWatchers, AWatcherStopsAfter1080LooksAndTheJobStaysWaiting) {
    WaitingWorld w(storeApp);
    AppModel& model = w.model();
    model.watchForOfficialSourceInstall(w.job, storeApp.bundleID, storeApp.name);
    w.f.main->runPending();                              // look 1
    // One look at the start plus 1079 more, one every ten seconds, makes 1080. Advancing by 1080
    // pauses here would also end the watcher, and the next check would fail.
    w.f.main->advance(std::chrono::seconds(10 * 1079));  // looks 2 to 1080
    EXPECT_EQ(model.activeWatchers(), 1u);               // the pause after the last look
    w.f.main->advance(std::chrono::seconds(10));
    EXPECT_EQ(model.activeWatchers(), 0u);
    EXPECT_EQ(w.f.main->pendingTimers(), 0u);
    // Taken once the watcher has ended, so that a line logged after this point shows up as a
    // difference.
    const auto lines = model.activity().size();

    testkit::writeApp(w.applications(), "Fixture Store App", "com.velmora.fixture.store", "1.0", true);
    // Long enough for six more looks if the watcher were still alive; the app that arrived late
    // must change nothing.
    w.f.main->advance(std::chrono::seconds(60));
    EXPECT_EQ(w.current().state, State::waiting);
    EXPECT_EQ(w.current().detail, "Press Open in App Store, then Get.");
    EXPECT_EQ(model.activity().size(), lines);
}

TEST(AppModelWatchers, AClearedJobStopsItsWatcherWithoutAWord) {
    WaitingWorld w(storeApp);
    AppModel& model = w.model();
    model.watchForOfficialSourceInstall(w.job, storeApp.bundleID, storeApp.name);
    w.f.main->runPending();
    // The waiting job is removed too. Had it stayed, the next look would have found the app
    // written below and logged its arrival.
    model.jobs().clearFinished();
    testkit::writeApp(w.applications(), "Fixture Store App", "com.velmora.fixture.store", "1.0", true);
    w.f.main->advance(std::chrono::seconds(10));
    EXPECT_EQ(model.activeWatchers(), 0u);
    EXPECT_TRUE(model.activity().empty());
}

TEST(AppModelWatchers, AHandOverLeftWaitingAtQuitIsPickedUpAfterTheNextStart) {
    ModelFixture first;
    std::filesystem::create_directories(first.home.support());
    first.build();
    UUID job = first.model->jobs().enqueue(SyncJob::Kind::app, {"Fixture Store App"}).front();
    // The job's source is all that a later start has to go on, so it must outlive the model along
    // with the job.
    first.model->jobs().wait(job, "waiting", storeApp);
    const UUID other = first.model->jobs().enqueue(SyncJob::Kind::app, {"No Source"}).front();
    first.model->jobs().start(other, "running");  // interrupted by the quit
    const auto home = first.home.home.path();
    // Ends the model alone, as a quit would. The fixture stays, because its home is used again
    // below.
    first.model.reset();

    // The app arrived while Quillmere wasn't running; the same home starts again.
    testkit::writeApp(home / "Applications-system", "Fixture Store App", "com.velmora.fixture.store", "1.0", true);
    ModelFixture second;
    // Sharing the parts gives the second model the first one's home, and with it the saved jobs.
    second.home.parts = first.home.parts;
    // The copied parts still point at the first fixture's tool runner, so the second fixture's own
    // is put back.
    second.home.parts.toolRunner = second.brew;
    AppModel& model = second.build();
    second.finish([&](auto done) { model.start(done); });
    // The test starts no watcher itself: start has to have done so for the waiting job, and this
    // gives it its first look.
    second.main->runPending();

    const auto& jobs = model.jobs().jobs();
    // Found by the id from before the quit, which shows that ids survive being saved and loaded.
    const auto found = std::find_if(jobs.begin(), jobs.end(), [&](const SyncJob& j) { return j.id == job; });
    ASSERT_NE(found, jobs.end());
    EXPECT_EQ(found->state, State::done);
    EXPECT_TRUE(second.logged(Kind::success, "Fixture Store App arrived from the App Store"));
}

// ---- opening official sources ----

TEST(AppModelOpening, SearchWordsAreEncodedWholeIntoQ) {
    // A space becomes %20 and not a plus sign.
    EXPECT_EQ(AppModel::googleSearchURL("Fixture Tool mac"), "https://www.google.com/search?q=Fixture%20Tool%20mac");
    // Each reserved character is escaped: + is %2B, & is %26, = is %3D and # is %23. Left bare,
    // the & would begin another parameter and the # would cut off the rest as a fragment.
    EXPECT_EQ(AppModel::googleSearchURL("C++ & more=1#x"),
              "https://www.google.com/search?q=C%2B%2B%20%26%20more%3D1%23x");
    // The accented letter is two bytes in UTF-8, C3 and A9, and each is escaped by itself.
    EXPECT_EQ(AppModel::googleSearchURL("caf\u00E9"), "https://www.google.com/search?q=caf%C3%A9");
}

TEST(AppModelOpening, EachOpenHandsTheAddressToTheOpenerAndSaysSo) {
    ModelFixture f;
    AppModel& model = f.build();
    f.finish([&](auto done) { model.openDeveloperSite("https://example.com/dl", "Tool", done); });
    // This call takes plain words and encodes them. The web search source below already holds a
    // full address, which is passed on unchanged.
    f.finish([&](auto done) { model.openWebSearch("Tool + mac", "Tool", done); });
    f.finish([&](auto done) {
        model.openOfficialSource(Source{Source::Kind::webSearch, "b", "Searcher", "https://www.google.com/search?q=s"},
                                 done);
    });
    f.finish([&](auto done) {
        model.openOfficialSource(Source{Source::Kind::developerSite, "b", "Dev", "https://example.com/dev"}, done);
    });

    // The newest line comes first, so this list is the reverse of the order of the calls above.
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"Opened Dev's developer site", "Opened Searcher's web search",
                                                   "Opened a web search for Tool", "Opened Tool's developer site"}));
    const std::vector<std::vector<std::string>> expected = {
        {SystemOpen::executable, "https://example.com/dl"},
        {SystemOpen::executable, "https://www.google.com/search?q=Tool%20%2B%20mac"},
        {SystemOpen::executable, "https://www.google.com/search?q=s"},
        {SystemOpen::executable, "https://example.com/dev"},
    };
    // Waits for the full number of calls before comparing them, in the order they were made.
    ASSERT_TRUE(testkit::waitUntil([&] { return f.brew->calls().size() == expected.size(); }));
    EXPECT_EQ(f.brew->calls(), expected);
}

// An opener that is not on the machine, or that fails, opened nothing: the
// line says so instead of claiming the page was opened.
TEST(AppModelOpening, AnOpenerThatCannotRunOrFailsIsSaidAsAFailure) {
    // Pairs one way of opening a page with the start of its failure line; the reason follows the
    // colon and depends on how the opener failed.
    struct Opening {
        std::function<void(AppModel&, AppModel::Done)> open;
        std::string failed;
    };
    const std::vector<Opening> openings{
        {[](AppModel& m, AppModel::Done d) { m.openDeveloperSite("https://example.com/dl", "Tool", d); },
         "Couldn't open Tool's developer site: "},
        {[](AppModel& m, AppModel::Done d) { m.openWebSearch("Tool mac", "Tool", d); },
         "Couldn't open a web search for Tool: "},
        {[](AppModel& m, AppModel::Done d) {
             m.openOfficialSource(Source{Source::Kind::developerSite, "b", "Dev", "https://example.com/dev"}, d);
         },
         "Couldn't open Dev's developer site: "},
        {[](AppModel& m, AppModel::Done d) {
             m.openOfficialSource(Source{Source::Kind::webSearch, "b", "Searcher", "https://example.com/s"}, d);
         },
         "Couldn't open Searcher's web search: "},
    };
    for (const bool missing : {true, false}) {
        for (const Opening& opening : openings) {
            SCOPED_TRACE(opening.failed + (missing ? "opener missing" : "opener fails"));
            // A new fixture for each of the eight combinations, so the log holds exactly the one
            // line under test.
            ModelFixture f;
            AppModel& model = f.build();
            f.brew->openerMissing = missing;
            // The status is 0 when the opener is missing, so its absence is the only possible
            // cause of failure in that round.
            f.brew->openStatus = missing ? 0 : 3;
            f.finish([&](auto done) { opening.open(model, done); });
            ASSERT_EQ(model.activity().size(), 1u);
            EXPECT_EQ(model.activity()[0].kind, Kind::failure);
            const std::string& text = model.activity()[0].text;
            // Finding the text at position 0 means that the line starts with it.
            EXPECT_EQ(text.rfind(opening.failed, 0), 0u) << text;
            EXPECT_NE(text.find(missing ? "No such file or directory" : "status 3"), std::string::npos) << text;
        }
    }
}

TEST(AppModelOpening, AnAddressTheOpenerRefusesIsNotClaimedAsOpened) {
    ModelFixture f;
    AppModel& model = f.build();
    // No finish is used here: the refusal has to be in the log by the time the call returns.
    model.openDeveloperSite("file:///etc/passwd", "Tool");
    // A value that begins with dashes would reach the opener as an option and not as an address.
    model.openOfficialSource(Source{Source::Kind::developerSite, "b", "Dev", "--help"});
    ASSERT_EQ(model.activity().size(), 2u);
    EXPECT_EQ(model.activity()[1].kind, Kind::failure);
    // The line quotes the refused address before the reason. Index 1 is the earlier of the two
    // calls.
    EXPECT_EQ(model.activity()[1].text.rfind("Couldn't open Tool's developer site: file:///etc/passwd: ", 0), 0u)
        << model.activity()[1].text;
    EXPECT_EQ(model.activity()[0].text.rfind("Couldn't open Dev's developer site: --help: ", 0), 0u);
}

TEST(AppModelOpening, ASourceWithoutAnAddressDoesNothingAndAStorePageSaysHowItWent) {
    ModelFixture f;
    AppModel& model = f.build();
    f.finish([&](auto done) { model.openOfficialSource(Source{Source::Kind::webSearch, "b", "X", std::nullopt}, done); });
    EXPECT_TRUE(model.activity().empty());

    // This source has no address either, but a store source needs only its bundle ID, so it is
    // opened all the same.
    f.finish([&](auto done) { model.openOfficialSource(storeApp, done); });
    ASSERT_EQ(model.activity().size(), 1u);
    EXPECT_EQ(model.activity()[0].kind, Kind::info);
    EXPECT_EQ(model.activity()[0].text, "Opened Fixture Store App in the App Store");
    ASSERT_EQ(f.brew->calls().size(), 1u);
    EXPECT_EQ(f.brew->calls()[0][0], SystemOpen::executable);

    f.brew->openStatus = 1;
    f.finish([&](auto done) { model.openInAppStore(storeApp.bundleID, storeApp.name, done); });
    EXPECT_EQ(model.activity()[0].kind, Kind::failure);
    // The exit status comes first, then the opener's own message.
    EXPECT_EQ(model.activity()[0].text,
              "Couldn't open Fixture Store App in the App Store: open exited with status 1: no application knows it");
}

}  // namespace
}  // namespace quillmere
