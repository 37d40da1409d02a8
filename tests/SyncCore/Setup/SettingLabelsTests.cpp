/*
 * Compares the text shown for a setting, looked up by an item name and a path of keys, with tables
 * of exact strings. The first table pins the fixed labels. The second pins the rules around them:
 * suffixes taken from the parent key, labels built from a key's prefix, and what is shown when
 * nothing matches. SettingLabels::label gives a string for each case here, falling back to the
 * last key or the item, while SystemSettingLabels::label can return nullopt. A change to the
 * wording has to be made in these tables as well.
 */
#include "SyncCore/Setup/SettingLabels.hpp"
#include "SyncCore/Setup/SystemSettingLabels.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere {
namespace {

// One expected result. The tables fill it by position, so changing the order of the members would
// mix up item and label without a compiler error, as both are strings.
struct LabelCase {
    // The area a setting belongs to. It takes part in the lookup: "remoteLogin" has a label under
    // "sharing", but under "dock" it comes back as the bare key.
    std::string item;
    // Keys from the outermost to the setting itself, which is last. The key before it can decide a
    // suffix, as "battery" does for "energy". The path may be empty, and then the item name is the
    // expected label.
    std::vector<std::string> path;
    std::string label;
};

// Item, path, label: every label the product fixes, exactly.
const std::vector<LabelCase> fixedLabels = {
    {"preset", {"some.domain", "orientation"}, "Dock position on screen"},
    {"preset", {"some.domain", "tilesize"}, "Dock icon size"},
    {"preset", {"some.domain", "magnification"}, "Dock magnification"},
    {"preset", {"some.domain", "largesize"}, "Dock magnified icon size"},
    {"preset", {"some.domain", "autohide"}, "Automatically hide the Dock"},
    {"preset", {"some.domain", "autohide-delay"}, "Dock auto-hide delay"},
    {"preset", {"some.domain", "autohide-time-modifier"}, "Dock auto-hide animation speed"},
    {"preset", {"some.domain", "show-recents"}, "Show recent apps in Dock"},
    {"preset", {"some.domain", "mineffect"}, "Minimise window effect"},
    {"preset", {"some.domain", "minimize-to-application"}, "Minimise windows into app icon"},
    {"preset", {"some.domain", "show-process-indicators"}, "Show indicators for open apps"},
    {"preset", {"some.domain", "static-only"}, "Show only open apps in Dock"},
    {"preset", {"some.domain", "persistent-apps"}, "Dock apps"},
    {"preset", {"some.domain", "persistent-others"}, "Dock folders and stacks"},
    {"preset", {"some.domain", "FXRemoveOldTrashItems"}, "Remove items from Bin after 30 days"},
    {"preset", {"some.domain", "ShowRemovableMediaOnDesktop"}, "Show CDs, DVDs and iPods on desktop"},
    {"preset", {"some.domain", "Clicking"}, "Tap to click"},
    {"preset", {"some.domain", "com.apple.mouse.tapBehavior"}, "Tap to click"},
    {"preset", {"some.domain", "TrackpadThreeFingerTapGesture"}, "Look up (three-finger tap)"},
    {"preset", {"some.domain", "TrackpadFourFingerPinchGesture"}, "Four-finger pinch (Launchpad)"},
    {"preset", {"some.domain", "USBMouseStopsTrackpad"}, "Ignore trackpad when a mouse is connected"},
    {"preset", {"some.domain", "com.apple.mouse.linear"}, "Mouse pointer acceleration off"},
    {"preset", {"some.domain", "GloballyEnabled"}, "Stage Manager"},
    {"preset", {"some.domain", "AutoHide"}, "Stage Manager: hide recent apps"},
    {"preset", {"some.domain", "AppleActionOnDoubleClick"}, "Double-click a window's title bar to"},
    {"preset", {"some.domain", "NSQuitAlwaysKeepsWindows"}, "Reopen windows when reopening an app (Close windows when quitting off)"},
    {"preset", {"some.domain", "idleTime"}, "Start screen saver after"},
    {"preset", {"some.domain", "askForPassword"}, "Require password after screen saver (legacy)"},
    {"preset", {"some.domain", "differentiateWithoutColor"}, "Differentiate without colour"},
    {"preset", {"some.domain", "KeyRepeat"}, "Key repeat rate"},
    {"preset", {"some.domain", "InitialKeyRepeat"}, "Delay until repeat"},
    {"preset", {"some.domain", "com.apple.keyboard.fnState"}, "Use F1, F2… as standard function keys"},
    {"preset", {"some.domain", "NSAutomaticPeriodSubstitutionEnabled"}, "Add full stop with double-space"},
    {"preset", {"some.domain", "AppleFnUsageType"}, "Globe (fn) key action"},
    {"preset", {"some.domain", "IsAnalog"}, "Clock: analogue"},
    {"preset", {"some.domain", "AppleInterfaceStyle"}, "Dark mode"},
    {"preset", {"some.domain", "AppleReduceDesktopTinting"}, "Wallpaper tinting in windows (off)"},
    {"preset", {"some.domain", "location"}, "Screenshot save location"},
    {"preset", {"some.domain", "showAppExposeGestureEnabled"}, "App Exposé gesture"},
    {"preset", {"some.domain", "displaySize"}, "Display size: Larger Text ↔ More Space"},
    {"preset", {"some.domain", "displayRefreshRate"}, "Refresh rate"},
    {"preset", {"some.domain", "desktopPicture"}, "Wallpaper"},
    {"preset", {"some.domain", "defaultBrowser"}, "Default web browser"},
    {"preset", {"some.domain", "nightShiftWarmth"}, "Night Shift colour temperature"},
    {"menubar", {"ByHost:com.apple.controlcenter", "AirDrop"}, "AirDrop in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "BatteryShowPercentage"}, "Show battery percentage"},
    {"menubar", {"ByHost:com.apple.controlcenter", "Battery"}, "Battery in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "Bluetooth"}, "Bluetooth in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "Display"}, "Display in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "Sound"}, "Sound in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "StageManager"}, "Stage Manager in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "VoiceControl"}, "Voice Control in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "WiFi"}, "Wi-Fi in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "FocusModes"}, "Focus in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "ScreenMirroring"}, "Screen Mirroring in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "NowPlaying"}, "Now Playing in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "KeyboardBrightness"}, "Keyboard Brightness in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "AccessibilityShortcuts"}, "Accessibility Shortcuts in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "Hearing"}, "Hearing in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "UserSwitcher"}, "Fast User Switching in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "Spotlight"}, "Spotlight in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "Siri"}, "Siri in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "TimeMachine"}, "Time Machine in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "Weather"}, "Weather in menu bar"},
    {"menubar", {"ByHost:com.apple.controlcenter", "MusicRecognition"}, "Music Recognition in menu bar"},
    {"energy", {"displaysleep"}, "Turn display off after (minutes, 0 = never)"},
    {"energy", {"sleep"}, "Put the Mac to sleep after (minutes, 0 = never)"},
    {"energy", {"disksleep"}, "Put hard disks to sleep after (minutes)"},
    {"energy", {"womp"}, "Wake for network access"},
    {"energy", {"ring"}, "Wake on modem ring"},
    {"energy", {"autorestart"}, "Start up automatically after a power failure"},
    {"energy", {"lidwake"}, "Wake when the lid is opened"},
    {"energy", {"acwake"}, "Wake when power is connected"},
    {"energy", {"lessbright"}, "Slightly dim the display"},
    {"energy", {"halfdim"}, "Dim the display before it turns off"},
    {"energy", {"ttyskeepawake"}, "Stay awake while someone is logged in remotely"},
    {"energy", {"tcpkeepalive"}, "Keep network connections alive during sleep"},
    {"energy", {"powernap"}, "Power Nap"},
    {"energy", {"standby"}, "Standby (deep sleep)"},
    {"energy", {"standbydelay"}, "Delay before standby (seconds)"},
    {"energy", {"standbydelaylow"}, "Delay before standby, low battery (seconds)"},
    {"energy", {"standbydelayhigh"}, "Delay before standby, high battery (seconds)"},
    {"energy", {"highstandbythreshold"}, "Battery level that counts as high for standby (%)"},
    {"energy", {"autopoweroff"}, "Auto power off"},
    {"energy", {"autopoweroffdelay"}, "Delay before auto power off (seconds)"},
    {"energy", {"proximitywake"}, "Wake for nearby iPhone or Apple Watch"},
    {"energy", {"gpuswitch"}, "Automatic graphics switching"},
    {"energy", {"powermode"}, "Energy mode (Low Power Mode)"},
    {"sharing", {"services", "remoteLogin"}, "Remote Login (SSH)"},
    {"sharing", {"services", "screenSharing"}, "Screen Sharing"},
    {"sharing", {"services", "fileSharing"}, "File Sharing"},
    {"sharing", {"services", "remoteAppleEvents"}, "Remote Apple Events"},
    {"sharing", {"services", "remoteManagement"}, "Remote Management"},
    {"sharing", {"services", "ScreenSharingReqPermEnabled"}, "Anyone may request permission to control the screen"},
    {"sharing", {"services", "VNCLegacyConnectionsEnabled"}, "VNC viewers may control the screen with a password"},
    {"sharing", {"services", "AllowSRPForNetworkNodes"}, "Allow network accounts to sign in to Screen Sharing"},
    {"sharing", {"services", "DisableKerberos"}, "Don't use Kerberos for Screen Sharing sign-in"},
    {"sharing", {"services", "allowInsecureDH"}, "Allow older Screen Sharing encryption (Diffie-Hellman)"},
    {"startup", {"firewall", "playStartupSound"}, "Play sound on startup"},
    {"startup", {"firewall", "firewallEnabled"}, "Firewall"},
    {"startup", {"firewall", "firewallStealthMode"}, "Firewall stealth mode"},
    {"startup", {"firewall", "firewallBlockAll"}, "Firewall: block all incoming connections"},
    {"startup", {"firewall", "firewallAllowSigned"}, "Firewall: allow built-in software to receive connections"},
    {"startup", {"firewall", "firewallAllowSignedDownloaded"}, "Firewall: allow signed downloaded software to receive connections"},
    {"startup", {"firewall", "screenLockDelay"}, "Require password after screen lock (seconds, 0 = immediately)"},
};

TEST(SettingLabelsTests, EveryFixedLabelIsExact) {
    // The "preset" rows share a made-up parent, "some.domain", which shows that their labels come
    // from the last key alone. Keys differ by case: "autohide" is about the Dock, while "AutoHide"
    // is about Stage Manager. Labels needn't be unique, as "Clicking" and
    // "com.apple.mouse.tapBehavior" both give "Tap to click", so a label can't be used to find its
    // key again.
    for (const auto& c : fixedLabels) {
        // back() needs a path that isn't empty, which holds for each row of fixedLabels. A row
        // with an empty path belongs in the table of the next test, whose failure message doesn't
        // use back().
        EXPECT_EQ(SettingLabels::label(c.item, c.path), c.label) << c.item << " " << c.path.back();
    }
}

// The cases that a plain table of keys can't express. They come in groups by item, and several are
// near misses that must not trigger a rule: an unknown corner, a prefix with nothing after it, an
// unknown power source, or a known key under the wrong item. When adding a rule, add a near miss
// for it too.
TEST(SettingLabelsTests, RulesForParentsPrefixesAndCorners) {
    // A parent key can add a suffix: "Clicking" under the Bluetooth trackpad domain becomes "Tap
    // to click (Magic Trackpad)", and "ByHost:NSGlobalDomain" adds "(system-wide)" even to a key
    // without a label. For hot corners the key is read in parts: "wvous-br-modifier" gives
    // "Bottom-right hot corner modifier keys", and "wvous-bl-c" shows that a third part other than
    // "modifier" gives the plain corner label. "wvous-tl" has no third part and stays as it is,
    // while the unknown "xx" keeps the whole key in front of "hot corner".
    const std::vector<LabelCase> cases = {
        {"dock", {"autohide"}, "Automatically hide the Dock"},
        {"finder", {"com.apple.finder", "ShowPathbar"}, "Show path bar"},
        {"finder", {"com.apple.finder", "SomethingNew"}, "SomethingNew"},
        {"trackpad", {"com.apple.driver.AppleBluetoothMultitouch.trackpad", "Clicking"}, "Tap to click (Magic Trackpad)"},
        {"mouse", {"com.apple.driver.AppleBluetoothMultitouch.mouse", "MouseButtonMode"},
         "Secondary click (Magic Mouse)"},
        {"trackpad", {"ByHost:NSGlobalDomain", "com.apple.mouse.tapBehavior"}, "Tap to click (system-wide)"},
        {"trackpad", {"ByHost:NSGlobalDomain", "unknownKey"}, "unknownKey (system-wide)"},
        {"menubar", {"ByHost:com.apple.controlcenter", "WiFi"}, "Wi-Fi in menu bar"},
        {"menubar", {"ByHost:com.apple.controlcenter", "Clock"}, "Clock in menu bar"},
        {"menubar", {"ByHost:com.apple.controlcenter", "autohide"}, "autohide in menu bar"},
        {"menubar", {"com.apple.controlcenter", "NSStatusItem VisibleCC Bluetooth"}, "Show Bluetooth in Control Centre"},
        {"menubar", {"com.apple.controlcenter", "NSStatusItem Visible Siri"}, "Show Siri in menu bar"},
        {"menubar", {"com.apple.controlcenter", "NSStatusItem Visible "}, "NSStatusItem Visible "},
        {"menubar", {"com.apple.controlcenter", "NSStatusItem VisibleCC "}, "NSStatusItem VisibleCC "},
        {"hotcorners", {"com.apple.dock", "wvous-tl-corner"}, "Top-left hot corner"},
        {"hotcorners", {"com.apple.dock", "wvous-br-modifier"}, "Bottom-right hot corner modifier keys"},
        {"hotcorners", {"com.apple.dock", "wvous-xx-corner"}, "wvous-xx-corner hot corner"},
        {"hotcorners", {"com.apple.dock", "wvous-tl"}, "wvous-tl"},
        {"hotcorners", {"com.apple.dock", "wvous-bl-c"}, "Bottom-left hot corner"},
        {"energy", {"battery", "displaysleep"}, "Turn display off after (minutes, 0 = never) (on battery)"},
        {"energy", {"ac", "sleep"}, "Put the Mac to sleep after (minutes, 0 = never) (on power adapter)"},
        {"energy", {"ups", "powermode"}, "Energy mode (Low Power Mode) (on UPS)"},
        {"energy", {"displaysleep"}, "Turn display off after (minutes, 0 = never)"},
        {"energy", {"solar", "displaysleep"}, "Turn display off after (minutes, 0 = never)"},
        {"energy", {"battery", "autohide"}, "Automatically hide the Dock"},
        {"energy", {"battery", "Sleep On Power Button"}, "Sleep On Power Button"},
        {"startup", {"firewall", "firewallEnabled"}, "Firewall"},
        {"startup", {"screenLock", "screenLockDelay"}, "Require password after screen lock (seconds, 0 = immediately)"},
        {"sharing", {"services", "remoteLogin"}, "Remote Login (SSH)"},
        {"sharing", {"remoteManagementOptions", "DisableKerberos"}, "Don't use Kerberos for Screen Sharing sign-in"},
        {"sharing", {"services", "firewallEnabled"}, "firewallEnabled"},
        {"dock", {"Firewall", "remoteLogin"}, "remoteLogin"},
        {"display", {"builtin", "displayRefreshRate"}, "Refresh rate (built-in display)"},
        {"display", {"external-2", "displaySize"}, "Display size: Larger Text \u2194 More Space (external display 2)"},
        {"display", {"displaySize"}, "Display size: Larger Text \u2194 More Space"},
        {"keyboard", {"NSGlobalDomain", "com.apple.keyboard.fnState"}, "Use F1, F2\u2026 as standard function keys"},
        {"Dock", {"AUTOHIDE"}, "AUTOHIDE"},
        {"finder", {}, "finder"},
        {"", {}, ""},
    };
    // Menu bar keys under the ByHost domain get "in menu bar" even when they have a label
    // elsewhere, so "autohide" becomes "autohide in menu bar", not the Dock text. In the other
    // domain the name after the prefix is used: "NSStatusItem VisibleCC Bluetooth" gives "Show
    // Bluetooth in Control Centre". With no name after the prefix the key is returned whole,
    // trailing space included. The longer prefix "VisibleCC" must not be taken for "Visible",
    // since the two name different places.
    for (const auto& c : cases) {
        // For "energy", a known power source is added after the label, even one that already ends
        // in brackets: "(minutes, 0 = never) (on battery)". "solar" adds nothing, and "battery"
        // adds nothing to "autohide", whose label isn't an energy one. Displays work in a similar
        // way: "external-2" gives "(external display 2)", with the number taken from the key. The
        // message prints the label instead of the last key because two rows have an empty path,
        // where back() would be undefined.
        EXPECT_EQ(SettingLabels::label(c.item, c.path), c.label) << c.item << " " << c.label;
    }
}

// Calls the narrower lookup directly. It answers only for some items and returns nullopt
// otherwise, so "no label" stays distinct from a label that happens to equal the key.
// SettingLabels::label hides that difference, because its fallback turns the missing label into
// text.
TEST(SettingLabelsTests, SystemLabelsCoverOnlyTheRootOnlyAreas) {
    const std::vector<std::string> empty;
    // With no keys there is nothing to look up, so the item alone gives no label, although
    // SettingLabels::label answers "finder" for an empty path under that item.
    EXPECT_EQ(SystemSettingLabels::label("energy", empty), std::nullopt);
    // A known power source doesn't help an unknown key: the result is nullopt, not the bare key or
    // a lone "(on battery)".
    EXPECT_EQ(SystemSettingLabels::label("energy", std::vector<std::string>{"battery", "unknown"}), std::nullopt);
    // Both keys are good ones under "sharing", so it is the item that rules this out.
    EXPECT_EQ(SystemSettingLabels::label("dock", std::vector<std::string>{"services", "remoteLogin"}), std::nullopt);
    // Only the last key counts here. The two made-up parents and the extra depth make no
    // difference, which matches "DisableKerberos" having the same label under "services" and
    // "remoteManagementOptions" above.
    EXPECT_EQ(SystemSettingLabels::label("sharing", std::vector<std::string>{"x", "y", "fileSharing"}),
              "File Sharing");
    // The power source suffix is already added at this level: "womp" gives "Wake for network
    // access", and its parent "ac" adds "(on power adapter)". Adding it again in a caller would
    // show it twice.
    EXPECT_EQ(SystemSettingLabels::label("energy", std::vector<std::string>{"ac", "womp"}),
              "Wake for network access (on power adapter)");
}

}  // namespace
}  // namespace quillmere
