// The real quillmere program from outside, as a person or the system meets it:
// asked to end by a logout, `kill` or Ctrl-C, and started on a support folder
// that can't be written (a read-only mount, made in a mount namespace that
// only the program sees, so that it holds for root as for anyone). Waits are
// real and bounded.
#include "App/Core/Services/AppServices.hpp"
#include "Platform/HTTPFetch.hpp"
#include "Platform/RegularFile.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/QuillmereProgram.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::QuillmereProgram;
constexpr auto namesIn = &QuillmereProgram::namesIn;

constexpr auto startLimit = 60s;
// How long an ordered quit may take, a comparison under way included.
constexpr auto quitLimit = 15s;
constexpr std::string_view listening = "peer server listening";

std::filesystem::path supportOf(const testkit::TemporaryDirectory& home) {
    return QuillmereProgram::supportFolder(home.path());
}

std::optional<JSONValue> readJSON(const std::filesystem::path& file) {
    try {
        return CanonicalJSON::decode(testkit::readFile(file));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Up and settled: sharing, and its pairing code saved.
bool settled(const std::filesystem::path& support) {
    const auto activity = readJSON(support / "activity.json");
    const auto peers = readJSON(support / "peers.json");
    if (!activity || !activity->arrayValue() || !peers || !peers->member("pairingCode")) return false;
    for (const JSONValue& entry : *activity->arrayValue()) {
        const JSONValue* text = entry.member("text");
        if (text && text->stringValue() && text->stringValue()->starts_with("Sharing this Mac's setup")) return true;
    }
    return false;
}

// Every file the program keeps reads back whole, and no temporary file of an
// interrupted write is left beside them.
void expectFilesWhole(const std::filesystem::path& support) {
    for (const char* name : {"activity.json", "config.json", "machine.json", "peers.json", "progress.json"}) {
        const std::filesystem::path file = support / name;
        if (std::string(name) == "progress.json" && !std::filesystem::exists(file)) continue;
        EXPECT_TRUE(readJSON(file).has_value()) << name << " doesn't read back";
    }
    for (const std::string& name : namesIn(support)) {
        EXPECT_FALSE(RegularFile::isTemporaryName(name) || name.starts_with(".")) << "left behind: " << name;
    }
}

// The port of the program's peer server, from its log line.
std::optional<std::uint16_t> listeningPort(const std::string& output) {
    const auto line = output.find(listening);
    if (line == std::string::npos) return std::nullopt;
    const auto start = output.rfind('\n', line);
    const auto port = output.find("port=", start == std::string::npos ? 0 : start);
    if (port == std::string::npos || port > line) return std::nullopt;
    return static_cast<std::uint16_t>(std::stoul(output.substr(port + 5)));
}

// The machine identifier the program at `port` answers with.
std::string pingedIdentity(std::uint16_t port) {
    HTTPFetch::Options quick;
    quick.timeout = 5s;
    const auto reply = HTTPFetch::get("http://127.0.0.1:" + std::to_string(port) + "/ping", quick);
    const JSONValue answer = CanonicalJSON::decode(reply.body);
    const JSONValue* id = answer.member("machineID");
    return id && id->stringValue() ? *id->stringValue() : "";
}

std::string shellQuoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// ---------------------------------------------------------------------------
// Asked to end from outside, the program quits as its Quit command does:
// its ordered shutdown runs and it ends with status 0.

struct EndRequest {
    int signal;
    const char* name;
};

void PrintTo(const EndRequest& request, std::ostream* out) {
    *out << request.name;
}

class QuitOnSignals : public ::testing::TestWithParam<EndRequest> {};

TEST_P(QuitOnSignals, WhileIdleTheProgramQuitsInOrderWithStatusZero) {
    const EndRequest request = GetParam();
    testkit::TemporaryDirectory home;
    QuillmereProgram program(home.path());
    ASSERT_EQ(program.failure(), "");
    ASSERT_TRUE(testkit::waitUntil([&] { return settled(supportOf(home)); }, startLimit)) << program.output();

    ASSERT_TRUE(program.signal(request.signal));
    const std::optional<std::int32_t> status = program.endsWithin(quitLimit);
    ASSERT_TRUE(status.has_value()) << "still running after " << request.name << ":\n" << program.output();
    EXPECT_EQ(*status, 0) << program.output();
    EXPECT_EQ(program.occurrences("signal=" + std::string(request.name) + " [SyncCore] quitting on a signal"), 1u)
        << program.output();
    expectFilesWhole(supportOf(home));
}

INSTANTIATE_TEST_SUITE_P(EachRequestToEnd, QuitOnSignals,
                         ::testing::Values(EndRequest{SIGTERM, "SIGTERM"},  // `kill`, a logout
                                           EndRequest{SIGINT, "SIGINT"},    // Ctrl-C in its terminal
                                           EndRequest{SIGHUP, "SIGHUP"}),   // its terminal closed
                         [](const ::testing::TestParamInfo<EndRequest>& info) { return info.param.name; });

// The comparison at start-up asks Homebrew for its version: here a stand-in,
// seen at the place the program looks for it (in its own mount namespace),
// that says when it starts and takes a while. The request to end comes while
// it runs.
TEST(QuitOnSignalsDuringWork, ARequestToEndDuringAComparisonQuitsInOrderWithStatusZero) {
    testkit::TemporaryDirectory home;
    const std::filesystem::path started = home.path() / "brew-started";
    const std::filesystem::path finished = home.path() / "brew-finished";
    const std::filesystem::path brew = home.path() / "opt" / "homebrew" / "bin" / "brew";
    testkit::writeFile(brew, "#!/bin/sh\n: > " + shellQuoted(started) + "\nsleep 2\n: > " + shellQuoted(finished) +
                                 "\nexit 1\n");
    std::filesystem::permissions(brew, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);

    QuillmereProgram::Options options;
    options.privateMounts = "mount --bind " + shellQuoted(home.path() / "opt") + " /opt";
    QuillmereProgram program(home.path(), options);
    ASSERT_EQ(program.failure(), "");
    ASSERT_TRUE(testkit::waitUntil([&] { return std::filesystem::exists(started); }, startLimit))
        << "the comparison never asked Homebrew:\n" << program.output();
    ASSERT_FALSE(std::filesystem::exists(finished));

    ASSERT_TRUE(program.signal(SIGTERM));
    const std::optional<std::int32_t> status = program.endsWithin(quitLimit);
    ASSERT_TRUE(status.has_value()) << "still running:\n" << program.output();
    EXPECT_EQ(*status, 0) << program.output();
    EXPECT_EQ(program.occurrences("quitting on a signal"), 1u) << program.output();
    expectFilesWhole(supportOf(home));
}

// ---------------------------------------------------------------------------
// A support folder that can't be written: what the program saves there fails
// quietly, and the program runs.

// Fills the home's support folder as a first launch does, and quits.
void launchOnce(const testkit::TemporaryDirectory& home) {
    QuillmereProgram first(home.path());
    ASSERT_EQ(first.failure(), "");
    ASSERT_TRUE(testkit::waitUntil([&] { return settled(supportOf(home)); }, startLimit)) << first.output();
    ASSERT_TRUE(first.signal(SIGTERM));
    ASSERT_EQ(first.endsWithin(quitLimit), std::optional<std::int32_t>(0)) << first.output();
}

QuillmereProgram::Options readOnlySupport(const testkit::TemporaryDirectory& home) {
    const std::string folder = shellQuoted(supportOf(home));
    QuillmereProgram::Options options;
    options.privateMounts = "mount --bind " + folder + " " + folder + "\nmount -o remount,bind,ro " + folder + " " +
                            folder + "\nif touch " + folder + "/written 2>/dev/null; then echo 'still writable' >&2; exit 3; fi";
    return options;
}

TEST(ReadOnlySupportFolder, WithNoLockFileThereTheProgramRunsWithoutTheLockAndSaysSoOnce) {
    testkit::TemporaryDirectory home;
    ASSERT_NO_FATAL_FAILURE(launchOnce(home));
    const std::filesystem::path support = supportOf(home);
    // A folder filled by a copy that never locked it, or the lock file gone.
    std::filesystem::remove(support / AppServices::lockFileName);
    const std::vector<std::string> files = namesIn(support);
    const std::string identity = testkit::readFile(support / "machine.json");

    QuillmereProgram program(home.path(), readOnlySupport(home));
    ASSERT_EQ(program.failure(), "");
    ASSERT_TRUE(program.showsWithin(listening, startLimit)) << program.output();
    const std::optional<std::uint16_t> port = listeningPort(program.output());
    ASSERT_TRUE(port.has_value()) << program.output();
    const std::string answered = pingedIdentity(*port);
    ASSERT_FALSE(answered.empty());
    EXPECT_NE(identity.find(answered), std::string::npos) << "answered as " << answered << ", not as " << identity;
    EXPECT_EQ(program.occurrences(AppServices::unlockedFolderMessage), 1u) << program.output();
    EXPECT_NE(program.output().find("Read-only file system"), std::string::npos) << program.output();
    EXPECT_EQ(program.output().find("couldn\u2019t start"), std::string::npos) << program.output();

    ASSERT_TRUE(program.signal(SIGTERM));
    EXPECT_EQ(program.endsWithin(quitLimit), std::optional<std::int32_t>(0)) << program.output();
    EXPECT_EQ(namesIn(support), files);
    EXPECT_EQ(testkit::readFile(support / "machine.json"), identity);
}

// Locking writes nothing: the lock file an earlier launch left in the folder
// keeps one copy on these files even where the folder can't be written.
TEST(ReadOnlySupportFolder, TheLockFileLeftThereStillEndsASecondCopy) {
    testkit::TemporaryDirectory home;
    ASSERT_NO_FATAL_FAILURE(launchOnce(home));
    ASSERT_TRUE(std::filesystem::exists(supportOf(home) / AppServices::lockFileName));

    QuillmereProgram first(home.path(), readOnlySupport(home));
    ASSERT_EQ(first.failure(), "");
    ASSERT_TRUE(first.showsWithin(listening, startLimit)) << first.output();
    EXPECT_EQ(first.occurrences(AppServices::unlockedFolderMessage), 0u) << first.output();

    QuillmereProgram second(home.path(), readOnlySupport(home));
    ASSERT_EQ(second.failure(), "");
    EXPECT_EQ(second.endsWithin(quitLimit), std::optional<std::int32_t>(0)) << second.output();
    EXPECT_NE(second.output().find("Quillmere is already running"), std::string::npos) << second.output();

    // The first serves on.
    const std::optional<std::uint16_t> port = listeningPort(first.output());
    ASSERT_TRUE(port.has_value()) << first.output();
    EXPECT_FALSE(pingedIdentity(*port).empty());
    ASSERT_TRUE(first.signal(SIGTERM));
    EXPECT_EQ(first.endsWithin(quitLimit), std::optional<std::int32_t>(0)) << first.output();
}

}  // namespace
}  // namespace quillmere
