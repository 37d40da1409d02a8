/*
 * Checks how the startup chime, the application firewall and the screen lock delay are read and
 * changed. Parsers turn the text of nvram, socketfilterfw and sysadminctl into payload values, a
 * plan compares two payloads, and StartupSecurityModule joins these steps over the
 * FakeStartupSecurity machine. The three sources are treated differently: a failing nvram or
 * firewall call stops a capture, while an unreadable screen lock just leaves its section out. The
 * screen lock is also read but not written, so a difference there ends up as a skipped setting
 * with an explanation.
 */
#include "SyncCore/Modules/System/StartupSecurityModule.hpp"
#include "SyncCore/Modules/System/StartupSecuritySettings.hpp"
#include "SyncCore/Modules/SystemSettingsError.hpp"
#include "SyncCore/Modules/System/SystemSettingsLinks.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/SyncCore/Modules/System/FakeSystemTools.hpp"
#include "tests/support/ExpectThrows.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testkit::FakeStartupSecurity;
using testkit::snapshotOf;
using Path = std::vector<std::string>;

const std::string firewallLink(SystemSettingsLinks::firewall);
const std::string lockScreenLink(SystemSettingsLinks::lockScreen);
const std::string soundLink(SystemSettingsLinks::sound);
const std::string socketFilter = "/usr/libexec/ApplicationFirewall/socketfilterfw";
// Must match the module's text word for word, as the tests compare it both inside a skipped
// setting and at the end of an error message.
const std::string lockReason =
    "macOS needs your own login password to change this, so it can't be changed for you; set \"Require password "
    "after screen saver begins or display is turned off\" in Lock Screen settings";

// Without a delay the whole screenLock section is missing, not present with an empty value. The
// delay is a JSONValue because it can be a number of seconds or the string "off".
JSONValue startupPayload(bool chime, JSONObject firewall, std::optional<JSONValue> delay) {
    JSONObject root{{"firewall", JSONValue(std::move(firewall))},
                    {"startup", JSONValue::object({{"playStartupSound", chime}})}};
    if (delay) root.set("screenLock", JSONValue::object({{"screenLockDelay", *delay}}));
    return JSONValue(std::move(root));
}

// The arguments follow the order enabled, stealth, block all, signed, downloaded, which isn't the
// order of the keys below; swapping two bools at a call would still compile.
JSONObject allFirewall(bool enabled, bool stealth, bool blockAll, bool signedSoftware, bool downloaded) {
    return JSONObject{{"firewallAllowSigned", signedSoftware},
                      {"firewallAllowSignedDownloaded", downloaded},
                      {"firewallBlockAll", blockAll},
                      {"firewallEnabled", enabled},
                      {"firewallStealthMode", stealth}};
}

// The chime counts as muted only when the variable's name, a tab and exactly %01 are there.
// Anything else, such as %01x, a value without the name or no output at all, reads as playing.
TEST(StartupSecuritySettingsTests, ReadsTheChime) {
    EXPECT_FALSE(StartupSecuritySettings::playsStartupSound(std::string("StartupMute\t%01\n")));
    EXPECT_TRUE(StartupSecuritySettings::playsStartupSound(std::string("StartupMute\t%00\n")));
    EXPECT_TRUE(StartupSecuritySettings::playsStartupSound(std::string("StartupMute\t%01x")));
    EXPECT_TRUE(StartupSecuritySettings::playsStartupSound(std::string("%01")));
    EXPECT_TRUE(StartupSecuritySettings::playsStartupSound(std::nullopt));
}

TEST(StartupSecuritySettingsTests, ReadsTheFirewallReport) {
    using Map = std::map<std::string, JSONValue>;
    // State 2 sets two values at once: the firewall is on and it blocks everything.
    EXPECT_EQ(StartupSecuritySettings::parseFirewall("Firewall is blocking all non-essential incoming connections. "
                                                     "(State = 2)\n"),
              (Map{{"firewallEnabled", true}, {"firewallBlockAll", true}}));
    // With state 0 the block-all switch can still be set, so the two values are read separately
    // and off doesn't imply that block-all is off.
    EXPECT_EQ(StartupSecuritySettings::parseFirewall("Firewall is disabled. (State = 0)\n"
                                                     "Firewall has block all state set to enabled.\n"),
              (Map{{"firewallEnabled", false}, {"firewallBlockAll", true}}));
    // The match on "(State = " is case-sensitive, so the lower-case form yields no firewallEnabled
    // at all.
    EXPECT_EQ(StartupSecuritySettings::parseFirewall("Firewall is enabled. (state = 1)\n"), Map{});
    // A state that isn't a number is ignored, but the rest of the same line is still searched, so
    // stealth mode is found.
    EXPECT_EQ(StartupSecuritySettings::parseFirewall("Odd (State = on) and stealth mode is enabled\n"),
              (Map{{"firewallStealthMode", true}}));
    // If a setting is reported twice, the later line wins; on/off is understood as well as
    // enabled/disabled.
    EXPECT_EQ(StartupSecuritySettings::parseFirewall("Firewall stealth mode is on\nFirewall stealth mode is off\n"),
              (Map{{"firewallStealthMode", false}}));
    EXPECT_EQ(StartupSecuritySettings::parseFirewall("Firewall is blocking all\n"), (Map{{"firewallBlockAll", true}}));
    EXPECT_EQ(StartupSecuritySettings::parseFirewall("Automatically allow built-in signed software ENABLED.\n"
                                                     "Automatically allow downloaded signed software DISABLED.\n"),
              (Map{{"firewallAllowSigned", true}, {"firewallAllowSignedDownloaded", false}}));
    // A switch the report doesn't mention stays out of the map. Filling it in as false would make
    // an unread value look like a real setting.
    EXPECT_EQ(StartupSecuritySettings::parseFirewall("Automatically allow built-in signed software DISABLED.\n"),
              (Map{{"firewallAllowSigned", false}}));
}

// Results are seconds as a number, with "immediate" becoming 0, or the string "off". Off and 0 are
// opposites, never asking against asking at once, so they must stay distinct.
TEST(StartupSecuritySettingsTests, ReadsTheScreenLock) {
    EXPECT_EQ(StartupSecuritySettings::parseScreenLock("sysadminctl[1:2] screenLock delay is 300 seconds\n"),
              JSONValue(300));
    EXPECT_EQ(StartupSecuritySettings::parseScreenLock("\nscreenLock delay is immediate\n"), JSONValue(0));
    EXPECT_EQ(StartupSecuritySettings::parseScreenLock("ScreenLock is off\n"), JSONValue("off"));
    EXPECT_EQ(StartupSecuritySettings::parseScreenLock("screenLock delay is unknown\n"), std::nullopt);
    // Twenty nines are too large even for a 64-bit integer, so the delay is treated as unknown and
    // not cut down to some other number.
    EXPECT_EQ(StartupSecuritySettings::parseScreenLock("screenLock delay is 99999999999999999999\n"), std::nullopt);
    EXPECT_EQ(StartupSecuritySettings::parseScreenLock("Password required\n"), std::nullopt);
}

TEST(StartupSecurityModuleTests, CapturesFromTheTools) {
    FakeStartupSecurity mac;
    StartupSecurityModule module = mac.module();
    EXPECT_EQ(module.id(), "startup");
    EXPECT_EQ(module.displayName(), "Startup & Security");
    EXPECT_EQ(module.pollInterval(), 600.0);
    EXPECT_TRUE(module.requiresAdmin());
    EXPECT_FALSE(module.requiresLogout());
    EXPECT_EQ(module.capture(), startupPayload(true, allFirewall(true, false, false, true, true), JSONValue(300)));

    mac.startupMute = "%01";
    // Text without a recognisable delay removes the screenLock section from the payload while the
    // other sections are captured as before.
    mac.screenLockReport = "nothing useful\n";
    EXPECT_EQ(module.capture(), startupPayload(false, allFirewall(true, false, false, true, true), std::nullopt));

    // Failing to launch sysadminctl has the same effect as useless output: the section is left out
    // and capture doesn't throw.
    mac.runner->failToLaunch({"/usr/sbin/sysadminctl", "-screenLock", "status"}, "No such file or directory");
    EXPECT_EQ(module.capture(), startupPayload(false, allFirewall(true, false, false, true, true), std::nullopt));
    // The exit status isn't what decides here. Output that can be read is used even with status 1,
    // giving a delay of 0.
    mac.runner->answer({"/usr/sbin/sysadminctl", "-screenLock", "status"}, 1, "screenLock delay is immediate", "");
    EXPECT_EQ(module.capture(), startupPayload(false, allFirewall(true, false, false, true, true), JSONValue(0)));
}

TEST(StartupSecurityModuleTests, CaptureFailures) {
    FakeStartupSecurity mac;
    StartupSecurityModule module = mac.module();
    mac.runner->answer({"/usr/sbin/nvram", "StartupMute"}, 1, "", "nvram: permission denied\n");
    testkit::expectThrows<SetupError>([&] {
        module.capture();
    }, "/usr/sbin/nvram StartupMute exited with status 1: nvram: permission denied");
    // nvram has to succeed again, or its error would come up and the firewall failure would not be
    // reached.
    mac.runner->answer({"/usr/sbin/nvram", "StartupMute"}, 0, "StartupMute\t%00\n", "");
    mac.runner->answer({socketFilter, "--getglobalstate", "--getstealthmode", "--getblockall", "--getallowsigned"}, 2,
                       "", "");
    testkit::expectThrows<SetupError>([&] {
        module.capture();
    }, [&](const SetupError& e) {
        // With nothing on stderr the message ends after the status, without the colon and text
        // seen in the nvram case.
        EXPECT_EQ(e.description(), socketFilter +
                                       " --getglobalstate --getstealthmode --getblockall --getallowsigned exited "
                                       "with status 2");
    });
}

TEST(StartupSecuritySettingsTests, PlansTheChimeAndTheFirewall) {
    const JSONValue current = startupPayload(false, allFirewall(false, false, false, true, true), JSONValue(300));
    const JSONValue desired = startupPayload(true, allFirewall(true, false, true, true, true), JSONValue(300));
    const auto plan = StartupSecuritySettings::plan(desired, current, "Quillmere");
    // The firewall is switched on before block-all is set, although firewallBlockAll comes before
    // firewallEnabled in the sorted paths below. Turning the chime on deletes the StartupMute
    // variable, since a missing variable means the chime plays.
    EXPECT_EQ(plan.commands, (std::vector<std::string>{
                                 socketFilter + " --setglobalstate on",
                                 socketFilter + " --setblockall on",
                                 "/usr/sbin/nvram -d StartupMute",
                             }));
    EXPECT_EQ(plan.paths, (std::vector<Path>{{"firewall", "firewallBlockAll"},
                                             {"firewall", "firewallEnabled"},
                                             {"startup", "playStartupSound"}}));

    JSONValue quiet = current;
    // The number 0 is accepted as off. The other payload has an empty firewall section, so
    // firewall commands are planned as well, and back() picks the chime command that follows them.
    quiet.mutableObject()->find("startup")->mutableObject()->set("playStartupSound", 0);
    const auto mute = StartupSecuritySettings::plan(quiet, startupPayload(true, {}, std::nullopt), "Quillmere");
    EXPECT_EQ(mute.commands.back(), "/usr/sbin/nvram StartupMute=%01");
}

TEST(StartupSecuritySettingsTests, NeverWritesTheScreenLockAndRefusesTheUnknown) {
    const JSONValue current = startupPayload(true, allFirewall(true, false, false, true, true), JSONValue(300));
    JSONValue desired = startupPayload(true, allFirewall(true, false, false, true, true), JSONValue("off"));
    desired.mutableObject()->find("firewall")->mutableObject()->set("firewallStealthMode", "on");
    desired.mutableObject()->find("firewall")->mutableObject()->set("firewallLogging", true);
    // Replacing the whole section also removes playStartupSound from desired. That is why it is
    // reported below as missing on the other Mac, next to the unknown bootArgs.
    desired.mutableObject()->set("startup", JSONValue::object({{"bootArgs", true}}));
    const auto plan = StartupSecuritySettings::plan(desired, current, "Quillmere");
    EXPECT_TRUE(plan.commands.empty());
    // The setting missing from desired is listed first, then the others by path. The string "on"
    // is refused for stealth mode because a switch has to be a bool or a matching number, and the
    // screen lock is refused although "off" is a valid value for it.
    EXPECT_EQ(plan.skipped, (std::vector<SkippedSetting>{
                                {"startup", {"startup", "playStartupSound"},
                                 "the other Mac doesn't have this setting, so there's nothing to copy", soundLink},
                                {"startup", {"firewall", "firewallLogging"}, "Quillmere doesn't manage this setting",
                                 firewallLink},
                                {"startup", {"firewall", "firewallStealthMode"}, "the other Mac's value isn't on/off",
                                 firewallLink},
                                {"startup", {"screenLock", "screenLockDelay"}, lockReason, lockScreenLink},
                                {"startup", {"startup", "bootArgs"}, "Quillmere doesn't manage this setting", soundLink},
                            }));
}

// When the plan holds no command, root must not be called: the user would be asked for an admin
// password and nothing could change.
TEST(StartupSecurityModuleTests, AScreenLockDifferenceAloneAsksForNoPassword) {
    FakeStartupSecurity mac;
    StartupSecurityModule module = mac.module();
    const JSONValue desired = startupPayload(true, allFirewall(true, false, false, true, true), JSONValue(0));
    testkit::expectThrows<SystemSettingsError>([&] {
        module.apply(snapshotOf("startup", desired));
    }, [&](const SystemSettingsError& e) {
        EXPECT_EQ(e.description(),
                  "This setting wasn't changed (everything else was):\n\u2022 Require password after screen lock "
                  "(seconds, 0 = immediately): " +
                      lockReason);
    });
    EXPECT_TRUE(mac.root->calls().empty());
}

TEST(StartupSecurityModuleTests, AppliesAndReportsWhatMacOSKept) {
    FakeStartupSecurity mac;
    // The fake accepts the stealth mode command but keeps its old value, as macOS may do. The
    // script also ends with status 1 and no message, so the reason below has no "macOS said" part.
    mac.keepsOwnValue = {"--setstealthmode"};
    mac.scriptFailure = CommandResult{1, "", ""};
    StartupSecurityModule module = mac.module();
    const JSONValue desired = startupPayload(false, allFirewall(true, true, true, false, true), JSONValue(300));
    testkit::expectThrows<SystemSettingsError>([&] {
        module.apply(snapshotOf("startup", desired));
    }, [&](const SystemSettingsError& e) {
        EXPECT_EQ(e.description(),
                  "This setting wasn't changed (everything else was):\n\u2022 Firewall stealth mode: macOS kept its "
                  "own value; switch it in System Settings \u203A Network \u203A Firewall");
        EXPECT_EQ(e.skipped().at(0).settingsURL, firewallLink);
    });
    ASSERT_EQ(mac.root->calls().size(), 1u);
    EXPECT_EQ(mac.root->calls()[0].reason, "Quillmere wants to change Startup & Security settings.");
    // Desired already matches on firewallEnabled and firewallAllowSignedDownloaded, so neither
    // gets a command. The remaining firewall commands run in path order, with the chime last.
    EXPECT_EQ(mac.root->calls()[0].script, socketFilter + " --setallowsigned off\n" + socketFilter +
                                               " --setblockall on\n" + socketFilter + " --setstealthmode on\n" +
                                               "/usr/sbin/nvram StartupMute=%01\n");
    // Stealth mode is the one value still different from desired, which is why it was the only one
    // reported although the script as a whole failed.
    EXPECT_EQ(module.capture(), startupPayload(false, allFirewall(true, false, true, false, true), JSONValue(300)));
}

}  // namespace
}  // namespace quillmere
