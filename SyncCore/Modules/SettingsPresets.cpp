/*
 * Holds the key tables of the thirteen plain preferences areas and builds the modules that work on
 * them. Each area's function makes its spec through one helper and keeps it in a function-local
 * static, so the first call constructs it and later calls return the same object. The combined
 * list copies those specs in display order, and both the lookup by id and the module builder read
 * that list. The modules point into it instead of holding copies, so it must stay unchanged once
 * built.
 */
#include "SyncCore/Modules/SettingsPresets.hpp"

namespace quillmere::SettingsPresets {

namespace {

using Keys = std::vector<std::string>;

// Given to every preset here; the energy and sharing areas pass 600 instead, sixty times this
// value.
constexpr double presetPollInterval = 10.0;

// Slips the shared poll interval in between the two flags, where the constructor expects it, so an
// area states just what differs. An area that names neither flag asks for no logout and no full
// disk access. The lists come by value and are moved on, so they aren't copied again here.
DefaultsModuleSpec preset(std::string id, std::string displayName, std::vector<DomainSpec> domains,
                          Keys restartTargets, bool requiresLogout = false, bool requiresFullDiskAccess = false) {
    return DefaultsModuleSpec(std::move(id), std::move(displayName), std::move(domains), std::move(restartTargets),
                              requiresLogout, presetPollInterval, requiresFullDiskAccess);
}

// Plain constants, so that a preset built during another file's static set-up never
// meets an unconstructed string.
constexpr const char* globalDomain = "NSGlobalDomain";
// Marks a domain that macOS keeps per host. Joined with globalDomain it gives
// "ByHost:NSGlobalDomain"; the menu bar, sound and lock screen presets write the same prefix
// inside their literals, so a change here must be made there too.
constexpr const char* byHost = "ByHost:";

// Used for both the AppleMultitouchTrackpad domain and its Bluetooth counterpart, so a key added
// or removed here changes the two together and they can't drift apart.
Keys multitouchTrackpadKeys() {
    return {"Clicking",
            "DragLock",
            "Dragging",
            "TrackpadThreeFingerDrag",
            "TrackpadRightClick",
            "TrackpadCornerSecondaryClick",
            "TrackpadScroll",
            "TrackpadHorizScroll",
            "TrackpadMomentumScroll",
            "TrackpadPinch",
            "TrackpadRotate",
            "TrackpadTwoFingerDoubleTapGesture",
            "TrackpadTwoFingerFromRightEdgeSwipeGesture",
            "TrackpadThreeFingerTapGesture",
            "TrackpadThreeFingerHorizSwipeGesture",
            "TrackpadThreeFingerVertSwipeGesture",
            "TrackpadFourFingerHorizSwipeGesture",
            "TrackpadFourFingerVertSwipeGesture",
            "TrackpadFourFingerPinchGesture",
            "TrackpadFiveFingerPinchGesture",
            "FirstClickThreshold",
            "SecondClickThreshold",
            "ActuateDetents",
            "ForceSuppressed",
            "USBMouseStopsTrackpad"};
}

// The mouse counterpart of the trackpad list, likewise shared by the two multitouch mouse domains.
Keys multitouchMouseKeys() {
    return {"MouseButtonMode",
            "MouseButtonDivision",
            "MouseHorizontalScroll",
            "MouseVerticalScroll",
            "MouseMomentumScroll",
            "MouseOneFingerDoubleTapGesture",
            "MouseTwoFingerDoubleTapGesture",
            "MouseTwoFingerHorizSwipeGesture"};
}

// Builds eight names, two for each corner code: "tl" gives "wvous-tl-corner" and
// "wvous-tl-modifier". A corner's action and its modifier key are separate preferences, so copying
// one without the other would leave a corner half set.
Keys hotCornerKeys() {
    Keys keys;
    for (const char* code : {"tl", "tr", "bl", "br"}) {
        keys.push_back(std::string("wvous-") + code + "-corner");
        keys.push_back(std::string("wvous-") + code + "-modifier");
    }
    return keys;
}

}  // namespace

// NewWindowTargetPath stands both in the key list and in the separate last list, as location does
// for screenshots; renaming it means changing both places. The file extension switch is in the
// global domain although Finder shows it, hence the second DomainSpec.
const DefaultsModuleSpec& finder() {
    static const DefaultsModuleSpec spec = preset(
        "finder", "Finder",
        {DomainSpec("com.apple.finder",
                    {"ShowPathbar", "ShowStatusBar", "ShowSidebar", "FXPreferredViewStyle", "NewWindowTarget",
                     "NewWindowTargetPath", "AppleShowAllFiles", "FXDefaultSearchScope", "_FXShowPosixPathInTitle",
                     "_FXSortFoldersFirst", "FXEnableExtensionChangeWarning", "FXRemoveOldTrashItems",
                     "WarnOnEmptyTrash", "ShowExternalHardDrivesOnDesktop", "ShowHardDrivesOnDesktop",
                     "ShowRemovableMediaOnDesktop", "ShowMountedServersOnDesktop"},
                    {}, {"NewWindowTargetPath"}),
         DomainSpec(globalDomain, {"AppleShowAllExtensions"})},
        {"Finder"});
    return spec;
}

// The Dock's domain is split between this preset, missioncontrol() and desktop(). Their key lists
// don't overlap, which keeps one setting from belonging to two areas; check the other two before
// adding a key.
const DefaultsModuleSpec& hotcorners() {
    static const DefaultsModuleSpec spec =
        preset("hotcorners", "Hot Corners", {DomainSpec("com.apple.dock", hotCornerKeys())}, {"Dock"});
    return spec;
}

// Trackpad choices are spread over four domains, and com.apple.mouse.tapBehavior is listed in both
// the global domain and its per-host form. There is no process to restart, so the spec asks for a
// logout instead. The scroll direction key is listed here and not under the mouse.
const DefaultsModuleSpec& trackpad() {
    static const DefaultsModuleSpec spec = preset(
        "trackpad", "Trackpad",
        {DomainSpec("com.apple.AppleMultitouchTrackpad", multitouchTrackpadKeys()),
         DomainSpec("com.apple.driver.AppleBluetoothMultitouch.trackpad", multitouchTrackpadKeys()),
         DomainSpec(globalDomain, {"com.apple.trackpad.scaling", "com.apple.swipescrolldirection",
                                   "com.apple.trackpad.forceClick", "com.apple.mouse.tapBehavior"}),
         DomainSpec(std::string(byHost) + globalDomain,
                    {"com.apple.mouse.tapBehavior", "com.apple.trackpad.enableSecondaryClick",
                     "com.apple.trackpad.trackpadCornerClickBehavior", "com.apple.trackpad.scrollBehavior",
                     "com.apple.trackpad.momentumScroll", "com.apple.trackpad.pinchGesture",
                     "com.apple.trackpad.rotateGesture", "com.apple.trackpad.twoFingerDoubleTapGesture",
                     "com.apple.trackpad.twoFingerFromRightEdgeSwipeGesture",
                     "com.apple.trackpad.threeFingerDragGesture", "com.apple.trackpad.threeFingerTapGesture",
                     "com.apple.trackpad.threeFingerHorizSwipeGesture",
                     "com.apple.trackpad.threeFingerVertSwipeGesture",
                     "com.apple.trackpad.fourFingerHorizSwipeGesture",
                     "com.apple.trackpad.fourFingerVertSwipeGesture",
                     "com.apple.trackpad.fourFingerPinchSwipeGesture",
                     "com.apple.trackpad.fiveFingerPinchSwipeGesture"})},
        {}, /*requiresLogout=*/true);
    return spec;
}

// What the Fn key does when pressed sits in the HIToolbox domain, while the function-key state is
// a global key, so both domains are needed to cover that key. Takes effect through a logout, with
// no restart target.
const DefaultsModuleSpec& keyboard() {
    static const DefaultsModuleSpec spec = preset(
        "keyboard", "Keyboard",
        {DomainSpec(globalDomain,
                    {"KeyRepeat", "InitialKeyRepeat", "com.apple.keyboard.fnState", "ApplePressAndHoldEnabled",
                     "AppleKeyboardUIMode", "NSAutomaticCapitalizationEnabled", "NSAutomaticDashSubstitutionEnabled",
                     "NSAutomaticPeriodSubstitutionEnabled", "NSAutomaticQuoteSubstitutionEnabled",
                     "NSAutomaticSpellingCorrectionEnabled", "NSAutomaticTextCompletionEnabled"}),
         DomainSpec("com.apple.HIToolbox", {"AppleFnUsageType"})},
        {}, /*requiresLogout=*/true);
    return spec;
}

// The first two domains give an empty key list and select through the later lists. The lists are
// told apart by position, so the empty braces must stay. In the second domain, "NSStatusItem
// Visible Item-" in the last list begins with the "NSStatusItem Visible" of the third argument;
// change the two with each other in mind.
const DefaultsModuleSpec& menubar() {
    static const DefaultsModuleSpec spec = preset(
        "menubar", "Menu Bar",
        {DomainSpec("ByHost:com.apple.controlcenter", {}, {""}, {}, {"IRServiceToken", "Last", "Has"}),
         DomainSpec("com.apple.controlcenter", {}, {"NSStatusItem Visible"}, {}, {"NSStatusItem Visible Item-"}),
         DomainSpec("com.apple.menuextra.clock",
                    {"ShowAMPM", "ShowDate", "ShowDayOfWeek", "ShowSeconds", "FlashDateSeparators", "IsAnalog"}),
         DomainSpec(globalDomain, {"_HIHideMenuBar", "AppleMenuBarVisibleInFullscreen"})},
        {"ControlCenter", "SystemUIServer"});
    return spec;
}

// macOS stores AppleInterfaceStyle for the dark look and leaves the key out for the light one, so
// its absence carries meaning too. Names no restart target and no logout.
const DefaultsModuleSpec& appearance() {
    static const DefaultsModuleSpec spec = preset(
        "appearance", "Appearance",
        {DomainSpec(globalDomain,
                    {"AppleInterfaceStyle", "AppleInterfaceStyleSwitchesAutomatically", "AppleAccentColor",
                     "AppleHighlightColor", "AppleShowScrollBars", "NSTableViewDefaultSizeMode",
                     "AppleReduceDesktopTinting", "AppleFontSmoothing", "AppleScrollerPagingBehavior"})},
        {});
    return spec;
}

// The location key is listed a second time in the last list because its value is a folder path,
// just as with Finder's NewWindowTargetPath.
const DefaultsModuleSpec& screenshots() {
    static const DefaultsModuleSpec spec = preset(
        "screenshots", "Screenshots",
        {DomainSpec("com.apple.screencapture", {"location", "type", "disable-shadow", "show-thumbnail", "include-date"},
                    {}, {"location"})},
        {"SystemUIServer"});
    return spec;
}

// Shares the Dock's domain with the hot corners and desktop presets, and like them names the Dock
// as its restart target. The rule for switching spaces on activation is a global key.
const DefaultsModuleSpec& missioncontrol() {
    static const DefaultsModuleSpec spec = preset(
        "missioncontrol", "Mission Control",
        {DomainSpec("com.apple.dock",
                    {"mru-spaces", "expose-group-apps", "expose-animation-duration", "showAppExposeGestureEnabled",
                     "showMissionControlGestureEnabled", "showDesktopGestureEnabled", "showLaunchpadGestureEnabled"}),
         DomainSpec(globalDomain, {"AppleSpacesSwitchOnActivate"})},
        {"Dock"});
    return spec;
}

// Pointer speed and double-click timing are global keys, apart from the gesture keys in the two
// multitouch domains. The com.apple.mouse.tapBehavior key belongs to the trackpad preset despite
// its name.
const DefaultsModuleSpec& mouse() {
    static const DefaultsModuleSpec spec = preset(
        "mouse", "Mouse",
        {DomainSpec("com.apple.AppleMultitouchMouse", multitouchMouseKeys()),
         DomainSpec("com.apple.driver.AppleBluetoothMultitouch.mouse", multitouchMouseKeys()),
         DomainSpec(globalDomain, {"com.apple.mouse.scaling", "com.apple.mouse.linear", "com.apple.scrollwheel.scaling",
                                   "com.apple.mouse.doubleClickThreshold"})},
        {}, /*requiresLogout=*/true);
    return spec;
}

// The alert sound keys are global, but the choice of output device for alerts is kept per host,
// hence the second domain.
const DefaultsModuleSpec& sound() {
    static const DefaultsModuleSpec spec = preset(
        "sound", "Sound",
        {DomainSpec(globalDomain, {"com.apple.sound.beep.sound", "com.apple.sound.beep.volume",
                                   "com.apple.sound.beep.flash", "com.apple.sound.beep.feedback",
                                   "com.apple.sound.uiaudio.enabled"}),
         DomainSpec("ByHost:com.apple.soundpref", {"AlertsUseMainDevice"})},
        {});
    return spec;
}

// Gathers window behaviour from three domains. The Dock is the restart target because of the three
// com.apple.dock keys, which neither the hot corners nor the Mission Control preset lists.
const DefaultsModuleSpec& desktop() {
    static const DefaultsModuleSpec spec = preset(
        "desktop", "Desktop & Windows",
        {DomainSpec("com.apple.WindowManager",
                    {"GloballyEnabled", "AutoHide", "AppWindowGroupingBehavior", "HideDesktop",
                     "StandardHideDesktopIcons", "StandardHideWidgets", "StageManagerHideWidgets",
                     "EnableStandardClickToShowDesktop", "EnableTilingByEdgeDrag", "EnableTopTilingByEdgeDrag",
                     "EnableTilingOptionAccelerator", "EnableTiledWindowMargins"}),
         DomainSpec("com.apple.dock", {"launchanim", "showhidden", "scroll-to-open"}),
         DomainSpec(globalDomain,
                    {"AppleActionOnDoubleClick", "AppleMiniaturizeOnDoubleClick", "AppleWindowTabbingMode",
                     "NSCloseAlwaysConfirmsChanges", "NSQuitAlwaysKeepsWindows", "NSAutomaticWindowAnimationsEnabled",
                     "NSWindowResizeTime", "com.apple.springing.enabled", "com.apple.springing.delay"})},
        {"Dock"});
    return spec;
}

// The same domain name is used in two forms: the per-host one holds the idle time and the chosen
// saver, the plain one the password rules. Dropping the prefix from the first would merge two
// different stores.
const DefaultsModuleSpec& lockscreen() {
    static const DefaultsModuleSpec spec = preset(
        "lockscreen", "Lock Screen & Screen Saver",
        {DomainSpec("ByHost:com.apple.screensaver", {"idleTime", "showClock", "moduleDict"}),
         DomainSpec("com.apple.screensaver", {"askForPassword", "askForPasswordDelay"})},
        {});
    return spec;
}

// The one preset that asks for full disk access. The logout flag is spelled out as false because
// the arguments are positional and it comes first.
const DefaultsModuleSpec& accessibility() {
    static const DefaultsModuleSpec spec = preset(
        "accessibility", "Accessibility",
        {DomainSpec("com.apple.universalaccess",
                    {"reduceMotion", "reduceTransparency", "increaseContrast", "differentiateWithoutColor",
                     "showToolbarButtonShapes", "flashScreen", "mouseDriverCursorSize", "cursorIsCustomized",
                     "closeViewScrollWheelToggle", "closeViewHotkeysEnabled", "closeViewSmoothImages", "stickyKey",
                     "slowKey", "slowKeyDelay", "mouseDriver", "virtualKeyboardOnOff", "hoverTextEnabled",
                     "hoverTypingEnabled", "dwellEnabled", "liveSpeechEnabled", "keyboardAccessFocusRingTimeout"})},
        {}, /*requiresLogout=*/false, /*requiresFullDiskAccess=*/true);
    return spec;
}

// The order here is the order in which these areas are captured, compared and shown. The list
// holds its own copies of the specs, and modules() hands out pointers to those copies.
const std::vector<DefaultsModuleSpec>& all() {
    static const std::vector<DefaultsModuleSpec> list = {
        finder(),      hotcorners(), trackpad(), keyboard(), menubar(),  appearance(),   screenshots(),
        missioncontrol(), mouse(),   sound(),    desktop(),  lockscreen(), accessibility()};
    return list;
}

// Compares ids exactly, case included, and returns a copy, so the caller may change it without
// touching the shared list. For example, "mouse" finds the ninth entry, while "dock" gives nullopt
// because the Dock isn't a preset.
std::optional<DefaultsModuleSpec> spec(std::string_view id) {
    for (const auto& s : all()) {
        if (s.id == id) return s;
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<DefaultsDomainModule>> modules(std::shared_ptr<PreferencesStore> store,
                                                           const std::string& home) {
    // The thirteen modules are made at every launch: they share one block
    // (each pointer keeps it alive) and one copy of their home, and point at
    // their presets, which live as long as the program, instead of copying
    // every key list (a pointer with no owner counts nothing).
    const std::vector<DefaultsModuleSpec>& specs = all();
    // Copied once from the caller's string, which may therefore go away after this call.
    const auto sharedHome = std::make_shared<const std::string>(home);
    auto block = std::make_shared<std::vector<DefaultsDomainModule>>();
    // Required, not just faster: the pointers handed out below aim at elements of this vector, and
    // a reallocation while it grows would leave the earlier ones dangling.
    block->reserve(specs.size());
    std::vector<std::shared_ptr<DefaultsDomainModule>> list;
    list.reserve(specs.size());
    for (const auto& s : specs) {
        // Takes the address of the entry inside the static list, so the loop must bind by
        // reference; with a copy, the pointer would outlive its target.
        block->emplace_back(std::shared_ptr<const DefaultsModuleSpec>(std::shared_ptr<const DefaultsModuleSpec>(), &s),
                            store, sharedHome);
        // Shares ownership of the whole block while pointing at one element, so holding a single
        // module keeps the memory of all thirteen.
        list.push_back(std::shared_ptr<DefaultsDomainModule>(block, &block->back()));
    }
    return list;
}

}  // namespace quillmere::SettingsPresets
