// A process's own temporary folder goes however the process ends, and one
// left by a process that is gone (killed) is removed by the next sweep, while
// one still in use, and anything not ours, is left alone. The ends are real
// ends of a child process (GoogleTest's death tests fork one); the system's
// temporary folder is a folder of the test's own.
#include "Platform/EndDeadline.hpp"
#include "Platform/ProcessTemporaryFolder.hpp"
#include "Platform/UUID.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
