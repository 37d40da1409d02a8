/*
 * Runs FSEventsWatcher on real folders that shell commands change, and compares the
 * DirectoryChange values its streams deliver. A call of events() opens a stream with a baseline of
 * the folder's contents, so what is already there gives no report. A file event then puts the
 * stream to sleep on the manual scheduler for the latency, and advancing the clock lets the
 * collected changes through. Each batch therefore needs the file change first, then a wait for the
 * sleeper, then the advance. That something goes unreported is shown by a later change arriving
 * next, or by an empty tryNext().
 */
#include "SyncCore/Watchers/FSEventsWatcher.hpp"

#include "tests/support/BoundedWaits.hpp"
#include "tests/support/ProcessResources.hpp"
#include "tests/support/ShellCommand.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace quillmere {
namespace {

using testkit::nextWithin;
using testkit::ProcessResources;
using testkit::runShell;
using testkit::shellQuoted;
using testkit::TemporaryDirectory;
using testkit::tryNext;
using Names = std::set<std::string>;

// In seconds, and equal to the 500 ms by which the tests advance the clock. Raising it without
// changing those advances would leave the streams asleep.
constexpr double kLatency = 0.5;

// Real inotify; the latency runs on a manual scheduler so no test waits it out.
class FSEventsWatcherTest : public ::testing::Test {
protected:
    FSEventsWatcher watcher(const std::filesystem::path& folder, std::optional<Names> only = std::nullopt) {
        // Tests mostly call events() on the returned temporary, so a stream has to go on working
        // after its watcher is destroyed.
        return FSEventsWatcher(FileURL::directory(folder), kLatency, std::move(only), scheduler);
    }

    // Another process changes the folder, as a preferences daemon or the
    // cloud drive would.
    void shell(const std::string& script) { ASSERT_EQ(runShell(script), 0) << script; }
    std::string at(const char* name) { return shellQuoted(temp / name); }

    // Waits (bounded, real time) until the stream has seen a file event and
    // sits in its latency, then lets that batch through.
    void releaseBatch() {
        // A failed ASSERT leaves only this helper. The calling test goes on and fails at its own
        // expectations as well.
        ASSERT_TRUE(scheduler->waitForSleepers(1)) << "no file event arrived";
        scheduler->advance(std::chrono::milliseconds(500));
    }

    TemporaryDirectory temp;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
};

TEST_F(FSEventsWatcherTest, ReportsContentChangesOnlyFromAnotherProcess) {
    testkit::writeFile(temp / "a.plist", "one");
    auto events = watcher(temp.path()).events();

    // The same bytes again are no change: the next event is the sentinel's.
    shell("printf one > " + at("a.plist") + " && printf s > " + at("sentinel1"));
    releaseBatch();
    EXPECT_EQ(nextWithin(events), DirectoryChange::changed("sentinel1"));

    // Same length as "one", so a comparison by file size would miss this edit.
    shell("printf onf > " + at("a.plist"));
    releaseBatch();
    EXPECT_EQ(nextWithin(events), DirectoryChange::changed("a.plist"));

    shell("rm " + at("a.plist"));
    releaseBatch();
    EXPECT_EQ(nextWithin(events), DirectoryChange::removed("a.plist"));

    // Metadata alone is no change either, and nothing came twice.
    shell("chmod 600 " + at("sentinel1") + " && touch " + at("sentinel1") + " && printf s > " + at("sentinel2"));
    releaseBatch();
    EXPECT_EQ(nextWithin(events), DirectoryChange::changed("sentinel2"));
    EXPECT_EQ(tryNext(events), std::nullopt);
}

TEST_F(FSEventsWatcherTest, IgnoresNamesOutsideItsFilter) {
    testkit::writeFile(temp / "a.plist", "1");
    auto events = watcher(temp.path(), Names{"a.plist", "b.plist"}).events();

    shell("printf x > " + at("other.plist"));
    // The filtered file still puts the stream into its latency, or this would find no sleeper. The
    // name is left out of the report, which is why the next change read is that of a.plist.
    releaseBatch();
    shell("printf 2 > " + at("a.plist"));
    releaseBatch();
    EXPECT_EQ(nextWithin(events), DirectoryChange::changed("a.plist"));

    shell("printf new > " + at("b.plist"));
    releaseBatch();
    EXPECT_EQ(nextWithin(events), DirectoryChange::changed("b.plist"));
}

TEST_F(FSEventsWatcherTest, AFolderCreatedAfterTheStreamBeganIsReported) {
    // None of these three levels exists yet, so the stream begins with an empty baseline. The
    // shell makes the folders and the file in one go, and the file may be there before the stream
    // notices its new parent.
    const auto folder = temp / "Library/Preferences/ByHost";
    auto events = watcher(folder).events();

    shell("mkdir -p " + shellQuoted(folder) + " && printf x > " + shellQuoted(folder / "com.apple.dock.plist"));
    releaseBatch();
    EXPECT_EQ(nextWithin(events), DirectoryChange::changed("com.apple.dock.plist"));

    shell("rm -rf " + shellQuoted(temp / "Library"));
    releaseBatch();
    EXPECT_EQ(nextWithin(events), DirectoryChange::removed("com.apple.dock.plist"));

    shell("mkdir -p " + shellQuoted(folder) + " && printf x > " + shellQuoted(folder / "com.apple.dock.plist"));
    // The bytes are the same as before the removal, yet this is a change: reporting the removal
    // also took the name out of what the stream knows.
    releaseBatch();
    EXPECT_EQ(nextWithin(events), DirectoryChange::changed("com.apple.dock.plist"));
}

TEST_F(FSEventsWatcherTest, ChangedNamesOfOneBatchComeBeforeRemovedOnes) {
    testkit::writeFile(temp / "a", "1");
    testkit::writeFile(temp / "m", "1");
    auto events = watcher(temp.path()).events();

    // The removed name sorts before the two changed ones, so sorting by name alone would put it
    // first. It comes last only if removals follow changes.
    shell("rm " + at("a") + " && printf 2 > " + at("m") + " && printf 1 > " + at("z"));
    releaseBatch();
    std::vector<DirectoryChange> seen;
    for (int i = 0; i < 3; ++i) {
        auto change = nextWithin(events);
        ASSERT_TRUE(change);
        seen.push_back(*change);
    }
    ASSERT_EQ(seen.back(), DirectoryChange::removed("a"));
    // An edited file (m) and a new one (z) both count as changed. Their order between themselves
    // is left open here.
    EXPECT_EQ(seen[0].kind, DirectoryChange::Kind::changed);
    EXPECT_EQ(seen[1].kind, DirectoryChange::Kind::changed);
}

TEST_F(FSEventsWatcherTest, AFIFOIsNeverReadAndHoldsNothingUp) {
    ASSERT_EQ(::mkfifo((temp / "pipe.plist").c_str(), 0600), 0);
    auto events = watcher(temp.path()).events();  // the baseline must not block on the FIFO
    // Opening a FIFO for reading normally blocks until a writer opens it. This filter names the
    // pipe and a link to it, so it is the kind of file, after following links, that must keep them
    // from being read.
    auto only = watcher(temp.path(), Names{"pipe.plist", "link.plist", "plain.plist"}).events();

    shell("ln -s pipe.plist " + at("link.plist") + " && mkfifo " + at("second-pipe") + " && printf x > " +
          at("plain.plist"));
    // Both streams must be asleep before the clock moves. One that fell asleep after the advance
    // would still have its whole latency ahead.
    ASSERT_TRUE(scheduler->waitForSleepers(2));
    scheduler->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(nextWithin(events), DirectoryChange::changed("plain.plist"));
    EXPECT_EQ(nextWithin(only), DirectoryChange::changed("plain.plist"));
    EXPECT_EQ(tryNext(events), std::nullopt);
    EXPECT_EQ(tryNext(only), std::nullopt);
}

TEST_F(FSEventsWatcherTest, EveryCallStartsAnIndependentStreamWithItsOwnBaseline) {
    auto w = watcher(temp.path());
    auto first = w.events();
    testkit::writeFile(temp / "a", "1");
    auto second = w.events();  // already knows "a"

    // The first stream may already be in its latency because of "a". The clock stands still, so
    // "b" joins the same batch and one advance releases both names.
    shell("printf 1 > " + at("b"));
    ASSERT_TRUE(scheduler->waitForSleepers(2));
    scheduler->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(nextWithin(first), DirectoryChange::changed("a"));
    EXPECT_EQ(nextWithin(first), DirectoryChange::changed("b"));
    EXPECT_EQ(nextWithin(second), DirectoryChange::changed("b"));
}

TEST_F(FSEventsWatcherTest, DroppingTheStreamReleasesItsDescriptorAndThread) {
    const auto before = ProcessResources::current();
    {
        auto events = watcher(temp / "not-yet").events();
        auto w = watcher(temp.path());
        auto busy = w.events();
        // One thread for each stream, including the one whose folder doesn't exist yet. The
        // watcher object itself adds none.
        EXPECT_EQ(ProcessResources::current().threads, before.threads + 2);
        shell("printf x > " + at("f"));
        ASSERT_TRUE(scheduler->waitForSleepers(1));  // dropped in the middle of a batch
    }
    // Nothing waits before this comparison, so dropping a stream must itself end the thread and
    // close the descriptors before it returns, even in the middle of a latency sleep.
    EXPECT_EQ(ProcessResources::current(), before);
}

TEST(FSEventsWatcherRealTimeTest, ReportsAChangeWithTheSystemClock) {
    TemporaryDirectory temp;
    // With no scheduler passed in, the 50 ms of latency pass in real time. The 10 s below are only
    // an upper bound.
    auto events = FSEventsWatcher(FileURL::directory(temp.path()), 0.05, std::nullopt).events();
    ASSERT_EQ(runShell("printf x > " + shellQuoted(temp / "live")), 0);
    EXPECT_EQ(nextWithin(events, std::chrono::seconds(10)), DirectoryChange::changed("live"));
}

TEST(FSEventsWatcherSettingsTest, RefusesALatencyThatIsNoTime) {
    // Infinity passes a check for negative values and NaN passes any check that expects a
    // comparison to be true, so each needs its own refusal.
    for (double latency : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(FSEventsWatcher(FileURL::directory("/tmp"), latency, std::nullopt), std::invalid_argument);
    }
}

}  // namespace
}  // namespace quillmere
