// A child started in a process group of its own: waited for with a bound, and
// ended with everything it started, however it takes the request to end.
#include "Platform/ChildProcess.hpp"
#include "tests/support/NeverAnswers.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::NeverAnswers;

// Only a failing test waits this long, so the limit can be generous for slow machines.
constexpr auto eventLimit = 20s;

// Every child here gets a group of its own; the flag decides whether endGroupsOfProgram reaches
// that group.
ChildProcess::Launch groupLaunch(const std::string& executable, bool endsWithProgram) {
    ChildProcess::Launch launch;
    launch.executable = executable;
    launch.ownGroup = true;
    launch.endsWithProgram = endsWithProgram;
    return launch;
}

const auto ignoreOutput = [](int, std::string_view) {};

struct EndCase {
    const char* name;
    NeverAnswers::OnSIGTERM onTerm;
    std::int32_t status;  // what the child's end reports
};

class ChildGroupEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ChildGroupEnd, AWaitPastItsBoundEndsTheChildAndAllItStarted) {
    testkit::TemporaryDirectory folder;
    NeverAnswers hanging(folder / "hangs", GetParam().onTerm);
    ChildProcess child;
    ASSERT_EQ(ChildProcess::start(groupLaunch(hanging.path(), false), child), std::nullopt);
    // Without this wait the signal could arrive before the program has arranged to ignore it, and
    // the second case would then report SIGTERM.
    ASSERT_TRUE(hanging.startedWithin(eventLimit));

    // The bound has passed already: nothing is read, nothing is waited for.
    EXPECT_EQ(child.collect(ignoreOutput, std::chrono::steady_clock::now(), nullptr),
              ChildProcess::Collected::timedOut);
    // A timeout only ends the waiting. The child is left alone until the caller ends it.
    EXPECT_TRUE(hanging.stillRuns());
    // The status names the signal that ended the child: SIGTERM when it gives in to the request,
    // SIGKILL when it is still there after the 50 ms of grace.
    EXPECT_EQ(child.endGroup(50ms), GetParam().status);
    // The child has been reaped and its number may be given to another process, so the object must
    // not keep it.
    EXPECT_EQ(child.id(), -1);
    EXPECT_TRUE(hanging.goneWithin(eventLimit)) << "the child or what it started is still running";
}

INSTANTIATE_TEST_SUITE_P(EndingAHangingChild, ChildGroupEnd,
                         ::testing::Values(EndCase{"ThatEndsOnSIGTERM", NeverAnswers::OnSIGTERM::ends, SIGTERM},
                                           EndCase{"ThatIgnoresSIGTERM", NeverAnswers::OnSIGTERM::isIgnored, SIGKILL}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST(ChildGroup, AChildThatEndsInTimeIsCollectedWhole) {
    ChildProcess child;
    ChildProcess::Launch launch = groupLaunch("/bin/sh", false);
    // Different text on each stream and a nonzero exit code make swapped streams or a lost status
    // show.
    launch.arguments = {"-c", "printf out; printf err >&2; exit 3"};
    ASSERT_EQ(ChildProcess::start(launch, child), std::nullopt);
    // Indexed by the stream number that collect passes: 0 for standard output and 1 for standard
    // error, not the descriptor numbers 1 and 2.
    std::string streams[2];
    const auto collected = child.collect(
        [&](int stream, std::string_view chunk) { streams[stream].append(chunk); },
        std::chrono::steady_clock::now() + eventLimit, nullptr);
    EXPECT_EQ(collected, ChildProcess::Collected::finished);
    EXPECT_EQ(child.wait(), 3);
    EXPECT_EQ(streams[0], "out");
    EXPECT_EQ(streams[1], "err");
}

TEST(ChildGroup, AFiredStopEndsTheWaitsThatWatchIt) {
    testkit::TemporaryDirectory folder;
    NeverAnswers hanging(folder / "hangs");
    ChildProcess::Stop stop;
    EXPECT_FALSE(stop.fired());
    ChildProcess child;
    ASSERT_EQ(ChildProcess::start(groupLaunch(hanging.path(), false), child), std::nullopt);
    ASSERT_TRUE(hanging.startedWithin(eventLimit));

    stop.fire();
    EXPECT_TRUE(stop.fired());
    // It stays fired for every wait that comes after.
    for (int wait = 0; wait < 2; ++wait) {
        // The bound lies an hour ahead, so only the stop can end this wait early, although it was
        // fired before the wait began.
        EXPECT_EQ(child.collect(ignoreOutput, std::chrono::steady_clock::now() + 1h, &stop),
                  ChildProcess::Collected::stopped);
    }
    child.endGroup(0ms);
    EXPECT_TRUE(hanging.goneWithin(eventLimit));
}

TEST(ChildGroup, AForcedEndOfTheProgramTakesAlongOnlyTheChildrenThatEndWithIt) {
    testkit::TemporaryDirectory folder;
    NeverAnswers reader(folder / "reads");
    NeverAnswers installer(folder / "installs");
    ChildProcess readerChild;
    ChildProcess installerChild;
    ASSERT_EQ(ChildProcess::start(groupLaunch(reader.path(), true), readerChild), std::nullopt);
    ASSERT_EQ(ChildProcess::start(groupLaunch(installer.path(), false), installerChild), std::nullopt);
    ASSERT_TRUE(reader.startedWithin(eventLimit));
    ASSERT_TRUE(installer.startedWithin(eventLimit));

    ChildProcess::endGroupsOfProgram();

    EXPECT_TRUE(reader.goneWithin(eventLimit));
    // The forced end signals the group but leaves the child to be reaped, so wait still has a
    // status to collect.
    EXPECT_EQ(readerChild.wait(), SIGKILL);
    EXPECT_TRUE(installer.stillRuns());
    // Waited for, a child no longer names a group that a forced end would hit.
    ChildProcess::endGroupsOfProgram();
    EXPECT_TRUE(installer.stillRuns());
    installerChild.endGroup(0ms);
    EXPECT_TRUE(installer.goneWithin(eventLimit));

    // The program is ending: what would end with it doesn't start any more.
    ChildProcess late;
    // A refused start returns its reason as text, a successful one nullopt. Nothing here lifts the
    // refusal again, so other tests in the same process must not count on starting a child with
    // this flag; the ones above pass false.
    EXPECT_EQ(ChildProcess::start(groupLaunch("/bin/true", true), late), "the program is ending");
    EXPECT_EQ(ChildProcess::start(groupLaunch("/bin/true", false), late), std::nullopt);
    EXPECT_EQ(late.wait(), 0);
}

}  // namespace
}  // namespace quillmere
