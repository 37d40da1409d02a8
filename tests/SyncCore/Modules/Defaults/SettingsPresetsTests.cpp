/*
 * Pins the catalogue of settings areas and checks how modules made from it behave. A literal table
 * repeats the catalogue and is compared with it entry by entry, so a change to a key, a flag or
 * the order must be made in both places. Further tests cover lookup by id, the lifetime of modules
 * that are created together, and ownership, meaning which preference keys an area may read, write
 * or remove. Capture and apply run against an in-memory store seeded by each test, never against
 * the preferences of the machine running them. The last two tests scan the whole catalogue for
 * rules that no single entry can show.
 */
#include "SyncCore/Modules/SettingsPresets.hpp"

#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using Strings = std::vector<std::string>;

// Keys are owned by exact name, prefixes by how a key begins, and the excluded prefixes take keys
// back out of what the prefixes claim. An empty string as prefix matches every key, which is how
// the menu bar's per-host domain owns all but three groups. In this table a path key is also
// listed among the keys. "ByHost:" at the start of a domain marks a separate domain:
// "NSGlobalDomain" and "ByHost:NSGlobalDomain" are listed side by side with different keys.
struct ExpectedDomain {
    std::string domain;
    Strings keys;
    Strings prefixes;
    Strings pathKeys;
    Strings excludedPrefixes;
};

// The table fills these fields by position, so their order is part of its meaning. The two flags
// stand next to each other and have the same type: swapping them would still compile, but would
// turn the trackpad's needed logout into a demand for full disk access, and the reverse for
// accessibility.
struct ExpectedPreset {
    std::string id;
    std::string displayName;
    Strings restartTargets;
    bool requiresLogout;
    bool requiresFullDiskAccess;
    std::vector<ExpectedDomain> domains;
};

// The carried vocabulary, area by area, in catalogue order.
const std::vector<ExpectedPreset> expectedPresets = {
    {"finder",
     "Finder",
     {"Finder"},
     false,
     false,
     {
         {"com.apple.finder",
          {"ShowPathbar", "ShowStatusBar", "ShowSidebar", "FXPreferredViewStyle", "NewWindowTarget",
           "NewWindowTargetPath", "AppleShowAllFiles", "FXDefaultSearchScope", "_FXShowPosixPathInTitle",
           "_FXSortFoldersFirst", "FXEnableExtensionChangeWarning", "FXRemoveOldTrashItems", "WarnOnEmptyTrash",
           "ShowExternalHardDrivesOnDesktop", "ShowHardDrivesOnDesktop", "ShowRemovableMediaOnDesktop",
           "ShowMountedServersOnDesktop"},
          {},
          {"NewWindowTargetPath"},
          {}},
         {"NSGlobalDomain", {"AppleShowAllExtensions"}, {}, {}, {}},
     }},
    {"hotcorners",
     "Hot Corners",
     {"Dock"},
     false,
     false,
     {
         {"com.apple.dock",
          {"wvous-tl-corner", "wvous-tl-modifier", "wvous-tr-corner", "wvous-tr-modifier", "wvous-bl-corner",
           "wvous-bl-modifier", "wvous-br-corner", "wvous-br-modifier"},
          {},
          {},
          {}},
     }},
    {"trackpad",
     "Trackpad",
     {},
     true,
     false,
     {
         {"com.apple.AppleMultitouchTrackpad",
          {"Clicking",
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
           "USBMouseStopsTrackpad"},
          {},
          {},
          {}},
         {"com.apple.driver.AppleBluetoothMultitouch.trackpad",
          {"Clicking",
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
           "USBMouseStopsTrackpad"},
          {},
          {},
          {}},
         {"NSGlobalDomain",
          {"com.apple.trackpad.scaling", "com.apple.swipescrolldirection", "com.apple.trackpad.forceClick",
           "com.apple.mouse.tapBehavior"},
          {},
          {},
          {}},
         {"ByHost:NSGlobalDomain",
          {"com.apple.mouse.tapBehavior", "com.apple.trackpad.enableSecondaryClick",
           "com.apple.trackpad.trackpadCornerClickBehavior", "com.apple.trackpad.scrollBehavior",
           "com.apple.trackpad.momentumScroll", "com.apple.trackpad.pinchGesture", "com.apple.trackpad.rotateGesture",
           "com.apple.trackpad.twoFingerDoubleTapGesture", "com.apple.trackpad.twoFingerFromRightEdgeSwipeGesture",
           "com.apple.trackpad.threeFingerDragGesture", "com.apple.trackpad.threeFingerTapGesture",
           "com.apple.trackpad.threeFingerHorizSwipeGesture", "com.apple.trackpad.threeFingerVertSwipeGesture",
           "com.apple.trackpad.fourFingerHorizSwipeGesture", "com.apple.trackpad.fourFingerVertSwipeGesture",
           "com.apple.trackpad.fourFingerPinchSwipeGesture", "com.apple.trackpad.fiveFingerPinchSwipeGesture"},
          {},
          {},
          {}},
     }},
    {"keyboard",
     "Keyboard",
     {},
     true,
     false,
     {
         {"NSGlobalDomain",
          {"KeyRepeat", "InitialKeyRepeat", "com.apple.keyboard.fnState", "ApplePressAndHoldEnabled",
           "AppleKeyboardUIMode", "NSAutomaticCapitalizationEnabled", "NSAutomaticDashSubstitutionEnabled",
           "NSAutomaticPeriodSubstitutionEnabled", "NSAutomaticQuoteSubstitutionEnabled",
           "NSAutomaticSpellingCorrectionEnabled", "NSAutomaticTextCompletionEnabled"},
          {},
          {},
          {}},
         {"com.apple.HIToolbox", {"AppleFnUsageType"}, {}, {}, {}},
     }},
    {"menubar",
     "Menu Bar",
     {"ControlCenter", "SystemUIServer"},
     false,
     false,
     {
         {"ByHost:com.apple.controlcenter", {}, {""}, {}, {"IRServiceToken", "Last", "Has"}},
         {"com.apple.controlcenter", {}, {"NSStatusItem Visible"}, {}, {"NSStatusItem Visible Item-"}},
         {"com.apple.menuextra.clock",
          {"ShowAMPM", "ShowDate", "ShowDayOfWeek", "ShowSeconds", "FlashDateSeparators", "IsAnalog"},
          {},
          {},
          {}},
         {"NSGlobalDomain", {"_HIHideMenuBar", "AppleMenuBarVisibleInFullscreen"}, {}, {}, {}},
     }},
    {"appearance",
     "Appearance",
     {},
     false,
     false,
     {
         {"NSGlobalDomain",
          {"AppleInterfaceStyle", "AppleInterfaceStyleSwitchesAutomatically", "AppleAccentColor", "AppleHighlightColor",
           "AppleShowScrollBars", "NSTableViewDefaultSizeMode", "AppleReduceDesktopTinting", "AppleFontSmoothing",
           "AppleScrollerPagingBehavior"},
          {},
          {},
          {}},
     }},
    {"screenshots",
     "Screenshots",
     {"SystemUIServer"},
     false,
     false,
     {
         {"com.apple.screencapture",
          {"location", "type", "disable-shadow", "show-thumbnail", "include-date"},
          {},
          {"location"},
          {}},
     }},
    {"missioncontrol",
     "Mission Control",
     {"Dock"},
     false,
     false,
     {
         {"com.apple.dock",
          {"mru-spaces", "expose-group-apps", "expose-animation-duration", "showAppExposeGestureEnabled",
           "showMissionControlGestureEnabled", "showDesktopGestureEnabled", "showLaunchpadGestureEnabled"},
          {},
          {},
          {}},
         {"NSGlobalDomain", {"AppleSpacesSwitchOnActivate"}, {}, {}, {}},
     }},
    {"mouse",
     "Mouse",
     {},
     true,
     false,
     {
         {"com.apple.AppleMultitouchMouse",
          {"MouseButtonMode", "MouseButtonDivision", "MouseHorizontalScroll", "MouseVerticalScroll",
           "MouseMomentumScroll", "MouseOneFingerDoubleTapGesture", "MouseTwoFingerDoubleTapGesture",
           "MouseTwoFingerHorizSwipeGesture"},
          {},
          {},
          {}},
         {"com.apple.driver.AppleBluetoothMultitouch.mouse",
          {"MouseButtonMode", "MouseButtonDivision", "MouseHorizontalScroll", "MouseVerticalScroll",
           "MouseMomentumScroll", "MouseOneFingerDoubleTapGesture", "MouseTwoFingerDoubleTapGesture",
           "MouseTwoFingerHorizSwipeGesture"},
          {},
          {},
          {}},
         {"NSGlobalDomain",
          {"com.apple.mouse.scaling", "com.apple.mouse.linear", "com.apple.scrollwheel.scaling",
           "com.apple.mouse.doubleClickThreshold"},
          {},
          {},
          {}},
     }},
    {"sound",
     "Sound",
     {},
     false,
     false,
     {
         {"NSGlobalDomain",
          {"com.apple.sound.beep.sound", "com.apple.sound.beep.volume", "com.apple.sound.beep.flash",
           "com.apple.sound.beep.feedback", "com.apple.sound.uiaudio.enabled"},
          {},
          {},
          {}},
         {"ByHost:com.apple.soundpref", {"AlertsUseMainDevice"}, {}, {}, {}},
     }},
    {"desktop",
     "Desktop & Windows",
     {"Dock"},
     false,
     false,
     {
         {"com.apple.WindowManager",
          {"GloballyEnabled", "AutoHide", "AppWindowGroupingBehavior", "HideDesktop", "StandardHideDesktopIcons",
           "StandardHideWidgets", "StageManagerHideWidgets", "EnableStandardClickToShowDesktop",
           "EnableTilingByEdgeDrag", "EnableTopTilingByEdgeDrag", "EnableTilingOptionAccelerator",
           "EnableTiledWindowMargins"},
          {},
          {},
          {}},
         {"com.apple.dock", {"launchanim", "showhidden", "scroll-to-open"}, {}, {}, {}},
         {"NSGlobalDomain",
          {"AppleActionOnDoubleClick", "AppleMiniaturizeOnDoubleClick", "AppleWindowTabbingMode",
           "NSCloseAlwaysConfirmsChanges", "NSQuitAlwaysKeepsWindows", "NSAutomaticWindowAnimationsEnabled",
           "NSWindowResizeTime", "com.apple.springing.enabled", "com.apple.springing.delay"},
          {},
          {},
          {}},
     }},
    {"lockscreen",
     "Lock Screen & Screen Saver",
     {},
     false,
     false,
     {
         {"ByHost:com.apple.screensaver", {"idleTime", "showClock", "moduleDict"}, {}, {}, {}},
         {"com.apple.screensaver", {"askForPassword", "askForPasswordDelay"}, {}, {}, {}},
     }},
    {"accessibility",
     "Accessibility",
     {},
     false,
     true,
     {
         {"com.apple.universalaccess",
          {"reduceMotion",
           "reduceTransparency",
           "increaseContrast",
           "differentiateWithoutColor",
           "showToolbarButtonShapes",
           "flashScreen",
           "mouseDriverCursorSize",
           "cursorIsCustomized",
           "closeViewScrollWheelToggle",
           "closeViewHotkeysEnabled",
           "closeViewSmoothImages",
           "stickyKey",
           "slowKey",
           "slowKeyDelay",
           "mouseDriver",
           "virtualKeyboardOnOff",
           "hoverTextEnabled",
           "hoverTypingEnabled",
           "dwellEnabled",
           "liveSpeechEnabled",
           "keyboardAccessFocusRingTimeout"},
          {},
          {},
          {}},
     }},
};

// Entries are paired by index, so the order of areas, of domains inside an area and of keys inside
// a domain all count. Moving a key within its list fails this test even though the set of keys is
// the same.
TEST(SettingsPresets, CatalogueMatchesTheCarriedVocabulary) {
    const auto& all = SettingsPresets::all();
    // Stops the test on a mismatch, since the loop runs to the catalogue's size and would
    // otherwise index past the end of a shorter table.
    ASSERT_EQ(all.size(), expectedPresets.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const DefaultsModuleSpec& spec = all[i];
        const ExpectedPreset& expected = expectedPresets[i];
        // Adds the area's id to failures reported inside this iteration. The inner trace adds the
        // domain, so a failed list comparison can be traced to its entry.
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(spec.id, expected.id);
        EXPECT_EQ(spec.displayName, expected.displayName);
        EXPECT_EQ(spec.restartTargets, expected.restartTargets);
        EXPECT_EQ(spec.requiresLogout, expected.requiresLogout);
        EXPECT_EQ(spec.requiresFullDiskAccess, expected.requiresFullDiskAccess);
        // The interval is the same for all areas, so it is checked here and has no column in the
        // table.
        EXPECT_EQ(spec.pollInterval, 10.0);
        // This guards the inner loop in the same way, because it uses one index for both domain
        // lists.
        ASSERT_EQ(spec.domains.size(), expected.domains.size());
        for (std::size_t d = 0; d < spec.domains.size(); ++d) {
            SCOPED_TRACE(expected.domains[d].domain);
            EXPECT_EQ(spec.domains[d].domain, expected.domains[d].domain);
            EXPECT_EQ(spec.domains[d].keys, expected.domains[d].keys);
            EXPECT_EQ(spec.domains[d].prefixes, expected.domains[d].prefixes);
            EXPECT_EQ(spec.domains[d].pathKeys, expected.domains[d].pathKeys);
            EXPECT_EQ(spec.domains[d].excludedPrefixes, expected.domains[d].excludedPrefixes);
        }
    }
}

// Ties together the ways to reach a spec: the named accessors, the full list, the lookup by id and
// the modules built from the list. They must agree on content and, where there is a sequence, on
// order.
TEST(SettingsPresets, NamedSpecsLookupAndModules) {
    // The order here has to follow the catalogue, because the loops below compare by position. A
    // new area needs a line at the matching place, or the size check fails.
    const std::vector<const DefaultsModuleSpec*> named = {
        &SettingsPresets::finder(),       &SettingsPresets::hotcorners(),     &SettingsPresets::trackpad(),
        &SettingsPresets::keyboard(),     &SettingsPresets::menubar(),        &SettingsPresets::appearance(),
        &SettingsPresets::screenshots(),  &SettingsPresets::missioncontrol(), &SettingsPresets::mouse(),
        &SettingsPresets::sound(),        &SettingsPresets::desktop(),        &SettingsPresets::lockscreen(),
        &SettingsPresets::accessibility()};
    ASSERT_EQ(named.size(), SettingsPresets::all().size());
    std::set<std::string> ids;
    for (std::size_t i = 0; i < named.size(); ++i) {
        // The specs are compared by value, not by address, so an accessor may return its own
        // object as long as the content is equal.
        EXPECT_EQ(*named[i], SettingsPresets::all()[i]);
        EXPECT_EQ(SettingsPresets::spec(named[i]->id), *named[i]);
        ids.insert(named[i]->id);
    }
    // A set keeps one entry for each distinct id. Two areas sharing an id would make it smaller
    // than the list, and lookup by id could then reach only one of them.
    EXPECT_EQ(ids.size(), named.size());
    // Unknown ids give nullopt. "dock" is no preset, although several presets write to the Dock's
    // domain, and lookup is case-sensitive: "Finder" is the display name, while the id is
    // "finder".
    EXPECT_EQ(SettingsPresets::spec("dock"), std::nullopt);
    EXPECT_EQ(SettingsPresets::spec("Finder"), std::nullopt);

    // Modules come back in catalogue order, one for each spec, all with the home passed in.
    const auto modules = SettingsPresets::modules(std::make_shared<InMemoryPreferencesStore>(), "/Users/ann");
    ASSERT_EQ(modules.size(), named.size());
    for (std::size_t i = 0; i < modules.size(); ++i) {
        EXPECT_EQ(modules[i]->spec(), *named[i]);
        EXPECT_EQ(modules[i]->itemID(), named[i]->id);
        EXPECT_EQ(modules[i]->home(), "/Users/ann");
    }
}

// The preset modules are made together; each one, and each copy of one,
// must stand on its own once the others are gone.
TEST(SettingsPresets, EachModuleOutlivesTheOthersAndItsCopiesOutliveIt) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    // Gives the lock screen module a value to find when it captures after its siblings are gone.
    // An empty store would not show whether the store is still reachable.
    store->write("com.apple.screensaver", {{"askForPassword", PreferenceValue(1)}});
    // The text is longer than the inline buffer of common std::string implementations, so it lives
    // on the heap. A module that merely pointed at a sibling's string would then refer to freed
    // memory, not to bytes that happen to remain in place.
    const std::string home = "/Users/someone-with-a-long-name/home";
    std::shared_ptr<DefaultsDomainModule> kept;
    std::optional<DefaultsDomainModule> copied;
    {
        // The vector lives only in this block. When it ends, every module is released except the
        // one that "kept" shares, while "copied" holds a separate object made from the first
        // module and no share in the original.
        auto modules = SettingsPresets::modules(store, home);
        const auto lockscreen = std::find_if(modules.begin(), modules.end(),
                                             [](const auto& module) { return module->itemID() == "lockscreen"; });
        // The iterator is dereferenced next, so a missing module has to end the test here.
        ASSERT_NE(lockscreen, modules.end());
        kept = *lockscreen;
        // The first module is the Finder one because modules follow catalogue order. The spec and
        // path expected of the copy below depend on that.
        copied.emplace(*modules.front());
    }
    EXPECT_EQ(kept->home(), home);
    EXPECT_EQ(kept->spec(), SettingsPresets::lockscreen());
    // Capturing uses the spec, the home and the store together, so it shows more than the two
    // accessors above. The encoded text is searched for the key name because the payload nests the
    // keys under their domains.
    const JSONValue captured = kept->capture();
    ASSERT_NE(captured.objectValue(), nullptr);
    EXPECT_NE(CanonicalJSON::encode(captured).find("askForPassword"), std::string::npos);
    // Releases the last of the modules created together. The original of "copied" went with the
    // block above, so from here on the copy has nothing but its own state to rely on.
    kept.reset();
    EXPECT_EQ(copied->home(), home);
    EXPECT_EQ(copied->spec(), SettingsPresets::finder());
    // The first watched path is built from the home and the spec's first domain:
    // "com.apple.finder" becomes a plist of that name in the home's preferences folder. It comes
    // out right only if both survived the copy.
    EXPECT_EQ(copied->watchPaths().front().path,
              std::filesystem::path(home + "/Library/Preferences/com.apple.finder.plist"));
}

// Control Centre settings lie in two domains with opposite rules: the per-host one owns everything
// except some prefixes, the shared one owns nothing except one prefix.
TEST(SettingsPresets, MenuBarOwnershipOfControlCentre) {
    // The empty prefix claims each key first and the exclusions then win. "LastHeartbeat" begins
    // with "Last" and is given up, while "lastLower" differs in case and stays owned.
    const auto byHost = *SettingsPresets::menubar().domain("ByHost:com.apple.controlcenter");
    for (const char* key : {"IRServiceTokenX", "LastHeartbeat", "HasSeenIntro"}) EXPECT_FALSE(byHost.owns(key)) << key;
    for (const char* key : {"BatteryShowPercentage", "WiFi", "lastLower"}) EXPECT_TRUE(byHost.owns(key)) << key;

    // The exclusion is longer than the prefix it cuts into. "NSStatusItem Visible Item-0" matches
    // both and is given up, "NSStatusItem Visible WiFi" matches only the prefix and is owned, and
    // the "Preferred Position" key never matches the prefix at all.
    const auto shared = *SettingsPresets::menubar().domain("com.apple.controlcenter");
    EXPECT_TRUE(shared.owns("NSStatusItem Visible WiFi"));
    EXPECT_FALSE(shared.owns("NSStatusItem Visible Item-0"));
    EXPECT_FALSE(shared.owns("NSStatusItem Preferred Position WiFi"));
}

// Excluded keys must be left alone in both directions: they are not captured, and applying a
// payload neither writes nor removes them, even when the payload names them.
TEST(SettingsPresets, MenuBarNeverTouchesExcludedPerHostKeys) {
    auto store = std::make_shared<InMemoryPreferencesStore>(std::map<std::string, PreferenceValues>{
        {"ByHost:com.apple.controlcenter",
         {{"LastHeartbeat", PreferenceValue(1)}, {"HasSeen", PreferenceValue(true)}, {"Sound", PreferenceValue(8)}}}});
    DefaultsDomainModule module{SettingsPresets::menubar(), store, "/Users/ann"};
    // Of the three stored keys only "Sound" is owned, so "LastHeartbeat" and "HasSeen" do not show
    // up in the captured domain.
    EXPECT_EQ(*module.capture().member("ByHost:com.apple.controlcenter"), JSONValue::object({{"Sound", 8}}));

    Snapshot snapshot;
    snapshot.item = "menubar";
    snapshot.payload = JSONValue::object(
        {{"ByHost:com.apple.controlcenter", JSONValue::object({{"LastHeartbeat", 9}, {"Battery", 2}})}});
    // Applying makes the owned keys of this domain match the payload. "Battery" is added with 2,
    // and "Sound" is removed because it is owned but missing from the payload. "LastHeartbeat"
    // stays 1 although the payload says 9, and "HasSeen" stays although the payload lacks it; both
    // are excluded.
    module.apply(snapshot);
    EXPECT_EQ(store->read("ByHost:com.apple.controlcenter"), (PreferenceValues{{"Battery", PreferenceValue(2)},
                                                                               {"HasSeen", PreferenceValue(true)},
                                                                               {"LastHeartbeat", PreferenceValue(1)}}));
}

// The built-in and the Bluetooth trackpad domain list the same keys, but each is captured on its
// own. A value found in one is neither copied into the other nor merged with it, so "Clicking" and
// "Dragging" each stay where they were stored.
TEST(SettingsPresets, TrackpadKeysAreCapturedFromWhicheverDomainHasThem) {
    auto store = std::make_shared<InMemoryPreferencesStore>(std::map<std::string, PreferenceValues>{
        {"com.apple.AppleMultitouchTrackpad", {{"Clicking", PreferenceValue(true)}}},
        {"com.apple.driver.AppleBluetoothMultitouch.trackpad", {{"Dragging", PreferenceValue(1)}}}});
    DefaultsDomainModule module{SettingsPresets::trackpad(), store, "/Users/ann"};
    const JSONValue payload = module.capture();
    EXPECT_EQ(*payload.member("com.apple.AppleMultitouchTrackpad"), JSONValue::object({{"Clicking", true}}));
    EXPECT_EQ(*payload.member("com.apple.driver.AppleBluetoothMultitouch.trackpad"),
              JSONValue::object({{"Dragging", 1}}));
    // A domain with nothing stored still appears in the payload, as an empty object. The member
    // lookup can therefore be dereferenced here.
    EXPECT_EQ(*payload.member("ByHost:NSGlobalDomain"), JSONValue::object({}));
}

// Collects each path key as "area:domain:key" and compares the full list, so a path key added to
// any other area fails here, as does a change in the order of the two areas.
TEST(SettingsPresets, OnlyScreenshotLocationAndFinderTargetAreHomeRelative) {
    std::vector<std::string> pathKeys;
    for (const auto& spec : SettingsPresets::all()) {
        for (const auto& domain : spec.domains) {
            for (const auto& key : domain.pathKeys) pathKeys.push_back(spec.id + ":" + domain.domain + ":" + key);
        }
    }
    EXPECT_EQ(pathKeys,
              (Strings{"finder:com.apple.finder:NewWindowTargetPath", "screenshots:com.apple.screencapture:location"}));
}

// Several areas write to the Dock's domain, and applying one removes keys it owns that its payload
// lacks. If two areas owned the same key, applying one could overwrite or delete what the other
// had just set.
TEST(SettingsPresets, AreasSharingTheDockDomainOwnDisjointKeys) {
    // The Dock area's own keys: its plain settings and its two tile lists.
    const Strings dockModuleKeys = {"orientation",
                                    "tilesize",
                                    "magnification",
                                    "largesize",
                                    "autohide",
                                    "autohide-delay",
                                    "autohide-time-modifier",
                                    "show-recents",
                                    "mineffect",
                                    "minimize-to-application",
                                    "show-process-indicators",
                                    "static-only",
                                    "persistent-apps",
                                    "persistent-others"};
    // The set counts distinct keys and the total counts every listing, so the two agree only when
    // no key is listed twice. The Dock's own 14 keys, 8 from hot corners, 7 from Mission Control
    // and 3 from the desktop area make 32 in both. A key listed twice would leave 31 in the set
    // against 32 in the total.
    std::set<std::string> seen(dockModuleKeys.begin(), dockModuleKeys.end());
    std::size_t total = dockModuleKeys.size();
    for (const auto& spec : SettingsPresets::all()) {
        for (const auto& domain : spec.domains) {
            if (domain.domain != "com.apple.dock") continue;
            // The count sees only keys listed by name. A prefix could claim keys of another area
            // without adding to either number, so prefixes are ruled out for this domain.
            EXPECT_TRUE(domain.prefixes.empty()) << spec.id;
            seen.insert(domain.keys.begin(), domain.keys.end());
            total += domain.keys.size();
        }
    }
    EXPECT_EQ(seen.size(), total);
}

}  // namespace
}  // namespace quillmere
