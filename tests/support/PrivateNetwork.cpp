#include "tests/support/PrivateNetwork.hpp"

#include "Platform/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace quillmere::testkit {

namespace {

constexpr const char* insideVariable = "QUILLMERE_PRIVATE_NETWORK";
constexpr const char* readyLine = "private network ready";

// Brings up the namespace's loopback and becomes the test program; the line
// it prints first tells a namespace that was made from one that wasn't.
constexpr const char* networkScript = R"SH(
PATH=/usr/sbin:/usr/bin:/sbin:/bin
ip link set lo up || { echo "bringing up the namespace's loopback interface failed" >&2; exit 125; }
echo "private network ready"
exec "$@"
)SH";

std::optional<std::filesystem::path> programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace

bool insidePrivateNetwork() {
    const char* value = std::getenv(insideVariable);
    return value != nullptr && std::string(value) == "1";
}

std::optional<PrivateNetworkRun> runCurrentTestInPrivateNetwork(std::string& whyNot, std::chrono::seconds limit) {
    const auto unshare = programOnPath("unshare");
    if (!unshare) {
        whyNot = "unshare is not installed";
        return std::nullopt;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (test == nullptr || error) {
        whyNot = "this test program can't start itself again";
        return std::nullopt;
    }

    ChildProcess::Launch launch;
    launch.executable = unshare->string();
    launch.arguments = {"--user", "--map-root-user", "--net", "--pid", "--fork", "--kill-child=SIGKILL",
                        "sh", "-c", networkScript, "sh", self.string(),
                        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
    // The test alone, whichever shard this process runs.
    launch.environment = ChildProcess::mergedEnvironment(
        {{insideVariable, "1"}, {"GTEST_TOTAL_SHARDS", "1"}, {"GTEST_SHARD_INDEX", "0"}});
    ChildProcess child;
    if (auto failure = ChildProcess::start(launch, child)) {
        whyNot = "unshare could not be started: " + *failure;
        return std::nullopt;
    }

    // A child past its limit is ended; unshare takes everything in the
    // namespaces with it.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&, pid = child.id()] {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, limit, [&] { return done; })) ::kill(pid, SIGKILL);
    });
    PrivateNetworkRun run;
    child.readOutput([&](int, std::string_view chunk) { run.output.append(chunk); });
    run.exitCode = child.wait();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_all();
    watchdog.join();

    if (run.output.find(readyLine) == std::string::npos) {
        whyNot = "no network namespace here (exit " + std::to_string(run.exitCode) + "): " + run.output;
        return std::nullopt;
    }
    return run;
}

}  // namespace quillmere::testkit
