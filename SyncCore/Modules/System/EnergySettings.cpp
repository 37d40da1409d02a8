/*
 * Translates between pmset's text and the synced payload. Parsing keeps whatever pmset prints with
 * a whole number, and the payload then narrows that to the synced names and settles on one name
 * for the power mode. Planning goes the other way: it compares two payloads, but checks the raw
 * reading and the capabilities to see what this Mac can take. Each change ends up either in a
 * command or in the skipped list with a reason.
 */
#include "SyncCore/Modules/System/EnergySettings.hpp"

#include "SyncCore/Modules/System/SystemApply.hpp"
#include "SyncCore/Modules/System/SystemSettingsLinks.hpp"
#include "Platform/UnicodeText.hpp"
#include "SyncCore/Setup/ShellQuote.hpp"

#include <algorithm>

namespace quillmere {

namespace {

// The result points into the static table, so it stays valid; null means the payload names a power
// source unknown here.
const EnergySettings::Section* sectionForKey(std::string_view key) {
    for (const auto& section : EnergySettings::sections()) {
        if (section.key == key) return &section;
    }
    return nullptr;
}

bool startsWithBlank(std::string_view line) {
    return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

}  // namespace

const std::array<EnergySettings::Section, 3>& EnergySettings::sections() {
    static const std::array<Section, 3> list = {{
        {"Battery Power", "battery", "-b"},
        {"AC Power", "ac", "-c"},
        {"UPS Power", "ups", "-u"},
    }};
    return list;
}

const std::array<std::string_view, 23>& EnergySettings::syncedKeys() {
    static const std::array<std::string_view, 23> list = {
        "displaysleep",     "disksleep",    "sleep",        "womp",          "ring",
        "autorestart",      "lidwake",      "acwake",       "lessbright",    "halfdim",
        "ttyskeepawake",    "tcpkeepalive", "powernap",     "standby",       "standbydelay",
        "standbydelaylow",  "standbydelayhigh", "highstandbythreshold", "autopoweroff", "autopoweroffdelay",
        "proximitywake",    "gpuswitch",    "powermode",
    };
    return list;
}

bool EnergySettings::isSynced(std::string_view key) {
    const auto& keys = syncedKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

EnergySettings::RawSettings EnergySettings::parseCustom(std::string_view text) {
    RawSettings raw;
    std::map<std::string, std::int64_t>* current = nullptr;
    for (const std::string_view line : UnicodeText::lines(text)) {
        // A heading starts in the first column and ends with a colon: "AC Power:" selects the
        // section "ac".
        if (!startsWithBlank(line) && line.ends_with(':')) {
            const std::string_view heading = UnicodeText::trimSpacesAndTabs(line.substr(0, line.size() - 1));
            // Cleared first, so that lines under an unknown heading are dropped instead of landing
            // in the previous section.
            current = nullptr;
            for (const auto& section : sections()) {
                // Indexing creates the section at once, so a power source with no readable
                // settings still counts as present on this Mac.
                if (section.heading == heading) current = &raw[std::string(section.key)];
            }
            continue;
        }
        if (current == nullptr) continue;
        const auto words = UnicodeText::words(line);
        if (words.size() < 2) continue;
        // The first whole number after the first word is the value, and the words before it form
        // the name. "sleep 1 (sleep prevented by a process)" gives sleep = 1, and "Sleep On Power
        // Button 1" keeps its four-word name. A line without a number is ignored.
        for (std::size_t i = 1; i < words.size(); ++i) {
            const auto number = UnicodeText::wholeNumber(words[i]);
            if (!number) continue;
            std::string name;
            for (std::size_t j = 0; j < i; ++j) {
                if (j > 0) name += ' ';
                name += words[j];
            }
            (*current)[std::move(name)] = *number;
            break;
        }
    }
    return raw;
}

JSONValue EnergySettings::payload(const RawSettings& raw) {
    JSONObject root;
    for (const auto& [source, settings] : raw) {
        JSONObject section;
        for (const auto& [name, value] : settings) {
            if (name == "lowpowermode") {
                // Newer Macs name it powermode; when a Mac lists both, that one wins.
                if (!settings.contains("powermode")) section.set("powermode", JSONValue(value));
                continue;
            }
            if (isSynced(name)) section.set(name, JSONValue(value));
        }
        root.set(source, JSONValue(std::move(section)));
    }
    return JSONValue(std::move(root));
}

std::set<std::string> EnergySettings::parseCapabilities(std::string_view text) {
    std::set<std::string> capabilities;
    for (const std::string_view line : UnicodeText::lines(text)) {
        // Names are indented under an unindented heading, so the heading is passed over here.
        if (!startsWithBlank(line)) continue;
        const std::string_view name = UnicodeText::trimSpacesAndTabs(line);
        if (!name.empty() && name.find(' ') == std::string_view::npos) capabilities.emplace(name);
    }
    return capabilities;
}

// What pmset prints as a current setting, under whichever power source, outranks what it merely
// lists as a capability. With neither, the result is nullopt and a power mode from another Mac is
// skipped.
std::optional<std::string> EnergySettings::powerModeKey(const RawSettings& raw,
                                                        const std::set<std::string>& capabilities) {
    const auto listed = [&](const char* name) {
        return std::any_of(raw.begin(), raw.end(), [&](const auto& source) { return source.second.contains(name); });
    };
    if (listed("powermode")) return "powermode";
    if (listed("lowpowermode")) return "lowpowermode";
    if (capabilities.contains("lowpowermode")) return "lowpowermode";
    if (capabilities.contains("powermode")) return "powermode";
    return std::nullopt;
}

SystemApplyPlan EnergySettings::plan(const JSONValue& desired, const JSONValue& current, const RawSettings& raw,
                                     const std::set<std::string>& capabilities, const std::string& appName) {
    const auto changes = SystemApply::changes(desired, current);
    const auto modeKey = powerModeKey(raw, capabilities);

    SystemApplyPlan plan;
    const auto skip = [&](const SystemApply::Path& path, std::string reason) {
        plan.skipped.push_back(SkippedSetting{"energy", path, std::move(reason), SystemSettingsLinks::url("energy", path)});
    };
    for (const auto& path : changes.unset) {
        skip(path, "the other Mac doesn't have this setting, so there's nothing to copy");
    }

    // The keys are views into the static section table, so they outlive this map.
    std::map<std::string_view, std::vector<std::string>> argumentsBySection;
    for (const auto& [path, value] : changes.set) {
        const std::string& sectionKey = path[0];
        const std::string& key = path[1];
        const Section* section = sectionForKey(sectionKey);
        const auto rawSection = raw.find(sectionKey);
        if (section == nullptr || raw.empty() || rawSection == raw.end()) {
            // Worded per source: "ups" gives "this Mac has no UPS power source".
            skip(path, sectionKey == "battery" ? std::string("this Mac has no battery")
                                               : "this Mac has no " + UnicodeText::uppercased(sectionKey) + " power source");
            continue;
        }
        // Has to come before any command text is built: it limits the names that reach a root
        // command to the fixed list.
        if (!isSynced(key)) {
            skip(path, appName + " doesn't change this power setting");
            continue;
        }
        std::optional<std::int64_t> number;
        // Booleans are accepted as 1 or 0. A negative number leaves the value empty and is skipped
        // below.
        if (const auto b = value.boolValue()) {
            number = *b ? 1 : 0;
        } else if (const auto i = value.intValue(); i && *i >= 0) {
            number = *i;
        }
        if (!number) {
            skip(path, "the other Mac's value isn't a whole number");
            continue;
        }
        if (key == "powermode" && !modeKey) {
            skip(path, "this Mac has no Low Power Mode setting");
            continue;
        }
        // The older setting is a plain on or off, so 0 and 1 carry over while 2 has no equivalent.
        if (key == "powermode" && *modeKey == "lowpowermode" && *number >= 2) {
            skip(path, "this Mac has no High Power Mode");
            continue;
        }
        // The payload says powermode on every Mac; here it turns back into this Mac's own name, so
        // the support check and the command both use that one.
        const std::string writeKey = key == "powermode" ? *modeKey : key;
        if (!rawSection->second.contains(writeKey) && !capabilities.contains(writeKey)) {
            skip(path, "this Mac's power management doesn't support it");
            continue;
        }
        argumentsBySection[section->key].push_back(writeKey + " " + shellQuote(std::to_string(*number)));
        plan.paths.push_back(path);
    }

    // Walking the table fixes the order as battery, AC, UPS and makes one command per source:
    // displaysleep and womp for "ac" share a single pmset call with -c.
    for (const auto& section : sections()) {
        const auto it = argumentsBySection.find(section.key);
        if (it == argumentsBySection.end()) continue;
        std::string command = "/usr/bin/pmset " + std::string(section.flag);
        for (const auto& pair : it->second) command += " " + pair;
        plan.commands.push_back(std::move(command));
    }
    return plan;
}

}  // namespace quillmere
