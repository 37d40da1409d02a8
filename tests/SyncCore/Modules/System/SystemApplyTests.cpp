/*
 * Checks the steps that the system settings modules share once they know what they want to change.
 * SystemApply::changes compares two payloads, and SystemApply::perform takes a finished plan, runs
 * its commands as one root script, reads the settings again and throws a SystemSettingsError
 * listing what didn't change. Success is judged by that second read and not by the script's exit
 * status. ScriptedPrivilegedRunner records the root calls and the reads counter counts the
 * re-reads, so the tests can also show when neither takes place. Links and error texts are covered
 * too, because they are what the user sees for a skipped setting.
 */
#include "SyncCore/Modules/System/SystemApply.hpp"
#include "SyncCore/Modules/SystemSettingsError.hpp"
#include "SyncCore/Modules/System/SystemSettingsLinks.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/ScriptedCommandRunner.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using Path = SystemApply::Path;
using testkit::ScriptedPrivilegedRunner;

const std::string batteryPane(SystemSettingsLinks::battery);
const std::string lockScreenPane(SystemSettingsLinks::lockScreen);
const std::string firewall(SystemSettingsLinks::firewall);
const std::string sound(SystemSettingsLinks::sound);
const std::string sharing(SystemSettingsLinks::sharing);

// Stands in for the callback that explains why a setting didn't change. The tests that pass it end
// before its text would be shown, so the wording doesn't matter.
std::string noReason(const Path&) { return "kept"; }

// Comparison goes by section and key and no deeper: "deep" differs inside, so its whole object is
// set as one value. Numbers and bools compare by value, so true against 1 and 1.0 against 1 count
// as unchanged.
TEST(SystemApplyTests, ChangesWalksTwoLevelsInOrder) {
    const JSONValue desired = JSONValue::object({
        {"b", JSONValue::object({{"z", 1}, {"a", true}, {"same", 1.0}, {"deep", JSONValue::object({{"x", 1}})}})},
        {"a", JSONValue::object({{"k", "v"}})},
        {"n", 5},
    });
    const JSONValue current = JSONValue::object({
        {"b", JSONValue::object({{"a", 1}, {"same", 1}, {"deep", JSONValue::object({{"x", 2}})}, {"gone", false}})},
        {"n", JSONValue::object({{"only", 1}})},
        {"c", JSONValue::array({1})},
    });
    const auto changes = SystemApply::changes(desired, current);
    EXPECT_EQ(changes.set, (std::vector<std::pair<Path, JSONValue>>{
                               {{"a", "k"}, JSONValue("v")},
                               {{"b", "deep"}, JSONValue::object({{"x", 1}})},
                               {{"b", "z"}, JSONValue(1)},
                           }));
    EXPECT_EQ(changes.unset, (std::vector<Path>{{"b", "gone"}, {"n", "only"}}));
}

// A desired payload of the wrong type is handled like an empty one, not as an error, so each
// current setting is listed under unset.
TEST(SystemApplyTests, ADesiredPayloadThatIsNoObjectUnsetsEverything) {
    const JSONValue current = JSONValue::object({{"ac", JSONValue::object({{"sleep", 1}, {"womp", 0}})}});
    const auto changes = SystemApply::changes(JSONValue("nope"), current);
    EXPECT_TRUE(changes.set.empty());
    EXPECT_EQ(changes.unset, (std::vector<Path>{{"ac", "sleep"}, {"ac", "womp"}}));
}

TEST(SystemApplyTests, LinksByItemAndPath) {
    const std::vector<std::tuple<std::string, Path, std::optional<std::string>>> cases = {
        {"energy", {"battery", "displaysleep"}, lockScreenPane},
        {"energy", {"battery", "sleep"}, batteryPane},
        {"energy", {}, batteryPane},
        {"sharing", {"services", "remoteLogin"}, sharing},
        {"sharing", {}, sharing},
        {"startup", {"firewall", "firewallEnabled"}, firewall},
        {"startup", {"screenLock"}, lockScreenPane},
        {"startup", {"startup", "playStartupSound"}, sound},
        {"startup", {}, sound},
        {"dock", {"autohide"}, std::nullopt},
        {"wallpaper", {"builtin", "desktopPicture"}, std::nullopt},
    };
    for (const auto& [item, path, link] : cases) {
        EXPECT_EQ(SystemSettingsLinks::url(item, path), link) << item;
    }
}

TEST(SystemApplyTests, ErrorTextListsEachSkippedSetting) {
    const SkippedSetting one{"energy", {"battery", "displaysleep"}, "this Mac has no battery", batteryPane};
    // The path is turned into a readable label, and its section is added as "(on battery)", so the
    // same setting can be told apart by power source.
    EXPECT_EQ(one.description(), "Turn display off after (minutes, 0 = never) (on battery): this Mac has no battery");
    EXPECT_EQ(SystemSettingsError::notApplied("energy", {one}).description(),
              "This setting wasn't changed (everything else was):\n"
              "\u2022 Turn display off after (minutes, 0 = never) (on battery): this Mac has no battery");
    const SkippedSetting two{"startup", {"firewall", "firewallEnabled"}, "macOS kept its own value", firewall};
    EXPECT_EQ(SystemSettingsError::notApplied("x", {one, two}).description(),
              "These settings weren't changed (everything else was):\n"
              "\u2022 Turn display off after (minutes, 0 = never) (on battery): this Mac has no battery\n"
              "\u2022 Firewall: macOS kept its own value");
    // The singular heading is used for exactly one setting; zero takes the plural, like two, and
    // leaves just the heading line.
    EXPECT_EQ(SystemSettingsError::notApplied("energy", {}).description(),
              "These settings weren't changed (everything else was):\n");
    EXPECT_EQ(SystemSettingsError::notApplied("energy", {one}), SystemSettingsError::notApplied("energy", {one}));
    // The item isn't part of the message for these settings, but it is part of equality, so errors
    // with the same list differ when their items do.
    EXPECT_FALSE(SystemSettingsError::notApplied("energy", {one}) == SystemSettingsError::notApplied("sharing", {one}));
}

// An empty plan returns at once. Without that, applying settings that already match would still
// bring up a password prompt.
TEST(SystemApplyTests, NothingToRunAndNothingSkippedAsksNothing) {
    ScriptedPrivilegedRunner root;
    int reads = 0;
    SystemApply::perform("energy", JSONValue::object({}), SystemApplyPlan{}, "why", root,
                         [&] { ++reads; return JSONValue(); }, noReason);
    EXPECT_TRUE(root.calls().empty());
    EXPECT_EQ(reads, 0);
}

// Settings refused during planning are reported even when there is nothing to run. No command ran,
// so there is nothing to read again either.
TEST(SystemApplyTests, PlanningSkipsAloneThrowWithoutAPrompt) {
    ScriptedPrivilegedRunner root;
    int reads = 0;
    SystemApplyPlan plan;
    plan.skipped = {SkippedSetting{"startup", {"screenLock", "screenLockDelay"}, "needs you", lockScreenPane}};
    testkit::expectThrows<SystemSettingsError>([&] {
        SystemApply::perform("startup", JSONValue::object({}), plan, "why", root,
                             [&] { ++reads; return JSONValue(); }, noReason);
    }, [&](const SystemSettingsError& e) {
        EXPECT_EQ(e, SystemSettingsError::notApplied("startup", plan.skipped));
    });
    EXPECT_TRUE(root.calls().empty());
    EXPECT_EQ(reads, 0);
}

TEST(SystemApplyTests, RunsOneScriptAndJudgesEachSettingByTheReRead) {
    const JSONValue desired = JSONValue::object({
        {"ac", JSONValue::object({{"sleep", 5}, {"womp", true}})},
        {"battery", JSONValue::object({{"displaysleep", 2}})},
    });
    // The re-read: womp took (as 1), sleep and displaysleep did not.
    const JSONValue after = JSONValue::object({
        {"ac", JSONValue::object({{"sleep", 1}, {"womp", 1}})},
        {"battery", JSONValue::object({{"displaysleep", 10}})},
    });
    SystemApplyPlan plan;
    plan.commands = {"first 'a'", "second"};
    // The paths are given out of order and mixed with planned skips, while the report below is
    // sorted. womp is wanted as true and read back as 1, which counts as changed, so it is missing
    // from the report.
    plan.paths = {{"battery", "displaysleep"}, {"ac", "womp"}, {"ac", "sleep"}};
    plan.skipped = {SkippedSetting{"energy", {"ups", "sleep"}, "no UPS", batteryPane},
                    SkippedSetting{"energy", {"ac", "acwake"}, "planned out", batteryPane}};

    // What macOS said is added only if the script failed and its stderr isn't blank. With status 0
    // the text is ignored, and with status 1 whitespace alone adds nothing; otherwise the text is
    // trimmed first.
    for (const auto& [status, stderrText, suffix] : std::vector<std::tuple<int, std::string, std::string>>{
             {0, "ignored\n", ""},
             {1, "  \n\t", ""},
             {1, "\n pmset: bad value \n", " (macOS said: pmset: bad value)"},
         }) {
        // A fresh runner and counter for each case keep the checks for one call and one read valid
        // inside the loop.
        ScriptedPrivilegedRunner root([&](const std::string&) { return CommandResult{status, "", stderrText}; });
        int reads = 0;
        testkit::expectThrows<SystemSettingsError>([&] {
            SystemApply::perform("energy", desired, plan, "Quillmere wants to change Energy & Sleep settings.", root,
                                 [&] { ++reads; return after; },
                                 [](const Path& path) { return "kept " + path[1]; });
        }, [&](const SystemSettingsError& e) {
            EXPECT_EQ(e.item(), "energy");
            // The suffix goes to the settings that were tried and didn't change. The planned
            // skips, acwake and the UPS one, keep their own reasons, since the script never
            // touched them.
            EXPECT_EQ(e.skipped(), (std::vector<SkippedSetting>{
                                       {"energy", {"ac", "acwake"}, "planned out", batteryPane},
                                       {"energy", {"ac", "sleep"}, "kept sleep" + suffix, batteryPane},
                                       {"energy", {"battery", "displaysleep"}, "kept displaysleep" + suffix, lockScreenPane},
                                       {"energy", {"ups", "sleep"}, "no UPS", batteryPane},
                                   }));
        });
        ASSERT_EQ(root.calls().size(), 1u);
        // The commands are joined unchanged, each ended by a newline, so any quoting has to be
        // complete before they enter the plan.
        EXPECT_EQ(root.calls()[0].script, "first 'a'\nsecond\n");
        EXPECT_EQ(root.calls()[0].reason, "Quillmere wants to change Energy & Sleep settings.");
        // One read serves all three paths, so they are judged against the same state.
        EXPECT_EQ(reads, 1);
    }
}

// The script exits with status 1, yet the setting reads back as true, which equals the wanted 1.
// Nothing is thrown, because the user has what was asked for.
TEST(SystemApplyTests, SettingsThatTookAreNotReportedEvenAfterAFailingScript) {
    const JSONValue desired = JSONValue::object({{"startup", JSONValue::object({{"playStartupSound", 1}})}});
    SystemApplyPlan plan;
    plan.commands = {"x"};
    plan.paths = {{"startup", "playStartupSound"}};
    ScriptedPrivilegedRunner root([](const std::string&) { return CommandResult{1, "", "something failed"}; });
    EXPECT_NO_THROW(SystemApply::perform(
        "startup", desired, plan, "why", root,
        [] { return JSONValue::object({{"startup", JSONValue::object({{"playStartupSound", true}})}}); }, noReason));
}

// Paths compare element by element, so a shorter path comes before a longer one that starts with
// it. The two entries for ac/sleep keep their order from the plan, which requires a stable sort.
TEST(SystemApplyTests, SkippedSettingsSortByPathWithPrefixesFirst) {
    SystemApplyPlan plan;
    plan.skipped = {
        SkippedSetting{"startup", {"screenLock", "screenLockDelay"}, "r", lockScreenPane},
        SkippedSetting{"startup", {"battery", "displaysleep"}, "r", sound},
        SkippedSetting{"startup", {"screenLock"}, "r", lockScreenPane},
        SkippedSetting{"startup", {"ac", "sleep"}, "first", sound},
        SkippedSetting{"startup", {"ac", "sleep"}, "second", sound},
    };
    ScriptedPrivilegedRunner root;
    testkit::expectThrows<SystemSettingsError>([&] {
        SystemApply::perform("startup", JSONValue(), plan, "why", root, [] { return JSONValue(); }, noReason);
    }, [&](const SystemSettingsError& e) {
        std::vector<std::pair<Path, std::string>> order;
        for (const auto& s : e.skipped()) order.emplace_back(s.path, s.reason);
        EXPECT_EQ(order, (std::vector<std::pair<Path, std::string>>{
                             {{"ac", "sleep"}, "first"},
                             {{"ac", "sleep"}, "second"},
                             {{"battery", "displaysleep"}, "r"},
                             {{"screenLock"}, "r"},
                             {{"screenLock", "screenLockDelay"}, "r"},
                         }));
    });
}

// A SetupError from either step reaches the caller unchanged and replaces the list of skipped
// settings, so the planned "no UPS" skip isn't reported. Without a finished script and a re-read,
// it isn't known which settings changed.
TEST(SystemApplyTests, ErrorsOfTheRootScriptAndTheReReadPassOn) {
    SystemApplyPlan plan;
    plan.commands = {"x"};
    plan.paths = {{"a", "b"}};
    plan.skipped = {SkippedSetting{"energy", {"ups", "sleep"}, "no UPS", batteryPane}};

    ScriptedPrivilegedRunner cancelled(
        [](const std::string&) -> CommandResult { throw SetupError::commandFailed("admin password", 1, "cancelled"); });
    int reads = 0;
    testkit::expectThrows<SetupError>([&] {
        SystemApply::perform("energy", JSONValue(), plan, "why", cancelled, [&] { ++reads; return JSONValue(); },
                             noReason);
    }, [&](const SetupError& e) {
        EXPECT_EQ(e, SetupError::commandFailed("admin password", 1, "cancelled"));
    });
    // After a cancelled prompt the script didn't run, so the settings aren't read again.
    EXPECT_EQ(reads, 0);

    ScriptedPrivilegedRunner fine;
    testkit::expectThrows<SetupError>([&] {
        SystemApply::perform("energy", JSONValue(), plan, "why", fine,
                             []() -> JSONValue { throw SetupError::commandFailed("/usr/bin/pmset -g custom", 1, ""); },
                             noReason);
    }, [&](const SetupError& e) {
        EXPECT_EQ(e.command(), "/usr/bin/pmset -g custom");
    });
}

}  // namespace
}  // namespace quillmere
