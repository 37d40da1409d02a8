/*
 * Checks how macOS sharing services and Remote Management are read, compared and switched, without
 * touching the real machine. SharingSettings is tested on plain values: raw tool text becomes a
 * payload, and two payloads become a plan of shell commands, changed paths and refused settings.
 * SharingModule is then driven through FakeSharing, whose fields stand for the machine's state, so
 * a capture after an apply shows what the script changed. The expected command lists are
 * order-sensitive, because the order in which launchctl and kickstart steps run is part of the
 * behaviour. Both sides of a comparison are built with sharingPayload, so its shape must match
 * what the settings code produces.
 */
#include "SyncCore/Modules/System/SharingModule.hpp"

#include "Platform/UserAccount.hpp"
#include "SyncCore/Modules/System/SharingSettings.hpp"
#include "SyncCore/Modules/SystemSettingsError.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/SyncCore/Modules/System/FakeSystemTools.hpp"
#include "tests/support/ExpectThrows.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testkit::FakeSharing;
using testkit::snapshotOf;
using Path = std::vector<std::string>;

const std::string sharingLink(SystemSettingsLinks::sharing);
// The single quotes belong to the value, since the planned commands contain the path already
// quoted for the shell.
const std::string kickstart =
    "'/System/Library/CoreServices/RemoteManagement/ARDAgent.app/Contents/Resources/kickstart'";

// All five services appear in the result even when they are off, and remoteManagementOptions is
// present even when empty. The expected payloads rely on this: a service that is off has to be
// written as false, not left out. The order of the bool arguments differs from the order of the
// keys below.
JSONValue sharingPayload(bool remoteLogin, bool screenSharing, bool fileSharing, bool appleEvents, bool management,
                         JSONObject options = {}) {
    return JSONValue::object({
        {"remoteManagementOptions", JSONValue(std::move(options))},
        {"services", JSONValue::object({{"fileSharing", fileSharing},
                                        {"remoteAppleEvents", appleEvents},
                                        {"remoteLogin", remoteLogin},
                                        {"remoteManagement", management},
                                        {"screenSharing", screenSharing}})},
    });
}

// A line counts when it has a quoted label, one arrow and the word enabled or disabled; spaces,
// tabs, doubled quotes and a trailing carriage return are tolerated. The AEServer line is dropped
// because its value is "true", the screensharing line because it has two arrows, and the last
// label because it has no arrow. com.apple.smbd is listed twice, first disabled and then enabled,
// and ends as true, so the later line wins.
TEST(SharingSettingsTests, ParsesTheDisabledListing) {
    const auto parsed = SharingSettings::parseDisabled(
        "disabled services = {\n"
        "   \"com.openssh.sshd\"   =>   enabled  \n"
        "\t\"com.apple.smbd\" => disabled\n"
        "\t\"com.apple.AEServer\" => true\n"
        "\t\"com.apple.screensharing\" => enabled => disabled\n"
        "\tcom.apple.other enabled\n"
        "\t\"\"com.apple.smbd\"\" => enabled\r\n"
        "}\n");
    EXPECT_EQ(parsed, (std::map<std::string, bool>{{"com.openssh.sshd", true}, {"com.apple.smbd", true}}));
}

// The job map gives the launchd services, the switch text gives remoteManagement and the options
// object gives remoteManagementOptions. Jobs missing from the map, such as screen sharing here,
// read as off.
TEST(SharingSettingsTests, BuildsThePayloadFromItsThreeSources) {
    const std::map<std::string, bool> jobs = {{"com.openssh.sshd", true}, {"com.apple.smbd", false},
                                              {"com.apple.AEServer", true}};
    // An option survives if its name is known and its value is a bool or the number 0 or 1. So 1
    // becomes true and 0 becomes false, while 2 and the string "1" are dropped instead of being
    // guessed at, and SomethingElse is dropped for its name.
    const JSONValue options = JSONValue::object({{"DisableKerberos", 1},
                                                 {"ScreenSharingReqPermEnabled", false},
                                                 {"VNCLegacyConnectionsEnabled", 2},
                                                 {"AllowSRPForNetworkNodes", "1"},
                                                 {"allowInsecureDH", 0},
                                                 {"SomethingElse", true}});
    EXPECT_EQ(SharingSettings::payload(jobs, std::string("  enabled\n"), options),
              sharingPayload(true, false, false, true, true,
                             JSONObject{{"DisableKerberos", true}, {"ScreenSharingReqPermEnabled", false},
                                        {"allowInsecureDH", false}}));
    // Empty switch text and an options value that is an array give the same result as having
    // neither source, which the next check passes as nullopt.
    EXPECT_EQ(SharingSettings::payload({}, std::string(""), JSONValue::array({})),
              sharingPayload(false, false, false, false, false));
    EXPECT_EQ(SharingSettings::payload({}, std::nullopt, std::nullopt),
              sharingPayload(false, false, false, false, false));
    // The trimmed text has to be exactly "enabled"; starting with that word isn't enough to count
    // as on.
    EXPECT_EQ(SharingSettings::payload({}, std::string("enabled later"), std::nullopt),
              sharingPayload(false, false, false, false, false));
}

TEST(SharingModuleTests, CapturesFromTheTools) {
    FakeSharing mac;
    // A true here means the job is enabled, so the third entry stands for screen sharing being
    // listed as disabled.
    mac.jobs = {{"com.openssh.sshd", true}, {"com.apple.smbd", true}, {"com.apple.screensharing", false}};
    mac.optionsJSON = "{\"ScreenSharingReqPermEnabled\":false,\"ARD_AllLocalUsers\":true}";
    SharingModule module = mac.module();
    EXPECT_EQ(module.id(), "sharing");
    EXPECT_EQ(module.displayName(), "Sharing & Remote Access");
    EXPECT_EQ(module.pollInterval(), 600.0);
    EXPECT_TRUE(module.requiresAdmin());
    EXPECT_EQ(SharingModule::settingsURL, SystemSettingsLinks::sharing);
    EXPECT_EQ(module.capture(),
              sharingPayload(true, false, true, false, false, JSONObject{{"ScreenSharingReqPermEnabled", false}}));

    // Options that can't be parsed count as no options and don't fail the capture, and options
    // that are absent altogether, as after the reset below, do the same. The switch file is read
    // independently, so remoteManagement still turns true.
    mac.optionsJSON = "not json";
    mac.switchFile = "enabled\n";
    EXPECT_EQ(module.capture(), sharingPayload(true, false, true, false, true));
    mac.optionsJSON.reset();
    EXPECT_EQ(module.capture(), sharingPayload(true, false, true, false, true));

    // Unlike the options, the launchctl listing is required. If its failure were read as an empty
    // listing, the services would all look switched off and that would be captured as the Mac's
    // real state.
    mac.runner->answer({"/bin/launchctl", "print-disabled", "system"}, 5, "", "Could not print\n");
    testkit::expectThrows<SetupError>([&] {
        module.capture();
    }, "/bin/launchctl print-disabled system exited with status 5: Could not print");
    mac.runner->failToLaunch({"/bin/launchctl", "print-disabled", "system"}, "No such file or directory");
    EXPECT_THROW(module.capture(), SetupError);
}

// Equal payloads give a completely empty plan: no commands, no paths and nothing skipped.
TEST(SharingSettingsTests, PlansServiceSwitches) {
    const JSONValue current = sharingPayload(false, true, false, false, false);
    const auto on = SharingSettings::plan(sharingPayload(false, true, false, false, false), current, "Quillmere", "ada");
    EXPECT_EQ(on, SystemApplyPlan{});

    JSONValue desired = sharingPayload(false, false, false, false, false);
    // The number 1 is accepted as on, as payloads may carry a switch as a number instead of a
    // bool.
    desired.mutableObject()->find("services")->mutableObject()->set("remoteLogin", 1);
    const auto plan = SharingSettings::plan(desired, current, "Quillmere", "ada");
    // Switching on enables the job before bootstrapping it, because launchd won't load a job that
    // is marked disabled. Switching off goes the other way: bootout stops the running job, then
    // disable keeps it from coming back. The "|| true" keeps a job that is already loaded, or
    // already gone, from counting as a failure.
    EXPECT_EQ(plan.commands, (std::vector<std::string>{
                                 "/bin/launchctl enable system/com.openssh.sshd",
                                 "/bin/launchctl bootstrap system /System/Library/LaunchDaemons/ssh.plist "
                                 "2>/dev/null || true",
                                 "/bin/launchctl bootout system/com.apple.screensharing 2>/dev/null || true",
                                 "/bin/launchctl disable system/com.apple.screensharing",
                             }));
    EXPECT_EQ(plan.paths, (std::vector<Path>{{"services", "remoteLogin"}, {"services", "screenSharing"}}));
    EXPECT_TRUE(plan.skipped.empty());
}

// A changed option is written with defaults, and when Remote Management is on before and after,
// one agent restart follows the write so that the agent starts again with the new value.
TEST(SharingSettingsTests, RestartsRemoteManagementOnlyWhenItStaysOn) {
    const JSONValue current = sharingPayload(false, false, false, false, true);
    const JSONValue desired =
        sharingPayload(false, false, false, false, true, JSONObject{{"DisableKerberos", true}});
    EXPECT_EQ(SharingSettings::plan(desired, current, "Quillmere", "ada").commands,
              (std::vector<std::string>{"/usr/bin/defaults write /Library/Preferences/com.apple.RemoteManagement "
                                        "'DisableKerberos' -bool true",
                                        kickstart + " -restart -agent"}));

    const JSONValue off = sharingPayload(false, false, false, false, false);
    // Current has no allowInsecureDH at all, so 0 still counts as a difference and is written as
    // false. With Remote Management off on both sides, the write stands alone and no kickstart
    // command is planned.
    const JSONValue offWithOption = sharingPayload(false, false, false, false, false, JSONObject{{"allowInsecureDH", 0}});
    const auto plan = SharingSettings::plan(offWithOption, off, "Quillmere", "ada");
    EXPECT_EQ(plan.commands, (std::vector<std::string>{"/usr/bin/defaults write /Library/Preferences/"
                                                       "com.apple.RemoteManagement 'allowInsecureDH' -bool false"}));
}

TEST(SharingSettingsTests, SwitchingRemoteManagementOnOpensItToThisAccountOnly) {
    const JSONValue current = sharingPayload(false, false, false, false, false);
    const JSONValue desired =
        sharingPayload(false, false, false, false, true, JSONObject{{"VNCLegacyConnectionsEnabled", false}});
    // The apostrophe tests shell quoting: o'brien must become 'o'\''brien', which closes the
    // quote, adds an escaped apostrophe and opens the quote again. Pasted in raw, it would end the
    // quoted argument early and break the command.
    const auto plan = SharingSettings::plan(desired, current, "Quillmere", "o'brien");
    // The option is written before kickstart runs. The activation command already contains
    // -restart -agent, so no separate restart is added after it.
    EXPECT_EQ(plan.commands,
              (std::vector<std::string>{
                  "/usr/bin/defaults write /Library/Preferences/com.apple.RemoteManagement "
                  "'VNCLegacyConnectionsEnabled' -bool false",
                  kickstart + " -activate -configure -users 'o'\\''brien' -access -on -privs -all -restart -agent "
                              "-allowAccessFor -specifiedUsers",
              }));
    EXPECT_EQ(plan.paths, (std::vector<Path>{{"remoteManagementOptions", "VNCLegacyConnectionsEnabled"},
                                             {"services", "remoteManagement"}}));
    // Access must go to the named account; -allUsers would open Remote Management to every account
    // on the Mac.
    for (const auto& command : plan.commands) EXPECT_EQ(command.find("-allUsers"), std::string::npos);

    // The arguments are swapped here: Remote Management is on now and wanted off, which takes a
    // single kickstart command and no account name.
    EXPECT_EQ(SharingSettings::plan(current, sharingPayload(false, false, false, false, true), "Quillmere", "ada")
                  .commands,
              (std::vector<std::string>{kickstart + " -deactivate -configure -access -off"}));

    // With an empty account name there is nobody to grant access to, so the switch is skipped with
    // a reason instead of being opened more widely. The option change doesn't depend on the
    // account, so its write and a restart are still planned, which makes two commands.
    const auto nobody = SharingSettings::plan(desired, current, "Quillmere", "");
    ASSERT_EQ(nobody.commands.size(), 2u);
    EXPECT_EQ(nobody.commands[1], kickstart + " -restart -agent");
    EXPECT_EQ(nobody.skipped,
              (std::vector<SkippedSetting>{{"sharing", {"services", "remoteManagement"},
                                            "Quillmere couldn't tell which account should get Remote Management access",
                                            sharingLink}}));
}

// Nothing here may reach a command: a section, an option and a service that aren't managed, a
// value that isn't on/off, and a setting that exists only on this Mac.
TEST(SharingSettingsTests, RefusesWhatItDoesNotManage) {
    const JSONValue current = JSONValue::object({
        {"remoteManagementOptions", JSONValue::object({{"DisableKerberos", true}})},
        {"services", JSONValue::object({{"remoteLogin", false}})},
    });
    const JSONValue desired = JSONValue::object({
        {"printers", JSONValue::object({{"shared", true}})},
        {"remoteManagementOptions", JSONValue::object({{"ARD_AllLocalUsers", true}})},
        {"services", JSONValue::object({{"remoteLogin", "yes"}, {"bluetoothSharing", true}})},
    });
    const auto plan = SharingSettings::plan(desired, current, "Quillmere", "ada");
    EXPECT_TRUE(plan.commands.empty());
    // Settings present here but absent from desired come first, which is why DisableKerberos
    // leads. The rest follow in path order, from printers to services. Names are checked as well
    // as values, so bluetoothSharing is refused although its value is a proper bool.
    EXPECT_EQ(plan.skipped,
              (std::vector<SkippedSetting>{
                  {"sharing", {"remoteManagementOptions", "DisableKerberos"},
                   "the other Mac doesn't have this setting, so there's nothing to copy", sharingLink},
                  {"sharing", {"printers", "shared"}, "Quillmere doesn't manage this setting", sharingLink},
                  {"sharing", {"remoteManagementOptions", "ARD_AllLocalUsers"}, "Quillmere doesn't manage this setting",
                   sharingLink},
                  {"sharing", {"services", "bluetoothSharing"}, "Quillmere doesn't manage this service", sharingLink},
                  {"sharing", {"services", "remoteLogin"}, "the other Mac's value isn't on/off", sharingLink},
              }));
}

TEST(SharingModuleTests, AppliesAndReportsWhatMacOSRefused) {
    FakeSharing mac;
    // The fake ignores the Remote Management switch and the script reports a failure. Only that
    // one setting may be reported, because the two launchd services did change.
    mac.refusesRemoteManagement = true;
    mac.scriptFailure = CommandResult{1, "", "kickstart: not allowed\n"};
    SharingModule module = mac.module();
    const JSONValue desired = sharingPayload(true, false, true, false, true);
    testkit::expectThrows<SystemSettingsError>([&] {
        module.apply(snapshotOf("sharing", desired));
    }, [&](const SystemSettingsError& e) {
        // The text kickstart wrote to stderr is appended in trimmed form after "macOS said", so
        // the user sees the system's own words next to the advice.
        EXPECT_EQ(e.description(),
                  "This setting wasn't changed (everything else was):\n"
                  "\u2022 Remote Management: macOS didn't let Quillmere switch Remote Management. Since macOS 12.1 "
                  "only System Settings (or a device-management profile) can fully turn it on: use Sharing \u203A "
                  "Remote Management (macOS said: kickstart: not allowed)");
        EXPECT_EQ(e.skipped().at(0).settingsURL, sharingLink);
    });
    // Three services change, yet root is asked once, with all the commands joined into one script.
    // That means one password prompt per apply.
    ASSERT_EQ(mac.root->calls().size(), 1u);
    EXPECT_EQ(mac.root->calls()[0].reason, "Quillmere wants to change Sharing settings.");
    EXPECT_EQ(mac.root->calls()[0].script,
              "/bin/launchctl enable system/com.apple.smbd\n"
              "/bin/launchctl bootstrap system /System/Library/LaunchDaemons/com.apple.smbd.plist 2>/dev/null || true\n"
              "/bin/launchctl enable system/com.openssh.sshd\n"
              "/bin/launchctl bootstrap system /System/Library/LaunchDaemons/ssh.plist 2>/dev/null || true\n" +
                  kickstart +
                  " -activate -configure -users 'ada' -access -on -privs -all -restart -agent -allowAccessFor "
                  "-specifiedUsers\n");
    EXPECT_EQ(module.capture(), sharingPayload(true, false, true, false, false));

    // scriptFailure is left as it was set above; what changes is that the switch now takes, so the
    // next capture equals desired and apply has nothing to report.
    mac.refusesRemoteManagement = false;
    EXPECT_NO_THROW(module.apply(snapshotOf("sharing", desired)));
    EXPECT_EQ(module.capture(), desired);
}

TEST(SharingModuleTests, WithoutAGivenAccountRemoteManagementOpensToTheAccountThisProgramRunsAs) {
    // These two conditions keep the search below meaningful. An empty name would make the module
    // skip the switch, and a name with an apostrophe would be escaped in the script and so never
    // match the plain text searched for.
    const std::string account = UserAccount::loginName();
    ASSERT_FALSE(account.empty());
    ASSERT_EQ(account.find('\''), std::string::npos);
    FakeSharing mac;
    // Built without the account argument, unlike mac.module(), so that the fallback to the login
    // name is what gets tested.
    SharingModule module(mac.runner, mac.root, "Quillmere");
    const JSONValue desired = sharingPayload(false, false, false, false, true);
    module.apply(snapshotOf("sharing", desired));
    ASSERT_EQ(mac.root->calls().size(), 1u);
    EXPECT_NE(mac.root->calls()[0].script.find(" -users '" + account + "' "), std::string::npos)
        << mac.root->calls()[0].script;
    EXPECT_EQ(module.capture(), desired);
}

TEST(SharingSettingsTests, ReasonsAndNotes) {
    EXPECT_EQ(SharingSettings::whyNot(Path{"services", "fileSharing"}, "Quillmere"),
              "macOS refused the change; switch it in System Settings \u203A General \u203A Sharing");
    // The longer Remote Management reason belongs to the exact path services/remoteManagement.
    // With an extra leading element the path no longer matches and gets the general reason.
    EXPECT_EQ(SharingSettings::whyNot(Path{"x", "services", "remoteManagement"}, "Quillmere"),
              "macOS refused the change; switch it in System Settings \u203A General \u203A Sharing");
    // Notes are looked up by the whole path, not just its last name: remoteLogin under
    // remoteManagementOptions has none. A path without a note, including the empty path, gives
    // nullopt.
    const std::vector<std::pair<Path, std::optional<std::string>>> notes = {
        {{"services", "remoteManagement"},
         "Since macOS 12.1 only System Settings can grant screen control. After switching this on, open Sharing "
         "\u203A Remote Management \u203A \u24D8 and check Observe and Control are allowed."},
        {{"services", "screenSharing"},
         "While Remote Management is on it provides Screen Sharing, and this switch is greyed out in System Settings."},
        {{"services", "remoteLogin"}, "Turning this off cuts off SSH access to this Mac."},
        {{"services", "fileSharing"}, "This switches the file-sharing service; which folders are shared isn't copied."},
        {{"services", "remoteAppleEvents"}, std::nullopt},
        {{"remoteManagementOptions", "remoteLogin"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [path, note] : notes) EXPECT_EQ(SharingSettings::note(path), note);
}

}  // namespace
}  // namespace quillmere
