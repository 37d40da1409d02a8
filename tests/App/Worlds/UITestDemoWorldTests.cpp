/*
 * Checks the demo world's data, first table by table and then through the whole app. The first
 * tests ask the fake Homebrews, the app table and the cask catalogue directly, with one
 * parameterised case for each app listed. The headless test then starts the app with and without
 * Homebrew on this Mac and checks that the first comparison reports the differences those tables
 * imply. A change to the demo's apps or tools therefore has to be made in the expectations of both
 * halves.
 */
#include "App/Worlds/UITestDemoWorld.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "App/Worlds/UITestWorld.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "tests/support/BrewfileEntries.hpp"
#include "tests/App/Worlds/HeadlessWorldApp.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testkit::ids;

// The entries are compared as a vector, so their order counts as well as their names. This Mac's
// Homebrew reports the same version but holds nothing, which is why all eight later show up as
// missing.
TEST(UITestDemoWorld, TheVirtualMacsHomebrewHoldsItsEightEntriesAndThisMacsNone) {
    const auto studio = UITestDemoWorld::makeVirtualBrew();
    EXPECT_EQ(ids(studio->installed()),
              (std::vector<std::string>{"brew:git", "brew:ffmpeg", "brew:node", "brew:gh", "brew:wget",
                                        "brew:imagemagick", "cask:visual-studio-code", "cask:rectangle"}));
    EXPECT_EQ(studio->version(), "Homebrew 4.6.4");

    const auto air = UITestDemoWorld::makeLocalBrew();
    EXPECT_TRUE(air->installed().empty());
    EXPECT_TRUE(air->caskApps().empty());
    EXPECT_EQ(air->version(), "Homebrew 4.6.4");
}

// Where each demo app can come from: the virtual Mac's casks, the demo
// catalogue, the App Store receipt.
struct SourceCase {
    // The name without its ".app" ending, as the app table holds it; the cask and catalogue
    // lookups below add the ending.
    const char* file;
    bool receipt;
    bool virtualCask;
    const char* catalogToken;  // nullptr: not in the catalogue
};

class UITestDemoWorldSources : public testing::TestWithParam<SourceCase> {};

TEST_P(UITestDemoWorldSources, EachAppHasItsSources) {
    const auto& c = GetParam();
    const auto& apps = UITestDemoWorld::apps();
    const auto app = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.file == c.file; });
    // Stops the case here if the app is not in the table, as the next line reads through the
    // iterator.
    ASSERT_NE(app, apps.end());
    EXPECT_EQ(app->receipt, c.receipt);

    std::set<std::string> caskFiles;
    const auto studio = UITestDemoWorld::makeVirtualBrew();
    for (const auto& [token, file] : studio->caskApps()) caskFiles.insert(file);
    // Comparing the lookup with the flag checks absence as well as presence: "VLC.app" is not
    // among the virtual Mac's casks, so the count is 0, the left side is false, and that equals
    // the expected false.
    EXPECT_EQ(caskFiles.count(std::string(c.file) + ".app") == 1, c.virtualCask);

    const auto* entry = UITestDemoWorld::caskCatalog().entry(std::string(c.file) + ".app");
    if (c.catalogToken) {
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->token, c.catalogToken);
        ASSERT_TRUE(entry->homepage.has_value());
        EXPECT_TRUE(entry->homepage->starts_with("https://"));
    } else {
        // The catalogue answers a null pointer for an app it does not hold.
        EXPECT_EQ(entry, nullptr);
    }
}

// The rows cover different mixes of sources: the first two have a receipt alone, two are both
// installed casks and in the catalogue, VLC is in the catalogue alone, and Dante Controller has
// none of the three.
INSTANTIATE_TEST_SUITE_P(Apps, UITestDemoWorldSources,
                         testing::Values(SourceCase{"Logic Pro", true, false, nullptr},
                                         SourceCase{"Final Cut Pro", true, false, nullptr},
                                         SourceCase{"Visual Studio Code", false, true, "visual-studio-code"},
                                         SourceCase{"Rectangle", false, true, "rectangle"},
                                         SourceCase{"VLC", false, false, "vlc"},
                                         SourceCase{"Dante Controller", false, false, nullptr}),
                         [](const testing::TestParamInfo<SourceCase>& info) {
                             // GoogleTest does not accept spaces in a parameter's name, so only
                             // letters and digits are kept: "Visual Studio Code" becomes
                             // "VisualStudioCode". The names must also stay distinct after this.
                             std::string name;
                             for (char ch : std::string(info.param.file)) {
                                 // The cast matters because isalnum is undefined for a negative
                                 // char value.
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             }
                             return name;
                         });

TEST(UITestDemoWorld, TheMediaPlayersHomepageIsItsPageOnItsMakersSite) {
    const auto* vlc = UITestDemoWorld::caskCatalog().entry("VLC.app");
    ASSERT_NE(vlc, nullptr);
    ASSERT_TRUE(vlc->homepage.has_value());
    EXPECT_TRUE(vlc->homepage->ends_with("/vlc/"));
}

// The whole app in the demo world, headless: this Mac paired with the virtual
// Studio MacBook Pro and the first comparison shown.
struct DemoApp : testkit::HeadlessWorldApp {
    explicit DemoApp(bool noBrew) : HeadlessWorldApp(noBrew, true) {}
};

TEST(UITestDemoWorldHeadless, TheMacBookAirMissesTheStudiosSixAppsAndEightToolsAndItsSettings) {
    // Both rounds run in one test, each with an app of its own; a failed ASSERT ends the whole
    // test, so the second round then does not run.
    for (const bool noBrew : {false, true}) {
        SCOPED_TRACE(noBrew ? "--uitest-no-brew" : "with Homebrew");
        DemoApp app(noBrew);
        ASSERT_NE(app.world.virtualMac, nullptr);
        EXPECT_EQ(app.world.thisMac->parts().machineName, "MacBook Air");
        ASSERT_TRUE(app.start());

        std::vector<std::string> peers;
        for (const PeerRecord& peer : app.model->peers.get()) peers.push_back(peer.name);
        EXPECT_EQ(peers, std::vector<std::string>{"Studio MacBook Pro"});
        ASSERT_EQ(app.model->discovered.get().size(), 1u);
        EXPECT_EQ(app.model->discovered.get()[0].name, "Studio MacBook Pro");

        const std::optional<SetupReport> report = app.model->report.get();
        // On failure the model's last error is printed, which tells why no comparison was made.
        ASSERT_TRUE(report.has_value()) << app.model->lastError.get().value_or("");
        EXPECT_EQ(report->remoteMachine, "Studio MacBook Pro");

        std::vector<std::string> missingApps;
        for (const MissingApp& missing : report->missingApps) missingApps.push_back(missing.app.bundleID);
        // Sorted because the order of missing apps in the report is not what is being checked.
        std::sort(missingApps.begin(), missingApps.end());
        EXPECT_EQ(missingApps, (std::vector<std::string>{"com.apple.FinalCut", "com.apple.logic10",
                                                         "com.audinate.dante.DanteController",
                                                         "com.knollsoft.Rectangle", "com.microsoft.VSCode",
                                                         "org.videolan.vlc"}));
        EXPECT_EQ(report->missingTools.size(), 8u) << "the virtual Mac lists its eight entries either way";
        EXPECT_EQ(report->homebrewMissing, noBrew);

        std::set<std::string> areas;
        for (const SettingsItemDiff& diff : report->settings) areas.insert(diff.item);
        // Only these two areas are required; others may differ too without failing the test.
        EXPECT_TRUE(areas.count("dock") == 1 && areas.count("finder") == 1) << testing::PrintToString(areas);
    }
}

}  // namespace
}  // namespace quillmere
