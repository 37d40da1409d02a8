/*
 * Exercises the activity log against real files in a temporary folder, together with the date and
 * JSON coding it rests on and the renaming that keeps damaged files. The caller owns the vector of
 * entries: append puts a line at its front, trims it and writes it out, while load reads the file
 * back into a new vector. Times are passed in rather than read from a clock, so the expected bytes
 * and the names of files set aside can be written down exactly.
 */
#include "App/Core/Activity/ActivityLog.hpp"
#include "App/Core/Activity/ActivityStore.hpp"
#include "App/Core/Records/ISOCoders.hpp"
#include "App/Core/Records/SetAside.hpp"
#include "Platform/Logger.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::readFile;
using testkit::TemporaryDirectory;
using testkit::writeFile;

// Dereferences the decoded value without a check, so pass text that decodeDate accepts.
Date at(std::string_view iso) { return *ISOCoders::decodeDate(iso); }

// Sorted because directory iteration has no fixed order. Comparing the whole listing also shows up
// stray files left beside the expected one.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ISOCoders, DatesAreWholeSecondsInUTCWithZ) {
    // Encoding rounds down: 26 seconds plus 999 ms is still written as 26.
    const Date date = at("2026-12-15T05:04:26Z") + 999ms;
    EXPECT_EQ(ISOCoders::encodeDate(date), "2026-12-15T05:04:26Z");
    // Rounding down holds before 1970 too. Cutting towards zero would turn -1 ms into
    // 1970-01-01T00:00:00Z.
    EXPECT_EQ(ISOCoders::encodeDate(Date{} - 1ms), "1969-12-31T23:59:59Z");
    EXPECT_EQ(ISOCoders::decodeDate("2026-12-15T05:04:26Z"), at("2026-12-15T05:04:26Z"));
    // An offset is converted to UTC: 06:04:26 at +01:00 is 05:04:26Z.
    EXPECT_EQ(ISOCoders::decodeDate("2026-12-15T06:04:26+01:00"), at("2026-12-15T05:04:26Z"));
    // Fractions, a missing zone, a space for the T, a day that doesn't exist and a bare number
    // give nullopt, not a nearby date.
    for (const char* refused : {"2026-12-15T05:04:26.000Z", "2026-12-15T05:04:26.5Z", "2026-12-15T05:04:26",
                                "2026-12-15 05:04:26Z", "2026-02-30T05:04:26Z", "", "1765775066"}) {
        EXPECT_EQ(ISOCoders::decodeDate(refused), std::nullopt) << refused;
    }
}

TEST(ISOCoders, NonFiniteNumbersAreRefusedNotWrittenAsNull) {
    // The infinity sits in an object inside an array, so a check of the outermost value alone
    // would miss it.
    const auto value = JSONValue::array({JSONValue::object({{"f", std::numeric_limits<double>::infinity()}})});
    EXPECT_THROW(ISOCoders::encode(value), SnapshotError);
    EXPECT_THROW(ISOCoders::encode(JSONValue(std::nan(""))), SnapshotError);
    // Keys come out sorted: b is given first, but a is written first.
    EXPECT_EQ(ISOCoders::encode(JSONValue::object({{"b", 0.5}, {"a", "x"}})), R"({"a":"x","b":0.5})");
}

class ActivityLogTest : public testing::Test {
protected:
    // Must be declared before `file`, whose initialiser uses it. GoogleTest builds a new fixture
    // for each test, so no test sees another's files.
    TemporaryDirectory support;
    std::filesystem::path file = support / "activity.json";
    Date now = at("2026-12-15T05:04:26Z");
};

TEST_F(ActivityLogTest, ALineIsOnDiskNewestFirstInTheFileForm) {
    ActivityLog log(support.path());
    std::vector<ActivityEntry> entries;
    log.append(entries, ActivityEntry::Kind::info, "Started", now + 250ms);
    // append hands back the entry it put at the front, so its generated id can be looked for in
    // the bytes below.
    const auto second = log.append(entries, ActivityEntry::Kind::failure, "Couldn't compare: \"x\"/y", now + 1s);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.front(), second);

    const std::string bytes = readFile(file);
    EXPECT_EQ(bytes.find('\n'), std::string::npos) << "compact";
    EXPECT_NE(bytes.find(R"("date":"2026-12-15T05:04:26Z")"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(R"("date":"2026-12-15T05:04:27Z")"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\"id\":\"" + second.id.uuidString() + "\""), std::string::npos);
    const auto decoded = ActivityStore::decode(bytes);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[0].text, "Couldn't compare: \"x\"/y");
    EXPECT_EQ((*decoded)[0].kind, ActivityEntry::Kind::failure);
    // The 250 ms given to the first append are gone after the round trip, so the date equals
    // `now`.
    EXPECT_EQ((*decoded)[1].date, now) << "read back in whole seconds";
}

TEST_F(ActivityLogTest, UUIDsAreWrittenUpperCaseAndReadInEitherCase) {
    const auto entry = ActivityEntry::make(ActivityEntry::Kind::success, "Paired", now);
    const std::string id = entry.id.uuidString();
    EXPECT_EQ(id.size(), 36u);
    for (char c : id) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << id;

    // The first entry has a lower-case id and a key the log doesn't know; neither makes the file
    // count as damaged.
    writeFile(file, R"([{"id":"8f0c1e2a-3b4c-4d5e-8f60-7a8b9c0d1e2f","date":"2026-12-15T05:04:26Z","kind":"success","text":"a","extra":1},)"
                    R"({"id":"8F0C1E2A-3B4C-4D5E-8F60-7A8B9C0D1E30","date":"2026-12-15T05:04:25Z","kind":"info","text":"b"}])");
    const auto loaded = ActivityLog(support.path()).load(now);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].id.uuidString(), "8F0C1E2A-3B4C-4D5E-8F60-7A8B9C0D1E2F");
    EXPECT_EQ(loaded[1].text, "b");
}

TEST_F(ActivityLogTest, The501stLineDropsTheOldest) {
    ActivityLog log(support.path());
    std::vector<ActivityEntry> entries;
    for (int i = 0; i < 500; ++i) {
        entries.insert(entries.begin(), ActivityEntry::make(ActivityEntry::Kind::info, "line " + std::to_string(i), now));
    }
    log.append(entries, ActivityEntry::Kind::info, "line 500", now);
    ASSERT_EQ(entries.size(), 500u);
    EXPECT_EQ(entries.front().text, "line 500");
    EXPECT_EQ(entries.back().text, "line 1");
    const auto reloaded = log.load(now);
    ASSERT_EQ(reloaded.size(), 500u);
    EXPECT_EQ(reloaded.front().text, "line 500");
    EXPECT_EQ(reloaded.back().text, "line 1");
}

TEST_F(ActivityLogTest, AFileOfSixHundredLoadsWholeAndTheNextLineTrimsIt) {
    std::vector<ActivityEntry> many;
    for (int i = 0; i < 600; ++i) many.push_back(ActivityEntry::make(ActivityEntry::Kind::info, std::to_string(i), now));
    JSONValue::Array array;
    for (const auto& e : many) array.push_back(e.toJSON());
    writeFile(file, ISOCoders::encode(JSONValue(std::move(array))));

    ActivityLog log(support.path());
    auto loaded = log.load(now);
    // Loading doesn't apply the limit of 500; trimming waits for an append.
    ASSERT_EQ(loaded.size(), 600u);
    EXPECT_EQ(loaded, many);
    // 600 plus 1 is 601, so 101 lines must go at once, not just one.
    log.append(loaded, ActivityEntry::Kind::info, "new", now);
    EXPECT_EQ(loaded.size(), 500u);
    EXPECT_EQ(log.load(now).size(), 500u);
}

TEST_F(ActivityLogTest, LinesOfOneSecondKeepTheirOrderAcrossARestart) {
    ActivityLog log(support.path());
    std::vector<ActivityEntry> entries;
    log.append(entries, ActivityEntry::Kind::info, "older", now + 100ms);
    // Both times are stored as 05:04:26Z, so dates can't tell the lines apart after a reload.
    // Their order rests on their position in the file.
    log.append(entries, ActivityEntry::Kind::info, "newer", now + 900ms);
    const auto reloaded = log.load(now);
    ASSERT_EQ(reloaded.size(), 2u);
    EXPECT_EQ(reloaded[0].text, "newer");
    EXPECT_EQ(reloaded[1].text, "older");
    EXPECT_EQ(reloaded[0].date, reloaded[1].date);
}

// File contents that must be refused as a whole. `name` becomes part of the test's name, so it has
// to be unique and made of plain letters or digits.
struct DamagedCase {
    const char* name;
    const char* bytes;
};

class DamagedActivityFile : public ActivityLogTest, public testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedActivityFile, StartsEmptyAndIsMovedAsideNotErased) {
    writeFile(file, GetParam().bytes);
    auto handler = std::make_shared<RecordingLogHandler>();
    Logger logger("velmora.app", LogLevel::info, handler);
    ActivityLog log(support.path());

    auto entries = log.load(now, &logger);
    EXPECT_TRUE(entries.empty());
    // Dividing by one second gives a plain count, here 1797311066, which ends the new name.
    const std::string asideName = "activity.json.corrupt-" + std::to_string(now.time_since_epoch() / 1s);
    EXPECT_EQ(namesIn(support.path()), std::vector<std::string>{asideName});
    EXPECT_EQ(readFile(support / asideName), GetParam().bytes);
    EXPECT_EQ(handler->records().size(), 1u);
    EXPECT_TRUE(handler->contains(LogLevel::error, asideName));

    // The append makes a new activity.json beside the copy, which this later write must leave
    // alone.
    log.append(entries, ActivityEntry::Kind::info, "fresh", now);
    EXPECT_EQ(log.load(now).size(), 1u);
    EXPECT_EQ(readFile(support / asideName), GetParam().bytes);
}

// The rows with one bad field show that a bad entry is neither skipped nor repaired: it damages
// the file as a whole.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedActivityFile,
    testing::Values(
        DamagedCase{"FractionalSeconds",
                    R"([{"id":"8F0C1E2A-3B4C-4D5E-8F60-7A8B9C0D1E2F","date":"2026-12-15T05:04:26.120Z","kind":"info","text":"a"}])"},
        DamagedCase{"MissingText", R"([{"id":"8F0C1E2A-3B4C-4D5E-8F60-7A8B9C0D1E2F","date":"2026-12-15T05:04:26Z","kind":"info"}])"},
        DamagedCase{"UnknownKind",
                    R"([{"id":"8F0C1E2A-3B4C-4D5E-8F60-7A8B9C0D1E2F","date":"2026-12-15T05:04:26Z","kind":"warning","text":"a"}])"},
        DamagedCase{"IdNotAUUID", R"([{"id":"8F0C1E2A","date":"2026-12-15T05:04:26Z","kind":"info","text":"a"}])"},
        DamagedCase{"DateAsNumber", R"([{"id":"8F0C1E2A-3B4C-4D5E-8F60-7A8B9C0D1E2F","date":1765775066,"kind":"info","text":"a"}])"},
        DamagedCase{"NotAnArray", R"({"entries":[]})"},
        DamagedCase{"CutShort", R"([{"id":"8F0C1E2A-3B4C-4D5E-8F60-7A8B9C0D1E2F","date":"2026-)"},
        DamagedCase{"Empty", ""}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST_F(ActivityLogTest, AMissingOrUnreadableFileStartsEmptyAndStaysPut) {
    // Loading a missing file creates nothing, neither a new file nor a copy set aside.
    EXPECT_TRUE(ActivityLog(support.path()).load(now).empty());
    EXPECT_TRUE(namesIn(support.path()).empty());

    std::filesystem::create_directory(file);  // something that can't be read as a file
    // Failing to read is not the same as reading damaged contents: what is there keeps its name.
    EXPECT_TRUE(ActivityLog(support.path()).load(now).empty());
    EXPECT_EQ(namesIn(support.path()), std::vector<std::string>{"activity.json"});
}

TEST_F(ActivityLogTest, WriteFailuresAreSilentAndTheLogGoesOnInMemory) {
    writeFile(support / "not-a-folder", "x");
    // The log's folder is a regular file, so nothing can be created beneath it. The lines still
    // reach the caller's vector.
    ActivityLog log(support / "not-a-folder");
    std::vector<ActivityEntry> entries;
    log.append(entries, ActivityEntry::Kind::info, "one", now);
    log.append(entries, ActivityEntry::Kind::info, "two", now);
    EXPECT_EQ(entries.size(), 2u);

    // Without a folder there is no file at all: the same vector goes on growing, while load has
    // nothing to read back.
    ActivityLog memoryOnly(std::nullopt);
    EXPECT_EQ(memoryOnly.fileURL(), std::nullopt);
    memoryOnly.append(entries, ActivityEntry::Kind::success, "three", now);
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_TRUE(memoryOnly.load(now).empty());
}

TEST(SetAside, ATakenNameGetsACounterAndNothingIsReplaced) {
    TemporaryDirectory folder;
    const auto file = folder / "progress.json";
    // The 700 ms don't show in the name: the suffix is the whole second 1797311066.
    const Date now = at("2026-12-15T05:04:26Z") + 700ms;
    const std::string base = "progress.json.corrupt-1797311066";

    writeFile(file, "first");
    EXPECT_EQ(SetAside::moveDamagedFile(file, now), folder / base);
    writeFile(file, "second");  // damaged again within the same second
    EXPECT_EQ(SetAside::moveDamagedFile(file, now), folder / (base + "-2"));
    // A file already holding -3 sends the search on to -4; replacing it would lose its contents.
    writeFile(folder / (base + "-3"), "left over");
    writeFile(file, "third");
    EXPECT_EQ(SetAside::moveDamagedFile(file, now), folder / (base + "-4"));

    EXPECT_EQ(readFile(folder / base), "first");
    EXPECT_EQ(readFile(folder / (base + "-2")), "second");
    EXPECT_EQ(readFile(folder / (base + "-3")), "left over");
    EXPECT_EQ(readFile(folder / (base + "-4")), "third");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(SetAside, AFileThatIsGoneIsReportedAsNotMoved) {
    TemporaryDirectory folder;
    // A missing source yields nullopt rather than an exception, so a caller can tell that nothing
    // was moved.
    EXPECT_EQ(SetAside::moveDamagedFile(folder / "machine.json", Date{}), std::nullopt);
}

}  // namespace
}  // namespace quillmere
