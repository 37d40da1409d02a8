/*
 * Exercises ConflictArchive on real temporary folders: `archive` writes a snapshot's canonical
 * JSON into a folder named for its item, and `prune` deletes entries by age. The two are tied by
 * the file name, since the UTC time in front of the first dash is what prune reads back, so the
 * tests fix exact names and also plant files of their own. Times come in as arguments, which lets
 * thirty days pass without waiting.
 */
#include "SyncCore/Engine/ConflictArchive.hpp"
#include "Platform/PersistenceError.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "tests/SyncCore/Engine/TwoMacs.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::TemporaryDirectory;
using testkit::readFile;
using testkit::writeFile;

using testkit::A;
using testkit::at;
const UUID conflictID = *UUID::parse("0a1b2c3d-4e5f-4789-abcd-ef0123456789");
// Upper-case spelling of the UUID above. Entry names carry the id in upper case although it was
// parsed from lower case, so change both strings together.
const std::string idText = "0A1B2C3D-4E5F-4789-ABCD-EF0123456789";
constexpr std::chrono::seconds thirtyDays{2'592'000};

Snapshot snapshot(const std::string& item, int value = 1) {
    return Snapshot::make(item, JSONValue::object({{"value", value}}), VersionVector::empty().incremented(A),
                          at("2026-02-28T10:00:00.000Z"), A);
}

// Sets the process's local time zone for the scope and restores it afterwards.
class LocalTimeZone {
public:
    explicit LocalTimeZone(const char* zone) {
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after setenv changes the variable.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~LocalTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ wasn't set at all. That has to end in unsetenv, as a TZ set to empty text
    // isn't the same as none.
    std::optional<std::string> previous_;
};

struct ConflictArchiveTest : ::testing::Test {
    TemporaryDirectory support;
    ConflictArchive archive{support / "conflicts"};

    std::filesystem::path entry(const std::string& item, const std::string& name) const {
        return archive.directory() / item / name;
    }
};

TEST_F(ConflictArchiveTest, NamesEntriesByUTCTimeWhateverTheLocalZone) {
    // POSIX zone strings need no zone database: 14 h ahead, 9.5 h behind, and UTC.
    for (const char* zone : {"XMT-14", "<-0930>9:30", "UTC0"}) {
        const LocalTimeZone local(zone);
        const std::time_t probe = 1'772'352'930;  // 2026-03-01T08:15:30Z
        std::tm tm{};
        ::localtime_r(&probe, &tm);
        // Guards against a zone string the C library ignores, which would leave UTC in force and
        // prove nothing. 08:15 UTC is 22:15 in the first zone and 22:45 on the previous day in the
        // second, so hour 8 means no shift.
        if (std::string(zone) != "UTC0") {
            ASSERT_NE(tm.tm_hour, 8) << zone << " did not take effect";
        }

        // A new folder for each zone: in a shared one the second pass would find the name taken
        // and get a `-2` entry.
        TemporaryDirectory scratch;
        const ConflictArchive zoned(scratch / "conflicts");
        const Snapshot s = snapshot("dock");
        const std::filesystem::path written = zoned.archive(s, conflictID, at("2026-03-01T08:15:30.750Z"));
        EXPECT_EQ(written, scratch / "conflicts" / "dock" / ("20260301T081530Z-" + idText + ".json")) << zone;
        EXPECT_EQ(readFile(written), CanonicalJSON::encode(s.jsonValue()));
        // Milliseconds are cut, not rounded: .999 rounded up would land in 2027, as would local
        // time 14 hours ahead.
        EXPECT_EQ(ConflictArchive::timeText(at("2026-12-31T23:59:59.999Z")), "20261231T235959Z") << zone;
        EXPECT_EQ(ConflictArchive::parseTimeText("20260301T081530Z"), at("2026-03-01T08:15:30.000Z")) << zone;
    }
}

TEST_F(ConflictArchiveTest, AnInvalidItemNameWritesNothing) {
    for (const char* name : {"Dock", "../outside"}) {
        // Renamed after it was built, so the refusal below comes from `archive` itself.
        Snapshot s = snapshot("dock");
        s.item = name;
        EXPECT_THROW((void)archive.archive(s, conflictID, at("2026-03-01T08:15:30.750Z")), SnapshotError);
    }
    EXPECT_FALSE(std::filesystem::exists(archive.directory()));
}

TEST_F(ConflictArchiveTest, EntriesOfTheSameSecondAndConflictAreAllKept) {
    const Date now = at("2026-03-01T08:15:30.100Z");
    const auto first = archive.archive(snapshot("dock", 1), conflictID, now);
    // Still in the same second: .100 plus 800 ms is .900, so the name is already taken and the
    // entry gets a counter, which starts at 2.
    const auto second = archive.archive(snapshot("dock", 2), conflictID, now + 800ms);
    const auto third = archive.archive(snapshot("dock", 3), conflictID, now);
    const auto otherConflict = archive.archive(snapshot("dock", 4), UUID::random(), now);
    EXPECT_EQ(first, entry("dock", "20260301T081530Z-" + idText + ".json"));
    EXPECT_EQ(second, entry("dock", "20260301T081530Z-" + idText + "-2.json"));
    EXPECT_EQ(third, entry("dock", "20260301T081530Z-" + idText + "-3.json"));
    EXPECT_EQ(otherConflict.filename().string().rfind("20260301T081530Z-", 0), 0u);
    EXPECT_EQ(readFile(first), CanonicalJSON::encode(snapshot("dock", 1).jsonValue()));
    EXPECT_EQ(readFile(second), CanonicalJSON::encode(snapshot("dock", 2).jsonValue()));
    EXPECT_EQ(readFile(third), CanonicalJSON::encode(snapshot("dock", 3).jsonValue()));

    // Prune still reads each entry's time, the whole second, from in front of the first "-".
    const Date named = at("2026-03-01T08:15:30.000Z");
    // At exactly thirty days nothing goes; one millisecond later all four do. The second entry was
    // archived at .900, so by the clock it is still under thirty days old then, but its name says
    // .000.
    EXPECT_EQ(archive.prune(thirtyDays, named + thirtyDays), 0u);
    EXPECT_EQ(archive.prune(thirtyDays, named + thirtyDays + 1ms), 4u);
    EXPECT_TRUE(std::filesystem::is_empty(archive.directory() / "dock"));
}

TEST_F(ConflictArchiveTest, PruneRemovesOnlyWhatIsStrictlyOlderThanTheAge) {
    writeFile(entry("dock", "20260301T081530Z-" + idText + ".json"), "{}");
    writeFile(entry("dock", "20260301T081531Z-" + idText + ".json"), "{}");
    // Thirty days back from here is 2026-03-01T08:15:31. The first entry is one second older and
    // goes; the second lies exactly on the limit and stays.
    EXPECT_EQ(archive.prune(thirtyDays, at("2026-03-31T08:15:31.000Z")), 1u);
    EXPECT_FALSE(std::filesystem::exists(entry("dock", "20260301T081530Z-" + idText + ".json")));
    EXPECT_TRUE(std::filesystem::exists(entry("dock", "20260301T081531Z-" + idText + ".json")));
}

TEST_F(ConflictArchiveTest, PruneFollowsTheArchivingClock) {
    ManualClock clock(at("2026-03-01T08:15:30.000Z"));
    const auto kept = archive.archive(snapshot("dock"), conflictID, clock.now());
    clock.advance(thirtyDays);
    EXPECT_EQ(archive.prune(thirtyDays, clock.now()), 0u);
    EXPECT_TRUE(std::filesystem::exists(kept));
    clock.advance(1s);
    EXPECT_EQ(archive.prune(thirtyDays, clock.now()), 1u);
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_TRUE(std::filesystem::is_directory(archive.directory() / "dock"));  // item folders stay
}

TEST_F(ConflictArchiveTest, PruneReadsOnlyTheTimeInFrontOfTheFirstDash) {
    // Far older than the limit, 2026-03-01, so whatever starts with this and survives does so for
    // another reason than age.
    const std::string old = "20200101T000000Z-";
    const struct {
        std::string name;
        bool removed;
    } files[] = {
        {old + "x.tmp", true},
        {old + idText + "-7.json", true},
        {old, true},
        {"notes.txt", false},
        {"2026-03-01-x.json", false},
        {"20200230T000000Z-x.json", false},  // no such day
        {"20200101T240000Z-x.json", false},
        {"20200101T000000-x.json", false},
        {"20200101t000000Z-x.json", false},
        {".20200101T000000Z-x.json", false},
        {"20260401T000000Z-new.json", false},
    };
    for (const auto& f : files) writeFile(entry("finder", f.name), "x");
    // An old name isn't enough: this file lies beside the item folders, and the next entry is
    // itself a folder. Neither is counted, so the total is the three rows marked true.
    writeFile(archive.directory() / (old + "top-level.json"), "x");
    std::filesystem::create_directories(entry("finder", old + "folder") / "inside");

    EXPECT_EQ(archive.prune(thirtyDays, at("2026-03-31T00:00:00.000Z")), 3u);
    for (const auto& f : files) {
        EXPECT_EQ(std::filesystem::exists(entry("finder", f.name)), !f.removed) << f.name;
    }
    EXPECT_TRUE(std::filesystem::exists(archive.directory() / (old + "top-level.json")));
    EXPECT_TRUE(std::filesystem::exists(entry("finder", old + "folder") / "inside"));
}

TEST_F(ConflictArchiveTest, PruneNeverFollowsALinkOutOfTheArchive) {
    TemporaryDirectory elsewhere;
    // In a real item folder this name would be old enough to go. It must survive because `dock` is
    // only a link to its folder.
    writeFile(elsewhere / "20200101T000000Z-precious.json", "x");
    std::filesystem::create_directories(archive.directory());
    std::filesystem::create_directory_symlink(elsewhere.path(), archive.directory() / "dock");
    EXPECT_EQ(archive.prune(thirtyDays, at("2026-03-31T00:00:00.000Z")), 0u);
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "20200101T000000Z-precious.json"));
}

TEST_F(ConflictArchiveTest, PruneOfAMissingOrBlockedArchive) {
    // A missing archive means nothing to prune, not an error, and pruning doesn't create the
    // folder.
    EXPECT_EQ(archive.prune(thirtyDays, at("2026-03-31T00:00:00.000Z")), 0u);
    EXPECT_FALSE(std::filesystem::exists(archive.directory()));

    writeFile(archive.directory(), "a file in the folder's place");
    testkit::expectThrows<PersistenceError>([&] {
        (void)archive.prune(thirtyDays, at("2026-03-31T00:00:00.000Z"));
    }, "I/O error at " + archive.directory().string() + ": not a directory");
    testkit::expectThrows<PersistenceError>([&] {
        (void)archive.archive(snapshot("dock"), conflictID, at("2026-03-31T00:00:00.000Z"));
    }, [&](const PersistenceError& e) {
        EXPECT_EQ(e.kind(), PersistenceError::Case::io);
    });
}

}  // namespace
}  // namespace quillmere
