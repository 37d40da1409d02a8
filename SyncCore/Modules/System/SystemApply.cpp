/*
 * Compares two payloads setting by setting and carries out the plan made from the result.
 * changes() finds the differences a planner works from; perform() then runs the planned commands
 * as one script, reads the area again and compares each planned path with the desired payload.
 * Success is judged by that second reading and not by the script's exit status. Settings that
 * didn't take join those the planner refused, and a single error reports them together.
 */
#include "SyncCore/Modules/System/SystemApply.hpp"

#include "Platform/UnicodeText.hpp"
#include "SyncCore/Modules/SystemSettingsError.hpp"
#include "SyncCore/Modules/System/SystemSettingsLinks.hpp"
#include "SyncCore/Setup/SettingsDiff.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <algorithm>
#include <set>

namespace quillmere {

namespace {

// Treats null or a non-object as an object without members, so callers can loop without checks.
// The reference points into the given value or to a shared empty object, so the value must outlive
// it.
const JSONObject& membersOf(const JSONValue* value) {
    static const JSONObject empty;
    const JSONObject* object = value != nullptr ? value->objectValue() : nullptr;
    return object != nullptr ? *object : empty;
}

std::optional<JSONValue> memberValue(const JSONObject& object, const std::string& key) {
    const JSONValue* value = object.find(key);
    return value != nullptr ? std::optional<JSONValue>(*value) : std::nullopt;
}

}  // namespace

SystemApply::Changes SystemApply::changes(const JSONValue& desired, const JSONValue& current) {
    const JSONObject& d = membersOf(&desired);
    const JSONObject& c = membersOf(&current);
    // std::string orders by unsigned bytes, which for UTF-8 is Unicode scalar order.
    std::set<std::string> sections;
    for (const auto& [name, value] : d) sections.insert(name);
    for (const auto& [name, value] : c) sections.insert(name);

    Changes out;
    for (const auto& section : sections) {
        const JSONObject& ds = membersOf(d.find(section));
        const JSONObject& cs = membersOf(c.find(section));
        std::set<std::string> keys;
        for (const auto& [name, value] : ds) keys.insert(name);
        for (const auto& [name, value] : cs) keys.insert(name);
        for (const auto& key : keys) {
            const auto wanted = memberValue(ds, key);
            // With remoteLogin true in desired and false in current, the key goes to set with
            // true; a key found only in current goes to unset.
            if (SettingsDiff::sameSetting(wanted, memberValue(cs, key))) continue;
            if (wanted) {
                out.set.emplace_back(Path{section, key}, *wanted);
            } else {
                out.unset.push_back(Path{section, key});
            }
        }
    }
    return out;
}

void SystemApply::perform(const std::string& item, const JSONValue& desired, const SystemApplyPlan& plan,
                          const std::string& reason, PrivilegedRunner& privileged,
                          const std::function<JSONValue()>& recapture,
                          const std::function<std::string(const Path&)>& whyNot) {
    std::vector<SkippedSetting> skipped = plan.skipped;
    // A plan without commands causes no root prompt and no re-read, but its skipped settings are
    // still reported below.
    if (!plan.commands.empty()) {
        std::string script;
        for (const auto& command : plan.commands) script += command + "\n";
        const CommandResult result = privileged.runAsRoot(script, reason);
        const JSONValue fresh = recapture();
        const std::string message = UnicodeText::trimWhitespace(result.stderrText);
        for (const auto& path : plan.paths) {
            if (SettingsDiff::sameSetting(SettingsDiff::value(path, fresh), SettingsDiff::value(path, desired))) {
                continue;
            }
            std::string why = whyNot(path);
            // The script's error text belongs to the run as a whole, so it is added to every
            // setting that failed, and only when the status shows failure.
            if (result.status != 0 && !message.empty()) why += " (macOS said: " + message + ")";
            skipped.push_back(SkippedSetting{item, path, std::move(why), SystemSettingsLinks::url(item, path)});
        }
    }
    if (skipped.empty()) return;
    // Puts refused and failed settings in one order by path; entries with equal paths keep the
    // planner's first.
    std::stable_sort(skipped.begin(), skipped.end(),
                     [](const SkippedSetting& a, const SkippedSetting& b) { return a.path < b.path; });
    throw SystemSettingsError::notApplied(item, std::move(skipped));
}

}  // namespace quillmere
