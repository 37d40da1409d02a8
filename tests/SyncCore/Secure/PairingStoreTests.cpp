/*
 * Tests the store that keeps the current pairing code, its failure count, the paired peers and the
 * trusted entries in one JSON file. The caller passes in the time and the code generator is
 * injected, so expiry is tested without waiting and each new code is recognisable. A code ends by
 * age, by a fifth failed check or by one success, and the next request then issues another.
 * Opening a store reads the file, and changes write it back, so several tests reopen the store or
 * read the file to see what was kept.
 */
#include "Platform/ISO8601.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

const Date t0 = *ISO8601::parseInternetDateTime("2026-03-01T08:00:00Z");

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Masks out the file type bits, leaving the permissions and the set-id and sticky bits.
    return info.st_mode & 07777;
}

// Codes "CODE0001", "CODE0002", … in order, so each issue is visible.
struct Codes {
    int issued = 0;
    std::string operator()() {
        ++issued;
        std::string number = std::to_string(issued);
        // Pads to four digits, so 12 gives "CODE0012". This holds up to 9999; a fifth digit would
        // make the unsigned subtraction wrap.
        return "CODE" + std::string(4 - number.size(), '0') + number;
    }
};

PeerRecord record(std::string id, std::string name, Date pairedAt = t0) {
    return PeerRecord{MachineID(std::move(id)), std::move(name), "192.168.1.20", 47831, "", pairedAt};
}

class PairingStoreTest : public ::testing::Test {
protected:
    TemporaryDirectory home;
    fs::path support = home / "Application Support" / "Quillmere";
    // Shared by every store a test opens, so numbering continues after a reopen and a newly issued
    // code can't be mistaken for the first.
    std::shared_ptr<Codes> codes = std::make_shared<Codes>();
    std::unique_ptr<PairingStore> open() {
        return std::make_unique<PairingStore>(support, [c = codes] { return (*c)(); });
    }
    fs::path file() const { return support / "peers.json"; }
};

TEST_F(PairingStoreTest, NewFolderWritesNothingUntilTheFirstCode) {
    auto store = open();
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(store->peers().empty());
    EXPECT_EQ(store->currentCode(t0), "CODE0001");
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(support), 0700u);
    // Compared byte for byte: keys in sorted order, two-space indentation, a space on both sides
    // of the colon and no line feed at the end.
    EXPECT_EQ(readFile(file()),
              "{\n  \"codeIssuedAt\" : \"2026-03-01T08:00:00Z\",\n  \"failedAttempts\" : 0,\n"
              "  \"pairingCode\" : \"CODE0001\",\n  \"peers\" : [],\n  \"trusted\" : {}\n}");
}

TEST_F(PairingStoreTest, CodeLivesJustUnderSixHundredSeconds) {
    auto store = open();
    EXPECT_EQ(store->currentCode(t0), "CODE0001");
    EXPECT_EQ(store->currentCode(t0 + seconds(599)), "CODE0001");
    // This failure counts against the first code. Were it carried over to the second, the four
    // below would make five and CODE0003 would be issued.
    EXPECT_FALSE(store->verifyCode(t0 + seconds(599), [](const std::string&) { return false; }));
    EXPECT_EQ(store->currentCode(t0 + seconds(600)), "CODE0002");
    // The new code starts with no failures: five more are needed to replace it.
    for (int i = 0; i < 4; ++i) store->verifyCode(t0 + seconds(601), [](const std::string&) { return false; });
    EXPECT_EQ(store->currentCode(t0 + seconds(601)), "CODE0002");
}

TEST_F(PairingStoreTest, ClockSetBackIssuesANewCode) {
    auto store = open();
    EXPECT_EQ(store->currentCode(t0), "CODE0001");
    // An issue time in the future counts as expired; otherwise a clock set back would stretch the
    // code's life beyond its 600 seconds.
    EXPECT_EQ(store->currentCode(t0 - seconds(1)), "CODE0002");
}

TEST_F(PairingStoreTest, FifthFailureReplacesTheCodeAtOnce) {
    auto store = open();
    const std::string code = store->currentCode(t0);
    std::vector<std::string> seen;
    const auto wrong = [&](const std::string& c) {
        seen.push_back(c);
        return false;
    };
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(store->verifyCode(t0 + seconds(10), wrong));
    EXPECT_EQ(store->currentCode(t0 + seconds(10)), code);
    // The count is on disk after every failure, which is what lets it survive a restart.
    EXPECT_NE(readFile(file()).find("\"failedAttempts\" : 4"), std::string::npos);
    EXPECT_FALSE(store->verifyCode(t0 + seconds(10), wrong));
    // The check was handed the same code on all five calls, so the replacement came after the
    // fifth failure and not before it.
    EXPECT_EQ(seen, std::vector<std::string>(5, code));
    const std::string next = store->currentCode(t0 + seconds(10));
    EXPECT_NE(next, code);
    // The old code can't succeed any more, even within its lifetime.
    EXPECT_FALSE(store->verifyCode(t0 + seconds(11), [&](const std::string& c) { return c == code; }));
}

TEST_F(PairingStoreTest, FourFailuresThenASuccessUsesTheCodeUp) {
    auto store = open();
    const std::string code = store->currentCode(t0);
    // Four failures are one short of the limit, so the code is still valid for the next check.
    for (int i = 0; i < 4; ++i) store->verifyCode(t0, [](const std::string&) { return false; });
    EXPECT_TRUE(store->verifyCode(t0, [&](const std::string& c) { return c == code; }));
    const std::string text = readFile(file());
    // Success removes the code together with its issue time, so the same code can't be used for a
    // second pairing.
    EXPECT_EQ(text.find("pairingCode"), std::string::npos);
    EXPECT_EQ(text.find("codeIssuedAt"), std::string::npos);
    EXPECT_NE(store->currentCode(t0), code);  // a fresh one, even at the same instant
}

TEST_F(PairingStoreTest, ACodeThatExpiredDuringTheDerivationCountsAsAFailure) {
    auto store = open();
    const std::string derivedWith = store->currentCode(t0);
    // At 600 seconds the code is due for replacement. If the callback were still given the old
    // one, the comparison would hold and the call would succeed.
    EXPECT_FALSE(store->verifyCode(t0 + seconds(600), [&](const std::string& current) {
        return PairingStore::constantTimeEquals(current, derivedWith);
    }));
    EXPECT_NE(readFile(file()).find("\"failedAttempts\" : 1"), std::string::npos);
}

TEST_F(PairingStoreTest, CodeAndFailuresSurviveARestart) {
    {
        auto store = open();
        store->currentCode(t0);
        store->verifyCode(t0, [](const std::string&) { return false; });
        store->verifyCode(t0, [](const std::string&) { return false; });
    }
    auto store = open();
    EXPECT_EQ(store->currentCode(t0 + seconds(30)), "CODE0001");
    for (int i = 0; i < 3; ++i) store->verifyCode(t0 + seconds(30), [](const std::string&) { return false; });
    // Two failures before the restart and three after it reach the limit of five, so the reopened
    // store must have read the earlier count.
    EXPECT_EQ(store->currentCode(t0 + seconds(30)), "CODE0002");
}

TEST_F(PairingStoreTest, SavedPeersAreSortedByNameAsListsAreAndPairingAgainReplaces) {
    auto store = open();
    // Names are compared without regard to case and with digits by value, so 2, 9 and 10 come in
    // that order. Plain byte order would put "Mac 10" first and "mac 2" last.
    store->savePeer(record("C", "Mac 10"));
    store->savePeer(record("A", "mac 2"));
    store->savePeer(record("B", "Mac 9"));
    store->savePeer(record("D", "Mac 2"));  // equal to "mac 2": goes after it
    std::vector<std::string> order;
    for (const auto& r : store->peers()) order.push_back(r.machineID.rawValue);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "D", "B", "C"}));

    store->savePeer(record("A", "Air", t0 + seconds(5)));
    const auto peers = store->peers();
    // Still four: the machine ID decides which record is replaced, and the new name moves it to
    // the front.
    ASSERT_EQ(peers.size(), 4u);
    EXPECT_EQ(peers.front(), record("A", "Air", t0 + seconds(5)));
    EXPECT_EQ(modeOf(file()), 0600u);

    auto reopened = open();
    EXPECT_EQ(reopened->peers(), peers);
}

TEST_F(PairingStoreTest, RemovingAPeerDropsItsTrustedEntriesAndAlwaysWrites) {
    fs::create_directories(support);
    writeFile(file(), R"({"failedAttempts":0,"peers":[{"host":"h","machineID":"A","name":"A","pairedAt":"2026-03-01T08:00:00Z","port":1,"token":"t"}],
                        "trusted":{"d1":"A","d2":"B"},"extra":true})");
    auto store = open();
    // Removing an unknown ID still rewrites the file. Keys the store doesn't know, like "extra",
    // are lost in that write.
    store->removePeer(MachineID("nobody"));
    std::string text = readFile(file());
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_NE(text.find("\"token\" : \"t\""), std::string::npos);  // carried along unchanged
    store->removePeer(MachineID("A"));
    text = readFile(file());
    EXPECT_EQ(text.find("\"d1\""), std::string::npos);
    // Entries go by the machine they point to, so "d2" stays although B isn't among the saved
    // peers.
    EXPECT_NE(text.find("\"d2\" : \"B\""), std::string::npos);
    EXPECT_TRUE(store->peers().empty());
}

TEST_F(PairingStoreTest, ACodeWithoutAnIssueTimeIsReplacedOnTheNextRead) {
    fs::create_directories(support);
    // Without an issue time the code's age can't be worked out. The file still opens, but the code
    // isn't used again.
    writeFile(file(), R"({"failedAttempts":3,"pairingCode":"OLDCODE1","peers":[],"trusted":{},"codeIssuedAt":null})");
    auto store = open();
    EXPECT_EQ(store->currentCode(t0), "CODE0001");
}

TEST_F(PairingStoreTest, AnUnreadableFileIsReportedAndLeftInPlace) {
    fs::create_directories(support);
    // Besides text of the wrong shape, these leave out one required key at a time, give a trusted
    // entry a number, use a fractional second, and leave the token out of a peer.
    const std::string broken[] = {
        "{}",
        "not json",
        R"({"peers":[],"trusted":{}})",
        R"({"failedAttempts":0,"trusted":{}})",
        R"({"failedAttempts":0,"peers":[]})",
        R"({"failedAttempts":0,"peers":[],"trusted":{"d":1}})",
        R"({"failedAttempts":0,"peers":[],"trusted":{},"codeIssuedAt":"2026-03-01T08:00:00.5Z"})",
        R"({"failedAttempts":0,"peers":[{"machineID":"A","name":"A","host":"h","port":1,"pairedAt":"2026-03-01T08:00:00Z"}],"trusted":{}})",
    };
    for (const std::string& content : broken) {
        writeFile(file(), content);
        try {
            open();
            ADD_FAILURE() << "opened " << content;
        } catch (const SetupError& error) {
            EXPECT_EQ(error.kind(), SetupError::Case::io);
            EXPECT_EQ(error.first(), file().string());
            // `rfind` with position 0 matches only at the start, so this checks a prefix and
            // leaves the rest of the message free.
            EXPECT_EQ(error.second().rfind("unreadable pairing file: ", 0), 0u) << error.second();
        }
        // A refused file must keep its exact content, so that nothing in it is lost by trying to
        // open it.
        EXPECT_EQ(readFile(file()), content);
    }
    fs::remove(file());
    fs::create_directory(file());
    EXPECT_THROW(open(), SetupError);
}

TEST_F(PairingStoreTest, AFailedWriteKeepsTheChangeInMemoryAndReportsThePath) {
    auto store = open();
    store->currentCode(t0);
    fs::remove(file());
    fs::create_directory(file());  // a folder in its place makes the write fail
    try {
        store->savePeer(record("A", "Air"));
        FAIL() << "saved";
    } catch (const SetupError& error) {
        EXPECT_EQ(error.first(), file().string());
    }
    // The change is made in memory before the write, and a failed write doesn't roll it back.
    EXPECT_EQ(store->peers().size(), 1u);
    fs::remove(file());
    // Any later write carries the whole state, so this removal of nobody also puts the unsaved
    // peer on disk.
    store->removePeer(MachineID("nobody"));
    EXPECT_NE(readFile(file()).find("\"Air\""), std::string::npos);
}

TEST_F(PairingStoreTest, AnExistingSupportFolderKeepsItsMode) {
    fs::create_directories(support);
    // Sets 0750 outright, since the mode of a newly created folder depends on the umask. The store
    // applies 0700 only to a folder it creates, but the file gets 0600 either way.
    fs::permissions(support, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    auto store = open();
    store->currentCode(t0);
    EXPECT_EQ(modeOf(support), 0750u);
    EXPECT_EQ(modeOf(file()), 0600u);
}

TEST(PairingStoreCompare, ConstantTimeEquality) {
    EXPECT_TRUE(PairingStore::constantTimeEquals("", ""));
    EXPECT_TRUE(PairingStore::constantTimeEquals("ABCD1234", "ABCD1234"));
    EXPECT_FALSE(PairingStore::constantTimeEquals("ABCD", "ABCD1234"));
    EXPECT_FALSE(PairingStore::constantTimeEquals("ABCD1234", "ABCD"));
    EXPECT_FALSE(PairingStore::constantTimeEquals("ABCD1234", "ABCD1235"));
    // The lengths 2 and 1 differ, though a comparison that stopped at the zero byte would call
    // them equal. These checks cover the results, not the timing.
    EXPECT_FALSE(PairingStore::constantTimeEquals(std::string("A\0", 2), "A"));
}

}  // namespace
}  // namespace quillmere
