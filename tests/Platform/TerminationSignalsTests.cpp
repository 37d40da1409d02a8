#include "Platform/EndDeadline.hpp"
#include "Platform/TerminationSignals.hpp"
#include "tests/support/ProcessResources.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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

}  // namespace
}  // namespace quillmere
