/*
 * Turns the raw preference key at the end of a setting's path into a label a person can read.
 * label() is the full route: it asks SystemSettingLabels first, sends Control Centre keys to their
 * own table, takes other keys through name(), and for some parents adds a display, device or scope
 * in parentheses. name() tries an exact table and then a few key patterns, and returns nothing for
 * a key it doesn't know, in which case label() falls back on the key itself. The tables are
 * constants built on first use, so no order of calls is needed.
 */
#include "SyncCore/Setup/SettingLabels.hpp"

#include "SyncCore/Setup/DisplayRoleText.hpp"
#include "SyncCore/Setup/SystemSettingLabels.hpp"

#include <unordered_map>

namespace quillmere {

namespace {

using LabelMap = std::unordered_map<std::string_view, std::string_view>;

// Preference keys of the Dock, the preset areas and the desktop areas, named as
// System Settings names them.
const LabelMap& names() {
    // Keys and labels are views of string literals, which last for the whole run; a view of a
    // temporary string would dangle here. Lookup is exact and case-sensitive: "autohide" is the
    // Dock's entry and "AutoHide" is Stage Manager's. The table is flat across all areas, so a key
    // can have one label only, and a second entry with the same key wouldn't be added. Several
    // keys may share a label, as "Clicking" and "com.apple.mouse.tapBehavior" do, so a label can't
    // serve as an identity.
    static const LabelMap map = {
        // Dock
        {"orientation", "Dock position on screen"},
        {"tilesize", "Dock icon size"},
        {"magnification", "Dock magnification"},
        {"largesize", "Dock magnified icon size"},
        {"autohide", "Automatically hide the Dock"},
        {"autohide-delay", "Dock auto-hide delay"},
        {"autohide-time-modifier", "Dock auto-hide animation speed"},
        {"show-recents", "Show recent apps in Dock"},
        {"mineffect", "Minimise window effect"},
        {"minimize-to-application", "Minimise windows into app icon"},
        {"show-process-indicators", "Show indicators for open apps"},
        {"static-only", "Show only open apps in Dock"},
        {"persistent-apps", "Dock apps"},
        {"persistent-others", "Dock folders and stacks"},
        // Finder
        {"ShowPathbar", "Show path bar"},
        {"ShowStatusBar", "Show status bar"},
        {"ShowSidebar", "Show sidebar"},
        {"FXPreferredViewStyle", "Default Finder view"},
        {"NewWindowTarget", "New Finder windows show"},
        {"NewWindowTargetPath", "New Finder window folder"},
        {"AppleShowAllFiles", "Show hidden files"},
        {"FXDefaultSearchScope", "When performing a search"},
        {"_FXShowPosixPathInTitle", "Show full path in window title"},
        {"_FXSortFoldersFirst", "Keep folders on top in windows"},
        {"FXEnableExtensionChangeWarning", "Show warning before changing an extension"},
        {"FXRemoveOldTrashItems", "Remove items from Bin after 30 days"},
        {"WarnOnEmptyTrash", "Show warning before emptying the Bin"},
        {"ShowExternalHardDrivesOnDesktop", "Show external disks on desktop"},
        {"ShowHardDrivesOnDesktop", "Show hard disks on desktop"},
        {"ShowRemovableMediaOnDesktop", "Show CDs, DVDs and iPods on desktop"},
        {"ShowMountedServersOnDesktop", "Show connected servers on desktop"},
        {"AppleShowAllExtensions", "Show all filename extensions"},
        // Trackpad
        {"Clicking", "Tap to click"},
        {"DragLock", "Drag lock"},
        {"Dragging", "Tap to drag"},
        {"TrackpadThreeFingerDrag", "Three-finger drag"},
        {"TrackpadRightClick", "Secondary click with two fingers"},
        {"TrackpadCornerSecondaryClick", "Secondary click in corner"},
        {"TrackpadScroll", "Scroll with two fingers"},
        {"TrackpadHorizScroll", "Horizontal scrolling"},
        {"TrackpadMomentumScroll", "Scroll with inertia"},
        {"TrackpadPinch", "Zoom in or out (pinch)"},
        {"TrackpadRotate", "Rotate"},
        {"TrackpadTwoFingerDoubleTapGesture", "Smart zoom"},
        {"TrackpadTwoFingerFromRightEdgeSwipeGesture", "Notification Centre (swipe from right edge)"},
        {"TrackpadThreeFingerTapGesture", "Look up (three-finger tap)"},
        {"TrackpadThreeFingerHorizSwipeGesture", "Swipe between full-screen apps (three fingers)"},
        {"TrackpadThreeFingerVertSwipeGesture", "Mission Control and App Exposé (three fingers)"},
        {"TrackpadFourFingerHorizSwipeGesture", "Swipe between full-screen apps (four fingers)"},
        {"TrackpadFourFingerVertSwipeGesture", "Mission Control and App Exposé (four fingers)"},
        {"TrackpadFourFingerPinchGesture", "Four-finger pinch (Launchpad)"},
        {"TrackpadFiveFingerPinchGesture", "Five-finger pinch (Launchpad)"},
        {"FirstClickThreshold", "Click pressure"},
        {"SecondClickThreshold", "Force Click pressure"},
        {"ActuateDetents", "Haptic feedback"},
        {"ForceSuppressed", "Force Click and haptic feedback off"},
        {"USBMouseStopsTrackpad", "Ignore trackpad when a mouse is connected"},
        {"com.apple.trackpad.scaling", "Trackpad tracking speed"},
        {"com.apple.swipescrolldirection", "Natural scrolling"},
        {"com.apple.trackpad.forceClick", "Force Click and haptic feedback"},
        {"com.apple.mouse.tapBehavior", "Tap to click"},
        {"com.apple.trackpad.enableSecondaryClick", "Secondary click"},
        {"com.apple.trackpad.trackpadCornerClickBehavior", "Secondary click in corner"},
        {"com.apple.trackpad.scrollBehavior", "Scroll with two fingers"},
        {"com.apple.trackpad.momentumScroll", "Scroll with inertia"},
        {"com.apple.trackpad.pinchGesture", "Zoom in or out (pinch)"},
        {"com.apple.trackpad.rotateGesture", "Rotate"},
        {"com.apple.trackpad.twoFingerDoubleTapGesture", "Smart zoom"},
        {"com.apple.trackpad.twoFingerFromRightEdgeSwipeGesture", "Notification Centre (swipe from right edge)"},
        {"com.apple.trackpad.threeFingerDragGesture", "Three-finger drag"},
        {"com.apple.trackpad.threeFingerTapGesture", "Look up (three-finger tap)"},
        {"com.apple.trackpad.threeFingerHorizSwipeGesture", "Swipe between full-screen apps (three fingers)"},
        {"com.apple.trackpad.threeFingerVertSwipeGesture", "Mission Control and App Exposé (three fingers)"},
        {"com.apple.trackpad.fourFingerHorizSwipeGesture", "Swipe between full-screen apps (four fingers)"},
        {"com.apple.trackpad.fourFingerVertSwipeGesture", "Mission Control and App Exposé (four fingers)"},
        {"com.apple.trackpad.fourFingerPinchSwipeGesture", "Four-finger pinch (Launchpad)"},
        {"com.apple.trackpad.fiveFingerPinchSwipeGesture", "Five-finger pinch (Launchpad)"},
        // Mouse
        {"MouseButtonMode", "Secondary click"},
        {"MouseButtonDivision", "Secondary click side"},
        {"MouseHorizontalScroll", "Horizontal scrolling"},
        {"MouseVerticalScroll", "Vertical scrolling"},
        {"MouseMomentumScroll", "Scroll with inertia"},
        {"MouseOneFingerDoubleTapGesture", "Smart zoom (one-finger double-tap)"},
        {"MouseTwoFingerDoubleTapGesture", "Mission Control (two-finger double-tap)"},
        {"MouseTwoFingerHorizSwipeGesture", "Swipe between full-screen apps (two fingers)"},
        {"com.apple.mouse.scaling", "Mouse tracking speed"},
        {"com.apple.mouse.linear", "Mouse pointer acceleration off"},
        {"com.apple.scrollwheel.scaling", "Scrolling speed"},
        {"com.apple.mouse.doubleClickThreshold", "Double-click speed"},
        // Sound
        {"com.apple.sound.beep.sound", "Alert sound"},
        {"com.apple.sound.beep.volume", "Alert volume"},
        {"com.apple.sound.beep.flash", "Flash the screen when an alert sound occurs"},
        {"com.apple.sound.beep.feedback", "Play feedback when volume is changed"},
        {"com.apple.sound.uiaudio.enabled", "Play user interface sound effects"},
        {"AlertsUseMainDevice", "Play alerts through the main output device"},
        // Desktop, Stage Manager and windows
        {"GloballyEnabled", "Stage Manager"},
        {"AutoHide", "Stage Manager: hide recent apps"},
        {"AppWindowGroupingBehavior", "Stage Manager: show windows from an app"},
        {"HideDesktop", "Stage Manager: hide desktop items"},
        {"StandardHideDesktopIcons", "Hide desktop items"},
        {"StandardHideWidgets", "Hide widgets on desktop"},
        {"StageManagerHideWidgets", "Stage Manager: hide widgets"},
        {"EnableStandardClickToShowDesktop", "Click wallpaper to reveal desktop"},
        {"EnableTilingByEdgeDrag", "Drag windows to screen edges to tile"},
        {"EnableTopTilingByEdgeDrag", "Drag windows to menu bar to fill screen"},
        {"EnableTilingOptionAccelerator", "Hold Option key while dragging windows to tile"},
        {"EnableTiledWindowMargins", "Tiled windows have margins"},
        {"launchanim", "Animate opening apps"},
        {"showhidden", "Dim icons of hidden apps in Dock"},
        {"scroll-to-open", "Scroll on a Dock icon to show its windows"},
        {"AppleActionOnDoubleClick", "Double-click a window's title bar to"},
        {"AppleMiniaturizeOnDoubleClick", "Double-click a window's title bar to minimise"},
        {"AppleWindowTabbingMode", "Prefer tabs when opening documents"},
        {"NSCloseAlwaysConfirmsChanges", "Ask to keep changes when closing documents"},
        {"NSQuitAlwaysKeepsWindows", "Reopen windows when reopening an app (Close windows when quitting off)"},
        {"NSAutomaticWindowAnimationsEnabled", "Animate opening and closing windows"},
        {"NSWindowResizeTime", "Window resize animation time"},
        {"com.apple.springing.enabled", "Spring-loaded folders"},
        {"com.apple.springing.delay", "Spring-loaded folder delay"},
        // Screen saver
        {"idleTime", "Start screen saver after"},
        {"showClock", "Show clock with screen saver"},
        {"moduleDict", "Screen saver"},
        {"askForPassword", "Require password after screen saver (legacy)"},
        {"askForPasswordDelay", "Password delay after screen saver (legacy)"},
        // Accessibility
        {"reduceMotion", "Reduce motion"},
        {"reduceTransparency", "Reduce transparency"},
        {"increaseContrast", "Increase contrast"},
        {"differentiateWithoutColor", "Differentiate without colour"},
        {"showToolbarButtonShapes", "Show toolbar button shapes"},
        {"flashScreen", "Flash the screen when an alert sound occurs"},
        {"mouseDriverCursorSize", "Pointer size"},
        {"cursorIsCustomized", "Custom pointer colour"},
        {"closeViewScrollWheelToggle", "Use scroll gesture with modifier keys to zoom"},
        {"closeViewHotkeysEnabled", "Use keyboard shortcuts to zoom"},
        {"closeViewSmoothImages", "Smooth images when zoomed"},
        {"stickyKey", "Sticky Keys"},
        {"slowKey", "Slow Keys"},
        {"slowKeyDelay", "Slow Keys acceptance delay"},
        {"mouseDriver", "Mouse Keys"},
        {"virtualKeyboardOnOff", "Accessibility Keyboard"},
        {"hoverTextEnabled", "Hover Text"},
        {"hoverTypingEnabled", "Hover Typing"},
        {"dwellEnabled", "Dwell Control"},
        {"liveSpeechEnabled", "Live Speech"},
        {"keyboardAccessFocusRingTimeout", "Hide keyboard focus ring after"},
        // Keyboard and text
        {"KeyRepeat", "Key repeat rate"},
        {"InitialKeyRepeat", "Delay until repeat"},
        {"com.apple.keyboard.fnState", "Use F1, F2\u2026 as standard function keys"},
        {"ApplePressAndHoldEnabled", "Press and hold a key for accented characters"},
        {"AppleKeyboardUIMode", "Keyboard navigation"},
        {"NSAutomaticCapitalizationEnabled", "Capitalise words automatically"},
        {"NSAutomaticDashSubstitutionEnabled", "Use smart dashes"},
        {"NSAutomaticPeriodSubstitutionEnabled", "Add full stop with double-space"},
        {"NSAutomaticQuoteSubstitutionEnabled", "Use smart quotes"},
        {"NSAutomaticSpellingCorrectionEnabled", "Correct spelling automatically"},
        {"NSAutomaticTextCompletionEnabled", "Show inline predictive text"},
        {"AppleFnUsageType", "Globe (fn) key action"},
        // Menu-bar clock and menu bar
        {"ShowAMPM", "Clock: show AM/PM"},
        {"ShowDate", "Clock: show date"},
        {"ShowDayOfWeek", "Clock: show day of the week"},
        {"ShowSeconds", "Clock: display the time with seconds"},
        {"FlashDateSeparators", "Clock: flash the time separators"},
        {"IsAnalog", "Clock: analogue"},
        {"_HIHideMenuBar", "Automatically hide and show the menu bar"},
        {"AppleMenuBarVisibleInFullscreen", "Show menu bar in full screen"},
        // Appearance
        {"AppleInterfaceStyle", "Dark mode"},
        {"AppleInterfaceStyleSwitchesAutomatically", "Automatic light and dark appearance"},
        {"AppleAccentColor", "Accent colour"},
        {"AppleHighlightColor", "Highlight colour"},
        {"AppleShowScrollBars", "Show scroll bars"},
        {"NSTableViewDefaultSizeMode", "Sidebar icon size"},
        {"AppleReduceDesktopTinting", "Wallpaper tinting in windows (off)"},
        {"AppleFontSmoothing", "Font smoothing"},
        {"AppleScrollerPagingBehavior", "Click in the scroll bar to"},
        // Screenshots
        {"location", "Screenshot save location"},
        {"type", "Screenshot file format"},
        {"disable-shadow", "Screenshot window shadow (off)"},
        {"show-thumbnail", "Show floating thumbnail"},
        {"include-date", "Include date in screenshot names"},
        // Mission Control and Spaces
        {"mru-spaces", "Automatically rearrange Spaces based on most recent use"},
        {"expose-group-apps", "Group windows by app"},
        {"expose-animation-duration", "Mission Control animation speed"},
        {"showAppExposeGestureEnabled", "App Exposé gesture"},
        {"showMissionControlGestureEnabled", "Mission Control gesture"},
        {"showDesktopGestureEnabled", "Show Desktop gesture"},
        {"showLaunchpadGestureEnabled", "Launchpad gesture"},
        {"AppleSpacesSwitchOnActivate", "When switching to an app, switch to a Space with its open windows"},
        // Displays, wallpaper, default browser and Night Shift
        {"displaySize", "Display size: Larger Text \u2194 More Space"},
        {"displayRefreshRate", "Refresh rate"},
        {"desktopPicture", "Wallpaper"},
        {"defaultBrowser", "Default web browser"},
        {"nightShiftSchedule", "Night Shift schedule"},
        {"nightShiftFrom", "Night Shift starts"},
        {"nightShiftTo", "Night Shift ends"},
        {"nightShiftWarmth", "Night Shift colour temperature"},
    };
    // Handed out as const: nothing changes after construction, so lookups from several threads
    // need no lock.
    return map;
}

// Keys of the per-host Control Centre domain: what each shows in the menu bar.
const LabelMap& controlCentre() {
    // Kept apart from names() because these keys are plain words, such as "Sound" or "Display",
    // that say little outside their domain; name() doesn't look here, so name("Sound") returns
    // nothing. Entries matter most where the key isn't how the feature is written: without its
    // entry, "WiFi" would come out as "WiFi in menu bar" instead of "Wi-Fi in menu bar", and
    // "UserSwitcher" would lose "Fast User Switching" altogether.
    static const LabelMap map = {
        {"AirDrop", "AirDrop in menu bar"},
        {"BatteryShowPercentage", "Show battery percentage"},
        {"Battery", "Battery in menu bar"},
        {"Bluetooth", "Bluetooth in menu bar"},
        {"Display", "Display in menu bar"},
        {"Sound", "Sound in menu bar"},
        {"StageManager", "Stage Manager in menu bar"},
        {"VoiceControl", "Voice Control in menu bar"},
        {"WiFi", "Wi-Fi in menu bar"},
        {"FocusModes", "Focus in menu bar"},
        {"ScreenMirroring", "Screen Mirroring in menu bar"},
        {"NowPlaying", "Now Playing in menu bar"},
        {"KeyboardBrightness", "Keyboard Brightness in menu bar"},
        {"AccessibilityShortcuts", "Accessibility Shortcuts in menu bar"},
        {"Hearing", "Hearing in menu bar"},
        {"UserSwitcher", "Fast User Switching in menu bar"},
        {"Spotlight", "Spotlight in menu bar"},
        {"Siri", "Siri in menu bar"},
        {"TimeMachine", "Time Machine in menu bar"},
        {"Weather", "Weather in menu bar"},
        {"MusicRecognition", "Music Recognition in menu bar"},
    };
    return map;
}

// Keyed by the two letters that name() cuts out of a "wvous-" key, so "wvous-bl-corner" leads to
// "Bottom-left".
const LabelMap& corners() {
    static const LabelMap map = {
        {"tl", "Top-left"},
        {"tr", "Top-right"},
        {"bl", "Bottom-left"},
        {"br", "Bottom-right"},
    };
    return map;
}

}  // namespace

// Looks at the key alone, without its area or parent. Returns nothing rather than the key itself,
// which lets a caller tell a known key from an unknown one and choose its own fallback, as label()
// does.
std::optional<std::string> SettingLabels::name(std::string_view key) {
    if (const auto it = names().find(key); it != names().end()) return std::string(it->second);

    // The trailing space belongs to each prefix and keeps the two apart: after "Visible" one goes
    // on with "CC" and the other with a space, so no key can start with both, and the order of the
    // two tests doesn't matter.
    constexpr std::string_view controlCentrePrefix = "NSStatusItem VisibleCC ";
    constexpr std::string_view menuBarPrefix = "NSStatusItem Visible ";
    // The size test asks for at least one character after the prefix; a bare prefix would
    // otherwise give a label with no name in it. "NSStatusItem VisibleCC Foo" becomes "Show Foo in
    // Control Centre".
    if (key.starts_with(controlCentrePrefix) && key.size() > controlCentrePrefix.size()) {
        return "Show " + std::string(key.substr(controlCentrePrefix.size())) + " in Control Centre";
    }
    if (key.starts_with(menuBarPrefix) && key.size() > menuBarPrefix.size()) {
        return "Show " + std::string(key.substr(menuBarPrefix.size())) + " in menu bar";
    }
    // The prefix takes 6 characters and the corner the next 2, so with at least 10 the cut at 6 is
    // inside the key and something follows the corner. "wvous-tl-corner" has 15 and passes;
    // "wvous-tl" has 8 and falls through to the empty result.
    if (key.starts_with("wvous-") && key.size() >= 10) {
        const auto it = corners().find(key.substr(6, 2));
        // Two letters that corners() doesn't know leave the whole key in the label:
        // "wvous-xx-corner" gives "wvous-xx-corner hot corner".
        std::string corner = it != corners().end() ? std::string(it->second) : std::string(key);
        // Only the ending "-modifier" is told apart: "wvous-br-modifier" gives "Bottom-right hot
        // corner modifier keys", and a key with any other ending is labelled as the corner itself.
        return corner + (key.ends_with("-modifier") ? " hot corner modifier keys" : " hot corner");
    }
    return std::nullopt;
}

// Unlike name(), this has an answer for every key: one without an entry gets the table's usual
// wording, so "Foo" gives "Foo in menu bar". That wording fits the Control Centre domain only, so
// label() checks the parent before calling it.
std::string SettingLabels::controlCentreName(std::string_view key) {
    if (const auto it = controlCentre().find(key); it != controlCentre().end()) return std::string(it->second);
    return std::string(key) + " in menu bar";
}

// Works through its sources in a fixed order and returns at the first that applies. Only the last
// key and its direct parent are looked at here; the keys above them matter to SystemSettingLabels
// alone. There is a label for any input, as the last resorts are the item and the raw key.
std::string SettingLabels::label(std::string_view item, std::span<const std::string> path) {
    // An empty path stands for the whole payload, so the item is all there is to name. The check
    // also has to come before path.back() below, which needs at least one key.
    if (path.empty()) return std::string(item);
    // Asked before the tables here, so its answer stands even for a key that names() also has, and
    // no suffix is added to it.
    if (auto system = SystemSettingLabels::label(item, path)) return *system;

    const std::string& key = path.back();
    // Null when the path has a single key, so it has to be tested before it is read. It points
    // into the caller's path and isn't kept after the call.
    const std::string* parent = path.size() >= 2 ? &path[path.size() - 2] : nullptr;
    // Must come before name(), which doesn't know these keys: "Sound" would be labelled just
    // "Sound" instead of "Sound in menu bar".
    if (parent != nullptr && *parent == "ByHost:com.apple.controlcenter") return controlCentreName(key);

    // An unknown key becomes its own label; it still gets a suffix below if its parent calls for
    // one.
    const std::string base = name(key).value_or(key);
    // For the "display" item the parent key identifies a display, whose name goes in parentheses
    // after the label, as in "Refresh rate (name)" for "displayRefreshRate". Without it, the same
    // key of two displays would have the same label.
    if (item == "display" && parent != nullptr) {
        return base + " (" + DisplayScaling::displayName(*parent) + ")";
    }
    if (parent == nullptr) return base;
    // The same key can occur under several parents, and the suffix tells them apart: "Clicking" is
    // "Tap to click (Magic Trackpad)" under this driver's key and plain "Tap to click" under a
    // parent not listed here.
    if (*parent == "com.apple.driver.AppleBluetoothMultitouch.trackpad") return base + " (Magic Trackpad)";
    if (*parent == "com.apple.driver.AppleBluetoothMultitouch.mouse") return base + " (Magic Mouse)";
    // "com.apple.mouse.tapBehavior" under this parent reads "Tap to click (system-wide)". The
    // whole parent text must match, so "NSGlobalDomain" without "ByHost:" gets no suffix.
    if (*parent == "ByHost:NSGlobalDomain") return base + " (system-wide)";
    return base;
}

}  // namespace quillmere
