#include "Platform/ChildProcess.hpp"
#include "Platform/InstanceLock.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quillmere {
namespace {

// util-linux's flock: another process taking or trying the same lock.
std::int32_t tryLockElsewhere(const std::filesystem::path& file) {
    ChildProcess child;
    ChildProcess::Launch launch;
    launch.executable = "/usr/bin/flock";
    launch.arguments = {"-n", file.string(), "/bin/true"};
    if (ChildProcess::start(launch, child)) return -1;
    child.readOutput([](int, std::string_view) {});
    return child.wait();
}

TEST(InstanceLock, HeldByAnotherProcessItIsRefusedAndACrashOfThatProcessFreesIt) {
    if (!std::filesystem::exists("/usr/bin/flock")) GTEST_SKIP() << "no flock program here";
    testkit::TemporaryDirectory dir;
    const std::filesystem::path file = dir / "quillmere.lock";
    const std::filesystem::path fifo = dir / "hold";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Another copy holds the lock until it is killed.
    ChildProcess other;
    ChildProcess::Launch launch;
    launch.executable = "/usr/bin/flock";
    launch.arguments = {"-o", file.string(), "/bin/sh", "-c", "read line < '" + fifo.string() + "'"};
    // Its command outlives it: no pipes for it to keep open.
    launch.output = ChildProcess::Output::inherit;
    ASSERT_EQ(ChildProcess::start(launch, other), std::nullopt);
    ASSERT_TRUE(testkit::waitUntil([&] { return tryLockElsewhere(file) == 1; }));
    // Its command is reading the pipe (it opens for writing only then); it
    // ends when the test lets go of the writing end.
    int writer = -1;
    ASSERT_TRUE(testkit::waitUntil([&] {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }));

    EXPECT_FALSE(InstanceLock::holdForProcessLife(file));
    EXPECT_FALSE(InstanceLock::holdForProcessLife(file));  // refused as often as asked

    ASSERT_EQ(::kill(other.id(), SIGKILL), 0);
    other.wait();
    // Nothing is left behind that would stop the next launch.
    EXPECT_TRUE(InstanceLock::holdForProcessLife(file));
    EXPECT_TRUE(InstanceLock::holdForProcessLife(file));
    EXPECT_EQ(tryLockElsewhere(file), 1);

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);  // the lock is all; nothing is written

    // The killed copy's command still waits on the pipe; let it go.
    ::close(writer);
}

TEST(InstanceLock, AFileThatCantBeOpenedIsAnError) {
    testkit::TemporaryDirectory dir;
    EXPECT_THROW(InstanceLock::holdForProcessLife(dir / "missing-folder" / "quillmere.lock"), std::system_error);
}

}  // namespace
}  // namespace quillmere
