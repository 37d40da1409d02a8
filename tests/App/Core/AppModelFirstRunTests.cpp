#include "Platform/PreferencesFiles.hpp"
#include "SyncCore/Preferences/CFPreferencesStore.hpp"
#include "SyncCore/Secure/PairingCode.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "tests/App/Core/AppModelFixture.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>

namespace quillmere {
namespace {

using testkit::ModelFixture;
using testkit::OtherMac;
using Kind = ActivityEntry::Kind;

TEST(AppModelFirstRun, ACodeThatIsNoCodeSendsNothingAndClearsTheBanner) {
    OtherMac studio;
    for (const std::string typed : {"ABC", "ABCD-EFG!", ""}) {
        SCOPED_TRACE(typed);
        // A new model for each code, so that a flag left by one can't satisfy the checks of the
        // next.
        ModelFixture f;
        AppModel& model = f.build();
        // An old banner is put up first; without it the check that it was cleared would pass for
        // nothing.
        model.lastError = std::string("old");
        // `done` is called even when nothing is sent; otherwise `finish` would run into its 30
        // second limit.
        f.finish([&](auto done) { model.firstRunPair("127.0.0.1", studio.port, typed, done); });
        EXPECT_TRUE(model.firstRun().pairingFailed());
        EXPECT_FALSE(model.firstRun().isPairing());
        EXPECT_FALSE(model.lastError());
        EXPECT_TRUE(model.activity().empty());  // no attempt, so no failure line
    }
    // The other Mac lives through the whole loop, so this one check covers every code tried.
    EXPECT_TRUE(studio.services->pairing()->peers().empty());
}

TEST(AppModelFirstRun, ACodeTypedLowerCaseWithAHyphenPairsAndTheComparisonHasRun) {
    OtherMac studio;
    ModelFixture f;
    AppModel& model = f.build();
    // The code as shown to people, then lowered: what is typed differs from the stored form and
    // still has to match.
    std::string typed = PairingCode::display(studio.code());
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Set beforehand so that the check below proves a successful pairing clears it.
    model.firstRun().pairingFailed = true;  // an earlier attempt failed

    std::vector<bool> pairingWhileRunning;
    // The observer is told the field's name and reads the value itself. Seeing true and then false
    // means that it is told after the value has changed, once at each end.
    auto watch = model.firstRun().observe([&](std::string_view field) {
        if (field == "isPairing") pairingWhileRunning.push_back(model.firstRun().isPairing());
    });
    f.finish([&](auto done) { model.firstRunPair("127.0.0.1", studio.port, typed, done); });

    EXPECT_EQ(pairingWhileRunning, (std::vector<bool>{true, false}));
    EXPECT_TRUE(model.firstRun().pairedThisSession());
    EXPECT_FALSE(model.firstRun().pairingFailed());
    EXPECT_FALSE(model.firstRun().isPairing());
    ASSERT_EQ(model.peers().size(), 1u);
    // `done` comes after the comparison that follows pairing, so the report is already there.
    EXPECT_TRUE(model.report());
}

TEST(AppModelFirstRun, ARefusedCodeLeavesTheWordedErrorForTheStep) {
    OtherMac studio;
    ModelFixture f;
    AppModel& model = f.build();
    // Unlike the codes in the first test, this one has a valid form, so it is sent and the other
    // Mac turns it down. That makes a worded error, where a malformed code leaves none.
    f.finish([&](auto done) { model.firstRunPair("127.0.0.1", studio.port, "2222-2222", done); });
    EXPECT_TRUE(model.firstRun().pairingFailed());
    EXPECT_FALSE(model.firstRun().pairedThisSession());
    EXPECT_EQ(model.lastError(), "Couldn't reach 127.0.0.1: the pairing code is wrong or has expired");
}

TEST(AppModelFirstRun, BringingItOverWithoutAComparisonDoesNothing) {
    ModelFixture f;
    AppModel& model = f.build();
    // With no report there is nothing to install, yet `done` must still be called. The section
    // stays on the overview and the first run stays open, so the step can be tried again later.
    f.finish([&](auto done) { model.bringItOver(done); });
    EXPECT_FALSE(model.jobs().currentBatch());
    EXPECT_EQ(model.section(), SidebarSection::overview);
    EXPECT_FALSE(model.firstRun().done());
}

TEST(AppModelFirstRun, BringingItOverInstallsAppsThenToolsThenSettingsAndEndsOnProgress) {
    for (const bool brew : {false, true}) {
        SCOPED_TRACE(brew ? "with Homebrew" : "without Homebrew");
        ModelFixture f;
        // Has to come before `build`, which makes the services from this home.
        if (brew) f.home.withHomebrew();
        AppModel& model = f.build();
        // Has to come after `build`, as it uses the services and the model. The peer has no key,
        // so a comparison with it fails at once.
        f.storePeer();
        SetupReport report;
        MissingApp store;
        store.app.bundleID = "org.store";
        store.app.name = "Store App";
        report.missingApps = {store};
        // The tick for this entry is `brew:wget`, its kind and name joined by a colon; the
        // selection below has to match that.
        report.missingTools = {BrewfileEntry(BrewfileEntry::Kind::brew, "wget", "brew \"wget\"")};
        model.report = report;
        model.remote = MachineInventory{};
        MachineInventory here;
        // The inventory, too, must say that Homebrew is here; the two runs differ in this and in
        // the home's setup.
        if (brew) here.tools.homebrew = HomebrewInfo{"/opt/homebrew", "4.0"};
        model.local = here;
        model.selectedApps = std::set<std::string>{"org.store"};
        model.selectedTools = std::set<std::string>{"brew:wget"};

        f.finish([&](auto done) { model.bringItOver(done); });

        const std::string skipped = "Skipped terminal tools: Homebrew isn't installed on this Mac yet.";
        const auto lines = f.lines();
        // Counted rather than searched for, so that a repeated line fails as well.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), skipped), brew ? 0 : 1);
        // Newest first: the tools after the apps, and last the settings batch
        // (empty, as no setting was ticked).
        std::vector<SyncJob::Kind> kinds;
        for (const auto& j : model.jobs().jobs()) kinds.push_back(j.kind);
        if (brew) {
            EXPECT_EQ(kinds, (std::vector<SyncJob::Kind>{SyncJob::Kind::tools, SyncJob::Kind::app}));
        } else {
            EXPECT_EQ(kinds, std::vector<SyncJob::Kind>{SyncJob::Kind::app});
        }
        // A batch exists although it holds no jobs: the settings step ran with nothing to do and
        // wasn't left out.
        EXPECT_TRUE(model.jobs().currentBatch());
        EXPECT_TRUE(model.jobs().batchJobs().empty());
        EXPECT_EQ(model.section(), SidebarSection::progress);
        EXPECT_TRUE(model.firstRun().done());
        EXPECT_FALSE(model.firstRun().isBringingItOver());
        // Finishing the first run is stored outside the simulated worlds.
        const auto stored = f.defaults->read(std::string(FirstRunModel::defaultsDomain));
        EXPECT_TRUE(stored.contains(std::string(FirstRunModel::doneKey)));
    }
}

// The flag is read as the model is built: what keeps it from being read is
// said in the services' log, and the damaged file is set aside under the
// model's own time when the first run ends.
TEST(AppModelFirstRun, ADamagedDefaultsFileIsSaidInTheAppsLogAndSetAsideOnTheModelsClock) {
    ModelFixture f;
    const std::filesystem::path home = f.home.home.path();
    const std::filesystem::path file = home / "Library/Preferences/com.mossgrange.quillmere.plist";
    std::filesystem::create_directories(file.parent_path());
    testkit::writeFile(file, "not a property list");
    // Given before `build`, as the flag is read while the model is made. The store works on the
    // temporary home, where the damaged file lies.
    f.userDefaults = std::make_shared<CFPreferencesStore>(
        std::make_shared<PreferencesFiles>(home, "00000000-0000-0000-0000-000000000001"));
    AppModel& model = f.build();
    EXPECT_FALSE(model.firstRun().done());
    EXPECT_TRUE(f.home.log->contains(LogLevel::error, "Can't read " + file.string()))
        << testing::PrintToString(f.home.log->lines());

    // Skipping ends the first run and so writes the flag, which is when the damaged file has to
    // make way.
    model.firstRun().skip();
    // Taken from the fixture's manual clock, so the expected suffix is the second the model itself
    // used.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(f.main->now().time_since_epoch()).count();
    const std::filesystem::path aside = file.string() + ".corrupt-" + std::to_string(seconds);
    // The copy holds the old bytes unchanged; the new flag went into a file of its own.
    EXPECT_EQ(testkit::readFile(aside), "not a property list");
    EXPECT_TRUE(f.home.log->contains(LogLevel::error, "has been set aside as " + aside.filename().string()))
        << testing::PrintToString(f.home.log->lines());
}

TEST(AppModelFirstRun, TheDefaultTicksAreSeededOnceAndTheUsersChangesSurvive) {
    ModelFixture f;
    AppModel& model = f.build();
    SetupReport report;
    MissingApp app;
    app.app.bundleID = "org.app";
    report.missingApps = {app};
    report.missingTools = {BrewfileEntry(BrewfileEntry::Kind::brew, "wget", "brew \"wget\"")};
    SettingsItemDiff admin;
    admin.item = "energy";
    // Two settings differ, but the one that needs administrator rights isn't ticked by default, so
    // `finder` alone appears in the expected selection.
    admin.requiresAdmin = true;
    admin.changes = {SettingChange{"energy", {"sleep"}, "Sleep", std::nullopt, std::nullopt, std::nullopt}};
    SettingsItemDiff finder;
    finder.item = "finder";
    // The tick for a change joins the item and its two path parts: finder, d and k give
    // `finder/d/k`.
    finder.changes = {SettingChange{"finder", {"d", "k"}, "K", std::nullopt, std::nullopt, std::nullopt}};
    report.settings = {admin, finder};

    model.seedSelections(report);
    EXPECT_EQ(model.selectedApps(), std::set<std::string>{"org.app"});
    EXPECT_EQ(model.selectedTools(), std::set<std::string>{"brew:wget"});
    EXPECT_EQ(model.selectedSettings(), std::set<std::string>{"finder/d/k"});

    // An empty selection is a choice too. Seeding again with the same report must not take it for
    // one that was never filled and tick `org.app` once more.
    model.selectedApps = std::set<std::string>{};
    model.seedSelections(report);
    EXPECT_TRUE(model.selectedApps().empty());
}

}  // namespace
}  // namespace quillmere
