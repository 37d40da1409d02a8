/*
 * Builds small machine inventories in memory, compares them and checks the resulting report:
 * missing and extra apps, version differences, install plans with their notes, tools and settings.
 * The local inventory stands for this Mac and goes first, so swapping the two arguments swaps
 * which side counts as lacking something. Most tests use a helper that compares no settings; the
 * settings test calls SetupComparison itself, with areas and a diff made from one module list. The
 * last two tests run no comparison and check plan selection, equality and hashing on hand-built
 * values.
 */
#include "SyncCore/Setup/Comparison/SetupComparison.hpp"

#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// Without a path the bundle sits at its name plus ".app", so "Sited" becomes "Sited.app". The plan
// tests rely on this, because the catalogue is matched by bundle file name.
AppRecord app(std::string bundleID, std::string name, std::string version = "1.0",
              AppSource source = AppSource::direct(), std::string relativePath = {}) {
    if (relativePath.empty()) relativePath = name + ".app";
    return AppRecord(std::move(bundleID), std::move(name), std::move(version), AppRoot::system, relativePath,
                     relativePath, std::move(source), false);
}

// The name also feeds the machine ID and appears in the report and its notes. Each inventory
// starts as arm64 with command line tools present; tests that need something else change the
// fields afterwards.
MachineInventory inventory(std::string name, std::vector<AppRecord> apps, bool homebrew = true) {
    // Homebrew is absent when the optional is empty, not when its path or version is blank.
    ToolInventory tools(true, homebrew ? std::optional<HomebrewInfo>(HomebrewInfo("/opt/homebrew", "4.4.0"))
                                       : std::nullopt,
                        {});
    return MachineInventory(MachineID("ID-" + name), name, "15.1.0", "arm64", Date{}, std::move(apps),
                            std::move(tools), {}, {});
}

// With no areas and a diff over no modules, settings stay out of these reports, so a test sees
// only apps and tools.
SetupReport compare(const MachineInventory& local, const MachineInventory& remote, ComparisonOptions options = {}) {
    return SetupComparison::compare(local, remote, {}, options, SetupComparison::settingsDiff({}));
}

// Keeps the report's order, so one equality check covers both content and sorting.
std::vector<std::string> ids(const std::vector<MissingApp>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.app.bundleID);
    return out;
}

TEST(SetupComparisonTests, AliasedAppsMatchAsOneWithAVersionDifference) {
    // The two Pages identifiers differ but count as one app, so Pages must appear neither as
    // missing nor as extra, only as 14.0 against 13.2.
    const auto local = inventory("Here", {app("com.apple.Pages", "Pages", "14.0")});
    const auto remote = inventory("There", {app("com.apple.iWork.Pages", "Pages", "13.2"),
                                            app("com.apple.Keynote", "Keynote", "14.0")});
    const SetupReport report = compare(local, remote);
    EXPECT_EQ(ids(report.missingApps), std::vector<std::string>{"com.apple.Keynote"});
    EXPECT_TRUE(report.extraApps.empty());
    ASSERT_EQ(report.versionDifferences.size(), 1u);
    EXPECT_EQ(report.versionDifferences[0].local, local.apps[0]);
    EXPECT_EQ(report.versionDifferences[0].remote, remote.apps[0]);
    // The pair carries the local identifier here, not the remote com.apple.iWork.Pages.
    EXPECT_EQ(report.versionDifferences[0].id(), "com.apple.Pages");
    EXPECT_EQ(report.localMachine, "Here");
    EXPECT_EQ(report.remoteMachine, "There");
}

TEST(SetupComparisonTests, OwnIdentifierBeatsAnAliasClaimedEarlier) {
    // Both Numbers identifiers are installed here; each remote one matches its own.
    const auto local = inventory("Here", {app("com.apple.iWork.Numbers", "Numbers", "1"),
                                          app("com.apple.Numbers", "Numbers", "2")});
    const auto remote = inventory("There", {app("com.apple.Numbers", "Numbers", "2")});
    const SetupReport report = compare(local, remote);
    // Pairing the remote app with the first local alias would set version 1 against 2 and report a
    // difference. Matching the exact identifier first compares 2 with 2.
    EXPECT_TRUE(report.versionDifferences.empty());
    EXPECT_TRUE(report.missingApps.empty());
}

TEST(SetupComparisonTests, MissingAppsAreSortedByNameIgnoringCaseAndReportedOncePerIdentifier) {
    const auto local = inventory("Here", {});
    // The input is deliberately out of order: plain byte order would put "beta" after "Same", and
    // z.same is listed before c.same to show that equal names are ordered by identifier.
    const auto remote = inventory("There", {app("b.beta", "beta"), app("a.alpha", "Alpha"), app("z.same", "Same"),
                                            app("c.same", "Same"), app("d.dup", "Dup", "2"),
                                            app("d.dup", "Dup", "1")});
    const SetupReport report = compare(local, remote);
    EXPECT_EQ(ids(report.missingApps),
              (std::vector<std::string>{"a.alpha", "b.beta", "d.dup", "c.same", "z.same"}));
    // Of the two d.dup entries the one listed first, version 2, is the one reported.
    EXPECT_EQ(report.missingApps[2].app.version, "2");
}

TEST(SetupComparisonTests, VersionsDifferByExactText) {
    const auto local = inventory("Here", {app("x.one", "One", "1.0"), app("x.two", "Two", "2.0"),
                                          app("x.three", "Three", "3.0")});
    // A new name, path and root must not matter: the identifier pairs the apps, and equal version
    // text means no entry.
    auto same = app("x.three", "Renamed", "3.0");
    same.root = AppRoot::user;
    // Versions are not parsed or trimmed, so a trailing space makes "1.0 " differ from "1.0", and
    // "2" differs from "2.0".
    const auto remote = inventory("There", {app("x.one", "One", "1.0 "), app("x.two", "Two", "2"), same});
    const SetupReport report = compare(local, remote);
    ASSERT_EQ(report.versionDifferences.size(), 2u);
    EXPECT_EQ(report.versionDifferences[0].remote.version, "1.0 ");
    EXPECT_EQ(report.versionDifferences[1].remote.version, "2");
}

TEST(SetupComparisonTests, ExtraAppsAreThisMacsOwnSorted) {
    // Keynote is no extra, since the other Mac has it under its alias. z.zed is listed before
    // m.emm so that the expected order can only come from sorting.
    const auto local = inventory("Here", {app("z.zed", "zed"), app("a.keep", "Both"), app("m.emm", "Emm"),
                                          app("com.apple.Keynote", "Keynote")});
    const auto remote = inventory("There", {app("a.keep", "Both"), app("com.apple.iWork.Keynote", "Keynote")});
    const SetupReport report = compare(local, remote);
    std::vector<std::string> extras;
    for (const auto& a : report.extraApps) extras.push_back(a.bundleID);
    EXPECT_EQ(extras, (std::vector<std::string>{"m.emm", "z.zed"}));
}

TEST(SetupComparisonTests, PlansFollowSourceCatalogueAndHomebrew) {
    // Each entry holds a cask token, an optional site and the bundle file names it installs. An
    // app is tied to an entry by the last part of its path, ignoring case, so "Vendor/PLAIN.app"
    // still finds "plain".
    const CaskCatalog catalog({{"sited", std::string("https://sited.example"), {"Sited.app"}},
                               {"plain", std::nullopt, {"Plain.app"}},
                               {"catalogued-other", std::string("https://other.example"), {"Brewed.app"}}});
    using P = InstallPlan;
    // Expected only when a cask is known but Homebrew is absent here; a plain web search gets no
    // note.
    const std::string note = "Homebrew isn't installed here yet; install it on the Tools page first";
    struct Case {
        std::string name;
        AppRecord app;
        bool homebrewHere;
        std::vector<InstallPlan> plans;
        std::vector<std::string> notes;
    };
    // The order of the plans matters. With Homebrew here the cask leads and the site follows;
    // without it the site leads, or a web search if there is no site, and the cask moves to the
    // end. An App Store app gets only the store plan, even though its "Sited.app" is in the
    // catalogue.
    const std::vector<Case> cases = {
        {"App Store", app("s.store", "Store", "1", AppSource::appStore(), "Sited.app"), true, {P::appStore()}, {}},
        {"Homebrew here, token, site", app("s.sited", "Sited"), true,
         {P::homebrewCask("sited"), P::developerSite("https://sited.example")}, {}},
        {"Homebrew here, token, no site", app("s.plain", "Plain", "1", AppSource::direct(), "Vendor/PLAIN.app"), true,
         {P::homebrewCask("plain")}, {}},
        {"no token", app("s.none", "Nothing Known"), true, {P::webSearch("Nothing Known download Mac")}, {}},
        {"no token, no Homebrew", app("s.none", "Nothing Known"), false, {P::webSearch("Nothing Known download Mac")},
         {}},
        {"no Homebrew, token, site", app("s.sited", "Sited"), false,
         {P::developerSite("https://sited.example"), P::homebrewCask("sited")}, {note}},
        {"no Homebrew, token, no site", app("s.plain", "Plain"), false,
         {P::webSearch("Plain download Mac"), P::homebrewCask("plain")}, {note}},
        {"own cask token beats the catalogue's", app("s.brewed", "Brewed", "1", AppSource::homebrewCask("mine")),
         true, {P::homebrewCask("mine"), P::developerSite("https://other.example")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComparisonOptions options;
        options.catalog = catalog;
        // This Mac has no apps, so the one remote app is certain to be missing and its plans land
        // at index 0.
        const SetupReport report = compare(inventory("Here", {}, c.homebrewHere), inventory("There", {c.app}), options);
        ASSERT_EQ(report.missingApps.size(), 1u);
        EXPECT_EQ(report.missingApps[0].plans, c.plans);
        EXPECT_EQ(report.missingApps[0].notes, c.notes);
    }

    // Without a catalogue a cask app without Homebrew here falls back to a search.
    const SetupReport report = compare(inventory("Here", {}, false),
                                       inventory("There", {app("s.c", "Caskish", "1", AppSource::homebrewCask("ck"))}));
    // The app's own token is enough to keep the cask in the list, behind the search that can run
    // now.
    EXPECT_EQ(report.missingApps[0].plans,
              (std::vector<InstallPlan>{P::webSearch("Caskish download Mac"), P::homebrewCask("ck")}));
}

TEST(SetupComparisonTests, PeerCopyPlansCarryInstallerAndArchitectureNotes) {
    // Needy is listed first but sorts after "Cask", so below index 0 is Cask and index 1 is Needy.
    auto needy = app("v.needy", "Needy");
    needy.needsInstaller = true;
    auto local = inventory("Here", {}, false);
    // The other Mac keeps the default arm64, and this mismatch is what adds the architecture note
    // to both apps.
    local.architecture = "x86_64";
    auto remote = inventory("There", {needy, app("v.cask", "Cask", "1", AppSource::homebrewCask("cask"))});
    ComparisonOptions options;
    options.allowPeerCopy = true;
    SetupReport report = compare(local, remote, options);
    ASSERT_EQ(report.missingApps.size(), 2u);
    const std::string arch = "There is arm64 and this Mac is x86_64; a copied app may not run here.";
    // Copying takes the place of the web search that an app without a cask or site would otherwise
    // get.
    EXPECT_EQ(report.missingApps[1].plans, std::vector<InstallPlan>{InstallPlan::copyFromPeer()});
    EXPECT_EQ(report.missingApps[1].notes,
              (std::vector<std::string>{"Ships a system extension or helper, so a copy may not be enough; if it "
                                        "doesn't work, run the vendor's installer.",
                                        arch}));
    // The cask stays first even without Homebrew here, and the note explains that copying works
    // without it.
    EXPECT_EQ(report.missingApps[0].plans,
              (std::vector<InstallPlan>{InstallPlan::homebrewCask("cask"), InstallPlan::copyFromPeer()}));
    EXPECT_EQ(report.missingApps[0].notes,
              (std::vector<std::string>{
                  "Installing with Homebrew needs Homebrew on this Mac first; copying from There works without it.",
                  arch}));

    // An empty architecture means unknown, so no mismatch is claimed. Needy drops from two notes
    // to one, the installer note.
    local.architecture.clear();
    report = compare(local, remote, options);
    EXPECT_EQ(report.missingApps[1].notes.size(), 1u);
}

TEST(SetupComparisonTests, MissingToolsAreSafeUnmatchedAndGroupedByKind) {
    using K = BrewfileEntry::Kind;
    auto local = inventory("Here", {});
    // Tools match by kind and name, not by line: the other Mac's wget has extra arguments and
    // still counts as present here.
    local.tools.entries = {{K::brew, "wget", "brew \"wget\""}};
    auto remote = inventory("There", {});
    // An entry is offered only if its line is a single statement that agrees with its kind and
    // name. The line for "evil" carries a second statement and the line for "spoof" names another
    // cask, so both are left out. The second jq repeats the first with other quotes.
    remote.tools.entries = {
        {K::cask, "firefox", "cask \"firefox\""},
        {K::brew, "wget", "brew \"wget\", args: [\"with-x\"]"},
        {K::brew, "jq", "brew \"jq\""},
        {K::brew, "evil", "brew \"evil\"; system \"rm -rf ~\""},
        {K::cask, "spoof", "cask \"other\""},
        {K::brew, "jq", "brew 'jq'"},
        {K::tap, "homebrew/cask-fonts", "tap \"homebrew/cask-fonts\""},
        {K::other, "whalebrew whalebrew/wget", "whalebrew \"whalebrew/wget\""},
    };
    const SetupReport report = compare(local, remote);
    std::vector<std::string> got;
    for (const auto& e : report.missingTools) got.push_back(e.id());
    // Kinds come out as tap, brew, cask, other, whatever the input order, which puts a tap ahead
    // of the formulae and casks that may need it.
    EXPECT_EQ(got, (std::vector<std::string>{"tap:homebrew/cask-fonts", "brew:jq", "cask:firefox",
                                             "other:whalebrew whalebrew/wget"}));
    // Of the two jq lines the first one seen is kept.
    EXPECT_EQ(report.missingTools[1].line, "brew \"jq\"");
}

TEST(SetupComparisonTests, ToolPresenceFlagsNeedTheOtherMacToHaveThem) {
    auto local = inventory("Here", {}, false);
    local.tools.commandLineTools = false;
    auto remote = inventory("There", {}, true);
    SetupReport report = compare(local, remote);
    EXPECT_TRUE(report.homebrewMissing);
    EXPECT_TRUE(report.commandLineToolsMissing);
    // With the roles swapped this Mac has both tools and the other has neither, so nothing is
    // flagged.
    report = compare(remote, local);
    EXPECT_FALSE(report.homebrewMissing);
    EXPECT_FALSE(report.commandLineToolsMissing);
}

// A module with just enough description to name a settings area. The modules share one module id
// and differ by item, and since capture returns an empty object, the compared values come from the
// inventories' JSON text.
class AreaModule final : public DescribedModule {
public:
    AreaModule(const std::string& item, bool admin)
        : DescribedModule({.id = "area",
                           .itemID = item,
                           .displayName = "Area " + item,
                           .requiresLogout = item == "keyboard",
                           .requiresAdmin = admin}) {}
    JSONValue capture() override { return JSONValue(JSONObject()); }
    void apply(const Snapshot&) override {}
};

TEST(SetupComparisonTests, SettingsAreComparedOnlyForThisMacsReadableAreas) {
    const SyncModuleList modules = {std::make_shared<AreaModule>("dock", false),
                                    std::make_shared<AreaModule>("keyboard", false),
                                    std::make_shared<AreaModule>("sharing", true),
                                    std::make_shared<AreaModule>("finder", false),
                                    std::make_shared<AreaModule>("broken", false)};
    auto local = inventory("Here", {});
    // Nothing is stored here for "finder", so that area can't be compared although the other Mac
    // has it.
    local.settings = {{"dock", R"({"autohide":true,"tilesize":48})"},
                      {"keyboard", R"({"g":{"rate":2}})"},
                      {"sharing", R"({"services":{"remoteLogin":false}})"},
                      {"broken", R"({"g":{"a":1}})"}};
    auto remote = inventory("There", {});
    // Two areas drop out besides finder: "broken" isn't valid JSON on this side, and "energy" has
    // no module. Keyboard is equal on both Macs and so yields no entry.
    remote.settings = {{"dock", R"({"autohide":false,"tilesize":48.0})"},
                       {"keyboard", R"({"g":{"rate":2}})"},
                       {"sharing", R"({"services":{"remoteLogin":true}})"},
                       {"finder", R"({"g":{"a":1}})"},
                       {"broken", "{not json"},
                       {"energy", R"({"ac":{"sleep":1}})"}};
    const SetupReport report = SetupComparison::compare(local, remote, SetupComparison::areas(modules), {},
                                                        SetupComparison::settingsDiff(modules));
    ASSERT_EQ(report.settings.size(), 2u);
    EXPECT_EQ(report.settings[0].item, "dock");
    EXPECT_EQ(report.settings[0].displayName, "Area dock");
    EXPECT_FALSE(report.settings[0].requiresAdmin);
    ASSERT_EQ(report.settings[0].changes.size(), 1u);
    // Only autohide changed: 48 and 48.0 are the same number.
    EXPECT_EQ(report.settings[0].changes[0].path, std::vector<std::string>{"autohide"});
    EXPECT_EQ(report.settings[1].item, "sharing");
    EXPECT_TRUE(report.settings[1].requiresAdmin);
    // The id joins the item and the path with slashes, which keeps equal paths in different areas
    // apart.
    EXPECT_EQ(report.settings[1].changes[0].id(), "sharing/services/remoteLogin");
}

TEST(SetupComparisonTests, RunnablePlanSkipsCasksWithoutHomebrew) {
    using P = InstallPlan;
    // Arguments are the chosen plan, the alternatives and whether Homebrew is here. A cask that
    // can't run gives way to another plan from the list, and to nothing if the list holds only
    // casks.
    EXPECT_EQ(P::runnable(P::homebrewCask("t"), {P::developerSite("https://d"), P::homebrewCask("t")}, false),
              P::developerSite("https://d"));
    EXPECT_EQ(P::runnable(P::homebrewCask("t"), {P::homebrewCask("t")}, false), std::nullopt);
    // A plan that can run is returned as it is, even when the list of alternatives is empty.
    EXPECT_EQ(P::runnable(P::homebrewCask("t"), {}, true), P::homebrewCask("t"));
    EXPECT_EQ(P::runnable(P::webSearch("q"), {}, false), P::webSearch("q"));
    EXPECT_NE(P::developerSite("a"), P::developerSite("b"));
    EXPECT_NE(P::appStore(), P::copyFromPeer());
}

TEST(SetupComparisonTests, ReportsDifferingOnlyInOneNoteAreUnequal) {
    SetupReport a;
    a.settings = {SettingsItemDiff{"dock", "Dock", false, false, {SettingChange{"dock", {"x"}, "X", {}, {}, {}}}}};
    SetupReport b = a;
    // The note sits three levels down, so this fails if equality at the report, item or change
    // level leaves a field out.
    b.settings[0].changes[0].note = "Note";
    EXPECT_NE(a, b);
    EXPECT_EQ(a, SetupReport(a));
    // Equal reports must hash alike. Unequal ones may collide, so no test is made of a and b.
    EXPECT_EQ(std::hash<SetupReport>{}(a), std::hash<SetupReport>{}(SetupReport(a)));
}

}  // namespace
}  // namespace quillmere
