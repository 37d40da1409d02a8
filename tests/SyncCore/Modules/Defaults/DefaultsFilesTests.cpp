/*
 * Runs the settings modules over real property list files, so that capture, apply and the
 * file-backed store are tested together. Each Mac is a temporary home with its own preference
 * files; the test fills two of them, captures the Finder and menu bar areas on one and applies the
 * payloads to the other. The result is then read through a newly made store, which sees only what
 * reached the files. The last step captures on the second Mac and expects the first one's payloads
 * again.
 */
#include "SyncCore/Modules/SettingsPresets.hpp"

#include "Platform/PreferencesFiles.hpp"
#include "SyncCore/Preferences/CFPreferencesStore.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Both Macs use this one value, and it is part of the ByHost file names. The names written by the
// test and the id handed to PreferencesFiles must agree, or the store would look for a different
// file.
constexpr const char* hostUUID = "6A4B3C2D-1E0F-4A5B-8C7D-9E8F7A6B5C4D";

// The members go into the dict as raw XML, so callers must pass complete key and value elements,
// already escaped. The parent folder is created first because a new home has neither
// Library/Preferences nor ByHost.
void writeXMLPlist(const fs::path& file, const std::string& members) {
    fs::create_directories(file.parent_path());
    testkit::writeFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">\n<dict>\n" +
                                 members + "</dict>\n</plist>\n");
}

// One Mac: a home folder with real preference files and a store over them.
struct Mac {
    // Must stay above preferences, whose initialiser is built from it.
    testkit::TemporaryDirectory home;
    fs::path preferences = home / "Library/Preferences";

    // Builds a new store on each call, so nothing held in memory by one module can reach the next;
    // values pass between them through the files alone.
    std::shared_ptr<CFPreferencesStore> store() const {
        return std::make_shared<CFPreferencesStore>(std::make_shared<PreferencesFiles>(home.path(), hostUUID));
    }
    // The same home serves the store as the root of its files and the module as the prefix that
    // becomes ~ in payloads.
    std::unique_ptr<DefaultsDomainModule> module(const DefaultsModuleSpec& spec) const {
        return std::make_unique<DefaultsDomainModule>(spec, store(), home.path().string());
    }
};

Snapshot itemSnapshot(const std::string& item, JSONValue payload) {
    Snapshot snapshot;
    snapshot.item = item;
    snapshot.payload = std::move(payload);
    return snapshot;
}

TEST(DefaultsOverPreferenceFiles, CapturedAreasApplyToAnotherHome) {
    Mac alice, bob;
    writeXMLPlist(alice.preferences / "com.apple.finder.plist",
                  "<key>ShowPathbar</key><true/>\n"
                  "<key>FXPreferredViewStyle</key><string>clmv</string>\n"
                  "<key>NewWindowTargetPath</key><string>file://" +
                      alice.home.path().string() + "/Work/</string>\n" +
                      "<key>FXRecentFolders</key><array><string>not carried</string></array>\n");
    writeXMLPlist(alice.preferences / ".GlobalPreferences.plist", "<key>AppleShowAllExtensions</key><true/>\n");
    // One member for each kind of value: a number, a date, and data, the last two travelling as
    // text, plus LastSeen, which the area excludes.
    writeXMLPlist(alice.preferences / ("ByHost/com.apple.controlcenter." + std::string(hostUUID) + ".plist"),
                  "<key>Battery</key><integer>8</integer>\n"
                  "<key>Stamp</key><date>2025-01-02T03:04:05Z</date>\n"
                  "<key>Token</key><data>aGk=</data>\n"
                  "<key>LastSeen</key><real>1.5</real>\n");

    // Bob's Mac: its own Finder state, a key Alice lacks, and dates and data of its own.
    writeXMLPlist(bob.preferences / "com.apple.finder.plist",
                  "<key>ShowPathbar</key><false/>\n"
                  "<key>WarnOnEmptyTrash</key><false/>\n"
                  "<key>NewWindowTargetPath</key><string>/Volumes/Card/Inbox</string>\n"
                  "<key>FXRecentFolders</key><array><string>kept</string></array>\n");
    // Stamp and Token must already exist here as a date and as data. The payload carries both as
    // plain text, and the kind of the local value decides whether that text is converted back;
    // without them they would arrive as strings.
    writeXMLPlist(bob.preferences / ("ByHost/com.apple.controlcenter." + std::string(hostUUID) + ".plist"),
                  "<key>Stamp</key><date>2020-06-07T08:09:10Z</date>\n"
                  "<key>Token</key><data>AP8=</data>\n"
                  "<key>LastSeen</key><real>7</real>\n");

    const JSONValue finderPayload = alice.module(SettingsPresets::finder())->capture();
    EXPECT_EQ(finderPayload, JSONValue::object({{"com.apple.finder", JSONValue::object({
                                                                         {"FXPreferredViewStyle", "clmv"},
                                                                         {"NewWindowTargetPath", "file://~/Work/"},
                                                                         {"ShowPathbar", true},
                                                                     })},
                                                {"NSGlobalDomain", JSONValue::object({{"AppleShowAllExtensions", true}})}}));
    const JSONValue menubarPayload = alice.module(SettingsPresets::menubar())->capture();

    // Bob has no .GlobalPreferences.plist yet, so this apply also has to create a file.
    bob.module(SettingsPresets::finder())->apply(itemSnapshot("finder", finderPayload));
    bob.module(SettingsPresets::menubar())->apply(itemSnapshot("menubar", menubarPayload));

    // A fresh store reads what reached the files.
    const auto reader = bob.store();
    // WarnOnEmptyTrash is gone because Alice's payload lacks it. Bob's volume path was replaced
    // because the payload names that key, and the recent folders stay because the area does not
    // own them.
    EXPECT_EQ(reader->read("com.apple.finder"),
              (PreferenceValues{
                  {"ShowPathbar", PreferenceValue(true)},
                  {"FXPreferredViewStyle", PreferenceValue("clmv")},
                  {"NewWindowTargetPath", PreferenceValue("file://" + bob.home.path().string() + "/Work/")},
                  {"FXRecentFolders", PreferenceValue(PreferenceValue::Array{PreferenceValue("kept")})},
              }));
    EXPECT_EQ(reader->read("NSGlobalDomain"), (PreferenceValues{{"AppleShowAllExtensions", PreferenceValue(true)}}));
    EXPECT_TRUE(fs::is_regular_file(bob.preferences / ".GlobalPreferences.plist"));

    // Dates and data stay dates and data; the excluded "Last" key is untouched.
    EXPECT_EQ(reader->read("ByHost:com.apple.controlcenter"),
              (PreferenceValues{
                  {"Battery", PreferenceValue(8)},
                  {"Stamp", PreferenceValue(Date{sys_days{2025y / January / 2} + 3h + 4min + 5s})},
                  {"Token", PreferenceValue::data("hi")},
                  {"LastSeen", PreferenceValue(7.0)},
              }));
    EXPECT_TRUE(fs::is_regular_file(bob.preferences / ("ByHost/com.apple.controlcenter." + std::string(hostUUID) +
                                                       ".plist")));
    // A per-host domain must not end up in the ordinary file of the same name, where it would no
    // longer be tied to this host.
    EXPECT_FALSE(fs::exists(bob.preferences / "com.apple.controlcenter.plist"));

    // Bob now captures what Alice published.
    EXPECT_EQ(bob.module(SettingsPresets::finder())->capture(), finderPayload);
    // LastSeen still differs, 1.5 on one Mac and 7 on the other, but as an excluded key it is in
    // neither payload.
    EXPECT_EQ(bob.module(SettingsPresets::menubar())->capture(), menubarPayload);
}

}  // namespace
}  // namespace quillmere
