/*
 * Turns a setting's key into the text shown for it. The item picks one of three tables, the last
 * path element is looked up in it, and for energy settings the element before that may add the
 * power source. A key without an entry gives nothing, so the caller has to cope with a missing
 * label.
 */
#include "SyncCore/Setup/SystemSettingLabels.hpp"

#include <string_view>
#include <unordered_map>

namespace quillmere {

namespace {

using LabelMap = std::unordered_map<std::string_view, std::string_view>;

// Suffixes for the power source that stands just before the key in an energy path.
const LabelMap& sources() {
    // Built on the first call and kept for the rest of the run; the views in it point at string
    // literals, so they stay valid. The other tables work the same way.
    static const LabelMap map = {
        {"battery", "on battery"},
        {"ac", "on power adapter"},
        {"ups", "on UPS"},
    };
    return map;
}

// Units and special values are part of the label, since the caller gets nothing but this text.
const LabelMap& energy() {
    static const LabelMap map = {
        {"displaysleep", "Turn display off after (minutes, 0 = never)"},
        {"sleep", "Put the Mac to sleep after (minutes, 0 = never)"},
        {"disksleep", "Put hard disks to sleep after (minutes)"},
        {"womp", "Wake for network access"},
        {"ring", "Wake on modem ring"},
        {"autorestart", "Start up automatically after a power failure"},
        {"lidwake", "Wake when the lid is opened"},
        {"acwake", "Wake when power is connected"},
        {"lessbright", "Slightly dim the display"},
        {"halfdim", "Dim the display before it turns off"},
        {"ttyskeepawake", "Stay awake while someone is logged in remotely"},
        {"tcpkeepalive", "Keep network connections alive during sleep"},
        {"powernap", "Power Nap"},
        {"standby", "Standby (deep sleep)"},
        {"standbydelay", "Delay before standby (seconds)"},
        {"standbydelaylow", "Delay before standby, low battery (seconds)"},
        {"standbydelayhigh", "Delay before standby, high battery (seconds)"},
        {"highstandbythreshold", "Battery level that counts as high for standby (%)"},
        {"autopoweroff", "Auto power off"},
        {"autopoweroffdelay", "Delay before auto power off (seconds)"},
        {"proximitywake", "Wake for nearby iPhone or Apple Watch"},
        {"gpuswitch", "Automatic graphics switching"},
        {"powermode", "Energy mode (Low Power Mode)"},
    };
    return map;
}

// Keys match by exact spelling and case, so the mix of lower and upper case first letters must
// stay as it is.
const LabelMap& sharing() {
    static const LabelMap map = {
        {"remoteLogin", "Remote Login (SSH)"},
        {"screenSharing", "Screen Sharing"},
        {"fileSharing", "File Sharing"},
        {"remoteAppleEvents", "Remote Apple Events"},
        {"remoteManagement", "Remote Management"},
        {"ScreenSharingReqPermEnabled", "Anyone may request permission to control the screen"},
        {"VNCLegacyConnectionsEnabled", "VNC viewers may control the screen with a password"},
        {"AllowSRPForNetworkNodes", "Allow network accounts to sign in to Screen Sharing"},
        {"DisableKerberos", "Don't use Kerberos for Screen Sharing sign-in"},
        {"allowInsecureDH", "Allow older Screen Sharing encryption (Diffie-Hellman)"},
    };
    return map;
}

// Covers startup, firewall and screen lock keys together, because all of them come under the item
// "startup".
const LabelMap& startup() {
    static const LabelMap map = {
        {"playStartupSound", "Play sound on startup"},
        {"firewallEnabled", "Firewall"},
        {"firewallStealthMode", "Firewall stealth mode"},
        {"firewallBlockAll", "Firewall: block all incoming connections"},
        {"firewallAllowSigned", "Firewall: allow built-in software to receive connections"},
        {"firewallAllowSignedDownloaded", "Firewall: allow signed downloaded software to receive connections"},
        {"screenLockDelay", "Require password after screen lock (seconds, 0 = immediately)"},
    };
    return map;
}

// Copies the text into a string of its own, so the caller may change it without touching the
// shared table.
std::optional<std::string> lookup(const LabelMap& map, std::string_view key) {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return std::string(it->second);
}

}  // namespace

std::optional<std::string> SystemSettingLabels::label(std::string_view item, std::span<const std::string> path) {
    if (path.empty()) return std::nullopt;
    // The view refers to the caller's string and is used only during this call.
    const std::string_view key = path.back();
    if (item == "energy") {
        auto text = lookup(energy(), key);
        // The path {"battery", "sleep"} gives "Put the Mac to sleep after (minutes, 0 = never) (on
        // battery)". With {"sleep"} alone, or an unknown source before the key, the label comes
        // back without a suffix.
        if (text && path.size() >= 2) {
            if (auto source = lookup(sources(), path[path.size() - 2])) *text += " (" + *source + ")";
        }
        return text;
    }
    if (item == "sharing") return lookup(sharing(), key);
    if (item == "startup") return lookup(startup(), key);
    return std::nullopt;
}

}  // namespace quillmere
