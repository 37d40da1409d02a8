#include "tests/support/TestRerun.hpp"

#include "Platform/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace quillmere::testkit {

namespace {

// Waits for the child and keeps what it printed. The result is built in place
// and is the one value this function returns by name: GCC 12 at -O2 takes
// moving a result's short string into the optional for a read past the
// object's end (-Warray-bounds, a false positive of that release).
std::optional<TestRerun> outcomeOf(ChildProcess& child, std::chrono::seconds limit) {
    // A child past its limit is ended, so a test that hangs there fails
    // here instead of holding its shard until CTest's own timeout.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&, pid = child.id()] {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, limit, [&] { return done; })) ::kill(pid, SIGKILL);
    });
    std::optional<TestRerun> run(std::in_place);
    child.readOutput([&](int, std::string_view chunk) { run->output.append(chunk); });
    run->exitCode = child.wait();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    return run;
}

}  // namespace

std::string currentTestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return {};
    return std::string(test->test_suite_name()) + "." + test->name();
}

std::optional<TestRerun> rerunCurrentTest(const std::vector<std::string>& launcher,
                                          const std::vector<std::pair<std::string, std::string>>& environment,
                                          std::chrono::seconds limit, std::string& whyNot) {
    const std::string test = currentTestName();
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (test.empty() || error) {
        whyNot = "this test program can't start itself again";
        return std::nullopt;
    }

    std::vector<std::string> command = launcher;
    command.push_back(self.string());
    command.push_back("--gtest_filter=" + test);
    ChildProcess::Launch launch;
    launch.executable = command.front();
    launch.arguments.assign(command.begin() + 1, command.end());
    std::vector<std::pair<std::string, std::string>> variables = {{"GTEST_TOTAL_SHARDS", "1"},
                                                                  {"GTEST_SHARD_INDEX", "0"}};
    variables.insert(variables.end(), environment.begin(), environment.end());
    launch.environment = ChildProcess::mergedEnvironment(variables);
    ChildProcess child;
    if (auto failure = ChildProcess::start(launch, child)) {
        whyNot = command.front() + " could not be started: " + *failure;
        return std::nullopt;
    }

    return outcomeOf(child, limit);
}

}  // namespace quillmere::testkit
