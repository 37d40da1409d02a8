/*
 * Starts real programs through ProcessCommandRunner and checks what comes back: exit status, both
 * output streams, the environment the child saw, and the error when a program can't run. The first
 * group uses a runner without a Bound. The second gives it one and checks time-outs, stop() and
 * the wording of limits. Two helpers look at this process from outside the runner, counting its
 * open descriptors and asking the kernel for remaining children. Both answers cover the whole
 * process, so a test that uses them must have no other thread opening files or starting children
 * at that moment.
 */
#include "SyncCore/Setup/ProcessCommandRunner.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/NeverAnswers.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace quillmere {
namespace {

// U+FFFD in UTF-8, three bytes long. The tests expect one of these for each byte that can't be
// decoded.
const std::string replacement = "\xEF\xBF\xBD";

// The directory iterator holds a descriptor of its own while it counts, so the figure includes it.
// Compare two results of this function with each other, not with a fixed number.
std::size_t openDescriptorCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// With WNOHANG, waitpid gives 0 while a child still runs and a pid when it has just reaped a
// finished one. Only -1 with ECHILD means there are no children at all.
bool hasNoChildren() {
    const pid_t result = ::waitpid(-1, nullptr, WNOHANG);
    return result == -1 && errno == ECHILD;
}

// A multiset makes the order of the entries irrelevant but still counts duplicates. "A=1\0B=2\0"
// gives two entries: after the last NUL start equals size(), so no empty third one is added.
std::multiset<std::string> splitOnNul(const std::string& text) {
    std::multiset<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\0', start);
        out.insert(text.substr(start, end - start));
        // Must come before the addition below: npos + 1 wraps to 0, and the loop would start again
        // from the beginning for ever.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

TEST(ProcessCommandRunnerTests, ReturnsExactStatusAndUntrimmedOutput) {
    ProcessCommandRunner runner;
    // The shell's printf turns the escapes into newlines. Stdout ends without one and stderr ends
    // with two, so trimming or adding a newline on either stream would show.
    const CommandResult result =
        runner.run("/bin/sh", {"-c", "printf 'first\\nsecond'; printf ' err\\n\\n' >&2; exit 3"});
    EXPECT_EQ(result, (CommandResult{3, "first\nsecond", " err\n\n"}));

    // 255 is the highest status a normal exit can carry; read as a signed byte it would come out
    // as -1.
    EXPECT_EQ(runner.run("/bin/sh", {"-c", "exit 255"}).status, 255);
    EXPECT_EQ(runner.run("/usr/bin/printf", {"  padded  \n"}), (CommandResult{0, "  padded  \n", ""}));
}

TEST(ProcessCommandRunnerTests, ASignalledChildReportsTheSignalAsItsStatus) {
    ProcessCommandRunner runner;
    // $$ is the shell's own pid, so it kills itself with signal 9 after writing. The text written
    // before that must still be returned.
    const CommandResult result = runner.run("/bin/sh", {"-c", "printf before; kill -9 $$"});
    EXPECT_EQ(result.status, 9);
    EXPECT_EQ(result.stdoutText, "before");
}

TEST(ProcessCommandRunnerTests, ArgumentsReachTheChildUnchangedWithoutAShell) {
    ProcessCommandRunner runner;
    // A shell would split, expand or run most of these. The empty string and the line break check
    // that no argument is dropped or cut.
    const std::vector<std::string> hostile = {"a b", "'quoted'", "\"double\"", "$(touch /tmp/x)", "; rm -rf /",
                                              "`id`", "line\nbreak", "", "*"};
    // printf uses its format again for each further argument, so every one is printed with a bar
    // after it. The empty argument shows up as two bars in a row: "break||*|".
    std::vector<std::string> arguments = {"%s|"};
    arguments.insert(arguments.end(), hostile.begin(), hostile.end());
    const CommandResult result = runner.run("/usr/bin/printf", arguments);
    std::string expected;
    for (const auto& a : hostile) expected += a + "|";
    EXPECT_EQ(result, (CommandResult{0, expected, ""}));
}

TEST(ProcessCommandRunnerTests, AnEmptyEnvironmentLeavesTheChildWithOursExactly) {
    ::setenv("QUILLMERE_RUNNER_PROBE", "value with = and spaces", 1);
    ProcessCommandRunner runner;
    // -0 ends each entry with NUL instead of a newline, so a value that contains a newline stays
    // in one piece.
    const CommandResult result = runner.run("/usr/bin/env", {"-0"});
    ASSERT_EQ(result.status, 0);
    std::multiset<std::string> ours;
    for (char** e = environ; *e != nullptr; ++e) ours.insert(*e);
    EXPECT_EQ(splitOnNul(result.stdoutText), ours);
    ::unsetenv("QUILLMERE_RUNNER_PROBE");
}

TEST(ProcessCommandRunnerTests, GivenVariablesAreAddedOrReplacedAndTheRestKept) {
    ::setenv("QUILLMERE_RUNNER_KEEP", "kept", 1);
    ::setenv("QUILLMERE_RUNNER_REPLACE", "old", 1);
    ProcessCommandRunner runner;
    const CommandResult result = runner.run(
        "/usr/bin/env", {"-0"}, {{"QUILLMERE_RUNNER_REPLACE", "new"}, {"QUILLMERE_RUNNER_ADD", "added"}}, nullptr);
    ASSERT_EQ(result.status, 0);
    std::multiset<std::string> expected;
    // Expect our own entries minus the replaced one, then add the two new ones. Because duplicates
    // count, a child given both the old and the new value would fail the comparison.
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).starts_with("QUILLMERE_RUNNER_REPLACE=")) continue;
        expected.insert(*e);
    }
    expected.insert("QUILLMERE_RUNNER_REPLACE=new");
    expected.insert("QUILLMERE_RUNNER_ADD=added");
    EXPECT_EQ(splitOnNul(result.stdoutText), expected);
    EXPECT_EQ(std::getenv("QUILLMERE_RUNNER_ADD"), nullptr);  // our own environment is untouched
    ::unsetenv("QUILLMERE_RUNNER_KEEP");
    ::unsetenv("QUILLMERE_RUNNER_REPLACE");
}

TEST(ProcessCommandRunnerTests, StandardInputIsAtEndOfFile) {
    ProcessCommandRunner runner;
    // cat returns only when its input ends, so an inherited terminal or open pipe could keep this
    // call waiting.
    EXPECT_EQ(runner.run("/bin/cat", {}), (CommandResult{0, "", ""}));
    // read gives 1 at end of file; the echo after it succeeds, which makes the shell's own status
    // 0.
    EXPECT_EQ(runner.run("/bin/sh", {"-c", "read line; echo \"read $?\""}), (CommandResult{0, "read 1\n", ""}));
}

TEST(ProcessCommandRunnerTests, ASilentChildNeverCallsTheHandler) {
    ProcessCommandRunner runner;
    int calls = 0;
    const CommandResult result = runner.run("/bin/true", {}, {}, [&](std::string_view) { ++calls; });
    EXPECT_EQ(result, (CommandResult{0, "", ""}));
    EXPECT_EQ(calls, 0);
}

TEST(ProcessCommandRunnerTests, ACharacterSplitAcrossReadsIsWholeOnlyInTheResult) {
    testkit::TemporaryDirectory dir;
    // Opening a named pipe blocks until the other end is opened too, so the shell stops at "read
    // gate" until the handler opens it for writing.
    const auto fifo = dir / "gate";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ProcessCommandRunner runner;
    std::mutex mutex;
    std::vector<std::string> chunks;
    // The child writes the first byte of "é", then waits until the handler has
    // seen it before writing the second: two reads, whatever the timing.
    const CommandResult result = runner.run(
        "/bin/sh", {"-c", "printf '\\303'; read gate < \"$1\"; printf '\\251'", "sh", fifo.string()}, {},
        [&](std::string_view text) {
            std::lock_guard lock(mutex);
            chunks.emplace_back(text);
            // Only the first chunk may open the pipe. By the second the shell has finished
            // reading, and an open for writing would wait for a reader that never comes.
            if (chunks.size() == 1) {
                const int fd = ::open(fifo.c_str(), O_WRONLY);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, "\n", 1), 1);
                ::close(fd);
            }
        });
    // The handler gets each byte decoded by itself, and neither half is valid alone. The result is
    // decoded as a whole, so C3 A9 becomes "é".
    EXPECT_EQ(chunks, (std::vector<std::string>{replacement, replacement}));
    EXPECT_EQ(result, (CommandResult{0, "\xC3\xA9", ""}));
}

TEST(ProcessCommandRunnerTests, InvalidBytesBecomeReplacementCharacters) {
    ProcessCommandRunner runner;
    // \377 is the byte FF, which never occurs in UTF-8. In the next check, C0 80 is an overlong
    // form, so both of its bytes are replaced separately.
    EXPECT_EQ(runner.run("/usr/bin/printf", {"a\\377b"}), (CommandResult{0, "a" + replacement + "b", ""}));
    EXPECT_EQ(runner.run("/bin/sh", {"-c", "printf '\\300\\200' >&2"}).stderrText, replacement + replacement);
}

TEST(ProcessCommandRunnerTests, AProgramThatCannotStartThrowsNamingItsPath) {
    testkit::TemporaryDirectory dir;
    const std::string missing = (dir / "no such tool ü").string();
    // The script itself is fine; mode 0644 has no execute bit, and that is what makes the launch
    // fail.
    const auto notExecutable = dir / "plain file";
    testkit::writeFile(notExecutable, "#!/bin/sh\necho hi\n");
    ::chmod(notExecutable.c_str(), 0644);

    ProcessCommandRunner runner;
    for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
             {missing, "No such file or directory"},
             {notExecutable.string(), "Permission denied"},
             {dir.path().string(), "Permission denied"},
         }) {
        testkit::expectThrows<SetupError>([&] {
            runner.run(path, {"x"});
        }, [&](const SetupError& e) {
            EXPECT_EQ(e.kind(), SetupError::Case::commandLaunchFailed);
            EXPECT_EQ(e.command(), path);
            EXPECT_EQ(e.description(), "couldn't run " + path + ": " + reason);
        });
    }
    EXPECT_TRUE(hasNoChildren());
}

TEST(ProcessCommandRunnerTests, LargeOutputOnBothStreamsDoesNotDeadlock) {
    ProcessCommandRunner runner;
    const CommandResult result = runner.run(
        "/bin/sh", {"-c", "i=0; while [ $i -lt 400 ]; do printf '%0500d\\n' $i; printf '%0500d\\n' $i >&2; "
                          "i=$((i+1)); done"});
    EXPECT_EQ(result.status, 0);
    // Each line is 500 digits and a newline, so each stream carries 400 * 501 = 200400 bytes. That
    // is more than a default Linux pipe holds (65536), so reading one stream to its end before the
    // other would leave the child blocked.
    EXPECT_EQ(result.stdoutText.size(), 400u * 501u);
    EXPECT_EQ(result.stdoutText, result.stderrText);
}

TEST(ProcessCommandRunnerTests, ConcurrentRunsKeepTheirOwnOutput) {
    ProcessCommandRunner runner;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::vector<std::string> failures;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string tag = std::to_string(t) + "-" + std::to_string(i);
                // "sh" fills $0, so the tag arrives as $1. Each run prints its own tag, such as
                // "3-17", on both streams, and output that strayed from another run would differ.
                const CommandResult result = runner.run("/bin/sh", {"-c", "printf \"$1\"; printf \"$1\" >&2", "sh", tag});
                if (result != CommandResult{0, tag, tag}) {
                    std::lock_guard lock(mutex);
                    failures.push_back(tag);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(failures.empty());
    // Asked only after the joins, when no thread can still have a run under way.
    EXPECT_TRUE(hasNoChildren());
}

TEST(ProcessCommandRunnerTests, AThousandRunsLeaveNoDescriptorOrChildBehind) {
    ProcessCommandRunner runner;
    runner.run("/bin/true", {});  // let one-time set-up open whatever it keeps
    const std::size_t before = openDescriptorCount();
    for (int i = 0; i < 1000; ++i) {
        // Takes four paths in turn, 250 times each: a plain run, output with a failing status, a
        // launch that fails, and a run with an added variable and a handler.
        switch (i % 4) {
        case 0: ASSERT_EQ(runner.run("/bin/true", {}).status, 0); break;
        case 1: ASSERT_EQ(runner.run("/bin/sh", {"-c", "echo out; echo err >&2; exit 7"}).status, 7); break;
        case 2: EXPECT_THROW(runner.run("/nonexistent/quillmere-tool", {}), SetupError); break;
        case 3: ASSERT_EQ(runner.run("/bin/cat", {}, {{"EXTRA", "1"}}, [](std::string_view) {}).status, 0); break;
        }
    }
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_TRUE(hasNoChildren());
}

TEST(ProcessCommandRunnerTests, AThrowingHandlerStillReapsTheChild) {
    ProcessCommandRunner runner;
    const std::size_t before = openDescriptorCount();
    // The child has far more to write than a pipe holds, so it can't just finish unread once the
    // handler throws. The exception must reach the caller of run, with the child reaped and the
    // pipes closed first.
    EXPECT_THROW(runner.run("/bin/sh", {"-c", "echo hi; yes | head -c 1000000; echo more"}, {},
                            [](std::string_view) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_TRUE(hasNoChildren());
}

// --- With a bound ----------------------------------------------------------

using testkit::NeverAnswers;
using namespace std::chrono_literals;

// An upper limit on waiting for other processes, kept far above the bounds under test so that a
// slow machine doesn't fail them.
constexpr auto childEventLimit = std::chrono::seconds(20);

TEST(BoundedProcessCommandRunner, ACommandThatNeverAnswersIsEndedWithAllItStartedAndNamedWithItsBound) {
    // Covers a program that ends on SIGTERM and one that ignores it; both must be gone afterwards,
    // along with what they started.
    for (const auto onTerm : {NeverAnswers::OnSIGTERM::ends, NeverAnswers::OnSIGTERM::isIgnored}) {
        testkit::TemporaryDirectory folder;
        NeverAnswers brew(folder / "bin" / "brew", onTerm);
        ProcessCommandRunner runner(ProcessCommandRunner::Bound{250ms, 50ms});
        // Counted after the fake program is set up, so anything that holds open is in both
        // figures.
        const std::size_t before = openDescriptorCount();
        const auto error = testkit::expectThrows<SetupError>(
            [&] { runner.run(brew.path(), {"--version"}, {{"HOMEBREW_NO_AUTO_UPDATE", "1"}}, nullptr); },
            brew.path().string() + " --version didn't finish within 250 ms, so it was ended");
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), SetupError::Case::commandTimedOut);
        EXPECT_EQ(error->limit(), 250ms);
        EXPECT_TRUE(brew.goneWithin(childEventLimit)) << "the command or its child is still running";
        EXPECT_EQ(openDescriptorCount(), before);
        EXPECT_TRUE(hasNoChildren());
    }
}

TEST(BoundedProcessCommandRunner, ACommandThatEndsInTimeIsReportedAsWithoutABound) {
    ProcessCommandRunner runner(ProcessCommandRunner::Bound{std::chrono::minutes(2)});
    runner.run("/bin/true", {});
    const std::size_t before = openDescriptorCount();
    std::string seen;
    for (int i = 0; i < 200; ++i) {
        seen.clear();
        // Here C++ itself makes the newline, so the shell gets a real line break inside the
        // quotes.
        const CommandResult result = runner.run("/bin/sh", {"-c", "printf 'out\n'; printf err >&2; exit 3"}, {},
                                                [&](std::string_view chunk) { seen.append(chunk); });
        ASSERT_EQ(result, (CommandResult{3, "out\n", "err"}));
    }
    // The streams may reach the handler in either order, so both are accepted. seen is cleared in
    // each round, so this looks at the last one only.
    EXPECT_TRUE(seen == "out\nerr" || seen == "errout\n") << seen;
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_TRUE(hasNoChildren());
}

TEST(BoundedProcessCommandRunner, StoppingEndsTheRunsUnderWayAndRefusesLaterOnes) {
    testkit::TemporaryDirectory folder;
    NeverAnswers brew(folder / "brew");
    // An hour is far beyond the waits below, so only stop() can be what ends the run.
    ProcessCommandRunner runner(ProcessCommandRunner::Bound{std::chrono::hours(1)});
    auto running = std::async(std::launch::async, [&] { return runner.run(brew.path(), {"bundle", "dump"}); });
    // Stopping earlier could refuse the run before it began, which is the case checked at the end.
    ASSERT_TRUE(brew.startedWithin(childEventLimit));

    runner.stop();
    // Waits with a limit first, since get() on a run that never ended would block the test.
    ASSERT_EQ(running.wait_for(childEventLimit), std::future_status::ready) << "the run still waits";
    testkit::expectThrows<SetupError>([&] { running.get(); }, "couldn't run " + brew.path().string() + ": the program is ending");
    EXPECT_TRUE(brew.goneWithin(childEventLimit));

    testkit::expectThrows<SetupError>([&] { runner.run("/bin/true", {}); }, "couldn't run /bin/true: the program is ending");
    EXPECT_TRUE(hasNoChildren());
}

TEST(BoundedProcessCommandRunner, BoundsReadInWholeUnits) {
    // A limit is worded in the largest unit that fits it exactly: 120 s is "2 minutes", but 90 s
    // stays in seconds and 1500 ms in milliseconds. One of a unit takes the singular.
    const std::pair<std::chrono::milliseconds, const char*> cases[] = {
        {std::chrono::minutes(2), "2 minutes"}, {std::chrono::minutes(1), "1 minute"}, {90s, "90 seconds"},
        {1s, "1 second"},                       {250ms, "250 ms"},                     {1500ms, "1500 ms"}};
    for (const auto& [limit, text] : cases) EXPECT_EQ(SetupError::durationText(limit), text) << limit.count();
}

}  // namespace
}  // namespace quillmere
