/*
 * Checks how regular files are read whole and replaced atomically, using real files, FIFOs, a
 * socket and links. readFailure turns a failed read into a value whose kind, error and step can be
 * examined, while failed writes are caught as WriteError. A write fills a temporary file in the
 * target's folder and renames it over the target, so the tests look at the target's content and
 * use entries to count what is left beside it. Further tests cover the names of those temporaries
 * and the sweep that finds leftovers by name.
 */
#include "Platform/RegularFile.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/OrdinaryUser.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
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

// An empty result means the read succeeded, so callers assert on it before looking at the parts.
// Exceptions of other types pass through and fail the test.
std::optional<RegularFile::ReadError> readFailure(const std::filesystem::path& path, Check check,
                                                  std::optional<std::uintmax_t> limit = std::nullopt) {
    try {
        RegularFile::read(path, limit, check);
    } catch (const RegularFile::ReadError& failure) {
        return failure;
    }
    return std::nullopt;
}

// Hidden names count too, so a forgotten temporary raises the number; what lies inside subfolders
// does not.
std::size_t entries(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(RegularFileTest, ReadFailuresComeInPartsWhicheverWayTheFileIsChecked) {
    TemporaryDirectory folder;
    testkit::writeFile(folder / "small", "12345");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    for (const Check check : {Check::beforeOpening, Check::afterOpening}) {
        SCOPED_TRACE(check == Check::beforeOpening ? "before opening" : "after opening");
        // The limit is inclusive: five bytes pass a limit of 5, and the same file is refused below
        // with a limit of 4.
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

        // No writer opens this FIFO, so an ordinary blocking open for reading would hang the test.
        // When the type is checked after opening, the open itself must therefore not wait.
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

// The result is sized from the file's stated size; files that state less
// than they hold (the kernel's own, which state none) must still come whole.
TEST(RegularFileTest, ReadsWholeWhateverSizeTheFileStates) {
    TemporaryDirectory folder;
    // At 204807 bytes the content ends 7 bytes past a block boundary. The letters repeat every 26
    // bytes, which fits no power-of-two block, so a block read twice or put in the wrong place
    // changes the text.
    std::string large(200 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
    testkit::writeFile(folder / "large", large);
    testkit::writeFile(folder / "empty", "");
    EXPECT_EQ(RegularFile::read(folder / "large", std::nullopt, Check::afterOpening), large);
    EXPECT_EQ(RegularFile::read(folder / "empty", std::nullopt, Check::afterOpening), "");

    struct stat info {};
    ASSERT_EQ(::stat("/proc/self/status", &info), 0);
    // Makes sure of the premise: the file states a size of 0, so a reader going by that size alone
    // would return nothing.
    ASSERT_EQ(info.st_size, 0);
    const std::string status = RegularFile::read("/proc/self/status", std::nullopt, Check::afterOpening);
    EXPECT_EQ(status.rfind("Name:", 0), 0u);
    EXPECT_NE(status.find("\nPid:"), std::string::npos);
    EXPECT_EQ(status.back(), '\n');

    // The stated size of 0 is within the limit of 16, so the limit has to be applied to the bytes
    // actually read.
    const auto failure = readFailure("/proc/self/status", Check::afterOpening, 16);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::tooLarge);
}

TEST(RegularFileTest, OnlyLookingFirstKeepsASocketFromBeingOpened) {
    TemporaryDirectory folder;
    const auto path = folder / "socket";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // Strictly less, so that the zero-filled address still ends in a zero after the copied path.
    ASSERT_LT(text.size(), sizeof address.sun_path);
    std::copy(text.begin(), text.end(), address.sun_path);
    // Binding is what creates the socket's entry in the folder; nothing needs to listen on it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const auto looked = readFailure(path, Check::beforeOpening);
    const auto opened = readFailure(path, Check::afterOpening);
    ::close(fd);
    ASSERT_TRUE(looked && opened);
    EXPECT_EQ(looked->kind(), Kind::notRegular);
    // Linux answers open on a socket with ENXIO, so a check after opening never gets to ask for
    // the file's type. The same path therefore fails as a system error here and as not regular
    // when looked at first.
    EXPECT_EQ(opened->kind(), Kind::system);
    EXPECT_EQ(opened->error(), ENXIO);
    EXPECT_EQ(opened->step(), RegularFile::ReadError::Step::open);
}

TEST(RegularFileTest, WritesThroughATemporaryFileWithExactlyTheGivenMode) {
    TemporaryDirectory folder;
    const auto file = folder / "target";
    testkit::writeFile(file, "old");
    std::vector<std::string> asked;
    // Under this mask a mode merely passed to open would turn 0640 into 0600, so the writer has to
    // set it explicitly. The mask belongs to the whole process and is put back right after the
    // write.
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
    // The first name was free, so the namer is asked once, with attempt 0.
    EXPECT_EQ(asked, std::vector<std::string>{".target.tmp-0"});
    EXPECT_EQ(entries(folder.path()), 1u);
}

TEST(RegularFileTest, ATakenTemporaryNameIsNeverOpened) {
    TemporaryDirectory folder;
    const auto file = folder / "target";
    testkit::writeFile(folder / ".taken", "someone else's");

    // Attempt 0 names a file that exists, so the writer must create its temporary exclusively,
    // fail, and ask again with the next attempt.
    RegularFile::writeAtomically("new", file, std::nullopt,
                                 [](int attempt) { return attempt == 0 ? ".taken" : ".free"; });
    EXPECT_EQ(testkit::readFile(file), "new");
    EXPECT_EQ(testkit::readFile(folder / ".taken"), "someone else's");

    testkit::expectThrows<RegularFile::WriteError>([&] {
        // This namer offers the taken name each time, so the writer has to give up after a limited
        // number of tries and report the last EEXIST.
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
    // A regular file cannot be renamed over a directory, so the write gets as far as the rename
    // and fails there, with a temporary to clear away.
    std::filesystem::create_directory(target);
    testkit::writeFile(target / "inside", "kept");

    testkit::expectThrows<RegularFile::WriteError>([&] {
        RegularFile::writeAtomically("x", target, 0600, [](int) { return ".target.tmp"; });
    }, [&](const RegularFile::WriteError& failure) {
        EXPECT_EQ(failure.step(), WriteStep::rename);
        // The error names the target, the path the caller passed, and not the temporary.
        EXPECT_EQ(failure.path(), target);
        EXPECT_EQ(failure.what(), target.string() + ": " + std::strerror(failure.error()));
    });
    EXPECT_EQ(entries(folder.path()), 1u);
    EXPECT_EQ(testkit::readFile(target / "inside"), "kept");
}

// Callers that speak std::system_error get the same failures as codes.
TEST(RegularFileTest, ReadFailuresAsSystemErrors) {
    TemporaryDirectory folder;
    testkit::writeFile(folder / "small", "12345");
    EXPECT_EQ(RegularFile::read(folder / "small", 5, Check::afterOpening), "12345");

    // Gives the error code and message; 0 with an empty text means the read succeeded.
    const auto failure = [](const std::filesystem::path& path, std::uintmax_t limit) {
        try {
            RegularFile::read(path, limit, Check::afterOpening);
        } catch (const RegularFile::ReadError& error) {
            const std::system_error converted = error.asSystemError();
            return std::make_pair(converted.code().value(), std::string(converted.what()));
        }
        return std::make_pair(0, std::string());
    };
    const auto small = folder / "small";
    const auto missing = folder / "missing";
    // Exceeding the limit is not a failed system call, so it is given the code EFBIG, while a
    // missing file keeps its own ENOENT. std::system_error adds the colon and the code's message
    // after the prefix.
    EXPECT_EQ(failure(small, 4), std::make_pair(EFBIG, "file too large: " + small.string() + ": " +
                                                           std::generic_category().message(EFBIG)));
    EXPECT_EQ(failure(missing, 5), std::make_pair(ENOENT, "cannot open " + missing.string() + ": " +
                                                              std::generic_category().message(ENOENT)));
    // A directory is refused for its type, not by a failed call with a code of its own, and is
    // reported as EINVAL; the FIFO below likewise.
    EXPECT_EQ(failure(folder.path(), 5).first, EINVAL);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(failure(folder / "fifo", 5).first, EINVAL);  // and does not block
}

TEST(RegularFileTest, WritesAtomicallyWithTheGivenModeAndLeavesNoTemporaryFile) {
    TemporaryDirectory folder;
    const auto file = folder / "target";
    testkit::writeFile(file, "old");
    const mode_t previous = ::umask(077);
    // With no namer given, the writer picks the temporary name itself.
    RegularFile::writeAtomically("new content", file, 0640);
    ::umask(previous);
    EXPECT_EQ(testkit::readFile(file), "new content");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(folder.path()), 1u);

    // The temporary belongs in the target's folder, so a missing folder makes the write fail
    // instead of being created.
    EXPECT_THROW(RegularFile::writeAtomically("x", folder / "no-such-folder" / "f", 0600), RegularFile::WriteError);
    EXPECT_EQ(testkit::readFile(file), "new content");
}

// The usual temporary name is one the leftover sweep knows, also for a name
// near the file system's limit.
TEST(RegularFileTest, TheUsualTemporaryNameIsRecognisedAndFitsTheNameLimit) {
    // A name of 255 characters already fills the limit, so the temporary cannot hold all of it
    // plus its own additions and has to shorten it.
    for (const std::string& name : {std::string("dock.json"), std::string(255, 'n')}) {
        const std::string temporary = RegularFile::temporaryName(std::filesystem::path("/x") / name, 0);
        EXPECT_TRUE(RegularFile::isTemporaryName(temporary)) << temporary;
        EXPECT_LE(temporary.size(), 255u);
        // The same target and attempt still give a different name, so two writers at once do not
        // meet on one temporary.
        EXPECT_NE(temporary, RegularFile::temporaryName(std::filesystem::path("/x") / name, 0));
    }
    TemporaryDirectory folder;
    const auto file = folder / std::string(255, 'n');
    RegularFile::writeAtomically("long", file);
    EXPECT_EQ(testkit::readFile(file), "long");
}

// A sweep knows the file a temporary was for only by a name exactly as our
// writers give it; anything else in the folder is not ours to remove.
TEST(RegularFileTest, TheTargetOfATemporaryIsReadOnlyFromOurOwnNames) {
    const std::string made = RegularFile::temporaryName(std::filesystem::path("/x") / "progress.json", 0);
    // An accepted name has a leading dot, a target, then .tmp- with exactly 16 lower-case hex
    // digits or two decimal numbers joined by a hyphen; the other form puts the 16 digits before
    // .tmp. A target may hold dots itself, so com.apple.dock.plist must come back whole and not be
    // cut at its first dot. Near misses give nothing: 15 or 17 digits, upper case, the letter g,
    // or an empty target.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {made, "progress.json"},
        {".progress.json.tmp-0123456789abcdef", "progress.json"},
        {".progress.json.tmp-4242-3", "progress.json"},                 // no random source
        {".progress.json.0123456789abcdef.tmp", "progress.json"},       // the earlier form
        {".com.apple.dock.plist.tmp-00112233445566ff", "com.apple.dock.plist"},
        {".progress.json.tmp-0123456789ABCDEF", std::nullopt},          // not as we write it
        {".progress.json.tmp-0123456789abcde", std::nullopt},           // one digit short
        {".progress.json.tmp-0123456789abcdef0", std::nullopt},
        {".dock.json.tmp-3F2504E0-4F89-11D3-9A0C-0305E82C3301", std::nullopt},  // a push's, swept by the transport
        {".progress.json.tmp-12-", std::nullopt},
        {".progress.json.tmp-", std::nullopt},
        {"progress.json.tmp-0123456789abcdef", std::nullopt},           // not hidden
        {".tmp-0123456789abcdef", std::nullopt},                        // no target
        {".progress.json", std::nullopt},
        {".progress.json.0123456789abcdeg.tmp", std::nullopt},
    };
    for (const auto& [name, target] : cases) EXPECT_EQ(RegularFile::temporaryTarget(name), target) << name;
}

TEST(RegularFileTest, ASweepRemovesOnlyRegularTemporariesOfTheFilesItIsGiven) {
    using namespace std::chrono_literals;
    TemporaryDirectory folder;
    TemporaryDirectory outside;
    const auto write = [&](const std::string& name) {
        testkit::writeFile(folder / name, "half a file");
        return folder / name;
    };
    // Two minutes back puts a file past the one-minute age used in the first sweep; files left
    // alone count as young.
    const auto aged = [](const std::filesystem::path& file) {
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - 2min);
    };
    const auto oldOfProgress = write(".progress.json.tmp-0123456789abcdef");
    const auto youngOfProgress = write(".progress.json.tmp-fedcba9876543210");
    const auto ofAnotherFile = write(".notes.txt.tmp-0123456789abcdef");
    const auto notOurForm = write(".progress.json.tmp-x");
    const auto document = write("progress.json");
    testkit::writeFile(outside / "kept", "not the folder's");
    // The link and the directory carry names that fit both the form and the filter, so only their
    // type keeps them from being removed. The file inside the directory would fit as well, if the
    // sweep went into subfolders.
    std::filesystem::create_symlink(outside / "kept", folder / ".linked.json.tmp-0123456789abcdef");
    std::filesystem::create_directory(folder / ".folder.json.tmp-0123456789abcdef");
    testkit::writeFile(folder / ".folder.json.tmp-0123456789abcdef" / ".inner.json.tmp-0123456789abcdef", "x");
    for (const auto& file : {oldOfProgress, ofAnotherFile, notOurForm, document}) aged(file);

    // The filter is given the target's name, progress.json for
    // .progress.json.tmp-0123456789abcdef; the temporary's own name does not end in .json.
    const auto json = [](std::string_view target) { return target.ends_with(".json"); };
    // Outside a lock, only what no writer can still be at work on.
    EXPECT_EQ(RegularFile::removeLeftoverTemporaries(folder.path(), {json, 1min}), 1u);
    // Of the four aged files only this one goes: notes.txt fails the filter, the name ending in -x
    // is not of our form, and progress.json is no temporary.
    EXPECT_FALSE(std::filesystem::exists(oldOfProgress));
    EXPECT_TRUE(std::filesystem::exists(youngOfProgress));
    // Under a lock, of any age.
    EXPECT_EQ(RegularFile::removeLeftoverTemporaries(folder.path(), {json, std::nullopt}), 1u);
    EXPECT_FALSE(std::filesystem::exists(youngOfProgress));

    for (const auto& kept : {ofAnotherFile, notOurForm, document, folder / ".linked.json.tmp-0123456789abcdef",
                             folder / ".folder.json.tmp-0123456789abcdef" / ".inner.json.tmp-0123456789abcdef"}) {
        // symlink_status asks about the link itself and not the file it leads to, which is checked
        // separately below.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(kept))) << kept;
    }
    EXPECT_EQ(testkit::readFile(outside / "kept"), "not the folder's");
    // A folder that does not exist counts as nothing to sweep and raises no error.
    EXPECT_EQ(RegularFile::removeLeftoverTemporaries(folder / "missing", {json, std::nullopt}), 0u);
}

TEST(RegularFileTest, ExistsFollowsLinksAndCountsUnanswerableAsYes) {
    if (testkit::rerunAsOrdinaryUser()) return;  // a folder closed to its user stays open to root
    TemporaryDirectory folder;
    testkit::writeFile(folder / "file", "x");
    std::filesystem::create_symlink(folder / "file", folder / "link");
    std::filesystem::create_symlink(folder / "gone", folder / "dangling");
    EXPECT_TRUE(RegularFile::exists(folder / "file"));
    EXPECT_TRUE(RegularFile::exists(folder / "link"));
    // The link's own entry is there, but its target is not, and the target decides.
    EXPECT_FALSE(RegularFile::exists(folder / "dangling"));
    EXPECT_FALSE(RegularFile::exists(folder / "missing"));
    EXPECT_FALSE(RegularFile::exists(folder / "file" / "below"));  // ENOTDIR
    // Nothing named x is ever created inside, yet the answer is yes: mode 0 takes away search
    // permission, so the question fails instead of being answered with no. The mode is put back at
    // the end so that the folder can be opened again.
    std::filesystem::create_directory(folder / "closed");
    ::chmod((folder / "closed").c_str(), 0);
    EXPECT_TRUE(RegularFile::exists(folder / "closed" / "x"));  // EACCES: the read will tell
    ::chmod((folder / "closed").c_str(), 0700);
}

}  // namespace
}  // namespace quillmere
