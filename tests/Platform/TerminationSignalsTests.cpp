#include "Platform/EndDeadline.hpp"
#include "Platform/TerminationSignals.hpp"
#include "tests/support/ChildEnd.hpp"
#include "tests/support/OrdinaryUser.hpp"
#include "tests/support/ProcessResources.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quillmere {
namespace {

bool readable(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

std::atomic<int> earlierHandlerRan{0};
extern "C" void earlierHandler(int) {
    earlierHandlerRan.fetch_add(1);
}

// What handled the three signals before: a handler of the test's own, so that
// one reaching it after the object has gone is seen rather than ending the
// test program.
class EarlierHandlers {
public:
    EarlierHandlers() {
        struct sigaction action {};
        action.sa_handler = &earlierHandler;
        ::sigemptyset(&action.sa_mask);
        for (std::size_t index = 0; index < signals.size(); ++index) {
            ::sigaction(signals[index], &action, &saved_[index]);
        }
    }
    ~EarlierHandlers() {
        for (std::size_t index = 0; index < signals.size(); ++index) ::sigaction(signals[index], &saved_[index], nullptr);
    }
    static constexpr std::array<int, 3> signals{SIGTERM, SIGINT, SIGHUP};

private:
    std::array<struct sigaction, 3> saved_{};
};

TEST(TerminationSignals, EachRequestToEndIsQueuedForTheEventLoopInOrderAndTakenOnce) {
    const EarlierHandlers earlier;
    earlierHandlerRan = 0;
    TerminationSignals signals;
    EXPECT_FALSE(readable(signals.descriptor()));
    EXPECT_TRUE(signals.take().empty());

    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(readable(signals.descriptor()));
    EXPECT_EQ(signals.take(), (std::vector<int>{SIGTERM, SIGHUP, SIGINT, SIGTERM}));
    // Taken: nothing wakes the loop again until the next one comes.
    EXPECT_FALSE(readable(signals.descriptor()));
    EXPECT_TRUE(signals.take().empty());
    EXPECT_EQ(earlierHandlerRan.load(), 0);
}

TEST(TerminationSignals, GoneItGivesTheSignalsBackAndLeavesNothingForTheNext) {
    const EarlierHandlers earlier;
    earlierHandlerRan = 0;
    {
        TerminationSignals signals;
        ASSERT_EQ(::raise(SIGINT), 0);  // never taken
    }
    for (const int signal : EarlierHandlers::signals) ASSERT_EQ(::raise(signal), 0);
    EXPECT_EQ(earlierHandlerRan.load(), 3);

    TerminationSignals next;
    EXPECT_TRUE(next.take().empty());
}

TEST(TerminationSignals, OnlyOneTakesThemAtATime) {
    const EarlierHandlers earlier;
    TerminationSignals signals;
    EXPECT_THROW(TerminationSignals{}, std::logic_error);
    // The refused one changed nothing.
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(signals.take(), std::vector<int>{SIGTERM});
}

// A program started under `nohup` (SIGHUP ignored) or in the background of a
// shell that ignores Ctrl-C was told to carry on through those signals.
TEST(TerminationSignals, ASignalIgnoredBeforeStaysIgnoredAndIsLeftAsItWas) {
    const EarlierHandlers earlier;
    earlierHandlerRan = 0;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    {
        TerminationSignals signals;
        EXPECT_FALSE(signals.handles(SIGHUP));
        EXPECT_TRUE(signals.handles(SIGTERM));
        EXPECT_TRUE(signals.handles(SIGINT));
        ASSERT_EQ(::raise(SIGHUP), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        EXPECT_EQ(signals.take(), std::vector<int>{SIGINT});
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGHUP, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    EXPECT_EQ(earlierHandlerRan.load(), 0);
}

// What the deadline's `end` was called with, once it was.
struct EndSeen {
    std::mutex mutex;
    std::condition_variable called;
    std::vector<std::optional<int>> ends;

    EndDeadline::End recorder() {
        return [this](std::optional<int> signal) {
            std::lock_guard lock(mutex);
            ends.push_back(signal);
            called.notify_all();
        };
    }
    std::vector<std::optional<int>> waited() {
        std::unique_lock lock(mutex);
        called.wait_for(lock, std::chrono::seconds(10), [&] { return !ends.empty(); });
        return ends;
    }
};

TEST(EndDeadline, ASecondRequestToEndEndsAtOnceAndOtherSignalsDoNot) {
    const EarlierHandlers earlier;
    for (const int second : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(TerminationSignals::name(second));
        TerminationSignals signals;
        EndSeen seen;
        const EndDeadline deadline(signals, std::chrono::hours(1), seen.recorder());
        // A logout's SIGHUP after its SIGTERM: the shutdown goes on.
        ASSERT_EQ(::raise(SIGHUP), 0);
        ASSERT_EQ(::raise(second), 0);
        EXPECT_EQ(seen.waited(), (std::vector<std::optional<int>>{second}));
    }
}

TEST(EndDeadline, TheLimitPassingEndsAndAShutdownDoneInTimeEndsNothing) {
    const EarlierHandlers earlier;
    TerminationSignals signals;
    {
        EndSeen seen;
        const EndDeadline deadline(signals, std::chrono::milliseconds(1), seen.recorder());
        EXPECT_EQ(seen.waited(), (std::vector<std::optional<int>>{std::nullopt}));
    }
    EndSeen seen;
    {
        const EndDeadline deadline(signals, std::chrono::hours(1), seen.recorder());
        ASSERT_EQ(::raise(SIGHUP), 0);
    }
    std::lock_guard lock(seen.mutex);
    EXPECT_TRUE(seen.ends.empty());
}

// Arming a deadline takes a pipe and a thread; without either it can't be
// armed, says so, and keeps nothing it got before it failed.
struct ArmingFailure {
    const char* name;
    // Arms within `arm` while the system refuses what is wanted.
    std::function<void(const std::function<void(const EndDeadline::StartThread&)>& arm)> refuse;
};

void PrintTo(const ArmingFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class EndDeadlineArming : public ::testing::TestWithParam<ArmingFailure> {};

TEST_P(EndDeadlineArming, ThatFailsThrowsAndLeavesNoDescriptorOpen) {
    const EarlierHandlers earlier;
    TerminationSignals signals;
    bool called = false;
    const testkit::ProcessResources before = testkit::ProcessResources::current();
    GetParam().refuse([&](const EndDeadline::StartThread& start) {
        EXPECT_THROW(EndDeadline(signals, std::chrono::milliseconds(1), [&](std::optional<int>) { called = true; },
                                 start),
                     std::system_error);
    });
    EXPECT_EQ(testkit::ProcessResources::current(), before);
    EXPECT_FALSE(called);
}

INSTANTIATE_TEST_SUITE_P(
    NoPipeOrNoThread, EndDeadlineArming,
    ::testing::Values(
        ArmingFailure{"NoDescriptorForItsPipe",
                      [](const auto& arm) {
                          // The sanitizer checks the type of an object the
                          // first time it is used, through a pipe of its own;
                          // it is checked here, while a pipe can be made.
                          EXPECT_THROW(throw std::system_error(EMFILE, std::generic_category(), "seen"),
                                       std::system_error);
                          // No descriptor can be made: every one below the
                          // limit is taken.
                          rlimit original{};
                          ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
                          const int lowestFree = ::dup(0);
                          ASSERT_GE(lowestFree, 0);
                          ::close(lowestFree);
                          rlimit lowered = original;
                          lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
                          ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
                          arm({});
                          ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
                      }},
        // Its pipe made, the thread can't start (too many threads already).
        ArmingFailure{"NoThread",
                      [](const auto& arm) {
                          arm([](std::function<void()>) -> std::thread {
                              throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                                      "no thread to spare");
                          });
                      }}),
    [](const ::testing::TestParamInfo<ArmingFailure>& info) { return std::string(info.param.name); });

// The last words of a forced end, with standard error a pipe that this process
// may write but not open anew: another user's, as a launch through `sudo -u`
// or su leaves it. The superuser makes the pipe and the ending child becomes
// an ordinary user; anyone else hands the child a named pipe that nobody may
// open any more.
class AnotherUsersPipe {
public:
    AnotherUsersPipe() {
        if (::geteuid() == 0) {
            int ends[2] = {-1, -1};
            if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
            read_ = ends[0];
            write_ = ends[1];
            // Its reader waits in poll, with a bound.
            if (::fcntl(read_, F_SETFL, O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "fcntl");
            return;
        }
        const std::filesystem::path fifo = folder_.path() / "standard-error";
        if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
        read_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        write_ = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (read_ < 0 || write_ < 0 || ::chmod(fifo.c_str(), 0) != 0) {
            throw std::system_error(errno, std::generic_category(), "named pipe");
        }
    }
    ~AnotherUsersPipe() {
        if (read_ >= 0) ::close(read_);
        closeWritingEnd();
    }
    AnotherUsersPipe(const AnotherUsersPipe&) = delete;
    AnotherUsersPipe& operator=(const AnotherUsersPipe&) = delete;

    // In the child: the pipe becomes standard error, and the pipe can't be
    // opened anew from here on. False when that could not be set up.
    bool becomeStandardErrorOfAnotherUser() const {
        if (::dup2(write_, STDERR_FILENO) != STDERR_FILENO) return false;
        if (::geteuid() != 0) return true;
        const gid_t group = testkit::ordinaryUserID;
        return ::setgroups(0, nullptr) == 0 && ::setgid(group) == 0 && ::setuid(testkit::ordinaryUserID) == 0;
    }

    // Fills the pipe, so that a writer would have to wait.
    void fill() const {
        const int flags = ::fcntl(write_, F_GETFL);
        ASSERT_EQ(::fcntl(write_, F_SETFL, flags | O_NONBLOCK), 0);
        const std::string byte(1, 'x');
        while (::write(write_, byte.data(), byte.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
        ASSERT_EQ(::fcntl(write_, F_SETFL, flags), 0);
    }

    void closeWritingEnd() {
        if (write_ >= 0) ::close(write_);
        write_ = -1;
    }

    // All that comes through until the last writer has gone; nothing when
    // that takes longer than `limit`.
    std::optional<std::string> readToTheEnd(std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string text;
        char chunk[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd readable{read_, POLLIN, 0};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (::poll(&readable, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) < 0 && errno != EINTR) {
                return std::nullopt;
            }
            const ssize_t got = ::read(read_, chunk, sizeof chunk);
            if (got == 0) return text;
            if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
            if (got < 0 && errno != EAGAIN && errno != EINTR) return std::nullopt;
        }
        return std::nullopt;
    }

private:
    testkit::TemporaryDirectory folder_;
    int read_ = -1;
    int write_ = -1;
};

constexpr int forcedStatus = 7;
constexpr int setUpFailed = 99;

// A child whose standard error is `pipe`, as another user's, that runs
// `before` (false: it couldn't) and then ends through the forced end with
// `lastWords`. This process's end of the pipe is closed, so that the pipe's
// end is the child's.
pid_t endAsAnotherUser(AnotherUsersPipe& pipe, const std::string& lastWords,
                       const std::function<bool()>& before = [] { return true; }) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!pipe.becomeStandardErrorOfAnotherUser() || !before()) ::_exit(setUpFailed);
        EndDeadline::endProcess(forcedStatus, lastWords);
    }
    pipe.closeWritingEnd();
    return child;
}

TEST(EndProcess, ItsLastWordsReachAPipeItMayWriteButNotOpenAnew) {
    AnotherUsersPipe pipe;
    const pid_t child = endAsAnotherUser(pipe, "quitting without waiting any longer\n", [] {
        // The descriptor takes writes, as it was given, and can't be opened anew.
        const std::string plain = "a line written as ever\n";
        return ::write(STDERR_FILENO, plain.data(), plain.size()) == static_cast<ssize_t>(plain.size()) &&
               ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC) < 0 && errno == EACCES;
    });
    ASSERT_GE(child, 0);
    const std::optional<std::string> said = pipe.readToTheEnd(std::chrono::seconds(30));
    EXPECT_EQ(testkit::exitStatusWithin(child, std::chrono::seconds(30)), forcedStatus);
    EXPECT_EQ(said, "a line written as ever\nquitting without waiting any longer\n");
}

// The same pipe, full: the end comes at once with its status, and the line
// that can't go without waiting is dropped.
TEST(EndProcess, APipeOfAnotherUsersThatIsFullDoesntHoldTheEnd) {
    AnotherUsersPipe pipe;
    ASSERT_NO_FATAL_FAILURE(pipe.fill());
    const pid_t child = endAsAnotherUser(pipe, "quitting without waiting any longer\n");
    ASSERT_GE(child, 0);
    EXPECT_EQ(testkit::exitStatusWithin(child, std::chrono::seconds(30)), forcedStatus);
    const std::optional<std::string> said = pipe.readToTheEnd(std::chrono::seconds(30));
    ASSERT_TRUE(said.has_value());
    EXPECT_EQ(said->find("quitting"), std::string::npos);
}

// Last words longer than a pipe takes whole at once are cut to that, and
// still end their line.
TEST(EndProcess, LastWordsLongerThanAPipeTakesAtOnceAreCutAndEndTheirLine) {
    AnotherUsersPipe pipe;
    std::string lastWords(3 * PIPE_BUF, 'w');
    lastWords.push_back('\n');
    const pid_t child = endAsAnotherUser(pipe, lastWords);
    ASSERT_GE(child, 0);
    const std::optional<std::string> said = pipe.readToTheEnd(std::chrono::seconds(30));
    EXPECT_EQ(testkit::exitStatusWithin(child, std::chrono::seconds(30)), forcedStatus);
    ASSERT_TRUE(said.has_value());
    EXPECT_EQ(said->size(), std::size_t{PIPE_BUF});
    EXPECT_EQ(said->find_first_not_of('w'), std::size_t{PIPE_BUF - 1});
    EXPECT_EQ(said->back(), '\n');
}

}  // namespace
}  // namespace quillmere
