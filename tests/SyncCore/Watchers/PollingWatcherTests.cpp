/*
 * Tests PollingWatcher, which looks at a folder once per interval and reports how the contents of
 * its files differ from the look before. The baseline is taken while events() runs, and later
 * looks are timed by a manual scheduler. A test therefore waits until the stream sleeps there,
 * advances the clock by the interval and reads the changes from the channel. Streams need no
 * thread of their own, and dropping one takes its wait off the scheduler.
 */
#include "SyncCore/Watchers/PollingWatcher.hpp"

#include "tests/support/BoundedWaits.hpp"
#include "tests/support/ProcessResources.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::nextWithin;
using testkit::ProcessResources;
using testkit::TemporaryDirectory;
using testkit::tryNext;

class PollingWatcherTest : public ::testing::Test {
protected:
    PollingWatcher watcher(std::optional<std::set<std::string>> only = std::nullopt) {
        // The interval is 2.0 s, so each advance by 2 s in the tests brings exactly one look.
        return PollingWatcher(FileURL::directory(temp.path()), 2.0, std::move(only), scheduler);
    }

    TemporaryDirectory temp;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
};

TEST_F(PollingWatcherTest, AChangeRightAfterTheStartIsSeenOnlyAfterOneInterval) {
    auto events = watcher().events();
    // Written once events() has returned. A baseline taken any later could already contain the
    // file, and the change would never be reported.
    testkit::writeFile(temp / "a", "1");
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    scheduler->advance(1999ms);
    EXPECT_EQ(tryNext(events), std::nullopt);
    EXPECT_EQ(scheduler->sleeperCount(), 1u) << "no look before the interval is over";

    scheduler->advance(1ms);
    EXPECT_EQ(nextWithin(events), DirectoryChange::changed("a"));
}

TEST_F(PollingWatcherTest, EachLookReportsChangesThenRemovalsAgainstThePreviousLook) {
    testkit::writeFile(temp / "gone", "1");
    testkit::writeFile(temp / "same", "1");
    testkit::writeFile(temp / "edited", "1");
    auto events = watcher().events();

    std::filesystem::remove(temp / "gone");
    // Rewriting the same bytes touches the file without changing its content, so it must not
    // appear among the changes.
    testkit::writeFile(temp / "same", "1");
    testkit::writeFile(temp / "edited", "2");
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    scheduler->advance(2s);
    EXPECT_EQ(nextWithin(events), DirectoryChange::changed("edited"));
    EXPECT_EQ(nextWithin(events), DirectoryChange::removed("gone"));

    // The next look compares with the previous one, not with the start.
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    // The wait above comes first so that the file can't slip into the look just made. It belongs
    // to the next one.
    testkit::writeFile(temp / "new", "1");
    scheduler->advance(2s);
    EXPECT_EQ(nextWithin(events), DirectoryChange::changed("new"));
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    // The stream is asleep again, so its look is over and an empty channel means that nothing was
    // reported twice.
    EXPECT_EQ(tryNext(events), std::nullopt);
}

TEST_F(PollingWatcherTest, DroppingTheStreamEndsItsLoop) {
    const auto before = ProcessResources::current();
    {
        auto events = watcher(std::set<std::string>{"a"}).events();
        ASSERT_TRUE(scheduler->waitForSleepers(1));
        EXPECT_EQ(ProcessResources::current().threads, before.threads) << "the looks run on the scheduler's thread";
    }
    EXPECT_EQ(ProcessResources::current(), before);
    // A sleeper left behind would keep looking at the folder for a stream that nobody reads.
    EXPECT_EQ(scheduler->sleeperCount(), 0u);
}

TEST_F(PollingWatcherTest, ManyWatchesShareTheSchedulersThreadAndEachLooksAtItsOwnFiles) {
    const auto before = ProcessResources::current();
    std::vector<Channel<DirectoryChange>> streams;
    // The filters are the names "0" to "19", so the one file written below concerns exactly one
    // stream.
    for (int i = 0; i < 20; ++i) streams.push_back(watcher(std::set<std::string>{std::to_string(i)}).events());
    ASSERT_TRUE(scheduler->waitForSleepers(20));
    EXPECT_EQ(ProcessResources::current().threads, before.threads);
    testkit::writeFile(temp / "7", "x");
    scheduler->advance(2s);
    EXPECT_EQ(nextWithin(streams[7]), DirectoryChange::changed("7"));
    // Once all twenty sleep again, every look is finished and the empty channels below are
    // conclusive. Stream 7 has already given up its single change.
    ASSERT_TRUE(scheduler->waitForSleepers(20));
    for (auto& stream : streams) EXPECT_EQ(tryNext(stream), std::nullopt);
}

// A scheduler whose timer thread can't be started, as under a process limit.
class NoTimerThread final : public Scheduler {
public:
    Date now() const override { return Date{}; }
    bool sleepFor(std::chrono::milliseconds, std::stop_token) override { return false; }
    Timer runAfter(std::chrono::milliseconds, std::function<void()>) override { return refuse(); }
    Timer repeatEvery(std::chrono::milliseconds, std::function<void()>) override { return refuse(); }

private:
    static Timer refuse() {
        // The same error that std::thread throws when the system can't start another thread.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "cannot start the timer thread");
    }
};

TEST_F(PollingWatcherTest, AWatchThatCannotStartEndsItsStream) {
    PollingWatcher refused(FileURL::directory(temp.path()), 2.0, std::nullopt, std::make_shared<NoTimerThread>());
    // The scheduler's exception must not come out of this call. The caller gets a channel that has
    // already ended, so a reader sees the end and doesn't wait for changes that can't come.
    auto events = refused.events();
    EXPECT_EQ(nextWithin(events), std::nullopt);
}

}  // namespace
}  // namespace quillmere
