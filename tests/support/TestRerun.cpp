#include "tests/support/TestRerun.hpp"

#include "Platform/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace quillmere::testkit {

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

    // A child past its limit is ended, so a test that hangs there fails
    // here instead of holding its shard until CTest's own timeout.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&, pid = child.id()] {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, limit, [&] { return done; })) ::kill(pid, SIGKILL);
    });
    TestRerun run;
    child.readOutput([&](int, std::string_view chunk) { run.output.append(chunk); });
    run.exitCode = child.wait();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    return run;
}

}  // namespace quillmere::testkit
