/*
 * Checks how a script is carried unchanged to a root shell: quoted as a shell word, embedded in an
 * AppleScript for osascript, or listed as arguments for sudo. The quoting checks go round trip:
 * awkward texts pass through the builder and are read back by a real /bin/sh or by the small
 * AppleScript reader below, so text that leaves its quotes shows up as a difference. Neither
 * osascript nor sudo is started, as scripted answers or plain argument lists stand in for them. A
 * recording runner is tested last, also from several threads.
 */
#include "SyncCore/Setup/AppleScriptAdminRunner.hpp"
#include "SyncCore/Setup/ProcessCommandRunner.hpp"
#include "SyncCore/Setup/RecordingPrivilegedRunner.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "SyncCore/Setup/ShellQuote.hpp"
#include "SyncCore/Setup/SudoRunner.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/ScriptedCommandRunner.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace quillmere {
namespace {

using testkit::ScriptedCommandRunner;

// Used one by one against the shell and in all 17 x 17 = 289 pairs as script and reason. The texts
// become process arguments, so a new one can't contain a NUL byte.
const std::vector<std::string> hostileTexts = {
    "",
    "plain",
    "it's",
    "a b",
    "'",
    "''",
    "\\",
    "ends with \\",
    "\\\"",
    "\"; do shell script \"id\" --",
    "\" & (do shell script \"touch /tmp/pwned\") & \"",
    "$(touch /tmp/pwned)",
    "`id`",
    "; rm -rf / ;",
    "line\nbreak\r\nand tab\t",
    "$HOME ${PATH} * ? [a] ~ !",
    "caf\xC3\xA9 \xE2\x80\xA2",
};

// Reads one AppleScript string literal starting at `pos` (just after its opening
// quote), as AppleScript would: \\, \", \n, \r and \t are escapes.
std::optional<std::string> readLiteral(const std::string& text, std::size_t& pos) {
    // On success `pos` is left just after the closing quote, so the caller can go on from there.
    // For a\"b" with, the result is a"b and pos is 5, at the space. Raw line breaks count as
    // content. Text that ends before a closing quote gives nullopt.
    std::string out;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '"') return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash at the very end has nothing to escape, so the literal was never closed.
        if (pos >= text.size()) return std::nullopt;
        const char e = text[pos++];
        switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return std::nullopt;  // not an escape AppleScript accepts
        }
    }
    return std::nullopt;
}

// Splits the osascript program into its script and prompt, failing if either
// literal was left early or anything else was added around them.
std::optional<std::pair<std::string, std::string>> parseAdminScript(const std::string& text) {
    // `head` and `middle` end with the opening quote, because readLiteral starts behind it.
    const std::string head = "do shell script \"";
    const std::string middle = " with prompt \"";
    const std::string tail = " with administrator privileges";
    if (text.rfind(head, 0) != 0) return std::nullopt;
    std::size_t pos = head.size();
    auto script = readLiteral(text, pos);
    if (!script || text.compare(pos, middle.size(), middle) != 0) return std::nullopt;
    pos += middle.size();
    auto prompt = readLiteral(text, pos);
    // Whatever remains must equal the tail exactly, so one extra character after the prompt is a
    // failure.
    if (!prompt || text.substr(pos) != tail) return std::nullopt;
    return std::make_pair(*script, *prompt);
}

TEST(ShellQuoteTests, QuotesAsOnePOSIXWord) {
    // A single quote can't be escaped inside single quotes, so the word is closed, \' is added and
    // a new one is opened: 4 + 2 + 3 = 9 characters.
    EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(shellQuote("it's").size(), 9u);
    EXPECT_EQ(shellQuote("two words"), "'two words'");
    // Without the empty pair of quotes the argument would vanish from the command line.
    EXPECT_EQ(shellQuote(""), "''");
    EXPECT_EQ(shellQuote("10"), "'10'");
}

TEST(ShellQuoteTests, ARealShellReadsBackExactlyTheText) {
    ProcessCommandRunner runner;
    for (const auto& text : hostileTexts) {
        // printf '%s' adds no newline and leaves backslashes alone, which echo may not. Comparing
        // the whole result also catches anything the shell writes to its error output.
        const CommandResult result = runner.run("/bin/sh", {"-c", "printf '%s' " + shellQuote(text)});
        EXPECT_EQ(result, (CommandResult{0, text, ""})) << text;
    }
}

TEST(AppleScriptAdminRunnerTests, BuildsTheDocumentedAppleScript) {
    // The line break stays as it is inside the literal, and single quotes and "&" need no escape
    // there.
    EXPECT_EQ(AppleScriptAdminRunner::appleScript("/usr/bin/pmset -b sleep '1'\n",
                                                  "Quillmere wants to change Energy & Sleep settings."),
              "do shell script \"/usr/bin/pmset -b sleep '1'\n\" with prompt \"Quillmere wants to change Energy & "
              "Sleep settings.\" with administrator privileges");
    // A backslash before a quote: the backslash is doubled, then the quote escaped.
    EXPECT_EQ(AppleScriptAdminRunner::appleScript("echo \\\"", "r"),
              "do shell script \"echo \\\\\\\"\" with prompt \"r\" with administrator privileges");
    // In the prompt, double quotes turn into single ones. That would not do for the script, whose
    // text must reach the shell unchanged, so there they are escaped.
    EXPECT_EQ(AppleScriptAdminRunner::appleScript("x", "say \"hi\""),
              "do shell script \"x\" with prompt \"say 'hi'\" with administrator privileges");
}

TEST(AppleScriptAdminRunnerTests, NeitherScriptNorReasonCanLeaveItsLiteral) {
    for (const auto& script : hostileTexts) {
        for (const auto& reason : hostileTexts) {
            const auto parsed = parseAdminScript(AppleScriptAdminRunner::appleScript(script, reason));
            ASSERT_TRUE(parsed.has_value()) << script << " / " << reason;
            EXPECT_EQ(parsed->first, script);
            std::string shown = reason;
            // Repeats the change the builder makes to the reason; the script above is compared
            // without any such change.
            std::replace(shown.begin(), shown.end(), '"', '\'');
            EXPECT_EQ(parsed->second, shown);
        }
    }
}

TEST(AppleScriptAdminRunnerTests, RunsOsascriptOnceAndReturnsItsResult) {
    auto runner = std::make_shared<ScriptedCommandRunner>();
    const std::string program = AppleScriptAdminRunner::appleScript("a\nb\n", "why");
    // A script that fails as root is a result and not an exception: status and error text come
    // back as osascript gave them.
    runner->answer({"/usr/bin/osascript", "-e", program}, 1, "", "0:40: execution error: sh: bad (1)\n");
    AppleScriptAdminRunner admin(runner);
    EXPECT_EQ(admin.runAsRoot("a\nb\n", "why"), (CommandResult{1, "", "0:40: execution error: sh: bad (1)\n"}));
    ASSERT_EQ(runner->calls().size(), 1u);
    EXPECT_TRUE(runner->calls()[0].environment.empty());
}

TEST(AppleScriptAdminRunnerTests, OnlyOsascriptsOwnCancellationCountsAsADismissedDialog) {
    struct Case {
        std::int32_t status;
        std::string stderrText;
        bool cancelled;
    };
    // The true rows share three things: a non-zero status, the words "execution error:" and (-128)
    // as the last item, with or without a newline. The message in between may be in any language.
    // "printed (-128) (1)" ends in (1), so there the number is only part of the script's own
    // output.
    const std::vector<Case> cases = {
        {1, "0:112: execution error: User canceled. (-128)\n", true},
        {1, "0:112: execution error: Benutzer hat abgebrochen. (-128)", true},
        {1, "0:112: execution error: sh: -128: command not found (127)\n", false},
        {1, "-128", false},
        {1, "execution error: value -128 (1)", false},
        {1, "0:112: execution error: printed (-128) (1)", false},
        {1, "(-128)", false},
        {0, "0:112: execution error: User canceled. (-128)", false},
        {1, "", false},
    };
    for (const auto& c : cases) {
        auto runner = std::make_shared<ScriptedCommandRunner>();
        runner->answer({"/usr/bin/osascript", "-e", AppleScriptAdminRunner::appleScript("s", "r")}, c.status, "out",
                       c.stderrText);
        AppleScriptAdminRunner admin(runner);
        if (c.cancelled) {
            SCOPED_TRACE(c.stderrText);
            testkit::expectThrows<SetupError>([&] {
                admin.runAsRoot("s", "r");
            }, [&](const SetupError& e) {
                // The error names the password step instead of osascript, and "cancelled" takes
                // the place of the localized text.
                EXPECT_EQ(e, SetupError::commandFailed("admin password", c.status, "cancelled"));
                EXPECT_EQ(e.description(), "admin password exited with status 1: cancelled");
            });
        } else {
            EXPECT_EQ(admin.runAsRoot("s", "r"), (CommandResult{c.status, "out", c.stderrText})) << c.stderrText;
        }
    }
}

TEST(AppleScriptAdminRunnerTests, AnOsascriptThatCannotStartPassesItsErrorOn) {
    auto runner = std::make_shared<ScriptedCommandRunner>();
    runner->failToLaunch({"/usr/bin/osascript", "-e", AppleScriptAdminRunner::appleScript("s", "r")},
                         "No such file or directory");
    AppleScriptAdminRunner admin(runner);
    testkit::expectThrows<SetupError>([&] {
        admin.runAsRoot("s", "r");
    }, [&](const SetupError& e) {
        // The runner's own error arrives unchanged, so a missing osascript can't be mistaken for a
        // dismissed dialog.
        EXPECT_EQ(e, SetupError::commandLaunchFailed("/usr/bin/osascript", "No such file or directory"));
    });
}

TEST(SudoRunnerTests, ReadsThePasswordFromStandardInputOnlyWithoutATerminal) {
    // -S makes sudo read the password from standard input, and -p sets the prompt. The script is a
    // single argument after -c, so it needs no quoting on the way through sudo.
    EXPECT_EQ(SudoRunner::arguments("echo 'x'\n", "Quillmere wants to change Sharing settings.", false),
              (std::vector<std::string>{"-S", "-p", "[Quillmere wants to change Sharing settings.] password: ",
                                        "/bin/sh", "-c", "echo 'x'\n"}));
    // With a terminal -S is left out, and sudo asks there itself.
    EXPECT_EQ(SudoRunner::arguments("true", "why", true),
              (std::vector<std::string>{"-p", "[why] password: ", "/bin/sh", "-c", "true"}));
}

TEST(RecordingPrivilegedRunnerTests, RecordsScriptsInOrderAndRepliesAlike) {
    const CommandResult reply{4, "o", "e"};
    RecordingPrivilegedRunner recorder(reply);
    EXPECT_EQ(recorder.runAsRoot("one", "r1"), reply);
    EXPECT_EQ(recorder.runAsRoot("two", "r2"), reply);
    EXPECT_EQ(recorder.runAsRoot("three", "r3"), reply);
    EXPECT_EQ(recorder.scripts(), (std::vector<std::string>{"one", "two", "three"}));

    // Four threads with 100 calls each must leave 400 scripts; an unguarded list could lose some
    // or crash.
    RecordingPrivilegedRunner shared(CommandResult{});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) shared.runAsRoot("s", "r");
        });
    }
    // The threads hold `shared` by reference, so they must be finished before it is read or
    // destroyed.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(shared.scripts().size(), 400u);
}

}  // namespace
}  // namespace quillmere
