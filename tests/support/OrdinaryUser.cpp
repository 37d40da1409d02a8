#include "tests/support/OrdinaryUser.hpp"

#include "tests/support/TemporaryDirectory.hpp"
#include "tests/support/TestRerun.hpp"
#include "tests/support/TestRun.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace quillmere::testkit {

namespace {

constexpr const char* userVariable = "QUILLMERE_TEST_ORDINARY_USER";

std::string systemText(int error) { return std::strerror(error); }

// The child's own build folder, in its scratch folder.
constexpr const char* copiedBuildFolder = "build";

// Gives `path` and the folders above it up to `top` to the ordinary user.
std::string giveToOrdinaryUser(const std::filesystem::path& path, const std::filesystem::path& top) {
    for (std::filesystem::path at = path;; at = at.parent_path()) {
        if (::chown(at.c_str(), ordinaryUserID, ordinaryUserID) != 0) {
            return "couldn't give " + at.string() + " to user " + std::to_string(ordinaryUserID) + ": " +
                   systemText(errno);
        }
        if (at == top || !at.has_parent_path() || at.parent_path() == at) return {};
    }
}

// Copies the programs into `build`, at their places under the build folder;
// why not, or nothing.
std::string copyBuildPrograms(const std::vector<std::filesystem::path>& programs, const std::filesystem::path& build) {
    std::error_code error;
    std::filesystem::create_directories(build, error);
    if (error) return "couldn't make " + build.string() + ": " + error.message();
    if (std::string failure = giveToOrdinaryUser(build, build); !failure.empty()) return failure;
    if (programs.empty()) return {};
    const char* binaryDir = std::getenv("QUILLMERE_TEST_BINARY_DIR");
    if (binaryDir == nullptr || *binaryDir == '\0') {
        return "QUILLMERE_TEST_BINARY_DIR doesn't name the build folder, so the programs can't be found";
    }
    for (const std::filesystem::path& program : programs) {
        const std::filesystem::path from = std::filesystem::path(binaryDir) / program;
        const std::filesystem::path to = build / program;
        std::filesystem::create_directories(to.parent_path(), error);
        if (!error) std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
        if (error) return "couldn't copy " + from.string() + " to " + to.string() + ": " + error.message();
        if (std::string failure = giveToOrdinaryUser(to, build); !failure.empty()) return failure;
    }
    return {};
}

}  // namespace

bool rerunAsOrdinaryUser(const std::function<void(const std::filesystem::path& home)>& prepare,
                         const std::vector<std::filesystem::path>& buildPrograms) {
    if (::geteuid() != 0) return false;
    const std::string test = currentTestName();
    if (std::getenv(userVariable) != nullptr) {
        // Not once more: the child should have been another user by now.
        ADD_FAILURE() << test << " still runs as the superuser where it was to run as user " << ordinaryUserID;
        return true;
    }
    // The child's own temporary folder: it can't write in one made for root,
    // and whatever it leaves there goes when this one does.
    TemporaryDirectory scratch;
    if (::chown(scratch.path().c_str(), ordinaryUserID, ordinaryUserID) != 0) {
        ADD_FAILURE() << "couldn't give " << scratch.path() << " to user " << ordinaryUserID << ": "
                      << systemText(errno);
        return true;
    }
    if (prepare) prepare(scratch.path());
    if (::testing::Test::HasFatalFailure()) return true;
    const std::filesystem::path build = scratch.path() / copiedBuildFolder;
    if (const std::string failure = copyBuildPrograms(buildPrograms, build); !failure.empty()) {
        ADD_FAILURE() << failure;
        return true;
    }
    const std::string folder = scratch.path().string();
    std::string whyNot;
    const auto run = rerunCurrentTest({},
                                      {{userVariable, std::to_string(ordinaryUserID)},
                                       {"TMPDIR", folder},
                                       {"HOME", folder},
                                       {"QUILLMERE_TEST_BINARY_DIR", build.string()},
                                       {"GTEST_BRIEF", "0"},
                                       {"GTEST_COLOR", "no"}},
                                      std::chrono::seconds(300), whyNot);
    if (!run) {
        ADD_FAILURE() << "couldn't run " << test << " again as user " << ordinaryUserID << ": " << whyNot;
        return true;
    }
    if (run->exitCode == skippedExitCode) {
        [&] { GTEST_SKIP() << "as user " << ordinaryUserID << ":\n" << run->output; }();
        return true;
    }
    if (run->exitCode != 0) {
        ADD_FAILURE() << "as user " << ordinaryUserID << " (exit " << run->exitCode << "):\n" << run->output;
    } else if (run->output.find("[       OK ] " + test) == std::string::npos) {
        // A filter that matched nothing ends well too.
        ADD_FAILURE() << test << " did not run as user " << ordinaryUserID << ":\n" << run->output;
    }
    return true;
}

std::optional<int> becomeOrdinaryUserIfAsked() {
    const char* asked = std::getenv(userVariable);
    if (asked == nullptr || ::geteuid() != 0) return std::nullopt;
    const uid_t user = static_cast<uid_t>(std::strtoul(asked, nullptr, 10));
    const gid_t group = static_cast<gid_t>(user);
    const auto failed = [&](const std::string& what, int status) {
        std::cerr << "couldn't become user " << user << ": " << what << "\n";
        return status;
    };
    // Groups first: once the user has changed, they can't be.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
        ::setresuid(user, user, user) != 0) {
        const int error = errno;
        // A superuser without the right to change users: this machine can't run such tests.
        return failed(systemText(error), error == EPERM ? skippedExitCode : 1);
    }
    uid_t real = 0, effective = 0, saved = 0;
    gid_t realGroup = 0, effectiveGroup = 0, savedGroup = 0;
    if (::getresuid(&real, &effective, &saved) != 0 || real != user || effective != user || saved != user ||
        ::getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0 || realGroup != group ||
        effectiveGroup != group || savedGroup != group || ::getgroups(0, nullptr) != 0) {
        return failed("the user or groups did not change", 1);
    }
    if (::setresuid(0, 0, 0) == 0) return failed("the superuser's rights can still be taken back", 1);
    // A change of user leaves the process undumpable: its /proc/self files
    // would stay root's (some then unreadable to it) and a crash would leave
    // no core. It is to run as a program this user started runs.
    if (::prctl(PR_SET_DUMPABLE, 1L, 0L, 0L, 0L) != 0) return failed("PR_SET_DUMPABLE: " + systemText(errno), 1);
    return std::nullopt;
}

}  // namespace quillmere::testkit
