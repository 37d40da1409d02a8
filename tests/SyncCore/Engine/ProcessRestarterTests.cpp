#include "Platform/ChildProcess.hpp"
#include "Platform/SystemRestart.hpp"
#include "SyncCore/Engine/KillallRestarter.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>

namespace quillmere {
namespace {

struct LoggedLine {
    LogLevel level;
    std::string message;
    friend bool operator==(const LoggedLine&, const LoggedLine&) = default;
};

std::vector<LoggedLine> logged(const RecordingLogHandler& handler) {
    std::vector<LoggedLine> out;
    for (const auto& record : handler.records()) out.push_back({record.level, record.message});
    return out;
}

// A stand-in for killall that writes when each run starts and ends, and fails
// for the names it is told to.
class FakeKillall {
public:
    FakeKillall() {
        testkit::writeFile(program(), "#!/bin/sh\n"
                                      "echo \"start $1\" >> '" + journal().string() + "'\n"
                                      "case \"$1\" in Finder) code=1;; Stuck*) code=3;; *) code=0;; esac\n"
                                      "echo \"end $1\" >> '" + journal().string() + "'\n"
                                      "exit $code\n");
        ::chmod(program().c_str(), 0755);
    }
    std::filesystem::path program() const { return dir_ / "killall"; }
    std::filesystem::path journal() const { return dir_ / "journal"; }
    std::string entries() const {
        return std::filesystem::exists(journal()) ? testkit::readFile(journal()) : std::string();
    }

private:
    testkit::TemporaryDirectory dir_;
};

TEST(ProcessRestarterTests, RestartsEachTargetInTurn) {
    FakeKillall killall;
    auto handler = std::make_shared<RecordingLogHandler>();
    KillallRestarter restarter(Logger("velmora.app", LogLevel::trace, handler), killall.program());
    EXPECT_TRUE(restarter.restart({"Dock", "SystemUIServer"}));
    EXPECT_EQ(killall.entries(), "start Dock\nend Dock\nstart SystemUIServer\nend SystemUIServer\n");
    EXPECT_TRUE(handler->records().empty());
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ProcessRestarterTests, ANonZeroStatusIsLoggedAndTheRestStillRun) {
    FakeKillall killall;
    auto handler = std::make_shared<RecordingLogHandler>();
    KillallRestarter restarter(Logger("velmora.app", LogLevel::trace, handler), killall.program());
    // One name found is enough for something to be starting again.
    EXPECT_TRUE(restarter.restart({"Finder", "Dock", "Stuck Process"}));
    EXPECT_EQ(killall.entries(),
              "start Finder\nend Finder\nstart Dock\nend Dock\nstart Stuck Process\nend Stuck Process\n");
    EXPECT_EQ(logged(*handler), (std::vector<LoggedLine>{
                                    {LogLevel::warning, "killall Finder exited with status 1"},
                                    {LogLevel::warning, "killall Stuck Process exited with status 3"},
                                }));

    // killall ends with a non-zero status when it found no process of the
    // name: with only such names nothing restarted, and nothing is starting
    // again to wait for.
    EXPECT_FALSE(restarter.restart({"Finder", "Stuck Process"}));
    EXPECT_EQ(handler->records().size(), 4u);
}

TEST(ProcessRestarterTests, AProgramThatCannotStartLogsOneErrorPerTarget) {
    testkit::TemporaryDirectory dir;
    auto handler = std::make_shared<RecordingLogHandler>();
    KillallRestarter restarter(Logger("velmora.app", LogLevel::trace, handler), dir / "missing-killall");
    EXPECT_FALSE(restarter.restart({"Dock", "Finder"}));
    EXPECT_EQ(logged(*handler), (std::vector<LoggedLine>{
                                    {LogLevel::error, "killall Dock failed to launch: No such file or directory"},
                                    {LogLevel::error, "killall Finder failed to launch: No such file or directory"},
                                }));
    for (const auto& record : handler->records()) EXPECT_EQ(record.label, "velmora.app");
}

TEST(ProcessRestarterTests, AnEmptyListStartsNothing) {
    FakeKillall killall;
    auto handler = std::make_shared<RecordingLogHandler>();
    KillallRestarter restarter(Logger("velmora.app", LogLevel::trace, handler), killall.program());
    EXPECT_FALSE(restarter.restart({}));
    EXPECT_EQ(killall.entries(), "");
    EXPECT_TRUE(handler->records().empty());
}

// On a system without the Dock, Finder or SystemUIServer the app's restarter
// restarts nothing: a process of somebody else's that carries one of those
// names is left running, and the one line about it is a debug line, once.
TEST(ProcessRestarterTests, ThisSystemsRestarterLeavesAProcessOfThatNameAloneAndSaysSoOnce) {
    if (SystemRestart::killall != nullptr) GTEST_SKIP() << "this system has processes to restart";
    testkit::TemporaryDirectory dir;
    const std::filesystem::path fifo = dir / "hold";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A program named Finder that runs until the test lets it go.
    testkit::writeFile(dir / "Finder", "#!/bin/sh\nread line < '" + fifo.string() + "'\nexit 0\n");
    ::chmod((dir / "Finder").c_str(), 0755);
    ChildProcess finder;
    ChildProcess::Launch launch;
    launch.executable = (dir / "Finder").string();
    ASSERT_EQ(ChildProcess::start(launch, finder), std::nullopt);

    auto handler = std::make_shared<RecordingLogHandler>();
    const std::shared_ptr<ProcessRestarter> restarter =
        systemProcessRestarter(Logger("velmora.app", LogLevel::trace, handler));
    // Having ended nothing, it leaves its callers nothing to wait for.
    EXPECT_FALSE(restarter->restart({"Finder", "Dock", "SystemUIServer"}));
    EXPECT_FALSE(restarter->restart({"Finder"}));
    EXPECT_FALSE(restarter->restart({}));

    EXPECT_EQ(::waitpid(finder.id(), nullptr, WNOHANG), 0) << "the process named Finder was ended";
    ASSERT_EQ(handler->records().size(), 1u);
    EXPECT_EQ(handler->records()[0].level, LogLevel::debug);

    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ::close(writer);
    EXPECT_EQ(finder.wait(), 0);
}

}  // namespace
}  // namespace quillmere
