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
#include "tests/support/NeverAnswers.hpp"
#include "tests/support/OrdinaryUser.hpp"
#include "tests/support/QuillmereProgram.hpp"
#include "tests/support/ShellCommand.hpp"
#include "tests/support/TemporaryDirectory.hpp"
#include "tests/support/VirtualDisplay.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::QuillmereProgram;
using testkit::shellQuoted;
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

// Started ignoring SIGHUP (under `nohup`, as a person who wants it to outlive
// the terminal does), the program carries on through it; the other requests
// to end still quit it in order.
TEST(QuitOnSignalsIgnoredAtLaunch, StartedUnderNohupItCarriesOnThroughSIGHUP) {
    testkit::TemporaryDirectory home;
    QuillmereProgram::Options options;
    options.launcher = {"/usr/bin/nohup"};
    QuillmereProgram program(home.path(), options);
    ASSERT_EQ(program.failure(), "");
    ASSERT_TRUE(testkit::waitUntil([&] { return settled(supportOf(home)); }, startLimit)) << program.output();

    // What the system holds of the program's signals: ignored, and caught.
    const std::string status = testkit::readFile("/proc/" + std::to_string(program.id()) + "/status");
    const auto mask = [&](const std::string& field) {
        const auto at = status.find(field + ":\t");
        return at == std::string::npos ? 0ULL : std::stoull(status.substr(at + field.size() + 2), nullptr, 16);
    };
    const auto bit = [](int signal) { return 1ULL << (signal - 1); };
    EXPECT_NE(mask("SigIgn") & bit(SIGHUP), 0u) << status;
    EXPECT_EQ(mask("SigCgt") & bit(SIGHUP), 0u) << status;
    EXPECT_NE(mask("SigCgt") & bit(SIGTERM), 0u) << status;
    EXPECT_NE(mask("SigCgt") & bit(SIGINT), 0u) << status;

    ASSERT_TRUE(program.signal(SIGHUP));
    // Its output is read on a thread of the test's own, which may come later.
    ASSERT_TRUE(program.showsWithin(listening, startLimit)) << program.output();
    const std::optional<std::uint16_t> port = listeningPort(program.output());
    ASSERT_TRUE(port.has_value()) << program.output();
    EXPECT_FALSE(pingedIdentity(*port).empty()) << "no longer serving after SIGHUP:\n" << program.output();
    EXPECT_TRUE(program.running());

    ASSERT_TRUE(program.signal(SIGTERM));
    EXPECT_EQ(program.endsWithin(quitLimit), std::optional<std::int32_t>(0)) << program.output();
    EXPECT_EQ(program.occurrences("SIGHUP"), 0u) << program.output();
    EXPECT_EQ(program.occurrences("signal=SIGTERM [SyncCore] quitting on a signal"), 1u) << program.output();
    expectFilesWhole(supportOf(home));
}

// The program sees the home's "opt" folder as /opt, where it looks for Homebrew.
QuillmereProgram::Options homebrewFromHome(const testkit::TemporaryDirectory& home) {
    QuillmereProgram::Options options;
    options.privateMounts = "mount --bind " + shellQuoted(home.path() / "opt") + " /opt";
    return options;
}

// The comparison at start-up asks Homebrew for its version: here a stand-in,
// seen at the place the program looks for it (in the program's own mount
// namespace), that leaves "brew-started" (its path in "$started") and then
// runs `rest`. The request to end comes while it runs.
class StandInBrew {
public:
    StandInBrew(const testkit::TemporaryDirectory& home, const std::string& rest)
        : started_(home.path() / "brew-started") {
        const std::filesystem::path brew = home.path() / "opt" / "homebrew" / "bin" / "brew";
        testkit::writeFile(brew, "#!/bin/sh\nstarted=" + shellQuoted(started_) + "\n: > \"$started\"\n" + rest + "\n");
        std::filesystem::permissions(brew, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
        options_ = homebrewFromHome(home);
    }
    ~StandInBrew() {
        std::error_code ignored;
        std::filesystem::remove(started_, ignored);
    }
    StandInBrew(const StandInBrew&) = delete;
    StandInBrew& operator=(const StandInBrew&) = delete;

    const QuillmereProgram::Options& options() const { return options_; }
    bool started() const { return std::filesystem::exists(started_); }

private:
    std::filesystem::path started_;
    QuillmereProgram::Options options_;
};

TEST(QuitOnSignalsDuringWork, ARequestToEndDuringAComparisonQuitsInOrderWithStatusZero) {
    testkit::TemporaryDirectory home;
    const std::filesystem::path finished = home.path() / "brew-finished";
    const StandInBrew brew(home, "sleep 2\n: > " + shellQuoted(finished) + "\nexit 1");
    QuillmereProgram program(home.path(), brew.options());
    ASSERT_EQ(program.failure(), "");
    ASSERT_TRUE(testkit::waitUntil([&] { return brew.started(); }, startLimit))
        << "the comparison never asked Homebrew:\n" << program.output();
    ASSERT_FALSE(std::filesystem::exists(finished));

    ASSERT_TRUE(program.signal(SIGTERM));
    const std::optional<std::int32_t> status = program.endsWithin(quitLimit);
    ASSERT_TRUE(status.has_value()) << "still running:\n" << program.output();
    EXPECT_EQ(*status, 0) << program.output();
    EXPECT_EQ(program.occurrences("quitting on a signal"), 1u) << program.output();
    expectFilesWhole(supportOf(home));
}

// A Homebrew that never answers: what the comparison asked of it only reads,
// so the quit ends it, with its child, and goes on in order. One that ignores
// SIGTERM holds the quit for a short grace, and a second request to end cuts
// even that short; the forced end takes it along all the same.
struct HangingWork {
    const char* name;
    testkit::NeverAnswers::OnSIGTERM onTerm;
    std::optional<int> secondSignal;  // sent once the first has been taken
    std::chrono::seconds limit;       // from the last signal to the end
    const char* ending;               // the line the program ends on
};

void PrintTo(const HangingWork& work, std::ostream* out) {
    *out << work.name;
}

class QuitWithWorkThatNeverEnds : public ::testing::TestWithParam<HangingWork> {};

TEST_P(QuitWithWorkThatNeverEnds, TheProgramEndsAndHomebrewWithIt) {
    const HangingWork work = GetParam();
    testkit::TemporaryDirectory home;
    testkit::NeverAnswers brew(home.path() / "opt" / "homebrew" / "bin" / "brew", work.onTerm);
    QuillmereProgram program(home.path(), homebrewFromHome(home));
    ASSERT_EQ(program.failure(), "");
    ASSERT_TRUE(brew.startedWithin(startLimit)) << "the comparison never asked Homebrew:\n" << program.output();
    ASSERT_TRUE(testkit::waitUntil([&] { return settled(supportOf(home)); }, startLimit)) << program.output();

    ASSERT_TRUE(program.signal(SIGTERM));
    if (work.secondSignal) {
        ASSERT_TRUE(program.showsWithin("quitting on a signal", quitLimit)) << program.output();
        ASSERT_TRUE(program.signal(*work.secondSignal)) << program.output();
    }
    const std::optional<std::int32_t> status = program.endsWithin(work.limit);
    ASSERT_TRUE(status.has_value()) << "still running:\n" << program.output();
    EXPECT_EQ(*status, 0) << program.output();
    if (work.ending) {
        EXPECT_EQ(program.occurrences(work.ending), 1u) << program.output();
    }
    EXPECT_EQ(program.occurrences("quitting without waiting any longer"), 0u) << program.output();
    EXPECT_EQ(program.occurrences("quitting on a signal"), 1u) << program.output();
    EXPECT_TRUE(brew.goneWithin(quitLimit)) << "Homebrew or its child outlived the program\n" << program.output();
    expectFilesWhole(supportOf(home));
}

INSTANTIATE_TEST_SUITE_P(
    HomebrewNeverAnswers, QuitWithWorkThatNeverEnds,
    ::testing::Values(HangingWork{"SIGTERMAlone", testkit::NeverAnswers::OnSIGTERM::ends, std::nullopt, quitLimit,
                                  nullptr},
                      HangingWork{"ThenSIGINT", testkit::NeverAnswers::OnSIGTERM::isIgnored, SIGINT,
                                  std::chrono::seconds(3),
                                  "signal=SIGINT [SyncCore] quitting at once on a second request to end"},
                      HangingWork{"ThenSIGTERM", testkit::NeverAnswers::OnSIGTERM::isIgnored, SIGTERM,
                                  std::chrono::seconds(3),
                                  "signal=SIGTERM [SyncCore] quitting at once on a second request to end"}),
    [](const ::testing::TestParamInfo<HangingWork>& info) { return std::string(info.param.name); });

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

// The support folder of `home` on a file system of its own with room for
// `files` files and not one more: its inodes are the folder's own and theirs.
QuillmereProgram::Options supportWithRoomFor(const testkit::TemporaryDirectory& home, int files) {
    const std::filesystem::path support = supportOf(home);
    std::filesystem::create_directories(support);
    const std::string folder = shellQuoted(support);
    QuillmereProgram::Options full;
    full.privateMounts =
        "mount -t tmpfs -o nr_inodes=" + std::to_string(files + 1) + ",size=64k,mode=0700 tmpfs " + folder;
    for (int i = 0; i < files; ++i) full.privateMounts += "\ntouch " + folder + "/fits-" + std::to_string(i);
    full.privateMounts += "\nif touch " + folder + "/written 2>/dev/null; then echo 'not full' >&2; exit 3; fi";
    for (int i = 0; i < files; ++i) full.privateMounts += "\nrm " + folder + "/fits-" + std::to_string(i);
    return full;
}

// A full disk leaves no room for the lock file: what to do is to free some
// space, not to remove a file that isn't there, and the log says why the
// launch stopped as well as the box.
TEST(FullSupportFolder, TheLaunchStopsAndSaysToFreeSomeSpace) {
    testkit::TemporaryDirectory home;
    const std::filesystem::path support = supportOf(home);
    QuillmereProgram program(home.path(), supportWithRoomFor(home, 0));
    ASSERT_EQ(program.failure(), "");
    EXPECT_EQ(program.endsWithin(startLimit), std::optional<std::int32_t>(1)) << program.output();
    const std::string output = program.output();
    for (const std::string& said : {"the disk that holds " + support.string() + " is full (No space left on device)",
                                   std::string("Free some space on it, then open Quillmere again.")}) {
        // Once in the log's line, once in the box's text.
        EXPECT_EQ(program.occurrences(said), 2u) << "\"" << said << "\" in:\n" << output;
    }
    EXPECT_EQ(output.find("Remove"), std::string::npos) << output;
    EXPECT_EQ(output.find("Moving that folder aside"), std::string::npos) << output;
    EXPECT_EQ(output.find(listening), std::string::npos) << output;
}

// Room for the lock file and no more, or for it and config.json: the launch
// stops at the first file it can't write, and the box still says to free
// some space, not to start fresh. A machine.json that couldn't be made is no
// damaged one: nothing is set aside.
TEST(FullSupportFolder, PastTheLockTheLaunchStopsAtTheFileItCantWriteAndSaysToFreeSomeSpace) {
    for (const auto& [room, stopsAt] : {std::pair{1, "config.json"}, std::pair{2, "machine.json"}}) {
        SCOPED_TRACE(stopsAt);
        testkit::TemporaryDirectory home;
        const std::filesystem::path support = supportOf(home);
        QuillmereProgram program(home.path(), supportWithRoomFor(home, room));
        ASSERT_EQ(program.failure(), "");
        EXPECT_EQ(program.endsWithin(startLimit), std::optional<std::int32_t>(1)) << program.output();
        const std::string output = program.output();
        const std::string error = "I/O error at " + (support / stopsAt).string() + ": No space left on device";
        // Once in the log's line, once in the box's text, which goes on with what to do.
        EXPECT_EQ(program.occurrences(error), 2u) << output;
        EXPECT_EQ(program.occurrences(error + "\n\nIts files are in Library/Application Support/Quillmere in your "
                                              "home folder, on a disk that is full. Free some space on that disk, "
                                              "then open Quillmere again."),
                  1u)
            << output;
        for (const std::string_view unsaid : {std::string_view("Moving that folder aside"), std::string_view("can\u2019t lock"),
                                              std::string_view("set aside"), std::string_view("set the damaged file"),
                                              listening}) {
            EXPECT_EQ(output.find(unsaid), std::string::npos) << "\"" << unsaid << "\" in:\n" << output;
        }
    }
}

// ---------------------------------------------------------------------------
// One copy per home: a lock file that can't be taken in a folder that can be
// written stops the launch, with what to do, rather than letting two copies
// write the same files.

constexpr const char* otherUsersHome = "mac";

// Root leaves the lock file in the ordinary user's home, owner-only, as a
// launch with `sudo` does.
void leaveRootsLockFile(const std::filesystem::path& scratch) {
    const std::filesystem::path home = scratch / otherUsersHome;
    const std::filesystem::path support = QuillmereProgram::supportFolder(home);
    std::filesystem::create_directories(support);
    for (std::filesystem::path folder = support; folder != scratch; folder = folder.parent_path()) {
        ASSERT_EQ(::chown(folder.c_str(), testkit::ordinaryUserID, testkit::ordinaryUserID), 0) << folder;
    }
    std::filesystem::permissions(support, std::filesystem::perms::owner_all);
    testkit::writeFile(support / AppServices::lockFileName, "");
    std::filesystem::permissions(support / AppServices::lockFileName,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(OneCopyPerHome, ALockFileOfAnotherUserStopsEveryCopyAndSaysWhatToDo) {
    if (testkit::rerunAsOrdinaryUser(leaveRootsLockFile, {"App/quillmere"})) return;
    const char* scratch = std::getenv("HOME");
    const std::filesystem::path home = std::filesystem::path(scratch ? scratch : "") / otherUsersHome;
    const std::filesystem::path lock = QuillmereProgram::supportFolder(home) / AppServices::lockFileName;
    if (!std::filesystem::exists(lock)) GTEST_SKIP() << "only the superuser can leave a file of another user's here";

    QuillmereProgram first(home);
    QuillmereProgram second(home);
    for (QuillmereProgram* program : {&first, &second}) {
        ASSERT_EQ(program->failure(), "");
        EXPECT_EQ(program->endsWithin(startLimit), std::optional<std::int32_t>(1)) << program->output();
        const std::string output = program->output();
        EXPECT_EQ(output.find(listening), std::string::npos) << output;
        EXPECT_EQ(output.find(AppServices::unlockedFolderMessage), std::string::npos) << output;
        const std::vector<std::string> texts{AppServices::launchFailureMessage(), lock.string(), "belongs to root",
                                             "Permission denied", "Remove that file"};
        for (const std::string& said : texts) {
            EXPECT_NE(output.find(said), std::string::npos) << "no \"" << said << "\" in:\n" << output;
        }
    }
    // Nothing was written in the folder but for what stood there.
    EXPECT_EQ(namesIn(QuillmereProgram::supportFolder(home)), std::vector<std::string>{AppServices::lockFileName});
}

// ---------------------------------------------------------------------------
// A box the launch shows on a real display waits for a click; a request to
// end closes it, and the program ends with the status it would have had.

struct LaunchBox {
    const char* name;
    // Leaves the home so that the launch shows its box: another copy, or a
    // support folder that can't be made.
    std::function<std::unique_ptr<QuillmereProgram>(const testkit::TemporaryDirectory&)> arrange;
    std::int32_t status;
    const char* said;
};

void PrintTo(const LaunchBox& box, std::ostream* out) {
    *out << box.name;
}

// The launch of a box's home on a virtual display of the test's own, once
// its box is shown; beside the copy already running, for "already running".
class LaunchBoxOnADisplay {
protected:
    void show(const LaunchBox& box) {
        running_ = box.arrange(home_);
        if (running_) {
            ASSERT_TRUE(testkit::waitUntil([&] { return settled(supportOf(home_)); }, startLimit))
                << running_->output();
        }
        ASSERT_FALSE(display_.name().empty()) << display_.failure();
        QuillmereProgram::Options onDisplay;
        // The sanitizer's leak check at the end scans the whole heap of a
        // program connected to a display, which takes seconds on a busy
        // machine, and it is the time to the end that is measured here (and
        // what the display's libraries keep to the end is theirs). The
        // program's own leaks are checked where it ends offscreen.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        onDisplay.environment = {
            {"QT_QPA_PLATFORM", "xcb"},
            {"DISPLAY", display_.name()},
            {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + (sanitizer && *sanitizer ? ":" : "") +
                                 "detect_leaks=0"}};
        ASSERT_TRUE(display_.watchWindows());
        launched_ = std::make_unique<QuillmereProgram>(home_.path(), onDisplay);
        ASSERT_EQ(launched_->failure(), "");
        ASSERT_TRUE(testkit::waitUntil([&] { return display_.windowShown() || !launched_->running(); }, startLimit));
        ASSERT_TRUE(launched_->running()) << "ended without a box:\n"
                                          << launched_->output() << "\nthe display's server said:\n"
                                          << display_.log();
        const std::vector<std::string> shown = display_.shownWindowNames();
        EXPECT_NE(std::find(shown.begin(), shown.end(), "Quillmere"), shown.end()) << "the box isn't shown";
        // Said before the box is shown; read from the program's output meanwhile.
        EXPECT_TRUE(launched_->showsWithin(box.said, startLimit)) << launched_->output();
    }

    // The copy that serves on through it all.
    void expectTheRunningCopyServesOn() {
        if (running_) {
            EXPECT_TRUE(running_->running()) << running_->output();
        }
    }

    QuillmereProgram& launched() { return *launched_; }

private:
    testkit::TemporaryDirectory home_;
    std::unique_ptr<QuillmereProgram> running_;
    testkit::VirtualDisplay display_;
    std::unique_ptr<QuillmereProgram> launched_;
};

const LaunchBox launchBoxes[] = {
    LaunchBox{"AlreadyRunning",
              [](const testkit::TemporaryDirectory& home) { return std::make_unique<QuillmereProgram>(home.path()); },
              0, "Quillmere is already running"},
    LaunchBox{"CouldntStart",
              [](const testkit::TemporaryDirectory& home) {
                  // A file where the support folder goes.
                  testkit::writeFile(supportOf(home), "");
                  return std::unique_ptr<QuillmereProgram>();
              },
              1, ""}};

class SignalWhileALaunchBoxIsShown : public ::testing::TestWithParam<LaunchBox>, protected LaunchBoxOnADisplay {};

TEST_P(SignalWhileALaunchBoxIsShown, EndsTheProgram) {
    const LaunchBox box = GetParam();
    ASSERT_NO_FATAL_FAILURE(show(box));

    ASSERT_TRUE(launched().signal(SIGTERM));
    EXPECT_EQ(launched().endsWithin(std::chrono::seconds(5)), std::optional<std::int32_t>(box.status))
        << launched().output();
    expectTheRunningCopyServesOn();
}

INSTANTIATE_TEST_SUITE_P(OnAVirtualDisplay, SignalWhileALaunchBoxIsShown, ::testing::ValuesIn(launchBoxes),
                         [](const ::testing::TestParamInfo<LaunchBox>& info) { return std::string(info.param.name); });

// Two requests to end that arrive together end the program at once, and a
// launch that failed still doesn't say it succeeded.
struct TwoRequests {
    const char* name;
    int first;
    int second;
};

void PrintTo(const TwoRequests& requests, std::ostream* out) {
    *out << requests.name;
}

class TwoRequestsWhileALaunchBoxIsShown : public ::testing::TestWithParam<std::tuple<LaunchBox, TwoRequests>>,
                                          protected LaunchBoxOnADisplay {};

TEST_P(TwoRequestsWhileALaunchBoxIsShown, EndTheProgramWithTheLaunchsOwnStatus) {
    const auto& [box, requests] = GetParam();
    ASSERT_NO_FATAL_FAILURE(show(box));

    // Sent while the program is stopped, they are both waiting for it when it
    // goes on, as a `kill` of both that comes while the program is busy; it
    // nearly always takes them together (the end at once), and on a busy
    // machine sometimes one by one (the box closed, then the launch's end):
    // the status is the same either way.
    const pid_t id = launched().id();
    ASSERT_EQ(::kill(id, SIGSTOP), 0);
    const std::string stat = "/proc/" + std::to_string(id) + "/stat";
    ASSERT_TRUE(testkit::waitUntil([&] {
        const std::string line = testkit::readFile(stat);
        const auto name = line.rfind(')');
        return name != std::string::npos && line.compare(name, 3, ") T") == 0;
    }, startLimit)) << "never stopped";
    ASSERT_EQ(::kill(id, requests.first), 0);
    ASSERT_EQ(::kill(id, requests.second), 0);
    ASSERT_EQ(::kill(id, SIGCONT), 0);
    EXPECT_EQ(launched().endsWithin(std::chrono::seconds(5)), std::optional<std::int32_t>(box.status))
        << launched().output();
    expectTheRunningCopyServesOn();
}

INSTANTIATE_TEST_SUITE_P(OnAVirtualDisplay, TwoRequestsWhileALaunchBoxIsShown,
                         ::testing::Combine(::testing::ValuesIn(launchBoxes),
                                            ::testing::Values(TwoRequests{"INTThenTERM", SIGINT, SIGTERM},
                                                              TwoRequests{"TERMThenINT", SIGTERM, SIGINT})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace quillmere
