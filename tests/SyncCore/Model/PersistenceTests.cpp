/*
 * Exercises machine identity, atomic file writes, folder creation, pretty JSON text and computer
 * names. The tests that need files work on a real file system: they set up a temporary folder,
 * make one or more calls, then compare bytes, modes and folder listings. Failures go through
 * persistenceErrorFrom, which turns a thrown error into a value, so the reported path and wording
 * can be checked as well as the fact of failing. The JSON and pretty-host-name tests are tables of
 * input and exact output. The umask belongs to the whole process, so the test that checks exact
 * modes pins it for its duration.
 */
#include "Platform/UUID.hpp"
#include "SyncCore/Model/ComputerName.hpp"
#include "SyncCore/Model/FoundationJSON.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "Platform/PersistenceError.hpp"
#include "Platform/PersistentFiles.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testkit::readFile;
using testkit::TemporaryDirectory;
using testkit::writeFile;

// The names in a folder, to show that nothing (no temporary file) was left behind.
std::set<std::string> namesIn(const fs::path& folder) {
    // A set makes the comparison independent of the order in which directory_iterator yields
    // entries, which is unspecified. The walk isn't recursive, so a subfolder counts by its own
    // name and what lies inside it has to be checked separately.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The word struct is needed here because the function stat hides the type of the same name. A
// failed call is recorded but doesn't stop the test: the caller then gets the zero-filled
// structure.
struct stat statOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info;
}

// The mask drops the file-type bits of st_mode and keeps the nine permission bits plus
// set-user-ID, set-group-ID and sticky, so an unexpected special bit fails the comparison too.
mode_t permissionsOf(const fs::path& file) { return statOf(file).st_mode & 07777; }

// Runs `body` and returns the PersistenceError it throws; fails the test when none is thrown.
PersistenceError persistenceErrorFrom(const std::function<void()>& body) {
    // An exception of another type isn't caught here; it leaves the helper and fails the running
    // test in GoogleTest.
    try {
        body();
    } catch (const PersistenceError& error) {
        return error;
    }
    // ADD_FAILURE is used because it lets the function go on to return a value; GoogleTest's fatal
    // assertions need a function that returns void. The error returned next is a filler with empty
    // texts.
    ADD_FAILURE() << "no PersistenceError was thrown";
    return PersistenceError::io("", "");
}

// The umask the platform default depends on, set for one test and put back after.
class ScopedUmask {
public:
    // umask() sets the new mask and returns the old one in a single call, which is how the value
    // to restore is obtained.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    // A copy would restore the mask a second time, possibly after another scope had set its own.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// Builds the expected escaping by hand, apart from the encoder under test: Mac/Studio becomes
// Mac\/Studio. Just the quote, the backslash and the slash are handled, so the result agrees with
// the encoder for names without control characters and with well-formed UTF-8.
std::string jsonEscapedName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '"' || c == '\\' || c == '/') out += '\\';
        out += c;
    }
    return out;
}

// MARK: - Machine identity

TEST(MachineIDTest, FirstCallCreatesTheFolderAndThePrettyFile) {
    TemporaryDirectory home;
    // None of these nested folders exists yet, so loadOrCreate has to make the parents as well as
    // the last one.
    const fs::path support = home / "Library/Application Support/Quillmere";

    const MachineID id = MachineID::loadOrCreate(support);

    const auto parsed = UUID::parse(id.rawValue);
    // Fatal on failure, because the next line dereferences the parsed value.
    ASSERT_TRUE(parsed.has_value()) << id.rawValue;
    EXPECT_EQ(id.rawValue, parsed->uuidString());  // 36 characters, upper-case digits
    EXPECT_EQ(namesIn(support), std::set<std::string>{"machine.json"});
    const std::string name = ComputerName::current();
    // Fixes the layout byte for byte: two-space indent, a space on both sides of the colon, id
    // before name, slashes escaped and no newline at the end.
    EXPECT_EQ(readFile(support / "machine.json"),
              "{\n  \"id\" : \"" + id.rawValue + "\",\n  \"name\" : \"" + jsonEscapedName(name) + "\"\n}");
}

TEST(MachineIDTest, SecondCallReturnsTheSameIdentityWithoutWriting) {
    TemporaryDirectory support;
    const MachineID first = MachineID::loadOrCreate(support.path());
    const struct stat before = statOf(support / "machine.json");
    const std::string bytes = readFile(support / "machine.json");

    const MachineID second = MachineID::loadOrCreate(support.path());

    EXPECT_EQ(second, first);
    const struct stat after = statOf(support / "machine.json");
    // A replacement with identical bytes would pass the content check below but give the name a
    // new inode. A rewrite in place would keep the inode but move the modification time. Together
    // the checks show that the second call didn't write.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(readFile(support / "machine.json"), bytes);
    EXPECT_EQ(namesIn(support.path()), std::set<std::string>{"machine.json"});
}

// The stored id is returned as it stands, even when it isn't a UUID. Unknown members are ignored,
// member order is free, an empty name is accepted, and the escaped a\/b is read as a/b.
TEST(MachineIDTest, StoredRecordsAreTakenAsWritten) {
    const struct {
        const char* text;
        const char* id;
    } cases[] = {
        {R"({"id":"abc","name":"Old Mac"})", "abc"},  // no format check
        {R"({"name":"Mac","id":"6F1C2B0E-0000-4000-8000-00000000000A","extra":[1,2],"v":2})",
         "6F1C2B0E-0000-4000-8000-00000000000A"},
        {"{\n  \"id\" : \"a\\/b\",\n  \"name\" : \"\"\n}", "a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new folder for each row keeps the record of the previous row from being found.
        TemporaryDirectory support;
        writeFile(support / "machine.json", c.text);
        EXPECT_EQ(MachineID::loadOrCreate(support.path()).rawValue, c.id);
        EXPECT_EQ(readFile(support / "machine.json"), c.text);  // the stale name is not refreshed
    }
}

// An empty file counts as corrupt, not as missing. If it were treated as missing, a new identity
// would be written over it, which the content check at the end of the loop would catch.
TEST(MachineIDTest, CorruptFilesAreReportedAndKept) {
    const char* cases[] = {
        R"({"id":"abc"})",            // name missing
        R"({"name":"Mac"})",          // id missing
        R"({"id":42,"name":"Mac"})",  // id not a string
        R"({"id":"abc","name":null})",
        R"(["abc","Mac"])",  // not an object
        R"("abc")",
        "",
        "{\"id\":\"abc\",\"name\":\"Mac\"",  // cut short
        "not json",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        TemporaryDirectory support;
        const fs::path file = support / "machine.json";
        writeFile(file, text);

        const PersistenceError error = persistenceErrorFrom([&] { MachineID::loadOrCreate(support.path()); });

        EXPECT_EQ(error, PersistenceError::corruptFile(file.string()));
        EXPECT_EQ(error.description(), "Persisted file at " + file.string() + " is corrupt");
        EXPECT_EQ(readFile(file), text);
        EXPECT_EQ(namesIn(support.path()), std::set<std::string>{"machine.json"});
    }
}

TEST(MachineIDTest, AFolderNamedMachineJSONIsAnIOError) {
    TemporaryDirectory support;
    const fs::path file = support / "machine.json";
    // The name exists but can't be read as a file, which must be told apart from both a missing
    // record and a corrupt one.
    fs::create_directory(file);

    const PersistenceError error = persistenceErrorFrom([&] { MachineID::loadOrCreate(support.path()); });

    EXPECT_EQ(error.kind(), PersistenceError::Case::io);
    EXPECT_EQ(error.path(), file.string());
    // The system's wording isn't spelled out; the test checks that the description is composed
    // from the path and the underlying text, and then that this text isn't empty.
    EXPECT_EQ(error.description(), "I/O error at " + file.string() + ": " + error.underlying());
    EXPECT_FALSE(error.underlying().empty());
    // Two error_code values are equal when both number and category match, so EISDIR in another
    // category would fail here.
    EXPECT_EQ(error.cause(), std::error_code(EISDIR, std::generic_category()));
    EXPECT_TRUE(fs::is_directory(file));
}

TEST(MachineIDTest, AFIFONamedMachineJSONIsRefusedWithoutWaitingForAWriter) {
    TemporaryDirectory support;
    const fs::path file = support / "machine.json";
    // A plain blocking open of a FIFO for reading waits until some process opens it for writing.
    // No writer ever comes in this test, so code that opened it that way would hang here instead
    // of failing.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

    const PersistenceError error = persistenceErrorFrom([&] { MachineID::loadOrCreate(support.path()); });

    EXPECT_EQ(error, PersistenceError::io(file.string(), "not a regular file"));
    EXPECT_TRUE(fs::is_fifo(file));
}

TEST(MachineIDTest, ASupportFolderThatCannotBeCreatedIsAnIOError) {
    TemporaryDirectory home;
    // A regular file stands where a parent folder is needed, so creating the folder below it can't
    // succeed whatever the permissions are.
    writeFile(home / "blocker", "a file where a folder should be");

    const PersistenceError error =
        persistenceErrorFrom([&] { MachineID::loadOrCreate(home / "blocker" / "support"); });

    EXPECT_EQ(error.kind(), PersistenceError::Case::io);
    EXPECT_EQ(readFile(home / "blocker"), "a file where a folder should be");
}

// MARK: - Atomic writes

TEST(PersistentFilesTest, WriteCreatesTheFileAndLeavesNothingElse) {
    TemporaryDirectory folder;
    const struct {
        const char* name;
        // A std::string with an explicit length is needed for the binary row: its first byte is
        // NUL, and a plain C string would end there and be empty. The large row is 3 << 20, or
        // 3,145,728 bytes, and the empty row checks that a file is created even with nothing to
        // write.
        std::string bytes;
    } cases[] = {
        {"config.json", "{\n  \"enabledItems\" : [\n\n  ]\n}"},
        {"empty.json", ""},
        {"binary.bin", std::string("\0\xff\n\x01", 4)},
        {"large.bin", std::string(3 << 20, 'q')},
    };
    // The rows share one folder, so a temporary file left by one of the writes shows up in the
    // final listing.
    std::set<std::string> expected;
    for (const auto& c : cases) {
        PersistentFiles::writeAtomically(c.bytes, folder / c.name);
        EXPECT_EQ(readFile(folder / c.name), c.bytes) << c.name;
        expected.insert(c.name);
    }
    EXPECT_EQ(namesIn(folder.path()), expected);
}

TEST(PersistentFilesTest, ReplacingSwapsInANewFileInOneStep) {
    TemporaryDirectory folder;
    const fs::path file = folder / "state.json";
    // The old text is longer on purpose: overwriting in place without truncating would leave its
    // tail behind "new".
    writeFile(file, "the old content, which is longer than the new");
    // On POSIX systems an open descriptor stays with its file even after the name points to
    // another. No bytes are asked of this stream until the write is done, so what it yields later
    // tells replacement from rewriting.
    std::ifstream reader(file, std::ios::binary);  // opened before the write

    PersistentFiles::writeAtomically("new", file);

    EXPECT_EQ(readFile(file), "new");
    // A reader that had the file open keeps the old content whole: the file
    // was replaced, never truncated and rewritten in place.
    std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "the old content, which is longer than the new");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"state.json"});
}

TEST(PersistentFilesTest, ModesAreTheDefaultOrExactlyTheOneAsked) {
    // Declared first so that it covers the writes in the loop and is undone last. The default row
    // depends on it: 0666 with the bits of 022 cleared is 0644.
    const ScopedUmask umask(022);
    const struct {
        const char* name;
        // An empty value means no mode was asked for and the umask decides; a given mode must come
        // out exactly, whatever the umask says.
        std::optional<mode_t> mode;
        mode_t expected;
    } cases[] = {
        {"default", std::nullopt, 0644},  // 0666 less the umask
        {"secret", 0600, 0600},
        {"shared", 0666, 0666},  // the umask would have narrowed this to 0644
        {"script", 0755, 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        PersistentFiles::writeAtomically("x", folder / c.name, c.mode);
        EXPECT_EQ(permissionsOf(folder / c.name), c.expected);

        // Replacing a file gives the new file the mode asked for, not the old one's.
        ::chmod((folder / c.name).c_str(), 0604);
        // The 0604 set just above equals none of the expected modes, so a mode carried over from
        // the old file would be noticed in each row.
        PersistentFiles::writeAtomically("y", folder / c.name, c.mode);
        EXPECT_EQ(permissionsOf(folder / c.name), c.expected);
        EXPECT_EQ(readFile(folder / c.name), "y");
    }
}

TEST(PersistentFilesTest, FailedWritesAreIOErrorsAndLeaveNothingBehind) {
    TemporaryDirectory folder;
    writeFile(folder / "blocker", "plain file");
    fs::create_directory(folder / "taken.json");
    // Three obstacles: the parent folder is missing, the parent is a plain file, and the target
    // itself is a folder. The folder that is missing must not be created by the write.
    const struct {
        fs::path file;
        const char* underlying;
        int number;
    } cases[] = {
        {folder / "missing" / "config.json", "No such file or directory", ENOENT},
        {folder / "blocker" / "config.json", "Not a directory", ENOTDIR},
        {folder / "taken.json", "Is a directory", EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        const PersistenceError error = persistenceErrorFrom([&] { PersistentFiles::writeAtomically("{}", c.file); });
        // The expected error is built from path and text alone, so the number behind it gets its
        // own check.
        EXPECT_EQ(error, PersistenceError::io(c.file.string(), c.underlying));
        // The system's own number goes with the words, for what is decided on the cause.
        EXPECT_EQ(error.cause(), std::error_code(c.number, std::generic_category()));
    }
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"blocker", "taken.json"}));
    // Looks inside the folder because namesIn doesn't descend: a temporary file moved into it,
    // instead of replacing it, would be missed by the listing.
    EXPECT_TRUE(fs::is_empty(folder / "taken.json"));
    EXPECT_EQ(readFile(folder / "blocker"), "plain file");
}

// MARK: - Folders

TEST(PersistentFilesTest, CreateDirectoryMakesParentsAndAcceptsAnExistingFolder) {
    TemporaryDirectory home;
    const fs::path deep = home / "a" / "b" / "c";

    PersistentFiles::createDirectory(deep);
    // Repeated on purpose: a folder that is already there is success, not an error.
    PersistentFiles::createDirectory(deep);

    EXPECT_TRUE(fs::is_directory(deep));
}

TEST(PersistentFilesTest, CreateDirectoryOverAFileIsAnIOError) {
    TemporaryDirectory home;
    writeFile(home / "file", "x");
    // The first path is the file itself, the second needs that file as a parent. In both cases the
    // error names the folder that was asked for, not the component that stood in the way.
    for (const fs::path& folder : {home / "file", home / "file" / "below"}) {
        SCOPED_TRACE(folder.string());
        const PersistenceError error = persistenceErrorFrom([&] { PersistentFiles::createDirectory(folder); });
        EXPECT_EQ(error.kind(), PersistenceError::Case::io);
        EXPECT_EQ(error.path(), folder.string());
        EXPECT_FALSE(error.underlying().empty());
        EXPECT_EQ(error.cause().message(), error.underlying());
    }
    EXPECT_EQ(readFile(home / "file"), "x");
}

TEST(PersistentFilesTest, DirectoryExistsTellsFoldersFromNothingAndRefusesFiles) {
    TemporaryDirectory home;
    fs::create_directory(home / "folder");
    // A link to a folder counts as a folder, so the check follows symbolic links.
    fs::create_directory_symlink(home / "folder", home / "link");
    writeFile(home / "file", "x");

    EXPECT_TRUE(PersistentFiles::directoryExists(home / "folder"));
    EXPECT_TRUE(PersistentFiles::directoryExists(home / "link"));
    EXPECT_FALSE(PersistentFiles::directoryExists(home / "missing"));
    // A path below a plain file is reported as absent, while the file itself, further down, makes
    // the call throw.
    EXPECT_FALSE(PersistentFiles::directoryExists(home / "file" / "below"));

    const fs::path file = home / "file";
    const PersistenceError error = persistenceErrorFrom([&] { PersistentFiles::directoryExists(file); });
    EXPECT_EQ(error, PersistenceError::io(file.string(), "not a directory"));
    EXPECT_EQ(error.description(), "I/O error at " + file.string() + ": not a directory");
}

// MARK: - Pretty JSON text

TEST(FoundationJSONTest, ExactTexts) {
    // Object members are given out of order in several rows to show that the writer sorts them.
    // Empty arrays and objects stay on one line, and other containers put each element on its own
    // line.
    const struct {
        // The explicit lengths 14 and 1 keep control and NUL bytes in the strings. The literal
        // "a\xff" "b" is split because a hex escape would otherwise take the b as another digit.
        // The smallest 64-bit integer is written as a subtraction because its magnitude doesn't
        // fit in a long long literal.
        JSONValue value;
        const char* text;
    } cases[] = {
        {JSONValue::object({{"name", "Ann's Mac/Studio"}, {"id", "6F1C2B0E-0000-4000-8000-00000000000A"}}),
         "{\n  \"id\" : \"6F1C2B0E-0000-4000-8000-00000000000A\",\n  \"name\" : \"Ann's Mac\\/Studio\"\n}"},
        {JSONValue::object({{"pins", JSONValue::object({})},
                            {"enabledItems", JSONValue::array({"dock", "finder"})},
                            {"empty", JSONValue::array({})}}),
         "{\n  \"empty\" : [],\n  \"enabledItems\" : [\n    \"dock\",\n    \"finder\"\n  ],\n  \"pins\" : {}\n}"},
        {JSONValue::array({JSONValue::array({JSONValue::object({{"k", nullptr}})}), true, false}),
         "[\n  [\n    {\n      \"k\" : null\n    }\n  ],\n  true,\n  false\n]"},
        // Keys ascend by code point: upper case before lower case, accents after.
        {JSONValue::object({{"\xc3\xa9", 1}, {"a", 2}, {"Z", 3}, {"b/c", 4}}),
         "{\n  \"Z\" : 3,\n  \"a\" : 2,\n  \"b\\/c\" : 4,\n  \"\xc3\xa9\" : 1\n}"},
        {JSONValue(std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f", 14)),
         "\"q\\\"b\\\\s\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
        {JSONValue("Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x80\xa8"),
         "\"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x80\xa8\""},
        {JSONValue(std::string("a\xff" "b")), "\"a\xef\xbf\xbd" "b\""},  // ill-formed UTF-8 becomes U+FFFD
        {JSONValue(std::string("\0", 1)), "\"\\u0000\""},
        {JSONValue(42), "42"},
        {JSONValue(-9223372036854775807LL - 1), "-9223372036854775808"},
        {JSONValue(nullptr), "null"},
        {JSONValue(true), "true"},
        {JSONValue(1.0), "1"},
        {JSONValue(-2.5), "-2.5"},
        {JSONValue(0.1), "0.1"},
        {JSONValue(2.0), "2"},
        {JSONValue(123.456), "123.456"},
        {JSONValue(0.0001), "0.0001"},
        {JSONValue(0.00001), "1e-05"},
        {JSONValue(1.5e-7), "1.5e-07"},
        {JSONValue(9007199254740992.0), "9007199254740992"},
        {JSONValue(1e20), "1e+20"},
        {JSONValue(1.7976931348623157e308), "1.7976931348623157e+308"},
        {JSONValue(0.0), "0"},
        {JSONValue::object({{"ratio", 0.5}, {"delay", 5.0}}), "{\n  \"delay\" : 5,\n  \"ratio\" : 0.5\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Whole doubles lose their fraction, so 1.0 gives 1. Small values switch to exponent form
        // between 0.0001 and 0.00001, the latter written 1e-05. The byte 0x7f passes through
        // unescaped, unlike those below 0x20.
        EXPECT_EQ(FoundationJSON::prettySorted(c.value), c.text);
    }
}

TEST(FoundationJSONTest, NonFiniteNumbersCannotBeEncoded) {
    for (double value : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
        // The number sits in an array inside an object, so the refusal has to come from the nested
        // levels and not just from a check of the outermost value.
        const JSONValue document = JSONValue::object({{"x", JSONValue::array({value})}});
        EXPECT_THROW(FoundationJSON::prettySorted(document), SnapshotError);
    }
}

// MARK: - Computer name

TEST(ComputerNameTest, NamesAreNeverEmptyAndTheHostNameIsTakenWhole) {
    EXPECT_FALSE(ComputerName::current().empty());

    char buffer[256] = {};
    ASSERT_EQ(::gethostname(buffer, sizeof buffer), 0);
    // gethostname need not end a truncated name with NUL, so the length is bounded by the buffer.
    // The name is compared whole, with no domain part cut off.
    const std::string host(buffer, ::strnlen(buffer, sizeof buffer));
    EXPECT_EQ(ComputerName::posixHostName(), host.empty() ? "Mac" : host);
}

TEST(ComputerNameTest, PrettyHostNameIsReadLikeTheShellDoes) {
    const struct {
        const char* machineInfo;
        const char* name;
    } cases[] = {
        {"PRETTY_HOSTNAME=\"Ann's MacBook Pro\"\nICON_NAME=computer-laptop\n", "Ann's MacBook Pro"},
        {"ICON_NAME=computer\nPRETTY_HOSTNAME='Studio \"B\"'", "Studio \"B\""},
        {"PRETTY_HOSTNAME=Plain\\ Name  \n", "Plain Name"},
        {"PRETTY_HOSTNAME=\"say \\\"hi\\\" \\\\ \\n\"", "say \"hi\" \\ \\n"},
        {"PRETTY_HOSTNAME=\"  spaced  \"", "  spaced  "},
        {"# PRETTY_HOSTNAME=commented\nPRETTY_HOSTNAME=Real", "Real"},
        {"  PRETTY_HOSTNAME = first\nPRETTY_HOSTNAME=second\n", "second"},
        {"PRETTY_HOSTNAME=\"Caf\xc3\xa9/Mac\"", "Caf\xc3\xa9/Mac"},
        {"PRETTY_HOSTNAME_OLD=no\nHOSTNAME=no", ""},
        {"PRETTY_HOSTNAME=\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machineInfo);
        EXPECT_EQ(ComputerName::prettyHostName(c.machineInfo), c.name);
    }
}

}  // namespace
}  // namespace quillmere
