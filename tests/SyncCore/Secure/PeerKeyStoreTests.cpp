/*
 * Runs one set of behaviour tests against two key stores, with a parameter that builds the store,
 * locates its JSON file and spells its member names. Every parameterised test starts from a new
 * temporary directory and a store built on it. The tests act through the store, then check the
 * outcome through the store or by reading the file, and several plant a file of their own first to
 * see how the store takes it. The plain tests at the end cover what belongs to one store: the
 * wording of keychain errors, the refusal of a service name, and where the file store keeps its
 * file.
 */
#include "Platform/Base64.hpp"
#include "SyncCore/Secure/FilePeerKeyStore.hpp"
#include "SyncCore/Secure/KeychainPeerKeyStore.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testkit::readFile;
using testkit::TemporaryDirectory;
using testkit::writeFile;

// This identifier sorts before the next one and is also saved first, so the exact-text check below
// holds for sorted members and for insertion order alike.
const MachineID alpha("0B3E7D21-55AA-4F0E-B6C1-9D8E7F6A5B4C");
const MachineID beta("6F1C2A4E-8B1D-4C55-9E0A-3B7D2F9A1C00");

// A key of one repeated character, so that keys are easy to tell apart; 32 bytes is the length
// that the stores read back.
SymmetricKey keyOf(char fill, std::size_t length = 32) { return SymmetricKey(std::string(length, fill)); }

// The mask drops the file type but keeps the setuid, setgid and sticky bits, so a comparison with
// 0600 also fails if one of those is set. When stat fails, the zeroed struct makes the result 0.
mode_t fileMode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Both stores behave alike; they differ in where the file is and how members are named.
struct StoreKind {
    std::string name;
    std::function<std::unique_ptr<PeerKeyStore>(const fs::path& root)> make;
    std::function<fs::path(const fs::path& root)> file;
    std::function<std::string(const MachineID&)> member;
};

// The member order matters: the initialisers of the store and the file path call home.path(), so
// the directory must be declared first. It is then also destroyed last, after the store.
class PeerKeyStores : public ::testing::TestWithParam<StoreKind> {
protected:
    TemporaryDirectory home;
    std::unique_ptr<PeerKeyStore> store = GetParam().make(home.path());
    fs::path file = GetParam().file(home.path());

    // Saving must be refused while the file cannot be read: it may hold keys.
    void expectSaveRefusedAsUnreadable(const MachineID& machine) {
        // The text is checked as well as the kind, because an io error with another cause, such as
        // a failed write, would otherwise pass for the refusal. An exception of another type is
        // not caught and fails the test.
        try {
            store->save(keyOf('a'), machine);
            ADD_FAILURE() << "saved over what stands at " << file;
        } catch (const SetupError& error) {
            EXPECT_EQ(error.kind(), SetupError::Case::io);
            EXPECT_NE(error.description().find("unreadable key file"), std::string::npos) << error.description();
        }
    }
};

TEST_P(PeerKeyStores, SavesOneKeyPerMacAndReadsOnlyWholeKeysBack) {
    store->save(keyOf('a'), alpha);
    store->save(keyOf('b'), alpha);
    store->save(keyOf('c'), beta);
    EXPECT_EQ(store->key(alpha), keyOf('b'));
    EXPECT_EQ(store->key(beta), keyOf('c'));
    EXPECT_EQ(store->key(MachineID("someone else")), std::nullopt);

    // The whole file is compared, so the member order and the absence of white space are part of
    // what is tested.
    const std::string text = readFile(file);
    const std::string a = GetParam().member(alpha);
    const std::string b = GetParam().member(beta);
    EXPECT_EQ(text, "{\"" + a + "\":\"" + Base64::encode(std::string(32, 'b')) + "\",\"" + b + "\":\"" +
                        Base64::encode(std::string(32, 'c')) + "\"}");

    // A 16-byte key is stored without complaint but never read back.
    store->save(keyOf('d', 16), beta);
    // The short key has taken the place of the 32-byte one, so the earlier key must not come back
    // either.
    EXPECT_EQ(store->key(beta), std::nullopt);
}

TEST_P(PeerKeyStores, FileIsOwnerOnlyInAPrivateFolderEvenWhenTheFolderWasWider) {
    // The folder starts at 0777 and the umask is cleared for the save, so the modes found
    // afterwards come from the store and not from the process's defaults.
    fs::create_directories(file.parent_path());
    fs::permissions(file.parent_path(), fs::perms::all);
    const mode_t previous = ::umask(0);
    store->save(keyOf('a'), alpha);
    ::umask(previous);
    EXPECT_EQ(fileMode(file), 0600u);
    EXPECT_EQ(fileMode(file.parent_path()), 0700u);
    // Removing the key rewrites the file, and the rewritten file must keep the narrow mode too.
    store->remove(alpha);
    EXPECT_EQ(fileMode(file), 0600u);
}

TEST_P(PeerKeyStores, ReplaceUndoesTheKeyWhenTheRecordCannotBeSaved) {
    // Stands for saving the record that goes with a key. replace saves the key first and then runs
    // the step; when the step throws, it restores what was there and lets the error through. That
    // means no key in the first case below and the old key in the second.
    const auto failingStep = [] { throw SetupError::io("peers.json", "disk full"); };

    EXPECT_THROW(store->replace(keyOf('n'), alpha, failingStep), SetupError);
    EXPECT_EQ(store->key(alpha), std::nullopt);

    store->save(keyOf('o'), alpha);
    EXPECT_THROW(store->replace(keyOf('n'), alpha, failingStep), SetupError);
    EXPECT_EQ(store->key(alpha), keyOf('o'));

    bool ran = false;
    store->replace(keyOf('n'), alpha, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(store->key(alpha), keyOf('n'));
}

TEST_P(PeerKeyStores, ReplaceNeverRunsTheStepWhenTheKeyCannotBeSaved) {
    fs::create_directories(file.parent_path());
    // JSON cut off inside a string makes the save fail, which must happen before the step has had
    // any effect.
    writeFile(file, "{\"broken");
    bool ran = false;
    EXPECT_THROW(store->replace(keyOf('n'), alpha, [&] { ran = true; }), SetupError);
    EXPECT_FALSE(ran);
}

TEST_P(PeerKeyStores, BadBase64ReadsAsNoKey) {
    fs::create_directories(file.parent_path());
    const std::string good = Base64::encode(std::string(32, 'k'));
    std::string broken = good;
    // In the file this is a backslash and an n, which JSON reads as a line break. It falls between
    // two groups of four characters, so only a decoder that skips line breaks would accept it.
    broken.insert(20, "\\n");
    // 32 bytes encode to 44 characters ending in a single =, so this leaves 43 without padding.
    const std::string unpadded = good.substr(0, good.size() - 1);
    writeFile(file, "{\"" + GetParam().member(alpha) + "\":\"" + broken + "\",\"" + GetParam().member(beta) +
                        "\":\"" + unpadded + "\"}");
    EXPECT_EQ(store->key(alpha), std::nullopt);
    EXPECT_EQ(store->key(beta), std::nullopt);
    // Slashes may come escaped.
    std::string slashed(32, '\xff');
    // Bytes of 0xff encode to 42 slashes followed by 8=, so nearly every character is escaped
    // below.
    std::string text = Base64::encode(slashed);
    std::string escaped;
    for (const char c : text) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    writeFile(file, "{\"" + GetParam().member(alpha) + "\":\"" + escaped + "\"}");
    EXPECT_EQ(store->key(alpha), SymmetricKey(slashed));
}

TEST_P(PeerKeyStores, RemovingAMacWithoutAKeyWritesNothing) {
    store->remove(alpha);
    EXPECT_FALSE(fs::exists(file));
    store->save(keyOf('a'), alpha);
    // The time is compared as well as the content, since a rewrite with the same bytes would leave
    // the content equal.
    const auto before = fs::last_write_time(file);
    const std::string content = readFile(file);
    store->remove(beta);
    EXPECT_EQ(readFile(file), content);
    EXPECT_EQ(fs::last_write_time(file), before);
    store->remove(alpha);
    EXPECT_EQ(readFile(file), "{}");
}

TEST_P(PeerKeyStores, ADamagedFileIsReportedAndNeverOverwritten) {
    fs::create_directories(file.parent_path());
    // A string cut short, an array at the top level, a value that is not a string, and an empty
    // file.
    const std::string damaged[] = {"{\"" + GetParam().member(alpha) + "\":\"AAAA", "[]", "{\"x\":1}", ""};
    for (const std::string& content : damaged) {
        writeFile(file, content);
        EXPECT_EQ(store->damagedFile(), file);
        EXPECT_EQ(store->key(alpha), std::nullopt);
        expectSaveRefusedAsUnreadable(beta);
        // Unlike save, remove does not throw on a damaged file; it leaves the bytes as they are.
        store->remove(alpha);
        EXPECT_EQ(readFile(file), content);
    }
}

// Whether the file can be read is told apart from having no keys, so that the
// app can say what stops every pairing.
TEST_P(PeerKeyStores, OnlyAFileThatIsThereButUnreadableIsNamedAsDamaged) {
    EXPECT_EQ(store->damagedFile(), std::nullopt);  // no file yet
    store->save(keyOf('a'), alpha);
    EXPECT_EQ(store->damagedFile(), std::nullopt);
    writeFile(file, "{}");
    EXPECT_EQ(store->damagedFile(), std::nullopt);
    writeFile(file, "{\"" + GetParam().member(alpha) + "\":\"not base64\"}");
    EXPECT_EQ(store->damagedFile(), std::nullopt);  // one bad key is that Mac's, not the file's
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(store->damagedFile(), file);
}

// A file that is there but cannot be read is not taken for no file at all:
// saving over it would lose the keys it may hold.
TEST_P(PeerKeyStores, SomethingUnreadableInTheFilesPlaceIsReportedAndLeftAlone) {
    fs::create_directories(file.parent_path());
    // A link to a missing target looks like no file to a check that follows links, so it is tried
    // beside the directory.
    const std::function<void()> makers[] = {
        [&] { fs::create_directory(file); },
        [&] { fs::create_symlink(file.parent_path() / "nowhere.json", file); },
    };
    for (const auto& make : makers) {
        make();
        EXPECT_EQ(store->key(alpha), std::nullopt);
        expectSaveRefusedAsUnreadable(alpha);
        // symlink_status looks at the link itself, whereas exists would follow it and report
        // nothing there.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(file)) || fs::is_symlink(fs::symlink_status(file)));
        fs::remove(file);
    }
}

TEST_P(PeerKeyStores, AnIdentifierThatIsNoMachineIdentifierNeverBecomesAnEntry) {
    // Empty, 129 characters long, and containing a bar: save throws for these, while key finds
    // nothing and remove returns quietly.
    for (const std::string& bad : {std::string(), std::string(129, 'a'), std::string("a|b")}) {
        EXPECT_THROW(store->save(keyOf('a'), MachineID(bad)), SetupError) << bad;
        EXPECT_EQ(store->key(MachineID(bad)), std::nullopt);
        store->remove(MachineID(bad));
    }
    EXPECT_FALSE(fs::exists(file));
    // Path-like identifiers are plain member names, never paths.
    store->save(keyOf('p'), MachineID("../../etc/passwd"));
    EXPECT_EQ(store->key(MachineID("../../etc/passwd")), keyOf('p'));
    // A count of one also shows that no temporary file stays behind after the save.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    , PeerKeyStores,
    ::testing::Values(
        StoreKind{"File",
                  [](const fs::path& root) { return std::make_unique<FilePeerKeyStore>(root / "support" / "peer-keys"); },
                  [](const fs::path& root) { return root / "support" / "peer-keys" / "peer-keys.json"; },
                  [](const MachineID& id) { return id.rawValue; }},
        StoreKind{"Keychain",
                  [](const fs::path& root) {
                      return std::make_unique<KeychainPeerKeyStore>("com.mossgrange.quillmere",
                                                                    root / "Library" / "Keychains");
                  },
                  [](const fs::path& root) { return root / "Library" / "Keychains" / "com.mossgrange.quillmere.json"; },
                  [](const MachineID& id) { return "peer." + id.rawValue; }}),
    [](const ::testing::TestParamInfo<StoreKind>& info) { return info.param.name; });

TEST(KeychainPeerKeyStore, FailuresNameTheServiceAndTheMac) {
    TemporaryDirectory home;
    // A file where the keychain folder belongs makes every save fail.
    writeFile(home / "Keychains", "not a folder");
    KeychainPeerKeyStore store("com.mossgrange.quillmere", home / "Keychains");
    try {
        store.save(keyOf('a'), alpha);
        FAIL() << "saved";
    } catch (const SetupError& error) {
        EXPECT_EQ(error.first(), "Keychain (com.mossgrange.quillmere)");
        // rfind with position 0 tests for a prefix, so the cause that follows the colon is left
        // open.
        EXPECT_EQ(error.description().rfind("Keychain (com.mossgrange.quillmere): couldn't save the key for " +
                                               alpha.rawValue + ": ",
                                           0),
                  0u)
            << error.description();
    }
    // The service name becomes part of the file name, so one that leads out of the folder is
    // refused on construction.
    EXPECT_THROW(KeychainPeerKeyStore("../elsewhere", home.path()), std::invalid_argument);
}

TEST(FilePeerKeyStore, KeepsItsFileInTheGivenFolder) {
    TemporaryDirectory home;
    FilePeerKeyStore store(home / "peer-keys");
    EXPECT_EQ(store.fileURL(), home / "peer-keys" / "peer-keys.json");
}

}  // namespace
}  // namespace quillmere
