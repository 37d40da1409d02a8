// Two Macs as two separate processes: each runs a sync engine and its
// coordinator (the quillmere-sync-driver helper) over its own temporary home
// and support folder, and both share one cloud folder. The synced area is
// Finder's, kept in real preference files through the live preference store;
// local changes are noticed through real file events, published through the
// real cloud-drive transport and applied on the other side. Waits are real
// and bounded.

#include "Platform/PersistentFiles.hpp"
#include "Platform/PreferencesFiles.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/Snapshot.hpp"
#include "SyncCore/Preferences/CFPreferencesStore.hpp"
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
using testkit::TemporaryDirectory;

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

constexpr const char* kDomain = "com.apple.finder";

std::filesystem::path finderPreferences(const std::filesystem::path& home) {
    return home / "Library" / "Preferences" / "com.apple.finder.plist";
}

// What the user does in Finder's settings: the preferences file is replaced
// as a whole, as the preferences service writes it.
void editViewStyle(const std::filesystem::path& home, const std::string& style) {
    const auto file = finderPreferences(home);
    PersistentFiles::createDirectory(file.parent_path());
    PersistentFiles::writeAtomically("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                   "<plist version=\"1.0\">\n<dict>\n"
                                   "<key>FXPreferredViewStyle</key><string>" +
                                       style + "</string>\n</dict>\n</plist>\n",
                                   file);
}

// Finder's view style as the live preference store reads it from that home.
std::string viewStyle(const std::filesystem::path& home) {
    CFPreferencesStore store(std::make_shared<PreferencesFiles>(home, PreferencesFiles::currentHostUUID()));
    const PreferenceValues values = store.read(kDomain);
    const auto found = values.find("FXPreferredViewStyle");
    if (found == values.end() || !found->second.stringValue()) return "(none)";
    return *found->second.stringValue();
}

// Finder's area also owns keys of the global domain, which these homes leave unset.
std::string viewStylePayload(const std::string& style) {
    return R"({"NSGlobalDomain":{},"com.apple.finder":{"FXPreferredViewStyle":")" + style + R"("}})";
}

// The payload of a snapshot document, as canonical text.
std::string payloadText(const std::filesystem::path& document) {
    return CanonicalJSON::encode(Snapshot::fromJSON(CanonicalJSON::decode(testkit::readFile(document))).payload);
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
                                           "--machine", "MAC-" + name, "--item", "finder", "--debounce", "0.2"});
    }

    std::filesystem::path cloud() const { return root / "cloud"; }
    std::filesystem::path home(const std::string& mac) const { return root / mac / "home"; }
    std::filesystem::path published() const { return cloud() / "items" / "finder.json"; }
    std::vector<std::filesystem::path> archived(const std::string& mac) const {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(root / mac / "support" / "conflicts" / "finder", ec)) {
            files.push_back(entry.path());
        }
        return files;
    }

    // A publishes its area, then B starts and adopts it.
    void seedOnAThenStartB() {
        editViewStyle(home("A"), "clmv");
        a = launch("A");
        ASSERT_TRUE(a->waitForLine("ready")) << a->transcript();
        ASSERT_TRUE(a->waitForLine("event awaitingSeed finder")) << a->transcript();
        a->send("seed finder");
        ASSERT_TRUE(a->waitForLine("seeded finder pushed")) << a->transcript();

        b = launch("B");
        ASSERT_TRUE(b->waitForLine("ready")) << b->transcript();
        ASSERT_TRUE(b->waitForLine("event initialSync finder remote=applied local=echoSuppressed")) << b->transcript();
        EXPECT_EQ(viewStyle(home("B")), "clmv");
    }

    TemporaryDirectory root;
    std::unique_ptr<DriverProcess> a;
    std::unique_ptr<DriverProcess> b;
};

TEST_F(SyncBetweenProcessesTest, AnEditOnOneMacReachesTheOtherAndItsEchoIsNotPublishedBack) {
    ASSERT_NO_FATAL_FAILURE(seedOnAThenStartB());
    const std::size_t aBefore = a->lineCount();
    const std::size_t bBefore = b->lineCount();

    editViewStyle(home("A"), "Nlsv");

    ASSERT_TRUE(a->waitForLine("event local finder pushed", aBefore)) << a->transcript();
    ASSERT_TRUE(b->waitForLine("event remote finder applied", bBefore)) << b->transcript();
    EXPECT_EQ(viewStyle(home("B")), "Nlsv");
    // B's watcher sees the file its own apply wrote; that is no edit of B's.
    ASSERT_TRUE(b->waitForLine("event local finder echoSuppressed", bBefore)) << b->transcript();

    EXPECT_EQ(a->finish(), 0) << a->transcript();
    EXPECT_EQ(b->finish(), 0) << b->transcript();
    EXPECT_TRUE(a->waitForLine("event stopped")) << a->transcript();
    EXPECT_FALSE(b->waitForLine("event local finder pushed", 0, 0ms)) << b->transcript();
    EXPECT_EQ(payloadText(published()), viewStylePayload("Nlsv"));
}

TEST_F(SyncBetweenProcessesTest, AConflictMadeWhileOneMacIsStoppedConvergesWithTheLoserArchived) {
    ASSERT_NO_FATAL_FAILURE(seedOnAThenStartB());
    const std::size_t archivedBefore = archived("B").size();  // B's own setup, backed up on its first sync

    b->pause();
    const std::size_t aBefore = a->lineCount();
    editViewStyle(home("A"), "icnv");
    ASSERT_TRUE(a->waitForLine("event local finder pushed", aBefore)) << a->transcript();
    // B's edit is the later one: last writer wins gives B's value.
    editViewStyle(home("B"), "Flwv");
    const std::size_t bBefore = b->lineCount();
    b->resume();

    ASSERT_TRUE(b->waitForLine(
        [](const std::string& line) {
            return line == "event local finder conflict" || line == "event remote finder conflict";
        },
        bBefore))
        << b->transcript();
    ASSERT_TRUE(a->waitForLine("event remote finder applied", aBefore)) << a->transcript();

    EXPECT_EQ(viewStyle(home("A")), "Flwv");
    EXPECT_EQ(viewStyle(home("B")), "Flwv");
    EXPECT_EQ(payloadText(published()), viewStylePayload("Flwv"));

    // A's value lost and is kept in B's archive.
    std::vector<std::string> losers;
    for (const auto& file : archived("B")) losers.push_back(payloadText(file));
    EXPECT_EQ(losers.size(), archivedBefore + 1);
    EXPECT_NE(std::find(losers.begin(), losers.end(), viewStylePayload("icnv")), losers.end()) << ::testing::PrintToString(losers);

    EXPECT_EQ(a->finish(), 0) << a->transcript();
    EXPECT_EQ(b->finish(), 0) << b->transcript();
}

}  // namespace
}  // namespace quillmere
