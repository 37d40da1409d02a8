/*
 * Checks how a JobCenter keeps its list of jobs, sums up the current batch and stores the list as
 * JSON in a support folder. The fixture gives each test its own folder and a clock moved by hand,
 * and the tests build centers on top of both. Jobs are brought into a state through the center's
 * own calls, after which the tests read the list, the summary or the saved file. Building a second
 * center on the same folder plays the part of an app restart.
 */
#include "App/Core/Records/ISOCoders.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "Platform/Logger.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using S = SyncJob::State;
using testkit::readFile;
using testkit::TemporaryDirectory;
using testkit::writeFile;

class JobCenterTest : public testing::Test {
protected:
    // Members are initialised in the order of their declaration, so support must stay ahead of
    // file, whose path is built from it.
    TemporaryDirectory support;
    std::filesystem::path file = support / "progress.json";
    // A fixed start makes results exact: this moment is 1797311066 seconds after the start of
    // 1970, the number that ends the name of the damaged file set aside further down.
    ManualClock clock{*ISOCoders::decodeDate("2026-12-15T05:04:26Z")};

    // The time source captures this and the logger is handed over as a bare pointer, so a center
    // must not outlive the fixture or its logger.
    std::unique_ptr<JobCenter> makeCenter(const Logger* logger = nullptr) {
        return std::make_unique<JobCenter>(support.path(), [this] { return clock.now(); }, logger);
    }

    // The result is a reference, not a copy, so read it before the next change to the list. An
    // unknown id throws, because a reference has no empty value to return, and GoogleTest reports
    // the exception as a failure.
    static const SyncJob& job(const JobCenter& center, const UUID& id) {
        for (const auto& j : center.jobs()) {
            if (j.id == id) return j;
        }
        throw std::runtime_error("no such job");
    }
};

// Brings job `id` into `state` the way the actions do.
void drive(JobCenter& center, const UUID& id, S state, std::optional<double> fraction = std::nullopt) {
    // Only the running case uses the fraction, which lets the table test pass 0.5 for each job
    // whatever its state.
    switch (state) {
        case S::queued:
            return;
        case S::running:
            center.start(id, "Installing…");
            if (fraction) center.progress(id, fraction, "Installing…");
            return;
        // There is no start() here: a job can go to waiting straight from queued.
        case S::waiting:
            center.wait(id, "Install it from the App Store",
                        {SyncJob::OfficialSource::Kind::appStore, "com.example.app", "App", std::nullopt});
            return;
        // The outcomes done, attention and failed land here, since finish() takes the state to end
        // in.
        default:
            center.start(id, "Working…");
            center.finish(id, state, "Finished");
            return;
    }
}

// One row of the table. The states stand in the order of the ids that enqueue() returns, one for
// each job.
struct BatchCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // that GoogleTest accepts there.
    const char* name;
    std::vector<S> states;
    std::string summary;
    double fraction;
};

class BatchSummaryTable : public JobCenterTest, public testing::WithParamInterface<BatchCase> {};

TEST_P(BatchSummaryTable, SummaryAndFraction) {
    auto center = makeCenter();
    // The titles serve only to get as many jobs as the row has states. For the row without states,
    // enqueue() receives an empty list and both loops do nothing.
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < GetParam().states.size(); ++i) titles.push_back("Job " + std::to_string(i));
    const auto ids = center->enqueue(SyncJob::Kind::app, titles);
    for (std::size_t i = 0; i < ids.size(); ++i) drive(*center, ids[i], GetParam().states[i], 0.5);
    EXPECT_EQ(center->batchSummary(), GetParam().summary);
    EXPECT_DOUBLE_EQ(center->batchFraction(), GetParam().fraction);
}

// The fraction counts jobs that have stopped, whatever the outcome, plus the share of the running
// one: {running, done, queued} gives (0.5 + 1) / 3 = 0.5. A waiting job counts as stopped too, so
// {waiting, running} gives (1 + 0.5) / 2 = 0.75 and the summary "1 of 2 done". A failed job fills
// the fraction but not the done count: {done, failed, done} gives 1 and "2 of 3 done, 1 need
// attention".
INSTANTIATE_TEST_SUITE_P(
    Batches, BatchSummaryTable,
    testing::Values(BatchCase{"Empty", {}, "Nothing running", 0},
                    BatchCase{"TwoQueuedOneDone", {S::queued, S::queued, S::done}, "1 of 3 done", 1.0 / 3},
                    BatchCase{"RunningHalfAndOneDone", {S::running, S::done, S::queued}, "1 of 3 done", 0.5},
                    BatchCase{"WaitingDoneAttention", {S::waiting, S::done, S::attention},
                              "1 done, 1 waiting for you, 1 need attention", 1},
                    BatchCase{"WaitingAndDone", {S::waiting, S::done}, "1 done, 1 waiting for you", 1},
                    BatchCase{"WaitingWhileAnotherRuns", {S::waiting, S::running}, "1 of 2 done", 0.75},
                    BatchCase{"OneFailed", {S::done, S::failed, S::done}, "2 of 3 done, 1 need attention", 1},
                    BatchCase{"AllDone", {S::done, S::done, S::done}, "All 3 done", 1}),
    [](const testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

// The first running job has no fraction and adds 0, and the 0.9 of the second is not used in its
// place. Adding it would give 0.9 / 2 = 0.45.
TEST_F(JobCenterTest, OnlyTheFirstRunningJobAddsItsFraction) {
    auto center = makeCenter();
    const auto ids = center->enqueue(SyncJob::Kind::app, {"A", "B"});
    center->start(ids[0], "Starting…");  // running without a fraction
    drive(*center, ids[1], S::running, 0.9);
    EXPECT_DOUBLE_EQ(center->batchFraction(), 0);
}

TEST_F(JobCenterTest, EnqueueStartsANewBatchInFrontInTitleOrder) {
    auto center = makeCenter();
    const auto first = center->enqueue(SyncJob::Kind::app, {"A", "B"});
    const auto second = center->enqueue(SyncJob::Kind::tools, {"Terminal tools"});
    std::vector<std::string> titles;
    for (const auto& j : center->jobs()) titles.push_back(j.title);
    // The newer batch goes in front as a block, while A and B keep the order of their titles
    // within their own batch.
    EXPECT_EQ(titles, (std::vector<std::string>{"Terminal tools", "A", "B"}));
    EXPECT_EQ(center->currentBatch(), job(*center, second[0]).batch);
    EXPECT_EQ(center->batchJobs().size(), 1u);
    EXPECT_EQ(job(*center, first[0]).batch, job(*center, first[1]).batch);
    const auto& fresh = job(*center, second[0]);
    EXPECT_EQ(fresh.state, S::queued);
    EXPECT_EQ(fresh.kind, SyncJob::Kind::tools);
    EXPECT_EQ(fresh.created, clock.now());
    EXPECT_TRUE(center->isRunning());
}

// A batch without titles still replaces the current one, so the summary no longer covers job A.
// The job itself stays in the list, which is why the file holds one record.
TEST_F(JobCenterTest, AnEmptyBatchIsCurrentAndTheFileIsStillWritten) {
    auto center = makeCenter();
    center->enqueue(SyncJob::Kind::app, {"A"});
    center->enqueue(SyncJob::Kind::settings, {});
    EXPECT_EQ(center->batchSummary(), "Nothing running");
    EXPECT_EQ(center->batchFraction(), 0);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ISOCoders::decode(readFile(file)).arrayValue()->size(), 1u);
}

TEST_F(JobCenterTest, FinishingSetsTheFractionOnlyForDone) {
    auto center = makeCenter();
    const auto ids = center->enqueue(SyncJob::Kind::app, {"A", "B"});
    for (const auto& id : ids) drive(*center, id, S::running, 0.4);
    // Moves the clock away from the creation time, so that a finished date copied from created
    // would not pass.
    clock.advance(5s);
    center->finish(ids[0], S::failed, "couldn't run brew");
    center->finish(ids[1], S::done, "Installed");
    // A failed job keeps the 0.4 it had reached, while done sets 1.0 whatever was reported before.
    EXPECT_EQ(job(*center, ids[0]).fraction, 0.4);
    EXPECT_EQ(job(*center, ids[0]).finished, clock.now());
    EXPECT_EQ(job(*center, ids[1]).fraction, 1.0);
    EXPECT_EQ(job(*center, ids[1]).settingsURL, std::nullopt);
}

TEST_F(JobCenterTest, ProgressIsNotSavedUntilTheNextSavingChange) {
    auto center = makeCenter();
    const auto ids = center->enqueue(SyncJob::Kind::app, {"A", "B"});
    center->start(ids[0], "Downloading…");
    const std::string saved = readFile(file);
    // progress() changes the job in memory only, so the bytes on disk must stay the same.
    center->progress(ids[0], 0.3, "Downloading 30%");
    EXPECT_EQ(readFile(file), saved);
    // A change to job B writes the whole list, and the pending text of job A goes to disk with it.
    center->start(ids[1], "Queued behind A");
    EXPECT_NE(readFile(file).find("Downloading 30%"), std::string::npos);
}

TEST_F(JobCenterTest, EachChangeTellsObserversOnceAndUnknownJobsChangeNothing) {
    auto center = makeCenter();
    const auto ids = center->enqueue(SyncJob::Kind::app, {"A"});
    // Declared before the subscription and so destroyed after it, which keeps the reference held
    // by the callback valid.
    std::vector<std::string> told;
    auto subscription = center->observe([&](std::string_view field) { told.emplace_back(field); });
    center->start(ids[0], "Starting…");
    EXPECT_EQ(told, std::vector<std::string>{"jobs"});

    // Drops the notice from start(), so that whatever arrives from here on comes from the calls
    // with an unknown id.
    told.clear();
    const std::string saved = readFile(file);
    const UUID stranger = UUID::random();
    center->start(stranger, "x");
    center->finish(stranger, S::done, "x");
    center->progress(stranger, 0.1, "x");
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(readFile(file), saved);
}

// The inner block destroys the first center before the second one loads the same file. Loading
// turns the running job into a failed one but leaves finished empty, since the time of the
// interruption is not known.
TEST_F(JobCenterTest, ARestartFailsInterruptedJobsAndKeepsWaitingOnes) {
    UUID running, waiting;
    {
        auto center = makeCenter();
        const auto ids = center->enqueue(SyncJob::Kind::app, {"Running", "Waiting", "Queued"});
        running = ids[0];
        waiting = ids[1];
        drive(*center, running, S::running, 0.5);
        center->start(ids[1], "Preparing…");  // saves the fraction of the running job too
        drive(*center, waiting, S::waiting);
    }
    const std::string before = readFile(file);
    auto center = makeCenter();
    EXPECT_EQ(readFile(file), before) << "the repair is not written at load";
    // The current batch does not survive a restart, so the summary says "Nothing running" although
    // the list still holds three jobs.
    EXPECT_EQ(center->currentBatch(), std::nullopt);
    EXPECT_EQ(center->batchSummary(), "Nothing running");
    EXPECT_FALSE(center->isRunning());
    const auto& repaired = job(*center, running);
    EXPECT_EQ(repaired.state, S::failed);
    EXPECT_EQ(repaired.detail, "Interrupted (Quillmere quit before it finished)");
    EXPECT_EQ(repaired.finished, std::nullopt);
    EXPECT_EQ(repaired.fraction, 0.5);
    EXPECT_EQ(job(*center, waiting).state, S::waiting);
    ASSERT_EQ(center->waitingJobs().size(), 1u);
    EXPECT_EQ(center->waitingJobs()[0].officialSource->bundleID, "com.example.app");
    EXPECT_EQ(center->jobs().size(), 3u);
}

// Waiting counts as finished here just like attention, so A and C go while the running B and the
// queued D stay. The batch remains current and is counted anew from these two.
TEST_F(JobCenterTest, ClearFinishedKeepsOnlyActiveJobsInOrder) {
    auto center = makeCenter();
    const auto ids = center->enqueue(SyncJob::Kind::app, {"A", "B", "C", "D"});
    drive(*center, ids[0], S::waiting);
    drive(*center, ids[1], S::running);
    drive(*center, ids[2], S::attention);
    center->clearFinished();
    std::vector<std::string> titles;
    for (const auto& j : center->jobs()) titles.push_back(j.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"B", "D"}));
    EXPECT_EQ(center->batchSummary(), "0 of 2 done");
    EXPECT_EQ(ISOCoders::decode(readFile(file)).arrayValue()->size(), 2u);
}

TEST_F(JobCenterTest, TheListIsCappedAtTheNewest300) {
    JSONValue::Array full;
    const UUID batch = UUID::random();
    // Counts down because the list is stored newest first: "Job 299" leads and "Job 0" comes last.
    for (int i = 299; i >= 0; --i) {
        SyncJob old{UUID::random(), SyncJob::Kind::app, "Job " + std::to_string(i), "Installed", S::done, 1.0,
                    clock.now(), clock.now(), batch, std::nullopt, std::nullopt};
        full.push_back(old.toJSON());
    }
    writeFile(file, ISOCoders::encode(JSONValue(std::move(full))));
    auto center = makeCenter();
    ASSERT_EQ(center->jobs().size(), 300u);
    // The new job goes in front and makes 301, so the last record, "Job 0", is dropped and "Job 1"
    // becomes the last. The saved file is cut in the same way.
    center->enqueue(SyncJob::Kind::app, {"Job 300"});
    ASSERT_EQ(center->jobs().size(), 300u);
    EXPECT_EQ(center->jobs().front().title, "Job 300");
    EXPECT_EQ(center->jobs().back().title, "Job 1");
    const auto saved = ISOCoders::decode(readFile(file));
    EXPECT_EQ(saved.arrayValue()->size(), 300u);
    EXPECT_EQ(*saved.arrayValue()->back().member("title"), JSONValue("Job 1"));
}

TEST_F(JobCenterTest, WithoutASupportFolderJobsLiveInMemory) {
    JobCenter center(std::nullopt, [this] { return clock.now(); });
    EXPECT_EQ(center.fileURL(), std::nullopt);
    const auto ids = center.enqueue(SyncJob::Kind::homebrew, {"Install Homebrew"});
    // finish() is called on a job that was never started, and it still takes the new state.
    center.finish(ids[0], S::attention, "Finish the installation in Terminal");
    EXPECT_EQ(center.batchSummary(), "0 of 1 done, 1 need attention");
    EXPECT_TRUE(std::filesystem::is_empty(support.path()));
}

TEST_F(JobCenterTest, ADamagedFileIsMovedAsideAndTheListStartsEmpty) {
    // Well-formed JSON whose state is not a known one. A single unreadable record is enough to
    // have the whole file set aside.
    const std::string damaged = R"([{"id":"6E1F3C3A-0B7D-4A58-9B0A-2E4F1C6D8A01","kind":"app","title":"A","state":"paused",)"
                                R"("batch":"0D6A7E9C-55B1-4F0E-A3C2-9E8D7C6B5A40"}])";
    writeFile(file, damaged);
    auto handler = std::make_shared<RecordingLogHandler>();
    Logger logger("velmora.app", LogLevel::info, handler);
    auto center = makeCenter(&logger);
    EXPECT_TRUE(center->jobs().empty());
    const auto aside = support / "progress.json.corrupt-1797311066";
    EXPECT_EQ(readFile(aside), damaged);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(handler->contains(LogLevel::error, aside.string()));

    // The next save creates a new progress.json and leaves the copy alone, so another center finds
    // just job B.
    center->enqueue(SyncJob::Kind::app, {"B"});
    EXPECT_EQ(readFile(aside), damaged);
    EXPECT_EQ(makeCenter()->jobs().size(), 1u);
}

TEST_F(JobCenterTest, WriteFailuresLeaveTheListInMemory) {
    // An ordinary file stands where the folder should be, so nothing can be written below it. The
    // calls must still return normally and update the list.
    writeFile(support / "blocked", "");
    JobCenter center(support / "blocked", [this] { return clock.now(); });
    const auto ids = center.enqueue(SyncJob::Kind::app, {"A"});
    center.finish(ids[0], S::done, "Installed");
    EXPECT_EQ(center.batchSummary(), "All 1 done");
}

}  // namespace
}  // namespace quillmere
