// Two Macs as two separate processes: each runs a sync engine and its
// coordinator (the quillmere-sync-driver helper) over its own temporary home
// and support folder, and both share one cloud folder. Local changes are
// noticed through real file events, published through the real cloud-drive
// transport and applied on the other side. Waits are real and bounded.

#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/PersistenceIO.hpp"
#include "SyncCore/Model/Snapshot.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryDirectory;

constexpr auto kPropagationLimit = 30s;

std::filesystem::path driverPath() {
    const char* binaryDir = std::getenv("QUILLMERE_TEST_BINARY_DIR");
    if (!binaryDir) return {};
    return std::filesystem::path(binaryDir) / "tests" / "quillmere-sync-driver";
}

// One running driver: commands go to its standard input, its output lines are
// collected as they come.
class DriverProcess {
public:
    DriverProcess(std::string name, const std::vector<std::string>& arguments) : name_(std::move(name)) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);

        const std::string executable = driverPath().string();
        std::vector<std::string> args{executable};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        const int failed = ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        if (failed != 0) {
            ::close(input[1]);
            ::close(output[0]);
            throw std::runtime_error("cannot start " + executable);
        }
        stdin_ = input[1];
        stdout_ = output[0];
        reader_ = std::thread([this] { readLines(); });
    }

    ~DriverProcess() {
        finish();
    }

    // Ends the driver: its input closes, so it stops its coordinator and exits.
    // Returns its exit status (or -1 when it had to be killed).
    int finish() {
        if (pid_ <= 0) return exitStatus_;
        ::kill(pid_, SIGCONT);
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            exitStatus_ = -1;
        } else {
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        pid_ = -1;
        if (reader_.joinable()) reader_.join();
        ::close(stdout_);
        return exitStatus_;
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    void pause() { ASSERT_EQ(::kill(pid_, SIGSTOP), 0); }
    void resume() { ASSERT_EQ(::kill(pid_, SIGCONT), 0); }

    // The index of the first line at or after `from` for which `matches` holds,
    // waiting for it up to `limit`.
    std::optional<std::size_t> waitForLine(const std::function<bool(const std::string&)>& matches, std::size_t from = 0,
                                           std::chrono::milliseconds limit = kPropagationLimit) {
        std::unique_lock lock(mutex_);
        std::optional<std::size_t> found;
        changed_.wait_for(lock, limit, [&] {
            for (std::size_t i = from; i < lines_.size(); ++i) {
                if (matches(lines_[i])) {
                    found = i;
                    return true;
                }
            }
            return ended_;
        });
        return found;
    }
    std::optional<std::size_t> waitForLine(const std::string& line, std::size_t from = 0,
                                           std::chrono::milliseconds limit = kPropagationLimit) {
        return waitForLine([&](const std::string& candidate) { return candidate == line; }, from, limit);
    }

    std::size_t lineCount() const {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }
    std::string transcript() const {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const auto& line : lines_) text += name_ + "> " + line + "\n";
        return text;
    }

private:
    void readLines() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t newline;
            while ((newline = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_.push_back(pending.substr(0, newline));
                pending.erase(0, newline + 1);
                changed_.notify_all();
            }
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    std::string name_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int exitStatus_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

// What the user does to a settings area: the file is replaced as a whole, as
// a preferences writer does.
void editSetting(const std::filesystem::path& file, const std::string& canonicalText) {
    PersistenceIO::createDirectory(file.parent_path());
    PersistenceIO::writeAtomically(canonicalText, file);
}

std::string settingText(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return "(missing)";
    return testing::readFile(file);
}

// The payload of a snapshot document, as canonical text.
std::string payloadText(const std::filesystem::path& document) {
    return CanonicalJSON::encode(Snapshot::fromJSON(CanonicalJSON::decode(testing::readFile(document))).payload);
}

class SyncBetweenProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(driverPath())) {
            GTEST_FAIL() << "the sync driver is missing at '" << driverPath().string()
                         << "' (QUILLMERE_TEST_BINARY_DIR names the build folder)";
        }
    }

    std::unique_ptr<DriverProcess> launch(const std::string& name) {
        return std::make_unique<DriverProcess>(
            name, std::vector<std::string>{"--home", (root / name / "home").string(), "--support",
                                           (root / name / "support").string(), "--cloud", cloud().string(),
                                           "--machine", "MAC-" + name, "--item", "dock", "--debounce", "0.2"});
    }

    std::filesystem::path cloud() const { return root / "cloud"; }
    std::filesystem::path setting(const std::string& mac) const { return root / mac / "home" / "settings" / "dock.json"; }
    std::filesystem::path published() const { return cloud() / "items" / "dock.json"; }
    std::vector<std::filesystem::path> archived(const std::string& mac) const {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(root / mac / "support" / "conflicts" / "dock", ec)) {
            files.push_back(entry.path());
        }
        return files;
    }

    // A publishes its area, then B starts and adopts it.
    void seedOnAThenStartB() {
        editSetting(setting("A"), R"({"volume":1})");
        a = launch("A");
        ASSERT_TRUE(a->waitForLine("ready")) << a->transcript();
        ASSERT_TRUE(a->waitForLine("event awaitingSeed dock")) << a->transcript();
        a->send("seed dock");
        ASSERT_TRUE(a->waitForLine("seeded dock pushed")) << a->transcript();

        b = launch("B");
        ASSERT_TRUE(b->waitForLine("ready")) << b->transcript();
        ASSERT_TRUE(b->waitForLine("event initialSync dock remote=applied local=echoSuppressed")) << b->transcript();
        EXPECT_EQ(settingText(setting("B")), R"({"volume":1})");
    }

    TemporaryDirectory root;
    std::unique_ptr<DriverProcess> a;
    std::unique_ptr<DriverProcess> b;
};

TEST_F(SyncBetweenProcessesTest, AnEditOnOneMacReachesTheOtherAndItsEchoIsNotPublishedBack) {
    ASSERT_NO_FATAL_FAILURE(seedOnAThenStartB());
    const std::size_t aBefore = a->lineCount();
    const std::size_t bBefore = b->lineCount();

    editSetting(setting("A"), R"({"volume":2})");

    ASSERT_TRUE(a->waitForLine("event local dock pushed", aBefore)) << a->transcript();
    ASSERT_TRUE(b->waitForLine("event remote dock applied", bBefore)) << b->transcript();
    EXPECT_EQ(settingText(setting("B")), R"({"volume":2})");
    // B's watcher sees the file its own apply wrote; that is no edit of B's.
    ASSERT_TRUE(b->waitForLine("event local dock echoSuppressed", bBefore)) << b->transcript();

    EXPECT_EQ(a->finish(), 0) << a->transcript();
    EXPECT_EQ(b->finish(), 0) << b->transcript();
    EXPECT_TRUE(a->waitForLine("event stopped")) << a->transcript();
    EXPECT_FALSE(b->waitForLine("event local dock pushed", 0, 0ms)) << b->transcript();
    EXPECT_EQ(payloadText(published()), R"({"volume":2})");
}

TEST_F(SyncBetweenProcessesTest, AConflictMadeWhileOneMacIsStoppedConvergesWithTheLoserArchived) {
    ASSERT_NO_FATAL_FAILURE(seedOnAThenStartB());
    const std::size_t archivedBefore = archived("B").size();  // B's own setup, backed up on its first sync

    b->pause();
    const std::size_t aBefore = a->lineCount();
    editSetting(setting("A"), R"({"volume":3})");
    ASSERT_TRUE(a->waitForLine("event local dock pushed", aBefore)) << a->transcript();
    // B's edit is the later one: last writer wins gives B's value.
    editSetting(setting("B"), R"({"volume":4})");
    const std::size_t bBefore = b->lineCount();
    b->resume();

    ASSERT_TRUE(b->waitForLine(
        [](const std::string& line) {
            return line == "event local dock conflict" || line == "event remote dock conflict";
        },
        bBefore))
        << b->transcript();
    ASSERT_TRUE(a->waitForLine("event remote dock applied", aBefore)) << a->transcript();

    EXPECT_EQ(settingText(setting("A")), R"({"volume":4})");
    EXPECT_EQ(settingText(setting("B")), R"({"volume":4})");
    EXPECT_EQ(payloadText(published()), R"({"volume":4})");

    // A's value lost and is kept in B's archive.
    std::vector<std::string> losers;
    for (const auto& file : archived("B")) losers.push_back(payloadText(file));
    EXPECT_EQ(losers.size(), archivedBefore + 1);
    EXPECT_NE(std::find(losers.begin(), losers.end(), R"({"volume":3})"), losers.end());

    EXPECT_EQ(a->finish(), 0) << a->transcript();
    EXPECT_EQ(b->finish(), 0) << b->transcript();
}

}  // namespace
}  // namespace quillmere
