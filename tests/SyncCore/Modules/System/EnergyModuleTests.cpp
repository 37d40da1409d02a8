/*
 * Tests how pmset listings become an energy payload and how a payload is written back. Parsing
 * gives raw numbers per power source; payload() keeps the synced keys and brings the two power
 * mode names down to one. The module captures through these steps, and on apply it compares the
 * wanted payload with the present state, writes the differences in one root script and reads
 * again. What could not be taken is reported in one error with a reason for each setting.
 */
#include "SyncCore/Modules/System/EnergyModule.hpp"
#include "SyncCore/Modules/System/SystemApply.hpp"
#include "SyncCore/Modules/SystemSettingsError.hpp"
#include "SyncCore/Modules/System/SystemSettingsLinks.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/SyncCore/Modules/System/FakeSystemTools.hpp"
#include "tests/support/ExpectThrows.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testkit::FakePowerManagement;

// Links expected in the reports below: the display-off time on battery leads to the Lock Screen
// settings, the other settings tested to the Battery settings.
const std::string battery(SystemSettingsLinks::battery);
const std::string lockScreen(SystemSettingsLinks::lockScreen);

// Holds the awkward forms on purpose: a name with spaces, a file path instead of a number, and a
// remark after the value of displaysleep. Power mode is listed as lowpowermode, and standby only
// under battery.
const char* const laptopCustom =
    "Battery Power:\n"
    " Sleep On Power Button 1\n"
    " lowpowermode         1\n"
    " standby              1\n"
    " hibernatemode        3\n"
    " hibernatefile        /var/vm/sleepimage\n"
    " displaysleep         2 (display sleep prevented by coreaudiod)\n"
    " sleep                1\n"
    " womp                 0\n"
    "AC Power:\n"
    " lowpowermode         0\n"
    " displaysleep         10\n"
    " sleep                1\n"
    " womp                 1\n"
    " disksleep            10\n";

TEST(EnergySettingsTests, ParsesHeadingsAndSettingLines) {
    using Raw = EnergySettings::RawSettings;
    // A heading without settings still yields its source, so a source with nothing set differs
    // from one the Mac doesn't have.
    EXPECT_EQ(EnergySettings::parseCustom("Battery Power:\n"), (Raw{{"battery", {}}}));
    // An unknown heading opens no source, so the setting under it has nowhere to go and is
    // dropped.
    EXPECT_EQ(EnergySettings::parseCustom("Something:\n displaysleep 3\n"), Raw{});
    // A heading must begin at the start of the line; with a blank in front it is read as a setting
    // line, which here has no number.
    EXPECT_EQ(EnergySettings::parseCustom(" Battery Power:\n displaysleep 3\n"), Raw{});
    EXPECT_EQ(EnergySettings::parseCustom("  AC Power \t:\r\n sleep 4\r\n"), Raw{});
    // Blanks before the colon and CRLF line ends are accepted. sleep appears twice and the later
    // -2 wins over 4. A name runs up to the first whole number, so "weird x +7" gives 7 under
    // "weird x", and the lines without a number are dropped.
    EXPECT_EQ(EnergySettings::parseCustom("AC Power \t:\r\n\tsleep\t4\r\n sleep -2\n weird x +7\n none here\n lone\n"),
              (Raw{{"ac", {{"sleep", -2}, {"weird x", 7}}}}));
    // The Unicode line and paragraph separators, the vertical tab and the form feed all end a
    // line, just as a newline does.
    EXPECT_EQ(EnergySettings::parseCustom("UPS Power:\u2028 sleep 9\u2029AC Power:\x0b womp 1\x0c"),
              (Raw{{"ups", {{"sleep", 9}}}, {"ac", {{"womp", 1}}}}));
    // Twenty nines don't fit in 64 bits, so they count as part of the name and the 5 after them is
    // the value. "+-1" is no number either, so womp disappears.
    EXPECT_EQ(EnergySettings::parseCustom("AC Power:\n sleep 99999999999999999999 5\n womp +-1\n"),
              (Raw{{"ac", {{"sleep 99999999999999999999", 5}}}}));
    // Text that is no heading ends the power source.
    EXPECT_EQ(EnergySettings::parseCustom("AC Power:\n sleep 1\nSystem-wide power settings:\n womp 1\n"),
              (Raw{{"ac", {{"sleep", 1}}}}));

    const auto raw = EnergySettings::parseCustom(laptopCustom);
    EXPECT_EQ(raw.at("battery").at("Sleep On Power Button"), 1);
    // Its value is a path, so the line has no number and is left out.
    EXPECT_FALSE(raw.at("battery").contains("hibernatefile"));
    EXPECT_EQ(raw.at("battery").at("displaysleep"), 2);
}

TEST(EnergySettingsTests, PayloadKeepsSyncedKeysAndOneNameForPowerMode) {
    // lowpowermode comes out as powermode, so Macs using different names can be compared. Keys
    // that aren't synced, such as hibernatemode, are dropped.
    EXPECT_EQ(EnergySettings::payload(EnergySettings::parseCustom(laptopCustom)),
              JSONValue::object({
                  {"ac", JSONValue::object({{"disksleep", 10}, {"displaysleep", 10}, {"powermode", 0}, {"sleep", 1},
                                            {"womp", 1}})},
                  {"battery", JSONValue::object({{"displaysleep", 2}, {"powermode", 1}, {"sleep", 1}, {"standby", 1},
                                                 {"womp", 0}})},
              }));
    // With both names present, powermode wins: the result is 2 and not 1.
    EXPECT_EQ(EnergySettings::payload({{"ac", {{"lowpowermode", 1}, {"powermode", 2}}}}),
              JSONValue::object({{"ac", JSONValue::object({{"powermode", 2}})}}));
    // The source stays as an empty object even when none of its keys are synced.
    EXPECT_EQ(EnergySettings::payload({{"ups", {{"hibernatemode", 3}}}}),
              JSONValue::object({{"ups", JSONValue::object({})}}));
}

TEST(EnergySettingsTests, CapabilitiesAndThePowerModeKey) {
    // Only indented lines name a capability. Blanks around a name are trimmed, and the name
    // containing spaces, the empty line and the unindented lines are left out.
    const auto caps = EnergySettings::parseCapabilities(
        "Capabilities for AC Power:\n displaysleep\n\tlowpowermode \n Sleep On Power Button\n  \nnotindented\n");
    EXPECT_EQ(caps, (std::set<std::string>{"displaysleep", "lowpowermode"}));

    using Raw = EnergySettings::RawSettings;
    // One power source listing powermode is enough to decide for the whole Mac, even if another
    // lists lowpowermode.
    EXPECT_EQ(EnergySettings::powerModeKey(Raw{{"ac", {{"lowpowermode", 0}}}, {"battery", {{"powermode", 0}}}}, {}),
              "powermode");
    // A name found in the listing beats the capabilities, which are consulted only when the
    // listing has neither.
    EXPECT_EQ(EnergySettings::powerModeKey(Raw{{"ac", {{"lowpowermode", 0}}}}, {"powermode"}), "lowpowermode");
    // Here the preference is the reverse of the listing's: if the capabilities name both,
    // lowpowermode is taken.
    EXPECT_EQ(EnergySettings::powerModeKey(Raw{}, {"powermode", "lowpowermode"}), "lowpowermode");
    EXPECT_EQ(EnergySettings::powerModeKey(Raw{}, {"powermode"}), "powermode");
    // No name at all is a valid result, and a wanted power mode then can't be written.
    EXPECT_EQ(EnergySettings::powerModeKey(Raw{{"ac", {{"sleep", 1}}}}, {"sleep"}), std::nullopt);
}

TEST(EnergyModuleTests, DescribesItself) {
    FakePowerManagement mac(laptopCustom);
    EnergyModule module = mac.module();
    EXPECT_EQ(module.id(), "energy");
    EXPECT_EQ(module.itemID(), "energy");
    EXPECT_EQ(module.displayName(), "Energy & Sleep");
    EXPECT_EQ(module.pollInterval(), 600.0);
    EXPECT_TRUE(module.requiresAdmin());
    EXPECT_FALSE(module.requiresLogout());
    EXPECT_TRUE(module.watchPaths().empty());
    EXPECT_TRUE(module.restartTargets().empty());
}

TEST(EnergyModuleTests, CaptureFailsWhenTheListingFails) {
    FakePowerManagement mac(laptopCustom);
    // Replaces the answer that the fake gives for the listing, so the capture sees a failed
    // command.
    mac.runner->answer({"/usr/bin/pmset", "-g", "custom"}, 1, "", "pmset: not permitted\n");
    EnergyModule module = mac.module();
    // The message joins the command line, its status and its error output, without the line break
    // that ends the output.
    testkit::expectThrows<SetupError>([&] {
        module.capture();
    }, "/usr/bin/pmset -g custom exited with status 1: pmset: not permitted");
    // A tool that can't be started takes another path than one that exits with an error, but must
    // end in the same error type.
    mac.runner->failToLaunch({"/usr/bin/pmset", "-g", "custom"}, "No such file or directory");
    EXPECT_THROW(module.capture(), SetupError);
}

TEST(EnergyModuleTests, AppliesThroughOneRootScriptAndReadsBack) {
    FakePowerManagement mac(laptopCustom);
    EnergyModule module = mac.module();
    // Differs from the listing in two values only: sleep on power goes from 1 to 5 and
    // displaysleep on battery from 2 to 3. womp is given as true where the Mac reports 1, which
    // must count as equal.
    const JSONValue desired = JSONValue::object({
        {"ac", JSONValue::object({{"disksleep", 10}, {"displaysleep", 10}, {"powermode", 0}, {"sleep", 5},
                                  {"womp", true}})},
        {"battery", JSONValue::object({{"displaysleep", 3}, {"powermode", 1}, {"sleep", 1}, {"standby", 1},
                                       {"womp", 0}})},
    });
    EXPECT_NO_THROW(module.apply(testkit::snapshotOf("energy", desired)));
    ASSERT_EQ(mac.root->calls().size(), 1u);
    // The battery line comes before the power adapter line, though "ac" sorts first in the
    // payload. Both stand in one script, so the user is asked once.
    EXPECT_EQ(mac.root->calls()[0].script, "/usr/bin/pmset -b displaysleep '3'\n/usr/bin/pmset -c sleep '5'\n");
    EXPECT_EQ(mac.root->calls()[0].reason, "Quillmere wants to change Energy & Sleep settings.");
    // Compares through the module's own rules rather than with ==, since womp is true on one side
    // and 1 on the other.
    const auto left = SystemApply::changes(desired, module.capture());
    EXPECT_TRUE(left.set.empty());
    EXPECT_TRUE(left.unset.empty());
}

TEST(EnergyModuleTests, PowerModeIsWrittenUnderThisMacsName) {
    {
        FakePowerManagement mac(laptopCustom);
        EnergyModule module = mac.module();
        // Starting from the captured state leaves power mode as the single difference, so the
        // script must hold a single line.
        JSONValue desired = module.capture();
        desired.mutableObject()->find("ac")->mutableObject()->set("powermode", 1);
        module.apply(testkit::snapshotOf("energy", desired));
        // The payload says powermode, but this Mac lists lowpowermode, so that is the name pmset
        // must be given.
        EXPECT_EQ(mac.root->calls().at(0).script, "/usr/bin/pmset -c lowpowermode '1'\n");
    }
    {
        FakePowerManagement mac("AC Power:\n powermode 0\n sleep 1\n");
        EnergyModule module = mac.module();
        // A Mac that lists powermode itself is written under that name and also takes the value 2.
        module.apply(testkit::snapshotOf(
            "energy", JSONValue::object({{"ac", JSONValue::object({{"powermode", 2}, {"sleep", 1}})}})));
        EXPECT_EQ(mac.root->calls().at(0).script, "/usr/bin/pmset -c powermode '2'\n");
    }
}

TEST(EnergyModuleTests, ReportsEverySettingThisMacCannotTake) {
    FakePowerManagement mac(laptopCustom);
    // lidwake is left out here and from the listing, so it must be reported as unsupported.
    // standby is included, so its text value is refused for its type and not for lack of support.
    mac.capabilities = "Capabilities for AC Power:\n displaysleep\n sleep\n womp\n lowpowermode\n standby\n";
    // The fake holds on to its old sleep value, so reading back after the script still finds 1
    // where 7 was wanted.
    mac.keepsOwnValue = {"sleep"};
    // The script's error output is expected in the reason for the setting that didn't change,
    // without its line break.
    mac.scriptFailure = CommandResult{1, "", "pmset: sleep is locked\n"};
    EnergyModule module = mac.module();
    // Each refused value has its own cause: 2 for power mode on a Mac with lowpowermode, 2.5 and
    // "1" as no whole numbers, -1 as negative, and a UPS this Mac doesn't have. disksleep on power
    // and standby on battery are left out, which is reported too. The remaining values equal the
    // listing and must stay out of the report.
    const JSONValue desired = JSONValue::object({
        {"ac", JSONValue::object({{"displaysleep", 10}, {"powermode", 2}, {"sleep", 7}, {"womp", 2.5},
                                  {"hibernatemode", 0}, {"standby", "1"}, {"lidwake", 1}})},
        {"battery", JSONValue::object({{"displaysleep", -1}, {"powermode", 1}, {"sleep", 1}, {"womp", 0}})},
        {"ups", JSONValue::object({{"sleep", 1}})},
    });
    testkit::expectThrows<SystemSettingsError>([&] {
        module.apply(testkit::snapshotOf("energy", desired));
    }, [&](const SystemSettingsError& e) {
        const std::string noWhole = "the other Mac's value isn't a whole number";
        // Sorted by power source and then by key, with settings missing on the other Mac placed
        // among the rest.
        EXPECT_EQ(e.skipped(), (std::vector<SkippedSetting>{
            {"energy", {"ac", "disksleep"}, "the other Mac doesn't have this setting, so there's nothing to copy", battery},
            {"energy", {"ac", "hibernatemode"}, "Quillmere doesn't change this power setting", battery},
            {"energy", {"ac", "lidwake"}, "this Mac's power management doesn't support it", battery},
            {"energy", {"ac", "powermode"}, "this Mac has no High Power Mode", battery},
            {"energy", {"ac", "sleep"}, "macOS kept its own value after pmset ran (macOS said: pmset: sleep is locked)",
             battery},
            {"energy", {"ac", "standby"}, noWhole, battery},
            {"energy", {"ac", "womp"}, noWhole, battery},
            {"energy", {"battery", "displaysleep"}, noWhole, lockScreen},
            {"energy", {"battery", "standby"}, "the other Mac doesn't have this setting, so there's nothing to copy",
             battery},
            {"energy", {"ups", "sleep"}, "this Mac has no UPS power source", battery},
        }));
        // The user's text keeps the same order. Settings with a label also name their power
        // source, while hibernatemode has none and appears under its raw key.
        EXPECT_EQ(e.description(),
                  "These settings weren't changed (everything else was):\n"
                  "\u2022 Put hard disks to sleep after (minutes) (on power adapter): the other Mac doesn't have this "
                  "setting, so there's nothing to copy\n"
                  "\u2022 hibernatemode: Quillmere doesn't change this power setting\n"
                  "\u2022 Wake when the lid is opened (on power adapter): this Mac's power management doesn't "
                  "support it\n"
                  "\u2022 Energy mode (Low Power Mode) (on power adapter): this Mac has no High Power Mode\n"
                  "\u2022 Put the Mac to sleep after (minutes, 0 = never) (on power adapter): macOS kept its own value "
                  "after pmset ran (macOS said: pmset: sleep is locked)\n"
                  "\u2022 Standby (deep sleep) (on power adapter): the other Mac's value isn't a whole number\n"
                  "\u2022 Wake for network access (on power adapter): the other Mac's value isn't a whole number\n"
                  "\u2022 Turn display off after (minutes, 0 = never) (on battery): the other Mac's value isn't a "
                  "whole number\n"
                  "\u2022 Standby (deep sleep) (on battery): the other Mac doesn't have this setting, so there's "
                  "nothing to copy\n"
                  "\u2022 Put the Mac to sleep after (minutes, 0 = never) (on UPS): this Mac has no UPS power "
                  "source");
    });
    ASSERT_EQ(mac.root->calls().size(), 1u);
    // Refused settings don't hold back the others: sleep was the one difference that could be
    // written, so it is alone in the script.
    EXPECT_EQ(mac.root->calls()[0].script, "/usr/bin/pmset -c sleep '7'\n");
}

TEST(EnergyModuleTests, NothingWritableMeansNoPrompt) {
    FakePowerManagement mac("AC Power:\n sleep 1\n");
    EnergyModule module = mac.module();
    // Nothing is left to write: there is no power mode under either name, sleep on power already
    // is 1, and the Mac lists no battery.
    const JSONValue desired = JSONValue::object({
        {"ac", JSONValue::object({{"powermode", 1}, {"sleep", 1}})},
        {"battery", JSONValue::object({{"sleep", 1}})},
    });
    testkit::expectThrows<SystemSettingsError>([&] {
        module.apply(testkit::snapshotOf("energy", desired));
    }, [&](const SystemSettingsError& e) {
        EXPECT_EQ(e.skipped(), (std::vector<SkippedSetting>{
                                   {"energy", {"ac", "powermode"}, "this Mac has no Low Power Mode setting", battery},
                                   {"energy", {"battery", "sleep"}, "this Mac has no battery", battery},
                               }));
    });
    // With an empty set of changes the root runner must not be called, or the user would be asked
    // for a password for nothing.
    EXPECT_TRUE(mac.root->calls().empty());
}

TEST(EnergyModuleTests, TheCapabilitiesListingMayFailButMustStart) {
    FakePowerManagement mac("AC Power:\n sleep 1\n");
    // Exits with status 1 but has printed a capability. womp is missing from the listing above, so
    // only this partial output allows it to be written.
    mac.runner->answer({"/usr/bin/pmset", "-g", "cap"}, 1, " womp\n", "partial");
    EnergyModule module = mac.module();
    const JSONValue desired = JSONValue::object({{"ac", JSONValue::object({{"sleep", 1}, {"womp", 1}})}});
    module.apply(testkit::snapshotOf("energy", desired));
    EXPECT_EQ(mac.root->calls().at(0).script, "/usr/bin/pmset -c womp '1'\n");

    // Failing to start is different from exiting with an error: there is no output to go by, so
    // the apply must stop.
    mac.runner->failToLaunch({"/usr/bin/pmset", "-g", "cap"}, "No such file or directory");
    EXPECT_THROW(module.apply(testkit::snapshotOf("energy", desired)), SetupError);
}

}  // namespace
}  // namespace quillmere
