/*
 * Checks how a SyncJob is read from JSON and written back. Most tests put a record together as
 * text, parse it through read() and compare the fields or the written keys. Reading is lenient
 * about missing optional keys but strict about values that are present: one bad value makes the
 * whole record come back as nullopt. The last tests cover which states are active and how equality
 * and hashing agree.
 */
#include "App/Core/Records/ISOCoders.hpp"
#include "App/Core/Jobs/SyncJob.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// Holds whole seconds on purpose: writing drops the fraction of a second, so a finer time would
// not survive a round trip.
const Date now = *ISOCoders::decodeDate("2026-12-15T05:04:26Z");
constexpr const char* jobID = "6E1F3C3A-0B7D-4A58-9B0A-2E4F1C6D8A01";
constexpr const char* batchID = "0D6A7E9C-55B1-4F0E-A3C2-9E8D7C6B5A40";

// The second argument of fromJSON() is the creation date used when the record has none, so such
// jobs get exactly now.
std::optional<SyncJob> read(const std::string& json) { return SyncJob::fromJSON(ISOCoders::decode(json), now); }

// The extra text is pasted in before the closing brace, so it must start with a comma: ,"detail":3
// becomes one more member after batch. Left empty, it gives the smallest record that can be read.
std::string minimal(const std::string& extra = "") {
    return std::string(R"({"id":")") + jobID + R"(","kind":"app","title":"Pixelmator","batch":")" + batchID + "\"" +
           extra + "}";
}

TEST(SyncJob, TheFewestKeysReadAsAQueuedJobCreatedNow) {
    const auto job = read(minimal());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->id.uuidString(), jobID);
    EXPECT_EQ(job->kind, SyncJob::Kind::app);
    EXPECT_EQ(job->title, "Pixelmator");
    EXPECT_EQ(job->detail, "");
    EXPECT_EQ(job->state, SyncJob::State::queued);
    EXPECT_EQ(job->fraction, std::nullopt);
    EXPECT_EQ(job->created, now);
    EXPECT_EQ(job->finished, std::nullopt);
    EXPECT_EQ(job->batch.uuidString(), batchID);
    EXPECT_EQ(job->settingsURL, std::nullopt);
    EXPECT_EQ(job->officialSource, std::nullopt);
}

// Older records name the app under storeApp. Reading turns that into an official source of kind
// appStore without a URL, and writing uses only the new key, so a record is converted the first
// time it is saved.
TEST(SyncJob, ALegacyStoreAppRecordComesBackAsAnAppStoreSource) {
    const auto legacy = read(minimal(R"(,"state":"waiting","storeApp":{"bundleID":"com.example.px","name":"Pixelmator"})"));
    ASSERT_TRUE(legacy);
    ASSERT_TRUE(legacy->officialSource);
    EXPECT_EQ(*legacy->officialSource,
              (SyncJob::OfficialSource{SyncJob::OfficialSource::Kind::appStore, "com.example.px", "Pixelmator", std::nullopt}));

    const JSONValue written = legacy->toJSON();
    EXPECT_EQ(written.member("storeApp"), nullptr);
    const JSONValue* source = written.member("officialSource");
    ASSERT_NE(source, nullptr);
    // The comparison covers the whole object, so it also shows that no url key is written for a
    // source without one.
    EXPECT_EQ(*source, JSONValue::object({{"kind", "appStore"}, {"bundleID", "com.example.px"}, {"name", "Pixelmator"}}));
    // The fallback date is an hour later, so the jobs are equal only if created comes from the
    // record.
    EXPECT_EQ(SyncJob::fromJSON(written, now + 1h), legacy) << "round trip";
}

// With both keys present the two are not merged: the result has the bundle ID and name of
// officialSource and nothing from storeApp.
TEST(SyncJob, AnOfficialSourceWinsOverAStoreApp) {
    const auto job = read(minimal(R"(,"officialSource":{"kind":"webSearch","bundleID":"b","name":"N","url":"https://search.example/search?q=N"},)"
                                  R"("storeApp":{"bundleID":"other","name":"Other"})"));
    ASSERT_TRUE(job);
    EXPECT_EQ(*job->officialSource, (SyncJob::OfficialSource{SyncJob::OfficialSource::Kind::webSearch, "b", "N",
                                                              "https://search.example/search?q=N"}));
}

TEST(SyncJob, EveryFieldRoundTripsAndOptionalKeysAreWrittenOnlyWhenPresent) {
    // The values are given by position, so a new or moved member of SyncJob must be matched here.
    // Each optional member is filled, so that losing one in the round trip shows up.
    SyncJob full{*UUID::parse(jobID),
                 SyncJob::Kind::settings,
                 "Dock",
                 "Applied 3.",
                 SyncJob::State::attention,
                 0.25,
                 now,
                 now + 90s,
                 *UUID::parse(batchID),
                 "x-apple.systempreferences:com.apple.preference.dock",
                 SyncJob::OfficialSource{SyncJob::OfficialSource::Kind::developerSite, "b", "N", "https://example.com"}};
    EXPECT_EQ(SyncJob::fromJSON(ISOCoders::decode(ISOCoders::encode(full.toJSON())), now + 1h), full);

    SyncJob bare = full;
    bare.detail.clear();
    bare.fraction.reset();
    bare.finished.reset();
    bare.settingsURL.reset();
    bare.officialSource.reset();
    const JSONValue written = bare.toJSON();
    // The detail is a plain string and is written even when empty, whereas the absent optional
    // values leave no key behind.
    EXPECT_EQ(written.objectValue()->keys(),
              (std::vector<std::string>{"batch", "created", "detail", "id", "kind", "state", "title"}));
    EXPECT_EQ(*written.member("detail"), JSONValue(""));
    EXPECT_EQ(*written.member("id"), JSONValue(jobID));
    EXPECT_EQ(*written.member("created"), JSONValue("2026-12-15T05:04:26Z"));
}

// The time is cut, not rounded: 999 ms past second 26 is still written as 26, where rounding would
// give 27.
TEST(SyncJob, DatesLoseTheirFractionOnWriting) {
    auto job = *read(minimal());
    job.created = now + 999ms;
    EXPECT_EQ(*job.toJSON().member("created"), JSONValue("2026-12-15T05:04:26Z"));
}

struct UnreadableCase {
    const char* name;
    std::string json;
};

// Needs no shared state, since each case carries its complete JSON text.
class UnreadableJob : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableJob, FailsTheRecord) { EXPECT_EQ(read(GetParam().json), std::nullopt); }

// Optional keys may be missing, but once present they must be readable: a fraction given as text
// or a source without a name fails the record instead of being skipped. A created date with ".500"
// seconds is refused too. The last case is valid JSON that is not an object, and it also gives
// nullopt, not an exception.
INSTANTIATE_TEST_SUITE_P(
    Records, UnreadableJob,
    testing::Values(
        UnreadableCase{"UnknownState", minimal(R"(,"state":"paused")")},
        UnreadableCase{"UnknownKind", std::string(R"({"id":")") + jobID + R"(","kind":"font","title":"t","batch":")" + batchID + "\"}"},
        UnreadableCase{"MissingBatch", std::string(R"({"id":")") + jobID + R"(","kind":"app","title":"t"})"},
        UnreadableCase{"MissingTitle", std::string(R"({"id":")") + jobID + R"(","kind":"app","batch":")" + batchID + "\"}"},
        UnreadableCase{"IdNotAUUID", std::string(R"({"id":"job-1","kind":"app","title":"t","batch":")") + batchID + "\"}"},
        UnreadableCase{"FractionAsText", minimal(R"(,"fraction":"half")")},
        UnreadableCase{"FractionalSecondsDate", minimal(R"(,"created":"2026-12-15T05:04:26.500Z")")},
        UnreadableCase{"FinishedNotADate", minimal(R"(,"finished":"yesterday")")},
        UnreadableCase{"DetailAsNumber", minimal(R"(,"detail":3)")},
        UnreadableCase{"UnknownSourceKind", minimal(R"(,"officialSource":{"kind":"torrent","bundleID":"b","name":"n"})")},
        UnreadableCase{"SourceWithoutName", minimal(R"(,"officialSource":{"kind":"appStore","bundleID":"b"})")},
        UnreadableCase{"StoreAppWithoutBundleID", minimal(R"(,"storeApp":{"name":"n"})")},
        UnreadableCase{"NotAnObject", "[1]"}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

// JobCenter::clearFinished() keeps the same two states, so a change here should be checked against
// its test.
TEST(SyncJob, OnlyQueuedAndRunningAreActive) {
    using S = SyncJob::State;
    // The first pair names its type and thereby fixes the element type of the list; the remaining
    // braces are converted to it.
    for (auto [state, active] : {std::pair{S::queued, true}, {S::running, true}, {S::waiting, false}, {S::done, false},
                                 {S::attention, false}, {S::failed, false}}) {
        SyncJob job;
        job.state = state;
        EXPECT_EQ(job.isActive(), active) << SyncJob::rawValue(state);
    }
}

TEST(SyncJob, EqualJobsHashAlike) {
    const auto a = *read(minimal(R"(,"fraction":0.5)"));
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(SyncJobHash{}(a), SyncJobHash{}(b));
    // Only inequality is checked after the change, not the hashes, because unequal values are
    // allowed to share one.
    b.fraction = 0.75;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quillmere
