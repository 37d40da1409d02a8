#include "SyncCore/Engine/KillallRestarter.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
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
    restarter.restart({"Dock", "SystemUIServer"});
    EXPECT_EQ(killall.entries(), "start Dock\nend Dock\nstart SystemUIServer\nend SystemUIServer\n");
    EXPECT_TRUE(handler->records().empty());
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ProcessRestarterTests, ANonZeroStatusIsLoggedAndTheRestStillRun) {
    FakeKillall killall;
    auto handler = std::make_shared<RecordingLogHandler>();
    KillallRestarter restarter(Logger("velmora.app", LogLevel::trace, handler), killall.program());
    restarter.restart({"Finder", "Dock", "Stuck Process"});
    EXPECT_EQ(killall.entries(),
              "start Finder\nend Finder\nstart Dock\nend Dock\nstart Stuck Process\nend Stuck Process\n");
    EXPECT_EQ(logged(*handler), (std::vector<LoggedLine>{
                                    {LogLevel::warning, "killall Finder exited with status 1"},
                                    {LogLevel::warning, "killall Stuck Process exited with status 3"},
                                }));
}

TEST(ProcessRestarterTests, AProgramThatCannotStartLogsOneErrorPerTarget) {
    testkit::TemporaryDirectory dir;
    auto handler = std::make_shared<RecordingLogHandler>();
    KillallRestarter restarter(Logger("velmora.app", LogLevel::trace, handler), dir / "missing-killall");
    restarter.restart({"Dock", "Finder"});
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
    restarter.restart({});
    EXPECT_EQ(killall.entries(), "");
    EXPECT_TRUE(handler->records().empty());
}

}  // namespace
}  // namespace quillmere
