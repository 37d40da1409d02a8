/*
 * Turns the state of the sharing services and Remote Management into a payload, and the difference
 * between two such payloads into shell lines meant for root. On the reading side, parseDisabled()
 * makes the label map that payload() joins with the Remote Management switch text and its options.
 * On the writing side, plan() takes the differences from SystemApply::changes() and files each one
 * either as work to do or as a skipped setting with a reason. Service lines come first in the
 * result, option lines next and the kickstart line last. Nothing is run here, and the only shared
 * state is constant tables.
 */
#include "SyncCore/Modules/System/SharingSettings.hpp"

#include "SyncCore/Modules/System/SystemApply.hpp"
#include "SyncCore/Modules/System/SystemSettingsLinks.hpp"
#include "Platform/UnicodeText.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "SyncCore/Setup/ShellQuote.hpp"

#include <algorithm>

namespace quillmere {

namespace {

// Finds the table row for a payload key. The pointer leads into the static array behind
// services(), so it stays valid and must not be freed. remoteManagementKey has no row and gives
// null, which is why plan() deals with that key before asking here.
const SharingSettings::Service* serviceForKey(std::string_view key) {
    for (const auto& service : SharingSettings::services()) {
        if (service.key == key) return &service;
    }
    return nullptr;
}

// Guards both directions: payload() drops an option whose name is not in the list, and plan()
// refuses to write one.
bool isOptionKey(std::string_view key) {
    const auto& keys = SharingSettings::optionKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A switch value: a Boolean, or the integers 0 and 1.
std::optional<bool> onOff(const JSONValue& value) {
    if (const auto b = value.boolValue()) return *b;
    // Other numbers are not taken as true: 1 gives true, but 2 gives nothing, which payload()
    // leaves out and plan() reports as skipped.
    if (const auto i = value.intValue(); i && (*i == 0 || *i == 1)) return *i == 1;
    return std::nullopt;
}

// The result is a view into the caller's text, so it must not outlive it. The empty() tests matter
// for a text made only of quotes, which shrinks to nothing.
std::string_view trimQuotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return text;
}

}  // namespace

// The label is used to read, enable, disable and boot out a job, the plist to bootstrap it, so
// both must belong to the same job. The file name can't be derived from the label:
// com.apple.AEServer goes with com.apple.eppc.plist. payload() and plan() both work from this
// table, so a new row reaches both.
const std::array<SharingSettings::Service, 4>& SharingSettings::services() {
    static const std::array<Service, 4> list = {{
        {"remoteLogin", "com.openssh.sshd", "ssh.plist"},
        {"screenSharing", "com.apple.screensharing", "com.apple.screensharing.plist"},
        {"fileSharing", "com.apple.smbd", "com.apple.smbd.plist"},
        {"remoteAppleEvents", "com.apple.AEServer", "com.apple.eppc.plist"},
    }};
    return list;
}

const std::array<std::string_view, 5>& SharingSettings::optionKeys() {
    static const std::array<std::string_view, 5> list = {
        "ScreenSharingReqPermEnabled", "VNCLegacyConnectionsEnabled", "AllowSRPForNetworkNodes",
        "DisableKerberos", "allowInsecureDH",
    };
    return list;
}

std::map<std::string, bool> SharingSettings::parseDisabled(std::string_view text) {
    std::map<std::string, bool> out;
    for (const std::string_view line : UnicodeText::lines(text)) {
        const auto separator = line.find("=>");
        // A line needs exactly one arrow to count. For example, "com.openssh.sshd" => enabled
        // splits into the label, whose quotes are then stripped, and the state; a heading or a
        // closing brace has no arrow and is passed over.
        if (separator == std::string_view::npos || line.find("=>", separator + 2) != std::string_view::npos) continue;
        const std::string_view label = trimQuotes(UnicodeText::trimSpacesAndTabs(line.substr(0, separator)));
        const std::string_view state = UnicodeText::trimSpacesAndTabs(line.substr(separator + 2));
        // True stands for enabled, despite the function's name. Any other state word adds no
        // entry, and a label that appears twice keeps its last recognised state.
        if (state == "enabled") {
            out[std::string(label)] = true;
        } else if (state == "disabled") {
            out[std::string(label)] = false;
        }
    }
    return out;
}

JSONValue SharingSettings::payload(const std::map<std::string, bool>& disabled,
                                   const std::optional<std::string>& remoteManagementFlag,
                                   const std::optional<JSONValue>& options) {
    JSONObject servicesObject;
    for (const auto& service : services()) {
        // A service without an entry in the map is reported as off, so every key of the table is
        // present in the payload.
        const auto it = disabled.find(std::string(service.label));
        servicesObject.set(std::string(service.key), JSONValue(it != disabled.end() && it->second));
    }
    // A missing flag counts as off. Trimming lets a text with a trailing newline, such as
    // "enabled\n", still match.
    const bool managed = remoteManagementFlag && UnicodeText::trimWhitespace(*remoteManagementFlag) == "enabled";
    servicesObject.set(std::string(remoteManagementKey), JSONValue(managed));

    JSONObject optionsObject;
    // With no options, or with something other than an object, the section is still written, only
    // empty. Values are stored as Booleans, so 1 and true come out the same.
    if (options && options->objectValue() != nullptr) {
        for (const auto& [name, value] : *options->objectValue()) {
            if (!isOptionKey(name)) continue;
            if (const auto b = onOff(value)) optionsObject.set(name, JSONValue(*b));
        }
    }
    return JSONValue::object({{"remoteManagementOptions", JSONValue(std::move(optionsObject))},
                              {"services", JSONValue(std::move(servicesObject))}});
}

SystemApplyPlan SharingSettings::plan(const JSONValue& desired, const JSONValue& current, const std::string& appName,
                                      const std::string& userName) {
    const auto changes = SystemApply::changes(desired, current);
    SystemApplyPlan plan;
    const auto skip = [&](const SystemApply::Path& path, std::string reason) {
        plan.skipped.push_back(
            SkippedSetting{"sharing", path, std::move(reason), std::string(SystemSettingsLinks::sharing)});
    };
    for (const auto& path : changes.unset) {
        skip(path, "the other Mac doesn't have this setting, so there's nothing to copy");
    }

    std::vector<std::string> serviceCommands;
    std::vector<std::string> optionCommands;
    std::optional<bool> remoteManagement;
    for (const auto& [path, value] : changes.set) {
        const auto on = onOff(value);
        if (!on) {
            skip(path, "the other Mac's value isn't on/off");
            continue;
        }
        // changes() builds each path from exactly a section and a key, so both parts can be read
        // without a size check.
        const std::string& section = path[0];
        const std::string& key = path[1];
        // This branch has to precede the general services branch, where serviceForKey() would
        // return null and the setting would be refused. It only records the wish; the command is
        // built after the loop, when it is known whether options change too.
        if (section == "services" && key == remoteManagementKey) {
            if (*on && userName.empty()) {
                // Access goes to this account only; without one, nothing is opened up.
                skip(path, appName + " couldn't tell which account should get Remote Management access");
                continue;
            }
            remoteManagement = *on;
            plan.paths.push_back(path);
        } else if (section == "services") {
            const Service* service = serviceForKey(key);
            if (service == nullptr) {
                skip(path, appName + " doesn't manage this service");
                continue;
            }
            const std::string label(service->label);
            if (*on) {
                // launchd won't bootstrap a disabled job, so enabling comes first. Bootstrapping
                // also fails if the job is already loaded; that message is discarded and the line
                // still ends with success.
                serviceCommands.push_back("/bin/launchctl enable system/" + label);
                serviceCommands.push_back("/bin/launchctl bootstrap system /System/Library/LaunchDaemons/" +
                                          std::string(service->plist) + " 2>/dev/null || true");
            } else {
                // Bootout stops the loaded job now, and disable keeps it from being loaded at
                // later starts. Bootout fails for a job that isn't loaded, so its failure is
                // swallowed too.
                serviceCommands.push_back("/bin/launchctl bootout system/" + label + " 2>/dev/null || true");
                serviceCommands.push_back("/bin/launchctl disable system/" + label);
            }
            plan.paths.push_back(path);
        } else if (section == "remoteManagementOptions" && isOptionKey(key)) {
            optionCommands.push_back("/usr/bin/defaults write /Library/Preferences/com.apple.RemoteManagement " +
                                     shellQuote(key) + " -bool " + (*on ? "true" : "false"));
            plan.paths.push_back(path);
        } else {
            skip(path, appName + " doesn't manage this setting");
        }
    }

    plan.commands = std::move(serviceCommands);
    // The options are written ahead of any kickstart line, so that an agent restarted by it comes
    // up after the new preferences are in place.
    plan.commands.insert(plan.commands.end(), optionCommands.begin(), optionCommands.end());
    const std::string tool = shellQuote(kickstart);
    // The activating line restarts the agent itself, so changed options need no second restart.
    // The account name is quoted because it becomes part of a shell line.
    if (remoteManagement) {
        plan.commands.push_back(*remoteManagement
                                    ? tool + " -activate -configure -users " + shellQuote(userName) +
                                          " -access -on -privs -all -restart -agent -allowAccessFor -specifiedUsers"
                                    : tool + " -deactivate -configure -access -off");
    } else if (!optionCommands.empty()) {
        const JSONValue* services = desired.member("services");
        const JSONValue* wanted = services != nullptr ? services->member(remoteManagementKey) : nullptr;
        // Options changed but no switch command is planned, so the agent is restarted only if the
        // desired payload has Remote Management on, as true or 1. An empty optional equals
        // neither, so a missing or odd value means no restart.
        if (wanted != nullptr && (wanted->boolValue() == true || wanted->intValue() == 1)) {
            plan.commands.push_back(tool + " -restart -agent");
        }
    }
    return plan;
}

// Only the Remote Management switch itself gets the longer explanation; its options, like the
// other services, get the general one.
std::string SharingSettings::whyNot(std::span<const std::string> path, const std::string& appName) {
    if (path.size() == 2 && path[0] == "services" && path[1] == remoteManagementKey) {
        return "macOS didn't let " + appName +
               " switch Remote Management. Since macOS 12.1 only System Settings "
               "(or a device-management profile) can fully turn it on: use Sharing \u203A Remote Management";
    }
    return "macOS refused the change; switch it in System Settings \u203A General \u203A Sharing";
}

std::optional<std::string> SharingSettings::note(std::span<const std::string> path) {
    if (path.empty() || path.front() != "services") return std::nullopt;
    // The last part is taken as the key, so a path of just "services" matches none of the names
    // below and gives no note, as does remoteAppleEvents.
    const std::string& key = path.back();
    if (key == "remoteManagement") {
        return "Since macOS 12.1 only System Settings can grant screen control. After switching this on, open "
               "Sharing \u203A Remote Management \u203A \u24D8 and check Observe and Control are allowed.";
    }
    if (key == "screenSharing") {
        return "While Remote Management is on it provides Screen Sharing, and this switch is greyed out in System "
               "Settings.";
    }
    if (key == "remoteLogin") return "Turning this off cuts off SSH access to this Mac.";
    if (key == "fileSharing") return "This switches the file-sharing service; which folders are shared isn't copied.";
    return std::nullopt;
}

}  // namespace quillmere
