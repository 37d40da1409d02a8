/*
 * Checks the notes attached to the rows of a setup report, the version guard behind one kind of
 * note, and which rows are selected by default. Each annotator takes a report and returns an
 * annotated one, so they can be chained: dock, system, module, then format notes. Order matters,
 * because system and module notes fill only empty places while a format note replaces whatever is
 * there. Most tests build a small report with change and reportWith and read single notes back
 * through noteOf.
 */
#include "SyncCore/Setup/Comparison/DefaultSelection.hpp"
#include "SyncCore/Setup/Comparison/FormatGuard.hpp"
#include "SyncCore/Setup/Comparison/SettingNotes.hpp"

#include "SyncCore/Desktop/SettingNoteProviding.hpp"
#include "SyncCore/Engine/DescribedModule.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using Path = std::vector<std::string>;

// The value before remote is fixed at 0, so the default remote of 1 makes the row a real
// difference. Passing std::nullopt for remote means that the other side has no value.
SettingChange change(std::string item, Path path, std::optional<JSONValue> remote = JSONValue(1),
                     std::optional<std::string> note = std::nullopt) {
    return SettingChange{std::move(item), std::move(path), "label", JSONValue(0), std::move(remote), std::move(note)};
}

// Only neighbouring changes with the same item share an area: dock, dock, finder gives two areas,
// but dock, finder, dock would give three. The admin flag applies to every area created.
SetupReport reportWith(std::vector<SettingChange> changes, bool admin = false) {
    SetupReport report;
    for (auto& c : changes) {
        // The emptiness test must come first, since back() on an empty vector is undefined.
        if (report.settings.empty() || report.settings.back().item != c.item) {
            report.settings.push_back(SettingsItemDiff{c.item, c.item, false, admin, {}});
        }
        // Moved only now, because the item name is still needed above.
        report.settings.back().changes.push_back(std::move(c));
    }
    return report;
}

// Uses at(), so a wrong index throws and fails the test instead of reading past the end. The note
// is returned as a copy and stays valid when the report is a temporary.
std::optional<std::string> noteOf(const SetupReport& report, std::size_t area = 0, std::size_t row = 0) {
    return report.settings.at(area).changes.at(row).note;
}

TEST(FormatGuardTests, GuardedFormatsAreWrittenOnlyOnVerifiedVersions) {
    struct Case {
        std::string item;
        Path path;
        int major;
        bool supported;
    };
    // Guarded are certain item and path pairs, so the clock path of menubar passes on 13, where
    // the ByHost path fails. An empty path is not guarded, and the item must match in letter case:
    // "Energy" passes where "energy" fails. A version can also be too new, as display on 27 shows,
    // and major 0 fails for a guarded path.
    const std::vector<Case> cases = {
        {"wallpaper", {"desktopPicture"}, 15, false},
        {"wallpaper", {"desktopPicture"}, 26, true},
        {"menubar", {"ByHost:com.apple.controlcenter", "x"}, 13, false},
        {"menubar", {"ByHost:com.apple.controlcenter"}, 14, true},
        {"menubar", {"com.apple.menuextra.clock", "x"}, 13, true},
        {"menubar", {"com.apple.menuextra.clock"}, 0, true},
        {"trackpad", {"ByHost:NSGlobalDomain", "x"}, 0, false},
        {"trackpad", {"ByHost:NSGlobalDomain", "x"}, 26, true},
        {"energy", {"ac", "sleep"}, 16, false},
        {"energy", {"ac"}, 25, false},
        {"display", {"main"}, 27, false},
        {"display", {"main"}, 15, true},
        {"energy", {}, 16, true},
        {"Energy", {"ac"}, 16, true},
        {"finder", {"x"}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item + " " + std::to_string(c.major));
        EXPECT_EQ(FormatGuard::isSupported(c.item, c.path, c.major), c.supported);
    }
    // Adding or removing a guard fails here even if no row above covers it.
    EXPECT_EQ(FormatGuard::verified().size(), 5u);
    // Holds only where the tests run on a platform other than macOS.
    EXPECT_EQ(FormatGuard::currentMajor(), 0) << "there is no macOS here";
}

TEST(SettingNotesTests, DockNoteCountsMissingAppsOfTheOtherDock) {
    JSONValue::Array tiles;
    for (int i = 0; i < 10; ++i) tiles.push_back(JSONValue::object({{"bundleID", "app." + std::to_string(i)}}));
    // This tile and the next have no usable bundle identifier, one lacking it and the other
    // holding a number. They must be passed over without being counted.
    tiles.push_back(JSONValue::object({{"label", "no id"}}));
    tiles.push_back(JSONValue::object({{"bundleID", 5}}));
    // Has a valid identifier but no entry in missingApps, so it is not counted either. Of the 13
    // tiles, 10 remain.
    tiles.push_back(JSONValue::object({{"bundleID", "installed.here"}}));
    SetupReport report = reportWith({change("dock", {"autohide"}), change("dock", {"persistent-apps"}, JSONValue(tiles),
                                                                          "earlier note")});
    for (int i = 0; i < 10; ++i) {
        AppRecord app;
        app.bundleID = "app." + std::to_string(i);
        app.name = "App" + std::to_string(i);
        report.missingApps.push_back(MissingApp{app, {}, {}});
    }
    const SetupReport noted = DockNotes::annotate(report, MachineInventory());
    // At most eight names are listed and the rest are given as a number: 10 - 8 = 2 more. The text
    // also takes the place of "earlier note", so the dock step overwrites.
    EXPECT_EQ(noteOf(noted, 0, 1),
              "10 of these apps aren't installed here yet (App0, App1, App2, App3, App4, App5, App6, App7 and 2 "
              "more). Applying places the rest; install those on the Apps page, then apply this again to add them.");
    EXPECT_EQ(noteOf(noted, 0, 0), std::nullopt);

    // All ten apps are still missing, but only app.3 is in this dock list, so the count is 1 and
    // the "more" part disappears.
    report.settings[0].changes[1].remote = JSONValue::array({JSONValue::object({{"bundleID", "app.3"}})});
    EXPECT_EQ(noteOf(DockNotes::annotate(report, MachineInventory()), 0, 1),
              "1 of these apps aren't installed here yet (App3). Applying places the rest; install those on the Apps "
              "page, then apply this again to add them.");

    // With no dock list on the other side there is nothing to count. The whole report must come
    // back equal, with "earlier note" still in place.
    report.settings[0].changes[1].remote = std::nullopt;
    EXPECT_EQ(DockNotes::annotate(report, MachineInventory()), report);
}

TEST(SettingNotesTests, SystemNotesFillOnlyEmptyNotes) {
    const std::string remoteManagement =
        "Since macOS 12.1 only System Settings can grant screen control. After switching this on, open Sharing "
        "\u203A Remote Management \u203A \u24D8 and check Observe and Control are allowed.";
    struct Case {
        SettingChange change;
        std::optional<std::string> note;
    };
    // Near misses stand beside the matches: "services" without a service, remoteLogin under
    // another parent, and powermode in a different item all get no note. The row that already has
    // "kept" shows that an existing note is not replaced.
    const std::vector<Case> cases = {
        {change("sharing", {"services", "remoteManagement"}), remoteManagement},
        {change("sharing", {"services", "screenSharing"}),
         "While Remote Management is on it provides Screen Sharing, and this switch is greyed out in System Settings."},
        {change("sharing", {"services", "remoteLogin"}), "Turning this off cuts off SSH access to this Mac."},
        {change("sharing", {"services", "fileSharing"}),
         "This switches the file-sharing service; which folders are shared isn't copied."},
        {change("sharing", {"services"}), std::nullopt},
        {change("sharing", {"other", "remoteLogin"}), std::nullopt},
        {change("startup", {"screenLock", "screenLockDelay"}),
         "Shown for comparison only: macOS needs your own login password to change this, so it can't be changed for "
         "you; set \"Require password after screen saver begins or display is turned off\" in Lock Screen settings."},
        {change("startup", {"screenLock"}), std::nullopt},
        {change("energy", {"battery", "powermode"}),
         "0 is Automatic, 1 Low Power, 2 High Power (only some Macs have High Power)."},
        {change("energy", {"battery", "powermode"}, JSONValue(1), "kept"), "kept"},
        {change("finder", {"x", "powermode"}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change.id());
        EXPECT_EQ(noteOf(SystemNotes::annotate(reportWith({c.change}))), c.note);
    }
}

class NotingModule final : public DescribedModule, public SettingNoteProviding {
public:
    NotingModule(const std::string& item, std::string text)
        : DescribedModule({.id = item, .displayName = item}), text_(std::move(text)) {}
    JSONValue capture() override { return JSONValue(JSONObject()); }
    void apply(const Snapshot&) override {}
    std::optional<std::string> note(const std::vector<std::string>& path,
                                    const std::optional<JSONValue>& remote) override {
        // Recorded before the check on remote, so questions that end without a note are counted as
        // well.
        asked.push_back(path);
        if (!remote) return std::nullopt;
        return text_;
    }
    std::vector<std::vector<std::string>> asked;

private:
    std::string text_;
};

TEST(SettingNotesTests, ModuleNotesComeFromTheLaterProviderForEmptyNotesOnly) {
    // Both modules have the same id and differ only in their text, which reveals which of them
    // answered.
    auto first = std::make_shared<NotingModule>("display", "first");
    auto second = std::make_shared<NotingModule>("display", "second");
    const SetupReport report =
        reportWith({change("display", {"main", "mode"}), change("display", {"main", "scale"}, std::nullopt),
                    change("display", {"main", "x"}, JSONValue(2), "kept"), change("finder", {"a", "b"})});
    const SetupReport noted = ModuleNotes::annotate(report, {first, second});
    EXPECT_EQ(noteOf(noted, 0, 0), "second");
    // The module was asked about this row but gave no note, because the row has no remote value.
    EXPECT_EQ(noteOf(noted, 0, 1), std::nullopt);
    EXPECT_EQ(noteOf(noted, 0, 2), "kept");
    // No module in the list has the id "finder", so its row stays without a note.
    EXPECT_EQ(noteOf(noted, 1, 0), std::nullopt);
    EXPECT_TRUE(first->asked.empty());
    // The two questions concern mode and scale. The row that already had a note is skipped before
    // the module is asked.
    EXPECT_EQ(second->asked.size(), 2u);
}

TEST(SettingNotesTests, FormatNoteReplacesEveryEarlierNoteInTheFixedOrder) {
    auto wallpaper = std::make_shared<NotingModule>("wallpaper", "module note");
    // Covers three situations: a guarded path with a module note, an empty path with a module
    // note, and a guarded path whose note comes from the system step.
    const SetupReport report = reportWith({change("wallpaper", {"desktopPicture", "main"}), change("wallpaper", {}),
                                           change("energy", {"battery", "powermode"})});
    SetupReport noted = DockNotes::annotate(report, MachineInventory());
    noted = SystemNotes::annotate(noted);
    noted = ModuleNotes::annotate(noted, {wallpaper});
    for (const int major : {16, 26}) {
        SCOPED_TRACE(major);
        // Starts from noted in both rounds, so the replacements made for 16 do not carry over to
        // 26.
        const SetupReport done = FormatNotes::annotate(noted, major);
        EXPECT_EQ(noteOf(done, 0, 0), major == 26 ? "module note" : std::string(FormatGuard::unsupportedNote));
        EXPECT_EQ(noteOf(done, 0, 1), "module note") << "the whole-area row is never guarded";
        EXPECT_EQ(noteOf(done, 1, 0), major == 26 ? "0 is Automatic, 1 Low Power, 2 High Power (only some Macs have "
                                                    "High Power)."
                                                  : std::string(FormatGuard::unsupportedNote));
    }
}

TEST(SettingNotesTests, ReportWithoutSettingsComesBackUnchanged) {
    SetupReport report;
    // A value that differs from the default makes the comparison show that the other fields are
    // carried through the whole chain, not just that settings stays empty.
    report.localMachine = "Here";
    EXPECT_EQ(FormatNotes::annotate(ModuleNotes::annotate(SystemNotes::annotate(DockNotes::annotate(
                                                               report, MachineInventory())),
                                                           {}),
                                     14),
              report);
}

TEST(DefaultSelectionTests, TicksAllButAdminAccessibilityAndDockLists) {
    SetupReport report;
    // A report without any entries must give three empty selections.
    EXPECT_TRUE(DefaultSelection::apps(report).empty());
    EXPECT_TRUE(DefaultSelection::tools(report).empty());
    EXPECT_TRUE(DefaultSelection::settings(report).empty());

    AppRecord app;
    app.bundleID = "com.example.search-only";
    // The only plan is a web search and the entry carries a note, yet the app is still selected:
    // neither counts against it.
    report.missingApps = {MissingApp{app, {InstallPlan::webSearch("x")}, {"a note"}}};
    report.missingTools = {BrewfileEntry(BrewfileEntry::Kind::brew, "jq", "brew \"jq\"")};
    report.settings = {
        SettingsItemDiff{"dock", "Dock", false, false,
                         {change("dock", {"persistent-apps"}), change("dock", {"persistent-others"}),
                          change("dock", {"autohide"}), change("dock", {})}},
        SettingsItemDiff{"energy", "Energy", false, true, {change("energy", {"ac", "sleep"})}},
        SettingsItemDiff{"accessibility", "Accessibility", false, false, {change("accessibility", {"d", "k"})}},
        SettingsItemDiff{"finder", "Finder", false, false, {change("finder", {"d", "k"})}},
    };
    EXPECT_EQ(DefaultSelection::apps(report), std::set<std::string>{"com.example.search-only"});
    // The identifier joins kind and name with a colon.
    EXPECT_EQ(DefaultSelection::tools(report), std::set<std::string>{"brew:jq"});
    // Three of the seven rows remain. The two persistent lists drop out by their path, energy
    // because its area needs admin rights, and accessibility by its item. Identifiers join item
    // and path with slashes, so the dock row with an empty path is plain "dock".
    EXPECT_EQ(DefaultSelection::settings(report), (std::set<std::string>{"dock/autohide", "dock", "finder/d/k"}));
}

}  // namespace
}  // namespace quillmere
