// A process's own temporary folder goes however the process ends, and one
// left by a process that is gone (killed) is removed by the next sweep, while
// one still in use, and anything not ours, is left alone. The ends are real
// ends of a child process (GoogleTest's death tests fork one); the system's
// temporary folder is a folder of the test's own.
#include "Platform/EndDeadline.hpp"
#include "Platform/ProcessTemporaryFolder.hpp"
#include "Platform/UUID.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/ChildEnd.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <utility>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Set in a child forked beside another thread: the leak checker would count
// that thread, which the child doesn't have, and can't stop it to look at
// what it holds, so it has nothing to say there but that.
static bool forkedBesideAnotherThread = false;

extern "C" int __lsan_is_turned_off();
extern "C" int __lsan_is_turned_off() { return forkedBesideAnotherThread ? 1 : 0; }

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testkit::TemporaryDirectory;

constexpr const char* folderPrefix = "quillmere-test-folder-";

std::string ourName() { return folderPrefix + UUID::random().uuidString(); }

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// The system's temporary folder is a folder of the test's own while it lives.
class TemporaryFolderOfTheTest {
public:
    TemporaryFolderOfTheTest() {
        if (const char* saved = std::getenv("TMPDIR")) previous_ = saved;
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    ~TemporaryFolderOfTheTest() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    const fs::path& path() const { return folder_.path(); }
    fs::path operator/(const std::string& name) const { return folder_ / name; }

private:
    TemporaryDirectory folder_;
    std::optional<std::string> previous_;
};

// A child process makes a folder of its own, says where, and ends one way.
[[noreturn]] void makeAFolderAndEnd(const std::function<void()>& end) {
    const ProcessTemporaryFolder folder(folderPrefix);
    std::fprintf(stderr, "made %s\n", folder.path().c_str());
    std::fflush(stderr);
    end();
    std::abort();
}

struct ProcessEnd {
    const char* name;
    std::function<void()> end;
    std::function<bool(int)> endedSo;
};

void PrintTo(const ProcessEnd& end, std::ostream* out) { *out << end.name; }

const ProcessEnd processEnds[] = {
    // Qt's own end when its display goes, and a launch that can't go on.
    {"Exit", [] { std::exit(3); }, ::testing::ExitedWithCode(3)},
    {"AnExceptionNobodyCatches", [] { std::thread([] { throw std::runtime_error("nobody catches this"); }).join(); },
     ::testing::KilledBySignal(SIGABRT)},
    // A second Ctrl-C while the program shuts down.
    {"AForcedEnd", [] { EndDeadline::endProcess(4); }, ::testing::ExitedWithCode(4)},
};

class ProcessTemporaryFolderDeathTest : public ::testing::TestWithParam<ProcessEnd> {};

TEST_P(ProcessTemporaryFolderDeathTest, GoesWithTheProcessAndLeavesTheFoldersOfOthers) {
    const ProcessEnd& end = GetParam();
    TemporaryFolderOfTheTest temporary;
    // This process's own folder, which the child shares the list of folders
    // with: its end must leave it alone.
    const ProcessTemporaryFolder ours(folderPrefix);
    EXPECT_EXIT(makeAFolderAndEnd(end.end), end.endedSo, std::string("made .*/") + folderPrefix);
    EXPECT_EQ(namesIn(temporary.path()), std::set<std::string>{ours.path().filename()});
}

INSTANTIATE_TEST_SUITE_P(Ends, ProcessTemporaryFolderDeathTest, ::testing::ValuesIn(processEnds),
                         [](const ::testing::TestParamInfo<ProcessEnd>& info) { return std::string(info.param.name); });

// What a sweep finds: a folder a killed process left goes; this process's own
// (in use), links, files, other names and what a link leads to stay.
TEST(ProcessTemporaryFolderSweepDeathTest, ASweepRemovesOnlyOurFoldersWhoseProcessIsGone) {
    TemporaryDirectory elsewhere;
    TemporaryFolderOfTheTest temporary;
    EXPECT_EXIT(makeAFolderAndEnd([] { ::raise(SIGKILL); }), ::testing::KilledBySignal(SIGKILL), "made ");
    ASSERT_EQ(namesIn(temporary.path()).size(), 1u) << "a kill left no folder";
    const std::string killed = *namesIn(temporary.path()).begin();
    testkit::writeFile(temporary / killed / "inside" / "file", "left");

    const ProcessTemporaryFolder inUse(folderPrefix);
    testkit::writeFile(elsewhere / "kept", "not ours");
    const std::string link = ourName();
    fs::create_directory_symlink(elsewhere.path(), temporary / link);
    const std::string file = ourName();
    testkit::writeFile(temporary / file, "a file");
    const std::string uuid = UUID::random().uuidString();
    std::string lowerCase = uuid;
    for (char& c : lowerCase) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::set<std::string> otherNames{std::string(folderPrefix) + "not-a-uuid",
                                           std::string(folderPrefix) + lowerCase,
                                           std::string(folderPrefix) + uuid + "x", "quillmere-other-" + uuid};
    for (const std::string& name : otherNames) fs::create_directory(temporary / name);

    const ProcessTemporaryFolder::Sweep sweep = ProcessTemporaryFolder::removeAbandoned(folderPrefix);
    EXPECT_EQ(sweep.removed, 1u);
    EXPECT_EQ(sweep.failures, std::vector<std::string>{});
    std::set<std::string> left = otherNames;
    left.insert({inUse.path().filename(), link, file});
    EXPECT_EQ(namesIn(temporary.path()), left);
    EXPECT_EQ(testkit::readFile(elsewhere / "kept"), "not ours");
}

// Each sweep removes a bounded number; the next goes on from there.
TEST(ProcessTemporaryFolder, ASweepRemovesAtMostWhatItIsAllowed) {
    TemporaryFolderOfTheTest temporary;
    // Folders no process holds, as a kill leaves them (and as copies made
    // before they were locked are).
    for (int i = 0; i < 3; ++i) fs::create_directory(temporary / ourName());
    EXPECT_EQ(ProcessTemporaryFolder::removeAbandoned(folderPrefix, 2).removed, 2u);
    EXPECT_EQ(namesIn(temporary.path()).size(), 1u);
    EXPECT_EQ(ProcessTemporaryFolder::removeAbandoned(folderPrefix, 2).removed, 1u);
    EXPECT_TRUE(namesIn(temporary.path()).empty());
}

// A folder of another user's is never touched, whatever its name.
TEST(ProcessTemporaryFolder, ASweepLeavesAnotherUsersFolder) {
    TemporaryFolderOfTheTest temporary;
    const std::string theirs = ourName();
    fs::create_directory(temporary / theirs);
    if (::chown((temporary / theirs).c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "only the superuser can give a folder to another user";
    }
    EXPECT_EQ(ProcessTemporaryFolder::removeAbandoned(folderPrefix).removed, 0u);
    EXPECT_EQ(namesIn(temporary.path()), std::set<std::string>{theirs});
}

// A child forked from the process that made a folder has copies of the
// object and of the list, and none of the folder: whatever it does with its
// copy, however it ends, the folder stays its maker's, who still removes it.
TEST(ProcessTemporaryFolder, AForkedChildLeavesItsMakersFolderHoweverItEnds) {
    using Copy = std::optional<ProcessTemporaryFolder>;
    const struct {
        const char* name;
        std::function<void(Copy&)> end;
        std::function<bool(int)> endedSo;
    } ends[] = {
        {"removes its copy",
         [](Copy& copy) { ::_exit(copy->remove() ? 1 : 0); },
         [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }},
        {"lets its copy go",
         [](Copy& copy) {
             copy.reset();
             ::_exit(0);
         },
         [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }},
        {"exits", [](Copy&) { std::exit(5); }, [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 5; }},
        {"ends by force", [](Copy&) { EndDeadline::endProcess(6); },
         [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 6; }},
        {"terminates", [](Copy&) { std::terminate(); },
         [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT; }},
    };
    TemporaryFolderOfTheTest temporary;
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        Copy ours(std::in_place, folderPrefix);
        testkit::writeFile(ours->path() / "inside", "staged");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            end.end(ours);
            ::_exit(99);
        }
        const std::optional<int> status = testkit::waitStatusWithin(child, std::chrono::seconds(30));
        ASSERT_TRUE(status.has_value()) << "the child never ended";
        EXPECT_TRUE(end.endedSo(*status)) << "wait status " << *status;
        EXPECT_EQ(testkit::readFile(ours->path() / "inside"), "staged");
        // Still locked by its maker: a sweep leaves it alone.
        EXPECT_EQ(ProcessTemporaryFolder::removeAbandoned(folderPrefix).removed, 0u);
        EXPECT_FALSE(ours->remove());
        EXPECT_TRUE(namesIn(temporary.path()).empty());
    }
}

// Children forked while another thread keeps taking the list of folders: a
// fork waits until the list is let go, so no child finds it held by a thread
// it doesn't have, neither to make a folder of its own nor at its end, which
// removes that folder. (Past its first rounds the other thread allocates
// nothing, so that nothing but the list can be held at a fork: the
// sanitizers' allocator is not made whole across forks.)
TEST(ProcessTemporaryFolder, ChildrenForkedWhileAnotherThreadHoldsTheListMakeTheirOwnAndEnd) {
    TemporaryFolderOfTheTest temporary;
    // The list is looked at only once this process has made a folder.
    ASSERT_FALSE(ProcessTemporaryFolder(folderPrefix).path().empty());
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread taking([&stop, &rounds] {
        while (!stop.load()) {
            ProcessTemporaryFolder::removeAllAtOnce();
            rounds.fetch_add(1);
        }
    });
    const bool goingRound = testkit::waitUntil([&rounds] { return rounds.load() > 2; });
    EXPECT_TRUE(goingRound) << "the other thread never went round";
    constexpr int children = 50;
    int ended = 0;
    for (int i = 0; goingRound && i < children; ++i) {
        const pid_t child = ::fork();
        if (child < 0) break;
        if (child == 0) {
            forkedBesideAnotherThread = true;
            const ProcessTemporaryFolder own(folderPrefix);
            std::exit(own.path().empty() ? 1 : 0);
        }
        if (testkit::exitStatusWithin(child, std::chrono::seconds(30)) != std::optional<int>(0)) break;
        ++ended;
    }
    stop.store(true);
    taking.join();
    EXPECT_EQ(ended, children) << "child " << ended + 1 << " didn't end (killed after 30 s), or failed";
    EXPECT_TRUE(namesIn(temporary.path()).empty());
}

TEST(ProcessTemporaryFolder, IsPrivateAndGoesWithTheObjectOrWhenRemoved) {
    TemporaryFolderOfTheTest temporary;
    fs::path first;
    {
        const ProcessTemporaryFolder folder(folderPrefix);
        first = folder.path();
        EXPECT_EQ(first.parent_path(), temporary.path());
        EXPECT_EQ(fs::symlink_status(first).permissions(), fs::perms::owner_all);
        testkit::writeFile(first / "a" / "b", "staged");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(first)));

    ProcessTemporaryFolder folder(folderPrefix);
    testkit::writeFile(folder.path() / "c", "staged");
    EXPECT_FALSE(folder.remove());
    EXPECT_TRUE(namesIn(temporary.path()).empty());
    EXPECT_FALSE(folder.remove()) << "once gone, nothing more to remove";
}

}  // namespace
}  // namespace quillmere
