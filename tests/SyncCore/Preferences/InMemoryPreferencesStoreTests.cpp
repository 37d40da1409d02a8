/*
 * Tests a preferences store that keeps its domains in memory and logs the calls made to it, so
 * that other tests can check what was asked for as well as the result. Writes merge into a domain
 * and removals take keys out, while separate logs and a counter keep the requests. A store can
 * start empty, from given values or from a property list file, and a file it can't use gives a
 * PreferencesError.
 */
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "SyncCore/Preferences/PreferencesError.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quillmere {
namespace {

using testkit::TemporaryDirectory;
using Write = InMemoryPreferencesStore::Write;
using Removal = InMemoryPreferencesStore::Removal;

TEST(InMemoryPreferencesStoreTest, ReadsWritesAndRemovesWithALogOfEveryCall) {
    InMemoryPreferencesStore store({{"com.apple.dock", {{"a", 2}, {"b", 3}}}});
    EXPECT_TRUE(store.read("never.written").empty());

    store.write("com.apple.dock", {{"a", 1}});
    // The write merges: a goes from 2 to 1, and b, which it didn't mention, keeps its 3.
    EXPECT_EQ(store.read("com.apple.dock"), (PreferenceValues{{"a", 1}, {"b", 3}}));

    // Calls without effect follow on purpose: an empty write, an absent key, an unknown domain and
    // an empty removal. The logs below must still list them.
    store.write("com.apple.dock", {});
    store.write("new.domain", {{"x", true}});
    store.remove("com.apple.dock", {"b", "absent"});
    store.remove("unknown.domain", {"x"});
    store.remove("com.apple.dock", {});
    EXPECT_EQ(store.read("com.apple.dock"), (PreferenceValues{{"a", 1}}));
    EXPECT_EQ(store.read("new.domain"), (PreferenceValues{{"x", true}}));

    // The log holds the arguments of each write in call order, not the merged state, so the first
    // entry shows a alone.
    EXPECT_EQ(store.writes(), (std::vector<Write>{{"com.apple.dock", {{"a", 1}}},
                                                  {"com.apple.dock", {}},
                                                  {"new.domain", {{"x", true}}}}));
    EXPECT_EQ(store.removals(), (std::vector<Removal>{{"com.apple.dock", {"b", "absent"}},
                                                      {"unknown.domain", {"x"}},
                                                      {"com.apple.dock", {}}}));
    EXPECT_EQ(store.synchronizeCount(), 0);
    store.synchronize("com.apple.dock");
    // Synchronising counts calls, even for a domain that doesn't exist and even when repeated,
    // which gives 3.
    store.synchronize("never.written");
    store.synchronize("never.written");
    EXPECT_EQ(store.synchronizeCount(), 3);
}

TEST(InMemoryPreferencesStoreTest, RemovalFromAnUnknownDomainDoesNotCreateIt) {
    InMemoryPreferencesStore store;
    store.remove("unknown", {"k"});
    store.write("unknown", {});  // a write does create it, empty
    store.remove("other", {});
    EXPECT_TRUE(store.read("unknown").empty());
    // Both removals are logged, although neither had a key to take away and the second named none.
    EXPECT_EQ(store.removals().size(), 2u);
    // Only "unknown" exists now: writing to it merges into an empty map.
    store.write("unknown", {{"k", "v"}});
    EXPECT_EQ(store.read("unknown"), (PreferenceValues{{"k", "v"}}));
}

TEST(InMemoryPreferencesStoreTest, SharedBetweenThreadsLosesNothing) {
    InMemoryPreferencesStore store;
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        // The store is shared by reference, but t is copied, because the loop changes it while the
        // threads run.
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 200; ++i) {
                store.write("d", {{"t" + std::to_string(t) + "." + std::to_string(i), i}});
                store.synchronize("d");
                (void)store.read("d");
            }
        });
    }
    // Joins the threads before the checks. Four threads with 200 rounds each make 800, and the
    // keys differ by thread and round, so a lost update would lower one of the counts.
    threads.clear();
    EXPECT_EQ(store.read("d").size(), 800u);
    EXPECT_EQ(store.writes().size(), 800u);
    EXPECT_EQ(store.synchronizeCount(), 800);
}

TEST(InMemoryPreferencesStoreTest, LoadsAFixtureInEitherFormat) {
    TemporaryDirectory folder;
    testkit::writeFile(folder / "finder.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>ShowPathbar</key><true/>
  <key>FXPreferredViewStyle</key><string>Nlsv</string>
  <key>Ratio</key><real>1</real>
</dict></plist>)");
    InMemoryPreferencesStore xml(folder / "finder.plist", "com.apple.finder");
    const PreferenceValues expected{{"ShowPathbar", true}, {"FXPreferredViewStyle", "Nlsv"}, {"Ratio", 1.0}};
    EXPECT_EQ(xml.read("com.apple.finder"), expected);
    // The file says 1 without a decimal point; the real tag alone must make it a Double.
    EXPECT_EQ(xml.read("com.apple.finder").at("Ratio").kind(), PreferenceValue::Kind::Double);
    // Loading a fixture is not a write by the code under test, so the log has to start empty.
    EXPECT_TRUE(xml.writes().empty());
    EXPECT_EQ(xml.synchronizeCount(), 0);

    // The same values in the binary format, under a name that doesn't end in .plist, so loading
    // must not depend on that ending.
    testkit::writeFile(folder / "finder.bin", PreferenceValue(expected).plistObject().binaryData());
    InMemoryPreferencesStore binary(folder / "finder.bin", "com.apple.finder");
    EXPECT_EQ(binary.read("com.apple.finder"), expected);
}

TEST(InMemoryPreferencesStoreTest, RefusesFixturesItCannotUse) {
    TemporaryDirectory folder;
    // The store is built only for the exception its constructor may throw; "no error" makes a
    // fixture that was wrongly accepted fail the comparison.
    const auto errorFor = [&](const std::filesystem::path& file) -> std::string {
        try {
            InMemoryPreferencesStore store(file, "d");
        } catch (const PreferencesError& error) {
            return error.description();
        }
        return "no error";
    };
    testkit::writeFile(folder / "array.plist", R"(<plist version="1.0"><array><integer>1</integer></array></plist>)");
    testkit::writeFile(folder / "garbage.plist", "not a property list");
    testkit::writeFile(folder / "uid.plist",
                       PropertyList::dictionary({{"$top", PropertyList::uid(1)}}).binaryData());
    std::filesystem::create_directory(folder / "folder.plist");

    EXPECT_EQ(errorFor(folder / "array.plist"), "Property list from array.plist is not a dictionary");
    EXPECT_EQ(errorFor(folder / "garbage.plist"), "Property list from garbage.plist is not a dictionary");
    // The top object here is a dictionary, but it holds a value that preferences can't express. It
    // gets the same message as a list of the wrong type.
    EXPECT_EQ(errorFor(folder / "uid.plist"), "Property list from uid.plist is not a dictionary");
    EXPECT_EQ(errorFor(folder / "missing.plist"),
              "Could not read preferences fixture at " + (folder / "missing.plist").string());
    // The folder exists but can't be read as a file, so it is reported like a missing one. These
    // two messages give the full path, the ones above only the file name.
    EXPECT_EQ(errorFor(folder / "folder.plist"),
              "Could not read preferences fixture at " + (folder / "folder.plist").string());
}

}  // namespace
}  // namespace quillmere
