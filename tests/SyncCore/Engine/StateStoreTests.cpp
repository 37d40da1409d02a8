/*
 * Checks the two stores that keep one ItemState per item, one as a JSON file per item in a folder
 * and the other as a map in memory. The file tests each start with a folder path that does not
 * exist yet, save or plant content under it, and then compare both what the store returns and what
 * is really on disk. Failures are caught by a helper that hands back the error, so its kind, path
 * and text can be compared. The last test covers the points where the memory store differs: shared
 * holders, seeding, and names it accepts unchecked.
 */
#include "SyncCore/Engine/FileStateStore.hpp"
#include "Platform/PersistenceError.hpp"
#include "SyncCore/Engine/InMemoryStateStore.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "tests/SyncCore/Engine/TwoMacs.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace quillmere {
namespace {

using testkit::TemporaryDirectory;
using testkit::readFile;
using testkit::writeFile;

using testkit::A;
using testkit::B;
using testkit::at;

// Fills the optional fields too, so a round trip that drops one shows up as a difference. The two
// snapshots count up different devices from an empty version vector, so neither version includes
// the other, as a conflict needs. The conflict id is random: keep the returned value for
// comparing, since a second call builds a different state.
ItemState fullState(const std::string& item) {
    const Snapshot local = Snapshot::make(item, JSONValue::object({{"path", "/Applications/Mail.app"}}),
                                          VersionVector::empty().incremented(A), at("2026-03-01T08:15:30.250Z"), A);
    const Snapshot remote = Snapshot::make(item, JSONValue::object({{"tiles", JSONValue::array({1, 2.5})}}),
                                           VersionVector::empty().incremented(B), at("2026-03-01T08:15:31.000Z"), B);
    return ItemState{item,
                     remote,
                     remote.hash,
                     local.hash,
                     Conflict{UUID::random(), item, local, remote, at("2026-03-01T08:16:00.000Z"),
                              Conflict::Side::remote, true},
                     at("2026-03-01T08:16:00.001Z"),
                     at("2026-03-01T08:15:29.999Z")};
}

// Returns a copy of the thrown E so the caller can check its parts. An exception of another type
// passes through, and a call that returns normally ends in the runtime_error below; either one
// fails the test.
template <typename E, typename F>
E errorOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    throw std::runtime_error("expected an error");
}

struct FileStateStoreTest : ::testing::Test {
    TemporaryDirectory support;
    // Must stay below support, whose path its initializer reads. The state subfolder is not
    // created here, which the tests of a missing folder rely on.
    FileStateStore store{support / "state"};
};

TEST_F(FileStateStoreTest, AMissingFolderIsAnEmptyStoreUntilTheFirstSave) {
    EXPECT_EQ(store.allItems(), std::vector<std::string>{});
    EXPECT_EQ(store.load("dock"), std::nullopt);
    // Neither read may create the folder; the save below is what brings it into being.
    EXPECT_FALSE(std::filesystem::exists(store.directory()));

    store.save(ItemState{"dock", {}, {}, {}, {}, {}, {}});
    EXPECT_TRUE(std::filesystem::is_directory(store.directory()));
    EXPECT_EQ(store.allItems(), std::vector<std::string>{"dock"});
}

TEST_F(FileStateStoreTest, SavesTheCanonicalTextAndReadsItBack) {
    const ItemState state = fullState("dock");
    store.save(state);
    const std::string bytes = readFile(store.directory() / "dock.json");
    EXPECT_EQ(bytes, CanonicalJSON::encode(state.jsonValue()));
    // Pinned separately so that a trailing newline is ruled out even if the encoder itself began
    // to add one.
    EXPECT_NE(bytes.back(), '\n');
    EXPECT_EQ(store.load("dock"), state);

    ItemState replaced = state;
    replaced.conflict.reset();
    // The second save must replace the whole file: a conflict merged over from the first would
    // make the loaded state differ.
    store.save(replaced);
    EXPECT_EQ(store.load("dock"), replaced);
}

TEST_F(FileStateStoreTest, InvalidNamesFailBeforeAnyFileIsTouched) {
    // An uppercase letter, a step out of the folder, an empty name and a nested path. The error's
    // message is the rejected name itself, unchanged.
    for (const char* name : {"Dock", "../dock", "", "a/b"}) {
        const auto e = errorOf<SnapshotError>([&] { (void)store.load(name); });
        EXPECT_EQ(e.kind(), SnapshotError::Case::invalidItemName);
        EXPECT_EQ(e.message(), name);
        EXPECT_THROW(store.save(ItemState{name, {}, {}, {}, {}, {}, {}}), SnapshotError) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(store.directory()));
}

TEST_F(FileStateStoreTest, ACorruptFileIsReportedAndLeftInPlace) {
    const std::filesystem::path file = store.directory() / "dock.json";
    // A well-formed state, but for another item. Stored under dock's file name it must count as
    // corrupt rather than load as finder.
    const std::string otherItem = CanonicalJSON::encode(fullState("finder").jsonValue());
    for (const std::string& content : {std::string("{}"), std::string("not json"), std::string(""),
                                       std::string(R"({"item":"dock","lastSynced":5})"), otherItem}) {
        writeFile(file, content);
        const auto e = errorOf<PersistenceError>([&] { (void)store.load("dock"); });
        EXPECT_EQ(e.description(), "Persisted file at " + file.string() + " is corrupt") << content;
        EXPECT_EQ(e.path(), file.string());
        // A failed load leaves the bytes as they were, so the content can still be examined.
        EXPECT_EQ(readFile(file), content);
        // The status report lists the item and then fails on it the same way.
        EXPECT_EQ(store.allItems(), std::vector<std::string>{"dock"});
    }
}

TEST_F(FileStateStoreTest, SomethingOtherThanAFileIsAnIOError) {
    const std::filesystem::path file = store.directory() / "dock.json";
    // Creates a directory at the exact path where the item's file belongs.
    std::filesystem::create_directories(file);
    auto e = errorOf<PersistenceError>([&] { (void)store.load("dock"); });
    EXPECT_EQ(e.kind(), PersistenceError::Case::io);
    EXPECT_EQ(e.path(), file.string());

    // A FIFO would block a plain read forever.
    const std::filesystem::path fifo = store.directory() / "finder.json";
    // ASSERT, because without the FIFO the load would meet a missing file and test something else.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    e = errorOf<PersistenceError>([&] { (void)store.load("finder"); });
    EXPECT_EQ(e.description(), "I/O error at " + fifo.string() + ": not a regular file");
}

TEST_F(FileStateStoreTest, ListsEveryJsonEntryByItsStem) {
    store.save(ItemState{"wallpaper", {}, {}, {}, {}, {}, {}});
    store.save(ItemState{"dock", {}, {}, {}, {}, {}, {}});
    writeFile(store.directory() / "notes.txt", "");
    writeFile(store.directory() / ".tmp.json", "");
    writeFile(store.directory() / "a.b.json", "");
    writeFile(store.directory() / "UPPER.JSON", "");
    writeFile(store.directory() / "dock.json.tmp", "");
    writeFile(store.directory() / ".dock.json.0123456789abcdef.tmp", "");  // left by an interrupted write
    writeFile(store.directory() / ".json", "");
    std::filesystem::create_directories(store.directory() / "y.json");
    // The list is sorted, and the extension must be exactly .json, so UPPER.JSON is left out. A
    // name that is just .json has no extension by the filesystem library's rules, while .tmp.json
    // has the stem .tmp. The directory y.json is listed too: entries are not opened or checked for
    // their type here.
    EXPECT_EQ(store.allItems(), (std::vector<std::string>{".tmp", "a.b", "dock", "wallpaper", "y"}));
}

TEST_F(FileStateStoreTest, AtomicWritesLeaveNoTemporaryFilesBehind) {
    for (int round = 0; round < 20; ++round) {
        store.save(fullState("dock"));
        store.save(fullState("finder"));
    }
    std::vector<std::string> entries;
    // Reads the folder directly because allItems() leaves out names ending in .tmp and would hide
    // leftovers. The iteration order is unspecified, hence the sort.
    for (const auto& entry : std::filesystem::directory_iterator(store.directory())) {
        entries.push_back(entry.path().filename().string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"dock.json", "finder.json"}));
    EXPECT_EQ(store.allItems(), (std::vector<std::string>{"dock", "finder"}));
}

TEST_F(FileStateStoreTest, AFileInPlaceOfTheFolderIsAnIOError) {
    // Unlike a missing folder, which lists as empty, a file at the folder's path must raise an
    // error for reads and saves alike.
    writeFile(store.directory(), "not a folder");
    const auto e = errorOf<PersistenceError>([&] { (void)store.allItems(); });
    EXPECT_EQ(e.description(), "I/O error at " + store.directory().string() + ": not a directory");
    EXPECT_EQ(errorOf<PersistenceError>([&] { store.save(ItemState{"dock", {}, {}, {}, {}, {}, {}}); }).kind(),
              PersistenceError::Case::io);
}

TEST(InMemoryStateStoreTest, HoldersShareOneMapAndNamesAreNotChecked) {
    const auto store = std::make_shared<InMemoryStateStore>();
    // A second owner of the same object, seen through the interface; what is saved here must be
    // visible through store.
    const std::shared_ptr<StateStore> engineSide = store;
    EXPECT_EQ(store->load("dock"), std::nullopt);
    EXPECT_EQ(store->allItems(), std::vector<std::string>{});

    const ItemState dock = fullState("dock");
    engineSide->save(fullState("wallpaper"));
    engineSide->save(ItemState{"Not Valid", {}, {}, {}, {}, {}, {}});
    engineSide->save(dock);
    // Names sort by character code, so the uppercase N comes before the lowercase d.
    EXPECT_EQ(store->allItems(), (std::vector<std::string>{"Not Valid", "dock", "wallpaper"}));
    EXPECT_EQ(store->load("dock"), dock);
    EXPECT_EQ(store->load("Not Valid")->item, "Not Valid");

    // The third field is the applied hash, so "h" shows that the seeded state arrives whole and
    // not just its key.
    const InMemoryStateStore seeded({{"finder", ItemState{"finder", {}, "h", {}, {}, {}, {}}}});
    EXPECT_EQ(seeded.load("finder")->appliedHash, "h");
    EXPECT_EQ(seeded.allItems(), std::vector<std::string>{"finder"});
}

}  // namespace
}  // namespace quillmere
