/*
 * Tests a store that keeps Dock tiles with their indexes in a JSON file and puts them back into a
 * Dock payload. Tiles go in through replace(), which sorts them and saves on a change; reinsert()
 * merges them into a payload and drops those whose app tile is already there; tiles() shows what
 * is still held. Tests about the file share a path in a temporary folder, while tests about
 * ordering and merging build a store without a path. The rest cover failure: corrupt or unreadable
 * files and failed writes must lose neither the file nor the tiles in memory.
 */
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Modules/Dock/DockQuillmere.hpp"
#include "SyncCore/Modules/ModuleError.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testkit::readFile;
using testkit::TemporaryDirectory;
using testkit::writeFile;

JSONValue app(const std::string& bundleID) {
    return JSONValue::object({{"kind", "app"}, {"bundleID", bundleID}});
}

JSONValue payloadWithApps(JSONValue::Array apps) {
    return JSONValue::object({{"autohide", true}, {"persistent-apps", JSONValue(std::move(apps))}});
}

// Reduces a payload to its tile IDs so that whole orders can be compared. A tile without a string
// ID gives "?" rather than being skipped, which keeps the positions of the others. A missing or
// non-array list gives an empty vector, the same as an empty list.
std::vector<std::string> bundleIDs(const JSONValue& payload) {
    std::vector<std::string> ids;
    const JSONValue* apps = payload.member("persistent-apps");
    if (!apps || !apps->arrayValue()) return ids;
    for (const JSONValue& tile : *apps->arrayValue()) {
        const JSONValue* id = tile.member("bundleID");
        ids.push_back(id && id->stringValue() ? *id->stringValue() : "?");
    }
    return ids;
}

class DockQuillmereTest : public ::testing::Test {
protected:
    TemporaryDirectory support;
    // Built from support, so it must stay declared after it. The modules folder does not exist
    // yet, and the first write has to create it.
    std::filesystem::path file = support / "modules" / "dock.json";
};

TEST_F(DockQuillmereTest, WritesTheCanonicalFileAndReadsItBackAfterARestart) {
    const JSONValue entry = JSONValue::object({{"kind", "app"}, {"bundleID", "com.example.B"}, {"label", "B"}});
    {
        // The inner block ends this store before the file is read, so the second store below can
        // get the tile only from disk.
        DockQuillmere store(file);
        store.replace({CarriedTile{2, entry}});
    }
    // Compared byte for byte: members are sorted by key and there is no white space. The entry was
    // built as kind, bundleID, label but is saved as bundleID, kind, label.
    EXPECT_EQ(readFile(file),
              R"({"persistent-apps":[{"entry":{"bundleID":"com.example.B","kind":"app","label":"B"},"index":2}],)"
              R"("version":1})");

    DockQuillmere restarted(file);
    EXPECT_EQ(restarted.tiles(), (std::vector<CarriedTile>{{2, entry}}));
}

TEST_F(DockQuillmereTest, WithoutAFileReinsertChangesNothingAndWritesNothing) {
    DockQuillmere store(file);
    const JSONValue payload = payloadWithApps({app("com.example.A")});
    EXPECT_EQ(store.reinsert(payload), payload);
    // Checks the folder and not just the file, since a read must not even prepare the place for a
    // later write.
    EXPECT_FALSE(std::filesystem::exists(support / "modules"));
}

TEST_F(DockQuillmereTest, ReplaceWritesOnlyWhenTheTilesChange) {
    DockQuillmere store(file);
    store.replace({});
    EXPECT_FALSE(std::filesystem::exists(file)) << "an empty list over an empty store is no change";

    const CarriedTile one{1, app("com.example.One")};
    const CarriedTile three{3, app("com.example.Three")};
    // Handed over as 3, 1 and held as 1, 3.
    store.replace({three, one});
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(store.tiles(), (std::vector<CarriedTile>{one, three}));

    // The same tiles in another order are no change: the file is not written again.
    std::filesystem::remove(file);
    // Removing the file is the probe: the store still holds both tiles in memory, so a needless
    // save would bring the file back.
    store.replace({one, three});
    EXPECT_FALSE(std::filesystem::exists(file));

    // Going from two tiles to none is a change, so the file comes back with an empty list,
    // although it was missing from disk just before.
    store.replace({});
    EXPECT_EQ(readFile(file), R"({"persistent-apps":[],"version":1})") << "emptied, never deleted";
}

TEST_F(DockQuillmereTest, ReplaceSortsByIndexKeepingTheOrderOfEqualIndexes) {
    DockQuillmere store;
    const CarriedTile a{4, app("com.example.A")};
    const CarriedTile b{0, app("com.example.B")};
    const CarriedTile c{4, app("com.example.C")};
    // Needs a stable sort: b has index 0 and comes first, while a and c share index 4 and stay in
    // the order given.
    store.replace({a, b, c});
    EXPECT_EQ(store.tiles(), (std::vector<CarriedTile>{b, a, c}));
}

// One row of the table below: the tiles carried, the payload they go into and the bundle IDs
// expected afterwards. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct ReinsertCase {
    const char* name;
    std::vector<CarriedTile> carried;
    JSONValue payload;
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReinsertCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ReinsertCase& c, std::ostream* out) { *out << c.name; }

class ReinsertTest : public ::testing::TestWithParam<ReinsertCase> {};

TEST_P(ReinsertTest, PutsCarriedTilesBackAtTheirIndexes) {
    const ReinsertCase& c = GetParam();
    DockQuillmere store;
    store.replace(c.carried);
    const JSONValue result = store.reinsert(c.payload);
    EXPECT_EQ(bundleIDs(result), c.expected);
    ASSERT_TRUE(result.member("persistent-apps"));
    // Other members of the payload come through untouched.
    if (const JSONValue* autohide = c.payload.member("autohide")) {
        EXPECT_EQ(*result.member("autohide"), *autohide);
    }
}

// In "interleaved", c1 goes in at 1, giving a, c1, b, and c3 then goes in at 3, which is the end
// of that longer list. Indexes outside the list are clamped: 9 lands at the end of two tiles and
// -1 at the front. A missing list, or one that is no array, counts as empty and is replaced by a
// real array.
INSTANTIATE_TEST_SUITE_P(
    Positions, ReinsertTest,
    ::testing::Values(
        ReinsertCase{"interleaved",
                     {{1, app("c1")}, {3, app("c3")}},
                     payloadWithApps({app("a"), app("b")}),
                     {"a", "c1", "b", "c3"}},
        ReinsertCase{"beyondTheEndAppends", {{9, app("c9")}}, payloadWithApps({app("a"), app("b")}), {"a", "b", "c9"}},
        ReinsertCase{"negativeGoesFirst", {{-1, app("cm")}}, payloadWithApps({app("a"), app("b")}), {"cm", "a", "b"}},
        ReinsertCase{"noAppsMember", {{2, app("c2")}}, JSONValue::object({{"autohide", false}}), {"c2"}},
        ReinsertCase{"appsNotAnArray",
                     {{0, app("c0")}},
                     JSONValue::object({{"persistent-apps", "junk"}}),
                     {"c0"}}),
    [](const ::testing::TestParamInfo<ReinsertCase>& info) { return info.param.name; });

TEST_F(DockQuillmereTest, ATileWhoseAppArrivedIsForgottenAndNotInsertedTwice) {
    DockQuillmere store(file);
    // The first tile is already in the payload below and the second is not, so one call shows both
    // outcomes.
    store.replace({{1, app("com.example.Here")}, {2, app("com.example.Missing")}});

    const JSONValue result = store.reinsert(payloadWithApps({app("com.example.A"), app("com.example.Here")}));
    EXPECT_EQ(bundleIDs(result),
              (std::vector<std::string>{"com.example.A", "com.example.Here", "com.example.Missing"}));
    // reinsert() saves the shortened list itself. The tile that stays keeps index 2; forgetting
    // its neighbour does not renumber it.
    EXPECT_EQ(readFile(file),
              R"({"persistent-apps":[{"entry":{"bundleID":"com.example.Missing","kind":"app"},"index":2}],)"
              R"("version":1})");
}

TEST_F(DockQuillmereTest, AnArrivedAppCountsOnlyAsAnAppTile) {
    DockQuillmere store;
    store.replace({{0, app("com.example.X")}});
    // A folder tile that happens to carry the same "bundleID" is not the app.
    const JSONValue folder = JSONValue::object({{"kind", "folder"}, {"bundleID", "com.example.X"}, {"path", "~"}});
    const JSONValue result = store.reinsert(payloadWithApps({folder}));
    // The ID appears twice because the carried app goes in at 0, in front of the folder. Matching
    // on the ID alone would have dropped the app for good.
    EXPECT_EQ(bundleIDs(result), (std::vector<std::string>{"com.example.X", "com.example.X"}));
    EXPECT_EQ(store.tiles().size(), 1u);
}

TEST_F(DockQuillmereTest, APayloadThatIsNotAnObjectComesBackUnchanged) {
    DockQuillmere store;
    store.replace({{0, app("c")}});
    // A tile is carried on purpose: there is something to insert, yet a number or a default value
    // has no place for it.
    EXPECT_EQ(store.reinsert(JSONValue(5)), JSONValue(5));
    EXPECT_EQ(store.reinsert(JSONValue()), JSONValue());
}

// A file content that must be refused. The bytes are written to disk exactly as they stand here.
struct CorruptCase {
    const char* name;
    const char* bytes;
};

void PrintTo(const CorruptCase& c, std::ostream* out) { *out << c.name; }

class CorruptFileTest : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptFileTest, IsReportedOnEveryCallUntilDeleted) {
    TemporaryDirectory support;
    const auto file = support / "modules" / "dock.json";
    writeFile(file, GetParam().bytes);
    // Construction stands outside the checks for errors because it must not throw; the file is
    // read by the first call that needs the tiles.
    DockQuillmere store(file);
    const ModuleError expected = ModuleError::corruptState(file.string());

    // Two attempts show that a failed load is not remembered as an empty store, which would make
    // the second call succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        testkit::expectThrows<ModuleError>([&] {
            store.reinsert(JSONValue::object({}));
        }, [&](const ModuleError& error) {
            EXPECT_EQ(error, expected);
            EXPECT_EQ(error.description(), "Module state file at " + file.string() + " is corrupt; delete it to reset");
        });
    }
    // replace() must load before it compares. An empty list on an unread store would otherwise
    // pass as no change and hide the corruption.
    EXPECT_THROW(store.replace({}), ModuleError);
    EXPECT_EQ(readFile(file), GetParam().bytes) << "a corrupt file is never overwritten";

    // The same store object recovers: the next call looks at the disk again, and a missing file
    // means no tiles.
    std::filesystem::remove(file);
    EXPECT_TRUE(store.tiles().empty());
}

// The checks are strict about types: a version of 1.0 is not the integer 1, and an index of "1" is
// not a number. An empty file is corrupt too, unlike a missing one, which is simply an empty
// store.
INSTANTIATE_TEST_SUITE_P(
    Files, CorruptFileTest,
    ::testing::Values(CorruptCase{"version2", R"({"persistent-apps":[],"version":2})"},
                      CorruptCase{"versionDouble", R"({"persistent-apps":[],"version":1.0})"},
                      CorruptCase{"indexAsString",
                                  R"({"persistent-apps":[{"entry":{"kind":"app"},"index":"1"}],"version":1})"},
                      CorruptCase{"entryNotObject", R"({"persistent-apps":[{"entry":"x","index":1}],"version":1})"},
                      CorruptCase{"emptyElement", R"({"persistent-apps":[{}],"version":1})"},
                      CorruptCase{"missingApps", R"({"version":1})"},
                      CorruptCase{"rootArray", "[]"},
                      CorruptCase{"notJSON", "{\"persistent-apps\":["},
                      CorruptCase{"empty", ""}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return info.param.name; });

TEST_F(DockQuillmereTest, AnUnreadableFileIsAStateIOErrorAndLeavesTheStoreUnloaded) {
    // A folder at the file's path exists but can't be read as a file, so the error must be stateIO
    // and not corruptState.
    std::filesystem::create_directories(file);  // something that is not a regular file
    DockQuillmere store(file);
    testkit::expectThrows<ModuleError>([&] {
        store.tiles();
    }, [&](const ModuleError& error) {
        EXPECT_EQ(error.kind(), ModuleError::Case::stateIO);
        EXPECT_EQ(error.path(), file.string());
    });
    // The folder is empty, so a plain remove is enough. The same store then loads normally, which
    // shows the failure was not kept.
    std::filesystem::remove(file);
    EXPECT_TRUE(store.tiles().empty());
}

TEST_F(DockQuillmereTest, AFailedWriteKeepsTheFormerTiles) {
    DockQuillmere store(file);
    const CarriedTile before{0, app("com.example.Before")};
    store.replace({before});

    // A plain file where the folder must be makes every later write fail.
    std::filesystem::remove_all(support / "modules");
    writeFile(support / "modules", "in the way");
    testkit::expectThrows<ModuleError>([&] {
        store.replace({{1, app("com.example.After")}});
    }, [&](const ModuleError& error) {
        EXPECT_EQ(error.kind(), ModuleError::Case::stateIO);
        EXPECT_EQ(error.path(), file.string());
        // Only the fixed start of the message is compared, since the reason after the colon comes
        // from the failed operation.
        EXPECT_NE(error.description().find("Could not read or write module state at " + file.string() + ": "),
                  std::string::npos);
    });
    // The new tiles may take the place of the old ones only after the write has succeeded;
    // otherwise memory and disk would disagree.
    EXPECT_EQ(store.tiles(), (std::vector<CarriedTile>{before}));

    // An arrival that can't be written leaves the tile carried as well.
    EXPECT_THROW(store.reinsert(payloadWithApps({app("com.example.Before")})), ModuleError);
    EXPECT_EQ(store.tiles(), (std::vector<CarriedTile>{before}));
}

}  // namespace
}  // namespace quillmere
