/*
 * Checks how DefaultsDomainModule moves one settings area between preference domains and a JSON
 * payload, using in-memory stores whose recorded writes, removals and synchronise counts the tests
 * read back. The FinderApply fixture holds the state before an apply; its tests send payloads
 * through apply and compare both the calls made and the values left behind. The later tests carry
 * a payload from one home folder to another, then turn to error passing, watch paths, values taken
 * from the spec, and key ownership in DomainSpec. Where a store has to fail, a small
 * PreferencesStore subclass throws.
 */
#include "SyncCore/Modules/DefaultsDomainModule.hpp"

#include "SyncCore/Modules/ModuleError.hpp"
#include "SyncCore/Modules/SettingsPresets.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "SyncCore/Preferences/PreferencesDomain.hpp"
#include "SyncCore/Preferences/PreferencesError.hpp"
#include "tests/support/ExpectThrows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using Write = InMemoryPreferencesStore::Write;
using Removal = InMemoryPreferencesStore::Removal;

// Only the item name and the payload are filled in; anything else in a Snapshot keeps its default.
Snapshot snapshotOf(const std::string& item, JSONValue payload) {
    Snapshot snapshot;
    snapshot.item = item;
    snapshot.payload = std::move(payload);
    return snapshot;
}

// Passes everything to an in-memory store, but fails writes to one domain.
class FailingWriteStore final : public PreferencesStore {
public:
    // The inner store is shared with the test, which can go on inspecting what got past this
    // wrapper.
    FailingWriteStore(std::shared_ptr<InMemoryPreferencesStore> inner, std::string failing)
        : inner_(std::move(inner)), failing_(std::move(failing)) {}
    PreferenceValues read(const std::string& domain) override { return inner_->read(domain); }
    void write(const std::string& domain, const PreferenceValues& values) override {
        // Throws before the inner store is reached, so that store records no write for the failing
        // domain. Reads, removals and synchronise calls for the same domain still go through.
        if (domain == failing_) throw PreferencesError::unsupportedValue(domain, "broken");
        inner_->write(domain, values);
    }
    void remove(const std::string& domain, const std::vector<std::string>& keys) override {
        inner_->remove(domain, keys);
    }
    void synchronize(const std::string& domain) override { inner_->synchronize(domain); }

private:
    std::shared_ptr<InMemoryPreferencesStore> inner_;
    std::string failing_;
};

// Members are initialised in the order they are declared: the two value maps must come before the
// store that is filled from them, and the store before the module that receives it. Googletest
// builds a new fixture for each test, so recorded calls do not carry over.
class FinderApply : public ::testing::Test {
protected:
    // Each key stands for one case against the payload below: ShowPathbar and FXPreferredViewStyle
    // differ, ShowStatusBar is equal, NewWindowTargetPath is equal once ~ is expanded to
    // /Users/bob, WarnOnEmptyTrash is owned but missing from the payload, and FXRecentFolders is
    // not owned by the area.
    const PreferenceValues finderBefore = {
        {"ShowPathbar", PreferenceValue(false)},
        {"ShowStatusBar", PreferenceValue(true)},
        {"FXPreferredViewStyle", PreferenceValue("Nlsv")},
        {"NewWindowTargetPath", PreferenceValue("file:///Users/bob/Desktop/")},
        {"WarnOnEmptyTrash", PreferenceValue(true)},
        {"FXRecentFolders", PreferenceValue(PreferenceValue::Array{PreferenceValue("x")})},
    };
    // AppleInterfaceStyle lies outside the Finder area, so apply must leave it and capture must
    // omit it. AppleShowAllExtensions already has the payload's value, which makes this a domain
    // that is named but needs no change.
    const PreferenceValues globalBefore = {
        {"AppleShowAllExtensions", PreferenceValue(false)},
        {"AppleInterfaceStyle", PreferenceValue("Dark")},
    };
    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>(
        std::map<std::string, PreferenceValues>{{"com.apple.finder", finderBefore}, {"NSGlobalDomain", globalBefore}});
    DefaultsDomainModule module{SettingsPresets::finder(), store, "/Users/bob"};

    // What another Mac (home /Users/alice) publishes.
    const JSONValue payload = JSONValue::object({
        {"com.apple.finder", JSONValue::object({
                                 {"ShowPathbar", true},
                                 {"ShowStatusBar", true},
                                 {"ShowSidebar", true},
                                 {"FXPreferredViewStyle", "clmv"},
                                 {"NewWindowTargetPath", "file://~/Desktop/"},
                             })},
        {"NSGlobalDomain", JSONValue::object({{"AppleShowAllExtensions", false}})},
    });
};

TEST_F(FinderApply, WritesChangedKeysRemovesMissingOwnedKeysAndSynchronisesEachDomainOnce) {
    module.apply(snapshotOf("finder", payload));

    EXPECT_EQ(store->writes(), (std::vector<Write>{{"com.apple.finder",
                                                    {{"FXPreferredViewStyle", PreferenceValue("clmv")},
                                                     {"ShowPathbar", PreferenceValue(true)},
                                                     {"ShowSidebar", PreferenceValue(true)}}}}));
    // FXRecentFolders is missing from the payload as well, but removal is limited to owned keys.
    EXPECT_EQ(store->removals(), (std::vector<Removal>{{"com.apple.finder", {"WarnOnEmptyTrash"}}}));
    // Both named domains, the unchanged global one included.
    EXPECT_EQ(store->synchronizeCount(), 2);

    // The expected state is built from the old one, so the comparison also covers the keys that
    // apply must not touch.
    PreferenceValues finderAfter = finderBefore;
    finderAfter.insert_or_assign("ShowPathbar", PreferenceValue(true));
    finderAfter.insert_or_assign("ShowSidebar", PreferenceValue(true));
    finderAfter.insert_or_assign("FXPreferredViewStyle", PreferenceValue("clmv"));
    finderAfter.erase("WarnOnEmptyTrash");
    EXPECT_EQ(store->read("com.apple.finder"), finderAfter);
    EXPECT_EQ(store->read("NSGlobalDomain"), globalBefore);

    // This Mac now captures what it was given.
    EXPECT_EQ(module.capture(), payload);
}

TEST_F(FinderApply, ANonObjectDomainFailsAndTouchesNothing) {
    JSONValue malformed = payload;
    // Only the global domain is broken; the Finder part is still valid and would cause writes. The
    // empty records below therefore show that the shape of every named domain is checked before
    // the first one is changed.
    malformed.mutableObject()->set("NSGlobalDomain", JSONValue::array({true}));
    testkit::expectThrows<ModuleError>([&] {
        module.apply(snapshotOf("finder", malformed));
    }, "Malformed payload for item 'finder': 'NSGlobalDomain' is not an object");
    EXPECT_TRUE(store->writes().empty());
    EXPECT_TRUE(store->removals().empty());
    EXPECT_EQ(store->synchronizeCount(), 0);
    EXPECT_EQ(store->read("com.apple.finder"), finderBefore);

    // A payload that is not an object at all is refused with the same error type.
    EXPECT_THROW(module.apply(snapshotOf("finder", JSONValue("finder"))), ModuleError);
    EXPECT_EQ(store->synchronizeCount(), 0);
}

TEST_F(FinderApply, APayloadNamingNoDomainOfTheAreaCallsNoStore) {
    module.apply(snapshotOf("finder", JSONValue::object({})));
    // A domain the spec does not list is ignored rather than rejected, and its value is not
    // written anywhere.
    module.apply(snapshotOf("finder", JSONValue::object({{"com.apple.dock", JSONValue::object({{"x", 1}})}})));
    EXPECT_TRUE(store->writes().empty());
    EXPECT_TRUE(store->removals().empty());
    EXPECT_EQ(store->synchronizeCount(), 0);
}

TEST_F(FinderApply, AStoreErrorStopsTheApplyAfterEarlierDomainsChanged) {
    // The wrapper sits on the fixture's own store, so the counts below show what was done before
    // the failure.
    auto failing = std::make_shared<FailingWriteStore>(store, "NSGlobalDomain");
    DefaultsDomainModule failingModule{SettingsPresets::finder(), failing, "/Users/bob"};
    JSONValue changesBoth = payload;
    // The global value has to differ from the stored false. With the fixture's payload there would
    // be nothing to write in that domain, and the failing store would not throw.
    changesBoth.mutableObject()->set("NSGlobalDomain", JSONValue::object({{"AppleShowAllExtensions", true}}));

    EXPECT_THROW(failingModule.apply(snapshotOf("finder", changesBoth)), PreferencesError);
    // The Finder domain comes first, so its write has already happened when the global one throws.
    // Apply does not roll it back: a caller that catches the error has to expect a partly applied
    // area.
    EXPECT_EQ(store->writes().size(), 1u);
    EXPECT_EQ(store->synchronizeCount(), 1);  // the Finder domain only
    EXPECT_EQ(store->read("NSGlobalDomain"), globalBefore);
}

TEST(DefaultsDomainModule, CaptureAndApplyCarryHomePathsBetweenMacs) {
    auto alice = std::make_shared<InMemoryPreferencesStore>(std::map<std::string, PreferenceValues>{
        {"com.apple.screencapture",
         {{"location", PreferenceValue("/Users/alice/Pictures/Shots")}, {"type", PreferenceValue("png")}}}});
    auto bob = std::make_shared<InMemoryPreferencesStore>(std::map<std::string, PreferenceValues>{
        {"com.apple.screencapture", {{"location", PreferenceValue("/Volumes/Card/Shots")}}}});
    // Alice's home is given with a trailing slash and Bob's without; both must give the same
    // payload text.
    DefaultsDomainModule onAlice{SettingsPresets::screenshots(), alice, "/Users/alice/"};
    DefaultsDomainModule onBob{SettingsPresets::screenshots(), bob, "/Users/bob"};

    const JSONValue payload = onAlice.capture();
    EXPECT_EQ(payload, JSONValue::object({{"com.apple.screencapture",
                                           JSONValue::object({{"location", "~/Pictures/Shots"}, {"type", "png"}})}}));
    // Bob's own location is on a volume, yet it is replaced, because the payload names the key.
    // The sparing of volume paths shown further down concerns removal only.
    onBob.apply(snapshotOf("screenshots", payload));
    EXPECT_EQ(bob->read("com.apple.screencapture"),
              (PreferenceValues{{"location", PreferenceValue("/Users/bob/Pictures/Shots")},
                                {"type", PreferenceValue("png")}}));
    EXPECT_EQ(onBob.capture(), payload);

    // A volume path on this Mac survives a payload that lacks the key.
    bob->write("com.apple.screencapture", {{"location", PreferenceValue("/Volumes/Card/Shots")}});
    // The payload names the domain but none of its keys, so owned keys are up for removal. The
    // type left over from the first apply goes, while location stays because it is a path key
    // whose value lies under /Volumes.
    onBob.apply(snapshotOf("screenshots", JSONValue::object({{"com.apple.screencapture", JSONValue::object({})}})));
    EXPECT_EQ(bob->read("com.apple.screencapture"),
              (PreferenceValues{{"location", PreferenceValue("/Volumes/Card/Shots")}}));
}

TEST(DefaultsDomainModule, CapturePassesStoreErrorsOn) {
    // Only read fails here, as capture is the one call under test; the other overrides do nothing.
    class Unreadable final : public PreferencesStore {
    public:
        PreferenceValues read(const std::string& domain) override {
            throw PreferencesError::unsupportedValue(domain, "k");
        }
        void write(const std::string&, const PreferenceValues&) override {}
        void remove(const std::string&, const std::vector<std::string>&) override {}
        void synchronize(const std::string&) override {}
    };
    DefaultsDomainModule module{SettingsPresets::keyboard(), std::make_shared<Unreadable>(), "/Users/bob"};
    // Compares the whole error, not just its type: the domain and key set by the store must arrive
    // unchanged, without being wrapped in a ModuleError.
    testkit::expectThrows<PreferencesError>([&] {
        module.capture();
    }, [&](const PreferencesError& error) {
        EXPECT_EQ(error, PreferencesError::unsupportedValue("NSGlobalDomain", "k"));
    });
}

TEST(DefaultsDomainModule, WatchPathsOncePerFileInSpecOrder) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    // Four entries give two files: the second com.apple.dock repeats the first, and NSGlobalDomain
    // and .GlobalPreferences both live in .GlobalPreferences.plist. Each file keeps the place of
    // its first mention.
    const DefaultsModuleSpec spec{"x", "X",
                                  {DomainSpec("com.apple.dock", {"a"}), DomainSpec("NSGlobalDomain", {"b"}),
                                   DomainSpec("com.apple.dock", {"c"}), DomainSpec(".GlobalPreferences", {"d"})},
                                  {}, false, std::nullopt, false};
    EXPECT_EQ(DefaultsDomainModule(spec, store, "/Users/ann").watchPaths(),
              (std::vector<FileURL>{FileURL::file("/Users/ann/Library/Preferences/com.apple.dock.plist"),
                                    FileURL::file("/Users/ann/Library/Preferences/.GlobalPreferences.plist")}));

    // These presets also yield the ByHost folder, as a directory URL instead of a single plist. It
    // keeps its place in the order, last for the trackpad and first for the lock screen.
    EXPECT_EQ(DefaultsDomainModule(SettingsPresets::trackpad(), store, "/Users/ann").watchPaths(),
              (std::vector<FileURL>{
                  FileURL::file("/Users/ann/Library/Preferences/com.apple.AppleMultitouchTrackpad.plist"),
                  FileURL::file("/Users/ann/Library/Preferences/com.apple.driver.AppleBluetoothMultitouch.trackpad.plist"),
                  FileURL::file("/Users/ann/Library/Preferences/.GlobalPreferences.plist"),
                  FileURL::directory("/Users/ann/Library/Preferences/ByHost")}));
    EXPECT_EQ(DefaultsDomainModule(SettingsPresets::lockscreen(), store, "/Users/ann").watchPaths(),
              (std::vector<FileURL>{FileURL::directory("/Users/ann/Library/Preferences/ByHost"),
                                    FileURL::file("/Users/ann/Library/Preferences/com.apple.screensaver.plist")}));
}

// The watched files are put together as text; they must be the files the
// preferences' naming rules name, whatever the home looks like.
TEST(DefaultsDomainModule, WatchedFilesAreThoseTheNamingRulesGiveForAnyHome) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    const DefaultsModuleSpec spec{
        "mixed",
        "Mixed",
        {DomainSpec("com.apple.dock", {"a"}), DomainSpec("NSGlobalDomain", {"b"}),
         DomainSpec("ByHost:com.apple.screensaver", {"c"}), DomainSpec("ByHost:NSGlobalDomain", {"d"}),
         DomainSpec(".GlobalPreferences", {"e"}), DomainSpec("ByHost:.GlobalPreferences", {"f"}),
         DomainSpec("odd name/with.dots", {"g"}), DomainSpec("/absolute/domain", {"h"})},
        {},
        false,
        std::nullopt,
        false};
    // The homes cover a trailing slash, the root, an empty and a relative path, and a space
    // followed by a doubled slash, which are the places where joining text could drift from the
    // naming rules.
    for (const std::string home : {"/Users/ann", "/Users/ann/", "/", "", "relative/home", "/Users/a b//"}) {
        SCOPED_TRACE("home '" + home + "'");
        std::vector<FileURL> expected;
        for (const DomainSpec& domain : spec.domains) {
            const FileURL url = PreferencesDomain::plistURL(domain.domain, home);
            // A linear search keeps the order of first mention, which a sorted set would lose.
            if (std::find(expected.begin(), expected.end(), url) == expected.end()) expected.push_back(url);
        }
        const std::vector<FileURL> watched = DefaultsDomainModule(spec, store, home).watchPaths();
        // Has to be an ASSERT: the loop indexes both vectors by the same counter, and going on
        // after a size mismatch could read past the end of expected.
        ASSERT_EQ(watched.size(), expected.size());
        for (std::size_t i = 0; i < watched.size(); ++i) {
            // Compares the raw text, since equality of filesystem paths works element by element
            // and would accept a doubled separator.
            EXPECT_EQ(watched[i].path.native(), expected[i].path.native());
            EXPECT_EQ(watched[i].isDirectory, expected[i].isDirectory);
        }
    }
}

// The module id is the same for both areas checked, so it cannot tell areas apart; itemID does
// that. The remaining values are compared across presets that differ, so a constant answer would
// fail for logout and disk access.
TEST(DefaultsDomainModule, ContractValuesComeFromTheSpec) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    const DefaultsDomainModule menubar{SettingsPresets::menubar(), store, "/Users/ann"};
    const DefaultsDomainModule accessibility{SettingsPresets::accessibility(), store, "/Users/ann"};
    const DefaultsDomainModule mouse{SettingsPresets::mouse(), store, "/Users/ann"};

    EXPECT_EQ(menubar.id(), "defaults");
    EXPECT_EQ(accessibility.id(), "defaults");
    EXPECT_EQ(menubar.itemID(), "menubar");
    EXPECT_EQ(accessibility.itemID(), "accessibility");
    EXPECT_EQ(menubar.displayName(), "Menu Bar");
    EXPECT_EQ(menubar.restartTargets(), (std::vector<std::string>{"ControlCenter", "SystemUIServer"}));
    EXPECT_EQ(menubar.pollInterval(), 10.0);
    EXPECT_FALSE(menubar.requiresLogout());
    EXPECT_TRUE(mouse.requiresLogout());
    EXPECT_FALSE(mouse.requiresAdmin());
    EXPECT_TRUE(accessibility.requiresFullDiskAccess());
    EXPECT_FALSE(menubar.requiresFullDiskAccess());
}

TEST(DomainSpec, OwnershipByKeysPrefixesAndExclusions) {
    // The lists after the domain are exact keys, prefixes, path keys and excluded prefixes. The
    // prefix given here admits any key unless an exclusion catches it, so LastSeen is refused by
    // "Last" while LastExact gets in through the exact list.
    const DomainSpec everything{"d", {"LastExact"}, {""}, {}, {"Last", "Has"}};
    EXPECT_TRUE(everything.owns("Anything"));
    EXPECT_TRUE(everything.owns(""));
    EXPECT_FALSE(everything.owns("LastSeen"));
    EXPECT_FALSE(everything.owns("HasRun"));
    EXPECT_TRUE(everything.owns("LastExact"));  // exact keys ignore exclusions
    EXPECT_TRUE(everything.owns("last"));       // case-sensitive

    // Exact keys must match in full, so owning "a" does not bring in "ab". Being a path key is a
    // separate property: "a" is owned but is not one.
    const DomainSpec exact{"d", {"a", "b"}, {}, {"b"}};
    EXPECT_TRUE(exact.owns("a"));
    EXPECT_FALSE(exact.owns("ab"));
    EXPECT_TRUE(exact.isPathKey("b"));
    EXPECT_FALSE(exact.isPathKey("a"));

    // With a repeated domain, lookup returns the first entry, here the one with "first". The name
    // is case-sensitive, and an unknown one gives nullopt instead of throwing.
    const DefaultsModuleSpec spec{"x", "X", {DomainSpec("d", {"first"}), DomainSpec("d", {"second"})}, {}, false,
                                  10.0, false};
    EXPECT_EQ(spec.domain("d")->keys, std::vector<std::string>{"first"});
    EXPECT_EQ(spec.domain("D"), std::nullopt);
}

}  // namespace
}  // namespace quillmere
