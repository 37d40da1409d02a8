#include "Platform/ChildProcess.hpp"
#include "Platform/InstanceLock.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/OrdinaryUser.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// What stands in the lock file's place is told apart, for the text that says
// what to do, and so is a folder that can be written (where going on without
// the lock would let two copies write the same files).
TEST(InstanceLock, WhatStopsTheLockIsToldApart) {
    testkit::TemporaryDirectory dir;
    const std::filesystem::path file = dir / "quillmere.lock";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        InstanceLock::Unavailable::Obstacle obstacle;
        int error;
        bool folderWritable;
    };
    using Obstacle = InstanceLock::Unavailable::Obstacle;
    const std::vector<Case> cases{
        {"a folder", [&] { std::filesystem::create_directory(file); }, Obstacle::notAFile, EISDIR, true},
        {"a link", [&] { std::filesystem::create_symlink(dir / "elsewhere", file); }, Obstacle::notAFile, ELOOP, true},
        {"a link to a file", [&] {
             testkit::writeFile(dir / "elsewhere", "");
             std::filesystem::create_symlink(dir / "elsewhere", file);
         }, Obstacle::notAFile, ELOOP, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        std::filesystem::remove_all(dir / "elsewhere");
        c.arrange();
        try {
            InstanceLock::holdForProcessLife(file);
            ADD_FAILURE() << "taken";
        } catch (const InstanceLock::Unavailable& error) {
            EXPECT_EQ(error.obstacle(), c.obstacle);
            EXPECT_EQ(error.code().value(), c.error);
            EXPECT_EQ(error.folderWritable(), c.folderWritable);
            EXPECT_EQ(error.file(), file);
            EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
        }
    }
}

TEST(InstanceLock, AFileThatCantBeOpenedIsAnError) {
    testkit::TemporaryDirectory dir;
    try {
        InstanceLock::holdForProcessLife(dir / "missing-folder" / "quillmere.lock");
        ADD_FAILURE() << "taken";
    } catch (const InstanceLock::Unavailable& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_EQ(error.obstacle(), InstanceLock::Unavailable::Obstacle::none);
        EXPECT_FALSE(error.folderWritable());  // a folder that isn't there takes no files
    }
}

constexpr const char* lockOfAnotherUser = "quillmere.lock";

// A file of another account's, as a launch with `sudo` leaves it.
TEST(InstanceLock, AnotherUsersFileInTheUsersOwnFolderIsToldApart) {
    if (testkit::rerunAsOrdinaryUser([](const std::filesystem::path& home) {
            testkit::writeFile(home / lockOfAnotherUser, "");
            std::filesystem::permissions(home / lockOfAnotherUser,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        })) {
        return;
    }
    const char* home = std::getenv("HOME");
    const std::filesystem::path file = std::filesystem::path(home ? home : "") / lockOfAnotherUser;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || info.st_uid == ::geteuid()) {
        GTEST_SKIP() << "only the superuser can leave a file of another user's here";
    }
    try {
        InstanceLock::holdForProcessLife(file);
        ADD_FAILURE() << "taken";
    } catch (const InstanceLock::Unavailable& error) {
        EXPECT_EQ(error.obstacle(), InstanceLock::Unavailable::Obstacle::otherOwner);
        EXPECT_EQ(error.owner(), std::optional<unsigned long>(info.st_uid));
        EXPECT_EQ(error.code().value(), EACCES);
        EXPECT_TRUE(error.folderWritable());
    }
}

}  // namespace
}  // namespace quillmere
