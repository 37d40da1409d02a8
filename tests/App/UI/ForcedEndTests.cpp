// The bound on the program's ordered shutdown: when it can't be armed, and
// when the shutdown is stuck writing to a standard error nobody reads. The
// stuck end runs in a program of its own (quillmere-stuck-ending, over the
// program's own parts), for it ends its process; the wait on it is bounded.
#include "App/UI/AppAssembly.hpp"
#include "Platform/ChildProcess.hpp"
#include "Platform/Logger.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/OutputReader.hpp"
#include "tests/support/ProcessResources.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

TEST(QuitOnTerminationSignals, ABoundThatCantBeArmedLetsTheShutdownGoOnAndSaysSo) {
    const auto log = std::make_shared<RecordingLogHandler>();
    QuitOnTerminationSignals quitOnSignals(log);
    const std::size_t descriptors = testkit::ProcessResources::current().openDescriptors;

    // Its pipe made, the thread can't start (too many threads already).
    const EndDeadline::StartThread noThread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread to spare");
    };
    std::unique_ptr<EndDeadline> deadline;
    ASSERT_NO_THROW(deadline = quitOnSignals.endingWithin(1h, 0, noThread));
    EXPECT_EQ(deadline, nullptr);
    EXPECT_TRUE(log->contains(LogLevel::warning, "quitting without a bound on the wait for work under way"))
        << ::testing::PrintToString(log->lines());
    EXPECT_NE(::testing::PrintToString(log->lines()).find("no thread to spare"), std::string::npos);
    EXPECT_EQ(testkit::ProcessResources::current().openDescriptors, descriptors);
}

std::filesystem::path stuckEndingProgram() {
    const char* binaryDir = std::getenv("QUILLMERE_TEST_BINARY_DIR");
    return std::filesystem::path(binaryDir ? binaryDir : ".") / "tests" / "quillmere-stuck-ending";
}

struct StuckEnd {
    const char* how;  // what ends the stuck shutdown: the limit passing, or a second request
};

void PrintTo(const StuckEnd& end, std::ostream* out) {
    *out << end.how;
}

class ShutdownStuckWritingTheLog : public ::testing::TestWithParam<StuckEnd> {};

TEST_P(ShutdownStuckWritingTheLog, TheProgramEndsWithinItsBoundWithItsStatus) {
    constexpr int status = 7;
    testkit::TemporaryDirectory runtime;
    ChildProcess::Launch launch;
    launch.executable = stuckEndingProgram().string();
    launch.arguments = {GetParam().how, std::to_string(status)};
    launch.environment =
        ChildProcess::mergedEnvironment({{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", runtime.path()}});
    ChildProcess child;
    ASSERT_EQ(ChildProcess::start(launch, child), std::nullopt) << launch.executable;
    testkit::OutputReader output;
    output.start(child);

    // A bound that failed would leave it stuck for good: it is ended here.
    const bool ended = testkit::waitUntil([&] { return output.ended(); }, 30s);
    if (!ended) ::kill(child.id(), SIGKILL);
    output.join();
    const std::int32_t endStatus = child.wait();
    EXPECT_TRUE(ended) << "still stuck after 30 s:\n" << output.text();
    EXPECT_NE(output.text().find("stuck"), std::string::npos) << output.text();
    EXPECT_EQ(endStatus, status) << output.text();
}

INSTANTIATE_TEST_SUITE_P(OnAFullStandardError, ShutdownStuckWritingTheLog,
                         ::testing::Values(StuckEnd{"limit"}, StuckEnd{"SIGTERM"}, StuckEnd{"SIGINT"}),
                         [](const ::testing::TestParamInfo<StuckEnd>& info) {
                             return std::string(info.param.how) == "limit" ? std::string("TheLimitPasses")
                                                                           : "ASecond" + std::string(info.param.how);
                         });

}  // namespace
}  // namespace quillmere
