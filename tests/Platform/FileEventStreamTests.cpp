#include "Platform/FileEventStream.hpp"

#include "tests/support/ProcessResources.hpp"
#include "tests/support/ShellCommand.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace quillmere {
namespace {

using testkit::ProcessResources;
using testkit::runShell;
using testkit::shellQuoted;
using testkit::TemporaryDirectory;

constexpr std::chrono::milliseconds kLatency{500};

// Counts batches and lets a test wait (in real time, bounded) for the next one.
class BatchCounter {
public:
    void record() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    bool waitFor(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

class FileEventStreamTest : public ::testing::Test {
protected:
    std::unique_ptr<FileEventStream> start(const std::filesystem::path& folder) {
        return FileEventStream::start(folder, kLatency, scheduler, [this] { batches.record(); });
    }

    // Lets the batch under way through: waits (bounded, real time) until the
    // stream has seen an event and waits out its latency, then moves time on.
    void releaseBatch() {
        ASSERT_TRUE(scheduler->waitForSleepers(1)) << "no file event arrived";
        scheduler->advance(kLatency);
    }

    TemporaryDirectory temp;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    BatchCounter batches;
};

TEST_F(FileEventStreamTest, AFolderThatAppearsLaterIsTakenUpAndFollowedThroughRemovalAndReturn) {
    const auto folder = temp / "Library/Mobile Documents/Quillmere/items";
    auto stream = start(folder);
    ASSERT_NE(stream, nullptr);

    ASSERT_EQ(runShell("mkdir -p " + shellQuoted(folder) + " && printf x > " + shellQuoted(folder / "a.json")), 0);
    releaseBatch();
    ASSERT_TRUE(batches.waitFor(1));

    ASSERT_EQ(runShell("printf y > " + shellQuoted(folder / "a.json")), 0);
    releaseBatch();
    ASSERT_TRUE(batches.waitFor(2)) << "changes inside the folder are seen once it is watched";

    ASSERT_EQ(runShell("rm -rf " + shellQuoted(temp / "Library/Mobile Documents")), 0);
    releaseBatch();
    ASSERT_TRUE(batches.waitFor(3)) << "the folder going away is a batch";

    ASSERT_EQ(runShell("mkdir -p " + shellQuoted(folder) + " && printf z > " + shellQuoted(folder / "b.json")), 0);
    releaseBatch();
    ASSERT_TRUE(batches.waitFor(4)) << "the folder is taken up again when it returns";
}

TEST_F(FileEventStreamTest, AQueueOverflowSetsTheWatchUpAfresh) {
    long queueLimit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLimit;
    if (queueLimit <= 0 || queueLimit > 200'000) GTEST_SKIP() << "inotify queue limit " << queueLimit;

    const auto folder = temp / "watched";
    std::filesystem::create_directory(folder);
    auto stream = start(folder);
    ASSERT_NE(stream, nullptr);

    // Hold the stream in its latency wait so that nothing is read meanwhile.
    testkit::writeFile(folder / "first", "1");
    ASSERT_TRUE(scheduler->waitForSleepers(1));

    // Overflow the queue with alternating (so never merged) modifications,
    // then replace the folder: the notice that the old one went away is lost.
    const int a = ::open((folder / "a").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const int b = ::open((folder / "b").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    for (long i = 0; i < queueLimit + 100; ++i) {
        ASSERT_EQ(::write(i % 2 ? b : a, "x", 1), 1);
    }
    ::close(a);
    ::close(b);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);

    scheduler->advance(kLatency);
    ASSERT_TRUE(batches.waitFor(1));

    // Only a fresh watch on the new folder can see this.
    ASSERT_EQ(runShell("printf x > " + shellQuoted(folder / "after")), 0);
    releaseBatch();
    EXPECT_TRUE(batches.waitFor(2));
}

TEST_F(FileEventStreamTest, StoppingReleasesTheDescriptorAndTheThreadEvenDuringABatch) {
    const auto before = ProcessResources::current();
    auto stream = start(temp.path());
    ASSERT_NE(stream, nullptr);
    const auto running = ProcessResources::current();
    EXPECT_GT(running.openDescriptors, before.openDescriptors);
    EXPECT_EQ(running.threads, before.threads + 1);

    testkit::writeFile(temp / "f", "1");
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    stream.reset();
    EXPECT_EQ(ProcessResources::current(), before);
    EXPECT_EQ(batches.count(), 0) << "a stopped stream reports nothing";
}

}  // namespace
}  // namespace quillmere
