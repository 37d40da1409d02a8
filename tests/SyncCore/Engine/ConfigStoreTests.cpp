/*
 * Checks how the engine's configuration is created, saved, read back and refused, using real files
 * in a temporary folder. Most tests put a text where the store expects its file, call
 * loadOrCreate, and compare the result or the exact bytes on disk. Failed loads go through one
 * helper that also checks that the file was left alone, because a broken file may hold the user's
 * only settings.
 */
#include "SyncCore/Engine/ConfigStore.hpp"
#include "Platform/PersistenceError.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testkit::TemporaryDirectory;
using testkit::readFile;
using testkit::writeFile;

struct ConfigStoreTest : ::testing::Test {
    TemporaryDirectory home;
    // Not created here, so the first load has to make the folders too. It stands before store,
    // whose constructor takes it.
    std::filesystem::path support = home / "Application Support" / "Quillmere";
    ConfigStore store{support};

    // The error loadOrCreate fails with; the file must still hold what it held.
    PersistenceError loadFailure(const std::string& content) {
        writeFile(store.fileURL, content);
        try {
            (void)store.loadOrCreate();
        } catch (const PersistenceError& e) {
            EXPECT_EQ(readFile(store.fileURL), content);
            return e;
        }
        // Reached only when the load succeeded. ADD_FAILURE does not leave the function, so a
        // placeholder error is still returned.
        ADD_FAILURE() << "loaded: " << content;
        return PersistenceError::io("", "");
    }
};

TEST_F(ConfigStoreTest, MissingFileBecomesTheDefaultInThePlatformLayout) {
    EXPECT_EQ(store.fileURL, support / "config.json");
    EXPECT_FALSE(std::filesystem::exists(support));

    const EngineConfig config = store.loadOrCreate();
    EXPECT_EQ(config, (EngineConfig{{"dock"}, {}}));
    EXPECT_EQ(config, ConfigStore::defaultConfig);
    EXPECT_EQ(readFile(store.fileURL), "{\n  \"enabledItems\" : [\n    \"dock\"\n  ],\n  \"pins\" : {}\n}");
    // The first call wrote the file, so this one reads it back and closes the round trip.
    EXPECT_EQ(store.loadOrCreate(), config);
}

TEST_F(ConfigStoreTest, SavesEnabledItemsSortedAndPinsUnchanged) {
    // The names go in unsorted and come out in alphabetical order. The slash in abc/def is written
    // escaped, which JSON reads back as the same text.
    store.save({{"wallpaper", "dock", "display"}, {{"dock", MachineID("abc/def")}, {"display", MachineID("X")}}});
    EXPECT_EQ(readFile(store.fileURL),
              "{\n  \"enabledItems\" : [\n    \"display\",\n    \"dock\",\n    \"wallpaper\"\n  ],\n"
              "  \"pins\" : {\n    \"display\" : \"X\",\n    \"dock\" : \"abc\\/def\"\n  }\n}");

    // Pin values are taken as any text, with no check of their form, and the order of the two keys
    // does not matter.
    const std::string handWritten = R"({"pins":{"dock":"not a uuid at all","finder":"AAAA"},"enabledItems":[]})";
    writeFile(store.fileURL, handWritten);
    const EngineConfig loaded = store.loadOrCreate();
    EXPECT_EQ(loaded.pins, (PinMap{{"dock", MachineID("not a uuid at all")}, {"finder", MachineID("AAAA")}}));
    store.save(loaded);
    EXPECT_EQ(store.loadOrCreate(), loaded);

    store.save({});
    EXPECT_EQ(readFile(store.fileURL), "{\n  \"enabledItems\" : [],\n  \"pins\" : {}\n}");
}

TEST_F(ConfigStoreTest, ReadsLeniently) {
    // The repeated finder collapses into one entry. The unknown theme key is accepted on load but
    // not kept, so the next save drops it.
    writeFile(store.fileURL, R"({"enabledItems":["finder","dock","finder"],"pins":{},"theme":"dark"})");
    EXPECT_EQ(store.loadOrCreate(), (EngineConfig{{"dock", "finder"}, {}}));
    store.save(store.loadOrCreate());
    EXPECT_EQ(readFile(store.fileURL).find("theme"), std::string::npos);
}

TEST_F(ConfigStoreTest, AFileThatDoesNotDecodeIsReportedWithItsPathAndKept) {
    const std::string path = store.fileURL.string();
    // Both keys are required. An empty file counts as broken, not as missing, so it is not
    // replaced by the default.
    for (const char* content : {R"({"pins":{}})", R"({"enabledItems":[]})", R"({"enabledItems":[],"pins":{"dock":1}})",
                                R"({"enabledItems":"dock","pins":{}})", "[]", "not json", ""}) {
        const PersistenceError e = loadFailure(content);
        EXPECT_EQ(e.kind(), PersistenceError::Case::malformedConfig) << content;
        // rfind with position 0 tests for a prefix; the reason after the path is left open.
        EXPECT_EQ(e.description().rfind("Malformed config.json: " + path + ": ", 0), 0u) << e.description();
    }
}

TEST_F(ConfigStoreTest, InvalidItemNamesAreNamed) {
    // These files decode, so the message names the item and not the path. The first bad name in
    // the file is reported: checked after sorting, Z would come before b c.
    const struct {
        const char* content;
        const char* description;
    } cases[] = {
        {R"({"enabledItems":["dock","Dock"],"pins":{}})", "Malformed config.json: invalid item name 'Dock'"},
        {R"({"enabledItems":["dock"],"pins":{"my dock":"A"}})", "Malformed config.json: invalid item name 'my dock'"},
        // enabled items are checked before pins, in file order
        {R"({"enabledItems":["b c","Z"],"pins":{"x y":"A"}})", "Malformed config.json: invalid item name 'b c'"},
        {R"({"enabledItems":[""],"pins":{}})", "Malformed config.json: invalid item name ''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loadFailure(c.content).description(), c.description);
    }
}

TEST_F(ConfigStoreTest, UnreadableOrUnwritablePlacesFail) {
    // Something exists at the path, so the default is not written, and the failed read is reported
    // as a malformed file.
    std::filesystem::create_directories(store.fileURL);  // a folder named config.json
    testkit::expectThrows<PersistenceError>([&] {
        (void)store.loadOrCreate();
    }, [&](const PersistenceError& e) {
        EXPECT_EQ(e.kind(), PersistenceError::Case::malformedConfig);
        EXPECT_EQ(e.description().rfind("Malformed config.json: " + store.fileURL.string() + ": ", 0), 0u);
    });

    // With a plain file in the folder's place, config.json can be neither found nor created, which
    // gives an io error instead.
    writeFile(home / "blocked", "a file where the support folder should be");
    const ConfigStore blocked(home / "blocked");
    testkit::expectThrows<PersistenceError>([&] {
        (void)blocked.loadOrCreate();
    }, [&](const PersistenceError& e) {
        EXPECT_EQ(e.kind(), PersistenceError::Case::io);
    });
}

}  // namespace
}  // namespace quillmere
