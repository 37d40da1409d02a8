/*
 * Translates the text of nvram, socketfilterfw and sysadminctl into a payload, and payload
 * differences into root commands. The parsers are tolerant: what they don't recognise is left out,
 * and payload() assembles what they found. plan() goes the other way, turning on/off values into
 * nvram and firewall commands and putting everything else among the skipped settings with a
 * reason. The functions hold no state and run nothing, so they depend only on their arguments and
 * a constant flag table.
 */
#include "SyncCore/Modules/System/StartupSecuritySettings.hpp"

#include "SyncCore/Modules/System/SystemApply.hpp"
#include "SyncCore/Modules/System/SystemSettingsLinks.hpp"
#include "Platform/UnicodeText.hpp"

#include <string>
#include <string_view>

namespace quillmere {

namespace {

// Gives the option that sets a firewall key. The view refers to a string literal, so it may be
// kept; nothing means the key is unknown, and plan() then refuses it.
std::optional<std::string_view> firewallOption(std::string_view key) {
    for (const auto& [name, option] : StartupSecuritySettings::firewallFlags()) {
        if (name == key) return option;
    }
    return std::nullopt;
}

std::optional<bool> startupOnOff(const JSONValue& value) {
    if (const auto b = value.boolValue()) return *b;
    // Only 0 and 1 pass as numbers; a 2 gives nothing, and plan() skips the setting instead of
    // guessing.
    if (const auto i = value.intValue(); i && (*i == 0 || *i == 1)) return *i == 1;
    return std::nullopt;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Returns the run of ASCII digits at the start, as a view into the text: "300 seconds" gives
// "300", and "off" gives an empty view.
std::string_view leadingDigits(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    return text.substr(0, n);
}

}  // namespace

const std::array<std::pair<std::string_view, std::string_view>, 5>& StartupSecuritySettings::firewallFlags() {
    static const std::array<std::pair<std::string_view, std::string_view>, 5> list = {{
        {"firewallEnabled", "--setglobalstate"},
        {"firewallStealthMode", "--setstealthmode"},
        {"firewallBlockAll", "--setblockall"},
        {"firewallAllowSigned", "--setallowsigned"},
        {"firewallAllowSignedDownloaded", "--setallowsignedapp"},
    }};
    return list;
}

// The chime is on unless nvram says otherwise, so a missing variable counts as on. "StartupMute
// %01" splits into two words, the second of which mutes it; any other value, or no value, also
// counts as on.
bool StartupSecuritySettings::playsStartupSound(const std::optional<std::string>& nvram) {
    if (!nvram) return true;
    const auto words = UnicodeText::words(*nvram);
    return words.size() < 2 || words[1] != "%01";
}

std::map<std::string, JSONValue> StartupSecuritySettings::parseFirewall(std::string_view text) {
    std::map<std::string, JSONValue> out;
    for (const std::string_view line : UnicodeText::lines(text)) {
        constexpr std::string_view statePhrase = "State = ";
        if (const auto at = line.find(statePhrase); at != std::string_view::npos) {
            const std::string_view digits = leadingDigits(line.substr(at + statePhrase.size()));
            // The number gives the main switch, and 2 also implies blocking all: "State = 0" is
            // off, "State = 1" is on, and "State = 2" sets both keys to true. Without a usable
            // number the line goes on to the phrase tests below.
            if (const auto n = UnicodeText::wholeNumber(digits); !digits.empty() && n) {
                out["firewallEnabled"] = JSONValue(*n > 0);
                if (*n == 2) out["firewallBlockAll"] = JSONValue(true);
                continue;
            }
        }
        // Lowercasing makes the phrase tests independent of the tool's capitals. A switch whose
        // phrase never turns up gets no entry, which keeps unknown apart from off.
        const std::string lower = UnicodeText::lowercased(line);
        if (contains(lower, "stealth mode is")) {
            out["firewallStealthMode"] = JSONValue(contains(lower, "is on") || contains(lower, "enabled"));
        } else if (contains(lower, "block all state set to")) {
            out["firewallBlockAll"] = JSONValue(contains(lower, "set to enabled"));
        } else if (contains(lower, "blocking all")) {
            out["firewallBlockAll"] = JSONValue(true);
        } else if (contains(lower, "allow built-in signed software")) {
            out["firewallAllowSigned"] = JSONValue(contains(lower, "enabled"));
        } else if (contains(lower, "allow downloaded signed software")) {
            out["firewallAllowSignedDownloaded"] = JSONValue(contains(lower, "enabled"));
        }
    }
    return out;
}

std::optional<JSONValue> StartupSecuritySettings::parseScreenLock(std::string_view text) {
    const std::string lower = UnicodeText::lowercased(text);
    if (contains(lower, "screenlock is off")) return JSONValue("off");
    constexpr std::string_view phrase = "screenlock delay is ";
    const auto at = lower.find(phrase);
    if (at == std::string::npos) return std::nullopt;
    // This view points into the local lowercased copy, so only values built from it may leave the
    // function.
    const std::string_view rest = std::string_view(lower).substr(at + phrase.size());
    if (rest.starts_with("immediate")) return JSONValue(0);
    // "screenLock delay is 300 seconds" ends up as the number 300, while "immediate" has already
    // given 0. No digits, or digits that wholeNumber() can't convert, give nothing.
    const std::string_view digits = leadingDigits(rest);
    if (digits.empty()) return std::nullopt;
    const auto seconds = UnicodeText::wholeNumber(digits);
    if (!seconds) return std::nullopt;
    return JSONValue(*seconds);
}

JSONValue StartupSecuritySettings::payload(bool playsStartupSound, const std::map<std::string, JSONValue>& firewall,
                                           const std::optional<JSONValue>& screenLock) {
    JSONObject firewallObject;
    for (const auto& [key, value] : firewall) firewallObject.set(key, value);
    JSONObject root;
    root.set("startup", JSONValue::object({{"playStartupSound", playsStartupSound}}));
    root.set("firewall", JSONValue(std::move(firewallObject)));
    // An unknown delay is left out instead of being stored as "off", which would claim something
    // the tool didn't say.
    if (screenLock) root.set("screenLock", JSONValue::object({{"screenLockDelay", *screenLock}}));
    return JSONValue(std::move(root));
}

SystemApplyPlan StartupSecuritySettings::plan(const JSONValue& desired, const JSONValue& current,
                                              const std::string& appName) {
    const auto changes = SystemApply::changes(desired, current);
    SystemApplyPlan plan;
    const auto skip = [&](const SystemApply::Path& path, std::string reason) {
        plan.skipped.push_back(
            SkippedSetting{"startup", path, std::move(reason), SystemSettingsLinks::url("startup", path)});
    };
    for (const auto& path : changes.unset) {
        skip(path, "the other Mac doesn't have this setting, so there's nothing to copy");
    }
    for (const auto& [path, value] : changes.set) {
        // This must come before the on/off test: a delay of 300 would be refused there for the
        // wrong reason, and a delay of 0 would pass as a switch turned off.
        if (path == SystemApply::Path{"screenLock", "screenLockDelay"}) {
            skip(path,
                 "macOS needs your own login password to change this, so it can't be changed for you; set "
                 "\"Require password after screen saver begins or display is turned off\" in Lock Screen settings");
            continue;
        }
        const auto on = startupOnOff(value);
        if (!on) {
            skip(path, "the other Mac's value isn't on/off");
            continue;
        }
        if (path == SystemApply::Path{"startup", "playStartupSound"}) {
            // The variable stores muting, the reverse of the setting. Turning the chime on deletes
            // it, which playsStartupSound() reads back as true; turning it off writes the one
            // value that it reads as false.
            plan.commands.emplace_back(*on ? std::string_view("/usr/sbin/nvram -d StartupMute")
                                           : std::string_view("/usr/sbin/nvram StartupMute=%01"));
            plan.paths.push_back(path);
            continue;
        }
        if (path[0] == "firewall") {
            if (const auto option = firewallOption(path[1])) {
                std::string command(socketFilter);
                command += ' ';
                command += *option;
                command += *on ? " on" : " off";
                // The firewall must be on before its other switches mean anything.
                if (path[1] == "firewallEnabled") {
                    // Changes arrive sorted by key, so firewallAllowSigned and firewallBlockAll
                    // come before firewallEnabled; inserting at the front puts the main switch
                    // ahead of them. The paths keep their sorted order, so commands and paths
                    // don't match up by index.
                    plan.commands.insert(plan.commands.begin(), std::move(command));
                } else {
                    plan.commands.push_back(std::move(command));
                }
                plan.paths.push_back(path);
                continue;
            }
        }
        // Reached by a firewall key without an option and by an on/off value in an unknown section
        // or under an unknown key.
        skip(path, appName + " doesn't manage this setting");
    }
    return plan;
}

}  // namespace quillmere
