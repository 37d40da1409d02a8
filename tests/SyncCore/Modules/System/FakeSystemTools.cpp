/*
 * Replaces the macOS power, sharing and startup tools with scripted answers, and shows how a real
 * shell splits a root script. Each fake registers its read commands with one runner and a script
 * handler with another; the handlers capture the object and read its fields when called, so a test
 * can change those fields up to the moment of a read or an apply. Scripts are cut into lines and
 * words: a known line updates the fields, an unknown one is reported as a test failure. The shell
 * check works on script text alone and shares no state with the fakes.
 */
#include "tests/SyncCore/Modules/System/FakeSystemTools.hpp"

#include "Platform/UnicodeText.hpp"
#include "SyncCore/Setup/ProcessCommandRunner.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace quillmere::testkit {

namespace {

// A final newline adds no empty entry, so "a\n" gives one line and empty text gives none; blank
// lines in the middle are kept.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Splits on whitespace only and knows nothing of quotes, so a quoted value containing a space
// would come back as several words.
std::vector<std::string> spaceWords(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string word;
    while (in >> word) out.push_back(word);
    return out;
}

// Removes one outer pair of single quotes, turning '5' into 5. The size check keeps a lone quote
// from counting as both ends of a pair.
std::string unquote(std::string word) {
    if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') return word.substr(1, word.size() - 2);
    return word;
}

// The handlers call this after their loop, so a configured failure is reported although the
// script's changes have already been kept.
CommandResult scriptOutcome(const std::optional<CommandResult>& failure) {
    return failure ? *failure : CommandResult{};
}

}  // namespace

Snapshot snapshotOf(std::string item, JSONValue payload) {
    Snapshot snapshot;
    snapshot.item = std::move(item);
    snapshot.payload = std::move(payload);
    return snapshot;
}

std::vector<std::vector<std::string>> argumentsOfScript(const std::string& script, const std::string& folder) {
    // Each command's program (a plain path or a quoted one at the start of a line
    // outside any quoted word) becomes a shell function that prints its arguments;
    // everything after it is left exactly as the root shell would read it.
    std::string rewritten = "cd \"$1\" || exit 97\nrun() { printf 'CMD\\0'; printf '%s\\0' \"$@\"; }\n";
    // Tracks whether the scan is inside single quotes. Without it, a quoted value holding a
    // newline followed by /usr/bin/touch would have its own text replaced by "run", and the
    // argument would no longer match what the script carried.
    bool quoted = false;
    for (std::size_t i = 0; i < script.size();) {
        const bool lineStart = i == 0 || script[i - 1] == '\n';
        if (lineStart && !quoted && (script[i] == '/' || script[i] == '\'')) {
            // A quoted program ends after its closing quote, a plain one before the first space or
            // newline. That separator is copied later, so "/usr/bin/pmset -c sleep '5'" becomes
            // "run -c sleep '5'".
            const std::size_t end = script[i] == '\'' ? script.find('\'', i + 1) + 1 : script.find_first_of(" \n", i);
            rewritten += "run";
            i = end == std::string::npos ? script.size() : end;
            continue;
        }
        if (script[i] == '\'') quoted = !quoted;
        rewritten += script[i++];
    }
    ProcessCommandRunner shell;
    // After -c and the script text, "sh" fills $0 and the folder $1, which the cd line uses.
    // Relative file names in the script therefore resolve inside that folder, and a failed cd ends
    // with 97 and trips the status check below.
    const CommandResult result = shell.run("/bin/sh", {"-c", rewritten, "sh", folder});
    EXPECT_EQ(result.status, 0) << script;
    std::vector<std::vector<std::string>> out;
    std::size_t at = 0;
    while (at < result.stdoutText.size()) {
        // Shell arguments can't contain a NUL, so splitting there keeps spaces, newlines and
        // quotes within an argument intact.
        const std::size_t next = result.stdoutText.find('\0', at);
        const std::string word = result.stdoutText.substr(at, next - at);
        if (word == "CMD") {
            // The marker printed by run opens a new command and the words after it are its
            // arguments. Output that comes before the first marker belongs to no command and is
            // dropped.
            out.emplace_back();
        } else if (!out.empty()) {
            out.back().push_back(word);
        }
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return out;
}

// Power management -------------------------------------------------------

FakePowerManagement::FakePowerManagement(std::string customText) : custom(std::move(customText)) {
    // The answer is built from the current text on each call, so a read after a root script sees
    // the edited settings.
    runner->answer({"/usr/bin/pmset", "-g", "custom"},
                   [this](const ScriptedCommandRunner::Command&) { return CommandResult{0, custom, ""}; });
    runner->answer({"/usr/bin/pmset", "-g", "cap"}, [this](const ScriptedCommandRunner::Command&) {
        if (capabilities) return CommandResult{0, *capabilities, ""};
        std::string text = "Capabilities for AC Power:\n";
        for (const auto& line : splitLines(custom)) {
            // Indented lines are settings and the others are section headings. The names from all
            // sections go under the one AC heading, so a name present in two sections is listed
            // twice.
            if (!line.empty() && line.front() == ' ') text += " " + spaceWords(line).front() + "\n";
        }
        return CommandResult{0, text, ""};
    });
    root->setHandler([this](const std::string& script) {
        for (const auto& line : splitLines(script)) {
            const auto words = spaceWords(line);
            if (words.size() < 2 || words[0] != "/usr/bin/pmset") {
                ADD_FAILURE() << "unexpected root command: " << line;
                continue;
            }
            // The word after the program is the power source flag, and key and value pairs follow:
            // "-c sleep '5'" calls set with -c, sleep and 5. The i + 1 bound leaves out a last key
            // that has no value.
            for (std::size_t i = 2; i + 1 < words.size(); i += 2) set(words[1], words[i], unquote(words[i + 1]));
        }
        return scriptOutcome(scriptFailure);
    });
}

void FakePowerManagement::set(const std::string& flag, const std::string& key, const std::string& value) {
    // Ignoring the write while the script still succeeds imitates a setting that macOS silently
    // refuses, which only a re-read can reveal.
    if (keepsOwnValue.contains(key)) return;
    const std::string heading = flag == "-b" ? "Battery Power:" : flag == "-c" ? "AC Power:" : "UPS Power:";
    std::vector<std::string> lines = splitLines(custom);
    bool inSection = false;
    // Starting at the end covers a key missing from the last section, where no later heading stops
    // the loop.
    std::size_t insertAt = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i].front() != ' ') {
            if (inSection) {
                // The next heading marks the end of the wanted section, so a new key goes in just
                // before it and stays in its own section.
                insertAt = i;
                break;
            }
            inSection = lines[i] == heading;
            continue;
        }
        if (inSection && !spaceWords(lines[i]).empty() && spaceWords(lines[i]).front() == key) {
            lines[i] = " " + key + " " + value;
            // One past the last valid insert position means the key was replaced in place. With
            // six lines this is 7, so the insert below is skipped; otherwise the key would appear
            // twice.
            insertAt = lines.size() + 1;
            break;
        }
    }
    if (insertAt <= lines.size()) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), " " + key + " " + value);
    custom.clear();
    for (const auto& line : lines) custom += line + "\n";
}

// Sharing ------------------------------------------------------------------

FakeSharing::FakeSharing() {
    runner->answer({"/bin/launchctl", "print-disabled", "system"},
                   [this](const ScriptedCommandRunner::Command&) { return CommandResult{0, disabledListing(), ""}; });
    runner->answer({"/bin/cat", "/Library/Application Support/Apple/Remote Desktop/RemoteManagement.launchd"},
                   [this](const ScriptedCommandRunner::Command&) {
                       if (switchFile) return CommandResult{0, *switchFile, ""};
                       return CommandResult{1, "", "cat: /Library/Application Support/Apple/Remote "
                                                   "Desktop/RemoteManagement.launchd: No such file or directory\n"};
                   });
    runner->answer({"/usr/bin/plutil", "-convert", "json", "-o", "-",
                    "/Library/Preferences/com.apple.RemoteManagement.plist"},
                   [this](const ScriptedCommandRunner::Command&) {
                       if (optionsJSON) return CommandResult{0, *optionsJSON, ""};
                       return CommandResult{1, "", "file does not exist\n"};
                   });
    root->setHandler([this](const std::string& script) {
        for (const auto& line : splitLines(script)) {
            const auto words = spaceWords(line);
            if (words.size() >= 3 && words[0] == "/bin/launchctl" && (words[1] == "enable" || words[1] == "disable")) {
                // Cuts off the length of "system/" without checking the text, so
                // system/com.openssh.sshd is stored as com.openssh.sshd. A target shorter than the
                // prefix would make substr throw.
                jobs[words[2].substr(std::string("system/").size())] = words[1] == "enable";
            } else if (words.size() >= 3 && words[0] == "/bin/launchctl") {
                // bootstrap and bootout change nothing that is read back
            } else if (words.size() == 6 && words[0] == "/usr/bin/defaults") {
                // Missing options start as an empty object, so a first write creates them. The new
                // member replaces the closing brace: {"A":true} plus B gives {"A":true,"B":true}.
                // This relies on the stored text ending in that brace, with no newline after it.
                std::string json = optionsJSON.value_or("{}");
                const std::string member = "\"" + unquote(words[3]) + "\":" + words[5];
                json = json == "{}" ? "{" + member + "}" : json.substr(0, json.size() - 1) + "," + member + "}";
                optionsJSON = json;
            } else if (!words.empty() && words[0].find("kickstart") != std::string::npos) {
                // The leading dash matters: "-deactivate" does not contain "-activate", so
                // switching off never matches this test. When activation is refused the script
                // still succeeds and the file stays as it was.
                if (line.find("-activate") != std::string::npos && !refusesRemoteManagement) switchFile = "enabled\n";
                if (line.find("-deactivate") != std::string::npos) switchFile.reset();
            } else {
                ADD_FAILURE() << "unexpected root command: " << line;
            }
        }
        return scriptOutcome(scriptFailure);
    });
}

std::string FakeSharing::disabledListing() const {
    std::string text = "disabled services = {\n";
    // Labels come out in the map's sorted order, and a job that was never set is left out rather
    // than shown as disabled.
    for (const auto& [label, enabled] : jobs) {
        text += "\t\"" + label + "\" => " + (enabled ? "enabled" : "disabled") + "\n";
    }
    return text + "}\n";
}

// Startup and security ---------------------------------------------------------

FakeStartupSecurity::FakeStartupSecurity() {
    runner->answer({"/usr/sbin/nvram", "StartupMute"}, [this](const ScriptedCommandRunner::Command&) {
        if (startupMute) return CommandResult{0, "StartupMute\t" + *startupMute + "\n", ""};
        return CommandResult{1, "", "nvram: Error getting variable - 'StartupMute': (iokit/common) data was not found\n"};
    });
    runner->answer({"/usr/libexec/ApplicationFirewall/socketfilterfw", "--getglobalstate", "--getstealthmode",
                    "--getblockall", "--getallowsigned"},
                   [this](const ScriptedCommandRunner::Command&) { return CommandResult{0, firewallReport(), ""}; });
    runner->answer({"/usr/sbin/sysadminctl", "-screenLock", "status"}, [this](const ScriptedCommandRunner::Command&) {
        // The report goes in the third field, where the failing commands put their error text, and
        // behind a log prefix, so a reader must look there and skip past the prefix.
        return CommandResult{0, "", "2026-01-01 10:00:00.000 sysadminctl[123:456] " + screenLockReport};
    });
    root->setHandler([this](const std::string& script) {
        for (const auto& line : splitLines(script)) {
            const auto words = spaceWords(line);
            // Only these two exact nvram lines are accepted; a different value or variable falls
            // through to the failure below.
            if (line == "/usr/sbin/nvram -d StartupMute") {
                startupMute.reset();
            } else if (line == "/usr/sbin/nvram StartupMute=%01") {
                startupMute = "%01";
            } else if (words.size() == 3 && words[0] == "/usr/libexec/ApplicationFirewall/socketfilterfw" &&
                       firewall.contains(words[1])) {
                // Only the word "on" switches an option on; another third word counts as off.
                // Options missing from the map never get here and are reported as unexpected.
                if (!keepsOwnValue.contains(words[1])) firewall[words[1]] = words[2] == "on";
            } else {
                ADD_FAILURE() << "unexpected root command: " << line;
            }
        }
        return scriptOutcome(scriptFailure);
    });
}

std::string FakeStartupSecurity::firewallReport() const {
    // The state is keyed by the option names that set it, so the script handler and this report
    // share one map. at() throws if a test has removed one of these keys.
    const auto on = [this](const char* option) { return firewall.at(option); };
    std::string text = on("--setglobalstate") ? "Firewall is enabled. (State = 1)\n" : "Firewall is disabled. (State = 0)\n";
    text += on("--setstealthmode") ? "Firewall stealth mode is on\n" : "Firewall stealth mode is off\n";
    text += on("--setblockall") ? "Firewall has block all state set to enabled.\n"
                                : "Firewall has block all state set to disabled.\n";
    text += on("--setallowsigned") ? "Automatically allow built-in signed software ENABLED.\n"
                                   : "Automatically allow built-in signed software DISABLED.\n";
    text += on("--setallowsignedapp") ? "Automatically allow downloaded signed software ENABLED.\n"
                                      : "Automatically allow downloaded signed software DISABLED.\n";
    return text;
}

}  // namespace quillmere::testkit
