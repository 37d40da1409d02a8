#include "Platform/RegularFile.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace quillmere {
namespace {

using testkit::TemporaryDirectory;
using Check = RegularFile::Check;
using Kind = RegularFile::ReadError::Kind;
using WriteStep = RegularFile::WriteError::Step;

std::optional<RegularFile::ReadError> readFailure(const std::filesystem::path& path, Check check,
                                                  std::optional<std::uintmax_t> limit = std::nullopt) {
    try {
        RegularFile::read(path, limit, check);
    } catch (const RegularFile::ReadError& failure) {
        return failure;
    }
    return std::nullopt;
}

std::size_t entries(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(RegularFileTest, ReadFailuresComeInPartsWhicheverWayTheFileIsChecked) {
    TemporaryDirectory folder;
    testkit::writeFile(folder / "small", "12345");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    for (const Check check : {Check::beforeOpening, Check::afterOpening}) {
        SCOPED_TRACE(check == Check::beforeOpening ? "before opening" : "after opening");
        EXPECT_EQ(RegularFile::read(folder / "small", 5, check), "12345");

        auto failure = readFailure(folder / "missing", check);
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->missing());
        EXPECT_EQ(failure->kind(), Kind::system);
        EXPECT_EQ(failure->error(), ENOENT);
        EXPECT_EQ(failure->what(), (folder / "missing").string() + ": No such file or directory");

        failure = readFailure(folder.path(), check);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Kind::notRegular);
        EXPECT_TRUE(failure->isDirectory());
        EXPECT_FALSE(failure->missing());
        EXPECT_EQ(failure->reason(), "not a regular file");

        failure = readFailure(folder / "fifo", check);  // and does not block
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Kind::notRegular);
        EXPECT_FALSE(failure->isDirectory());

        failure = readFailure(folder / "small", check, 4);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Kind::tooLarge);
        EXPECT_EQ(failure->what(), (folder / "small").string() + ": larger than 4 bytes");
    }
}

TEST(RegularFileTest, OnlyLookingFirstKeepsASocketFromBeingOpened) {
    TemporaryDirectory folder;
    const auto path = folder / "socket";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    ASSERT_LT(text.size(), sizeof address.sun_path);
    std::copy(text.begin(), text.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const auto looked = readFailure(path, Check::beforeOpening);
    const auto opened = readFailure(path, Check::afterOpening);
    ::close(fd);
    ASSERT_TRUE(looked && opened);
    EXPECT_EQ(looked->kind(), Kind::notRegular);
    EXPECT_EQ(opened->kind(), Kind::system);
    EXPECT_EQ(opened->error(), ENXIO);
    EXPECT_EQ(opened->step(), RegularFile::ReadError::Step::open);
}

TEST(RegularFileTest, WritesThroughATemporaryFileWithExactlyTheGivenMode) {
    TemporaryDirectory folder;
    const auto file = folder / "target";
    testkit::writeFile(file, "old");
    std::vector<std::string> asked;
    const mode_t previous = ::umask(077);
    RegularFile::writeAtomically("new content", file, 0640, [&](int attempt) {
        asked.push_back(".target.tmp-" + std::to_string(attempt));
        return asked.back();
    });
    ::umask(previous);

    EXPECT_EQ(testkit::readFile(file), "new content");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(asked, std::vector<std::string>{".target.tmp-0"});
    EXPECT_EQ(entries(folder.path()), 1u);
}

TEST(RegularFileTest, ATakenTemporaryNameIsNeverOpened) {
    TemporaryDirectory folder;
    const auto file = folder / "target";
    testkit::writeFile(folder / ".taken", "someone else's");

    RegularFile::writeAtomically("new", file, std::nullopt,
                                 [](int attempt) { return attempt == 0 ? ".taken" : ".free"; });
    EXPECT_EQ(testkit::readFile(file), "new");
    EXPECT_EQ(testkit::readFile(folder / ".taken"), "someone else's");

    testkit::expectThrows<RegularFile::WriteError>([&] {
        RegularFile::writeAtomically("newer", file, std::nullopt, [](int) { return ".taken"; });
    }, [&](const RegularFile::WriteError& failure) {
        EXPECT_EQ(failure.step(), WriteStep::create);
        EXPECT_EQ(failure.error(), EEXIST);
    });
    EXPECT_EQ(testkit::readFile(file), "new");
    EXPECT_EQ(testkit::readFile(folder / ".taken"), "someone else's");
    EXPECT_EQ(entries(folder.path()), 2u);
}

TEST(RegularFileTest, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
    TemporaryDirectory folder;
    const auto target = folder / "target";
    std::filesystem::create_directory(target);
    testkit::writeFile(target / "inside", "kept");

    testkit::expectThrows<RegularFile::WriteError>([&] {
        RegularFile::writeAtomically("x", target, 0600, [](int) { return ".target.tmp"; });
    }, [&](const RegularFile::WriteError& failure) {
        EXPECT_EQ(failure.step(), WriteStep::rename);
        EXPECT_EQ(failure.path(), target);
        EXPECT_EQ(failure.what(), target.string() + ": " + std::strerror(failure.error()));
    });
    EXPECT_EQ(entries(folder.path()), 1u);
    EXPECT_EQ(testkit::readFile(target / "inside"), "kept");
}

}  // namespace
}  // namespace quillmere
