/*
 * Feeds hostile names and values through the energy, sharing and startup modules and checks which
 * commands reach the root script. Each module test captures a payload from a fake, poisons it,
 * then replaces some sections with good settings plus one bad key, so there is something valid to
 * write. Applying must throw an error listing the refused paths, yet still run one script with the
 * valid changes. That script is then run through a real shell in a temporary folder, where the
 * arguments must match exactly and no file may appear.
 */
#include "SyncCore/Modules/System/SharingSettings.hpp"
#include "SyncCore/Modules/SystemSettingsError.hpp"
#include "tests/SyncCore/Modules/System/FakeSystemTools.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

// Payloads come from another Mac and end up near a script run as root. Whatever
// they hold, only whitelisted keys with quoted values may reach that script.
namespace quillmere {
namespace {

using testkit::argumentsOfScript;
using testkit::snapshotOf;
using Path = std::vector<std::string>;
using Arguments = std::vector<std::vector<std::string>>;

// The entries try different ways out of a value: command substitution, separators, closing quotes
// and line breaks. Each names its own pwned file, so a failure message shows which entry ran. The
// numbers from 9 up belong to extra keys added by single tests.
const std::vector<std::string> hostile = {
    "$(touch pwned-1)",
    "; touch pwned-2",
    "'; touch pwned-3; '",
    "x\ntouch pwned-4",
    "`touch pwned-5`",
    "\" && touch pwned-6 \"",
    "sleep' 1; touch pwned-7; echo '",
    "womp\r\n/usr/bin/touch pwned-8",
};

// Adds, to a payload of section objects, hostile section names, hostile keys in
// every real section and hostile values at every real key; returns the paths added.
std::vector<Path> poison(JSONValue& payload) {
    std::vector<Path> paths;
    JSONObject& root = *payload.mutableObject();
    // The names are copied before anything is added, so the loops visit only the captured sections
    // and keys and not the hostile ones being inserted. The captured payload must hold an object
    // in every section, as the lookup is dereferenced unchecked.
    const std::vector<std::string> sections = root.keys();
    for (const auto& section : sections) {
        JSONObject& members = *root.find(section)->mutableObject();
        const std::vector<std::string> keys = members.keys();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // The index wraps around, so a section with more keys than there are hostile texts
            // reuses them from the start.
            members.set(keys[i], JSONValue(hostile[i % hostile.size()]));
            paths.push_back({section, keys[i]});
        }
        for (const auto& text : hostile) {
            // The value here is a harmless number, so a refusal can only come from the key. A
            // section with two real keys therefore adds 2 + 8 = 10 paths.
            members.set(text, JSONValue(1));
            paths.push_back({section, text});
        }
    }
    for (const auto& text : hostile) {
        // The sleep member is a plausible key with a plausible value, which shows that a bad
        // section name is enough to have its contents refused.
        root.set(text, JSONValue::object({{"sleep", 1}, {text, JSONValue(text)}}));
        paths.push_back({text, "sleep"});
        paths.push_back({text, text});
    }
    return paths;
}

// The folder must be the one the script ran in, because the hostile commands create files by
// relative name. An unquoted line starting with an absolute program leaves no file, since the
// shell check replaces that program; it shows up as an extra command in the argument list instead.
void expectNothingRan(const testkit::TemporaryDirectory& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        ADD_FAILURE() << "a payload ran a command: " << entry.path().filename();
    }
}

// Checks that the expected paths are among the skipped ones; further skipped entries do not fail
// it. Callers must therefore leave out paths whose section they have replaced since poisoning.
void expectAllSkipped(const SystemSettingsError& e, const std::vector<Path>& paths) {
    for (const auto& path : paths) {
        const bool found = std::any_of(e.skipped().begin(), e.skipped().end(),
                                       [&](const SkippedSetting& s) { return s.path == path; });
        EXPECT_TRUE(found) << path[0] << " / " << path[1];
    }
}

TEST(HostilePayloadTests, TheShellCheckSeesAnUnquotedValueRun) {
    // The checks below would notice a value that reached the script unquoted.
    testkit::TemporaryDirectory folder;
    // The substitution is unquoted, so the shell runs touch and, as that prints nothing, drops the
    // word. The first command is left with two arguments while the quoted 1 of the second
    // survives.
    const auto arguments = argumentsOfScript("/usr/bin/pmset -c sleep $(touch pwned-1)\n/usr/bin/pmset -c womp '1'\n",
                                             folder.path().string());
    EXPECT_EQ(arguments, (Arguments{{"-c", "sleep"}, {"-c", "womp", "1"}}));
    EXPECT_TRUE(std::filesystem::exists(folder / "pwned-1"));
}

TEST(HostilePayloadTests, EnergyWritesOnlyWhitelistedKeysWithQuotedNumbers) {
    testkit::FakePowerManagement mac("Battery Power:\n displaysleep 2\n sleep 1\nAC Power:\n sleep 1\n womp 1\n");
    EnergyModule module = mac.module();
    JSONValue desired = module.capture();
    const auto paths = poison(desired);
    // Must follow the poisoning, which would otherwise overwrite these values. Sleep changes from
    // 1 to 5 while womp already is 1, so only sleep should be written.
    desired.mutableObject()->set("ac", JSONValue::object({{"sleep", 5}, {"womp", 1}, {"; touch pwned-9", 1}}));

    testkit::expectThrows<SystemSettingsError>([&] {
        module.apply(snapshotOf("energy", desired));
    }, [&](const SystemSettingsError& e) {
        std::vector<Path> refused;
        for (const auto& path : paths) {
            // Replacing the ac section removed its poisoned members from the payload, so their
            // paths can no longer be reported as skipped. Only the new bad key is expected there.
            if (path[0] != "ac") refused.push_back(path);
        }
        refused.push_back({"ac", "; touch pwned-9"});
        expectAllSkipped(e, refused);
    });
    // The error does not mean that nothing was written: the valid change still went to root, in a
    // single script.
    ASSERT_EQ(mac.root->calls().size(), 1u);
    const std::string script = mac.root->calls()[0].script;
    EXPECT_EQ(script, "/usr/bin/pmset -c sleep '5'\n");
    testkit::TemporaryDirectory folder;
    EXPECT_EQ(argumentsOfScript(script, folder.path().string()), (Arguments{{"-c", "sleep", "5"}}));
    expectNothingRan(folder);
}

TEST(HostilePayloadTests, SharingWritesOnlyKnownServicesAndOptions) {
    testkit::FakeSharing mac;
    SharingModule module = mac.module();
    JSONValue desired = module.capture();
    const auto paths = poison(desired);
    // Both services start switched off in a new fake, so turning them on yields commands. These
    // two sections lose their poisoned members, which is why their paths are filtered out below.
    desired.mutableObject()->set("services", JSONValue::object({{"remoteLogin", true}, {"remoteManagement", true}}));
    desired.mutableObject()->set("remoteManagementOptions",
                                 JSONValue::object({{"DisableKerberos", true}, {"$(touch pwned-10)", true}}));

    testkit::expectThrows<SystemSettingsError>([&] {
        module.apply(snapshotOf("sharing", desired));
    }, [&](const SystemSettingsError& e) {
        std::vector<Path> refused;
        for (const auto& path : paths) {
            if (path[0] != "services" && path[0] != "remoteManagementOptions") refused.push_back(path);
        }
        refused.push_back({"remoteManagementOptions", "$(touch pwned-10)"});
        expectAllSkipped(e, refused);
    });
    ASSERT_EQ(mac.root->calls().size(), 1u);
    testkit::TemporaryDirectory folder;
    // The order is part of the check: the login service is enabled before it is bootstrapped, and
    // the option is written before the kickstart command that activates and restarts the agent.
    // The account ada comes from the fake's module.
    EXPECT_EQ(argumentsOfScript(mac.root->calls()[0].script, folder.path().string()),
              (Arguments{
                  {"enable", "system/com.openssh.sshd"},
                  {"bootstrap", "system", "/System/Library/LaunchDaemons/ssh.plist"},
                  {"write", "/Library/Preferences/com.apple.RemoteManagement", "DisableKerberos", "-bool", "true"},
                  {"-activate", "-configure", "-users", "ada", "-access", "-on", "-privs", "-all", "-restart", "-agent",
                   "-allowAccessFor", "-specifiedUsers"},
              }));
    expectNothingRan(folder);
}

TEST(HostilePayloadTests, SharingQuotesTheAccountNameAsOneWord) {
    const JSONValue current = JSONValue::object({{"services", JSONValue::object({{"remoteManagement", false}})}});
    const JSONValue desired = JSONValue::object({{"services", JSONValue::object({{"remoteManagement", true}})}});
    for (const auto& name : hostile) {
        // Planning is called directly because the fake's module has a fixed account name. Only
        // remote management differs between the two states, so one command is expected.
        const auto plan = SharingSettings::plan(desired, current, "Quillmere", name);
        ASSERT_EQ(plan.commands.size(), 1u);
        testkit::TemporaryDirectory folder;
        const auto arguments = argumentsOfScript(plan.commands[0] + "\n", folder.path().string());
        ASSERT_EQ(arguments.size(), 1u);
        ASSERT_GE(arguments[0].size(), 4u);
        // Index 3 follows -activate, -configure and -users. Equality proves that the whole name,
        // with its quotes and line breaks, arrived as one argument; the size check above keeps the
        // index in range.
        EXPECT_EQ(arguments[0][3], name);
        expectNothingRan(folder);
    }
}

TEST(HostilePayloadTests, StartupWritesOnlyKnownSwitches) {
    testkit::FakeStartupSecurity mac;
    StartupSecurityModule module = mac.module();
    JSONValue desired = module.capture();
    const auto paths = poison(desired);
    // Four of these five settings match the fake's starting state; only stealth mode differs, so a
    // single command should result. The bad key begins with a real option name, so a check of the
    // prefix alone would let it through.
    desired.mutableObject()->set(
        "firewall", JSONValue::object({{"firewallAllowSigned", true}, {"firewallAllowSignedDownloaded", true},
                                       {"firewallBlockAll", false}, {"firewallEnabled", true},
                                       {"firewallStealthMode", true}, {"--setglobalstate off; touch pwned-11", true}}));

    testkit::expectThrows<SystemSettingsError>([&] {
        module.apply(snapshotOf("startup", desired));
    }, [&](const SystemSettingsError& e) {
        std::vector<Path> refused;
        for (const auto& path : paths) {
            if (path[0] != "firewall") refused.push_back(path);
        }
        refused.push_back({"firewall", "--setglobalstate off; touch pwned-11"});
        expectAllSkipped(e, refused);
    });
    ASSERT_EQ(mac.root->calls().size(), 1u);
    testkit::TemporaryDirectory folder;
    EXPECT_EQ(argumentsOfScript(mac.root->calls()[0].script, folder.path().string()),
              (Arguments{{"--setstealthmode", "on"}}));
    expectNothingRan(folder);
}

}  // namespace
}  // namespace quillmere
