/*
 * Runs a tool inspector against a fake Homebrew and checks the inventory, the cask app map and the
 * warnings it returns. The fixture's runner answers xcode-select from a script in memory and
 * starts other programs as real processes, so a shell script posing as brew goes through real
 * launching, output and exit codes. That script reads its answers from files on every call, so a
 * test writes them before it inspects. It also logs each call, which lets tests check which
 * commands ran and which were skipped. Later tests cover odd paths, commands that hang, and the
 * cask parser alone.
 */
#include "SyncCore/Setup/Inventory/ToolInspector.hpp"

#include "SyncCore/Model/SnapshotError.hpp"
#include "SyncCore/Setup/ProcessCommandRunner.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/NeverAnswers.hpp"
#include "tests/support/ScriptedCommandRunner.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testkit::ScriptedCommandRunner;
using testkit::TemporaryDirectory;

// Runs /usr/bin/xcode-select through the scripted runner and every other
// program for real, so the fake brew is a real child process.
class SplitRunner final : public CommandRunner {
public:
    using CommandRunner::run;
    std::shared_ptr<ScriptedCommandRunner> scripted = std::make_shared<ScriptedCommandRunner>();
    // Replaceable, so that a test can put in a runner with a short time bound before it calls
    // inspect().
    std::unique_ptr<ProcessCommandRunner> live = std::make_unique<ProcessCommandRunner>();
    std::vector<std::string> executables;

    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                      const CommandEnvironment& environment, const CommandOutputHandler& onOutput) override {
        // Recorded before the call is passed on, because either runner may throw. The test without
        // Homebrew expects to see xcode-select here although its launch fails.
        executables.push_back(executable);
        if (executable == "/usr/bin/xcode-select") return scripted->run(executable, arguments, environment, onOutput);
        return live->run(executable, arguments, environment, onOutput);
    }
};

// Each line becomes one entry, four in all. The cask line is needed to make the inspector ask for
// the cask list, and the trailing "# net" must not end up in the wget entry.
const char* dumpWithCask = "tap \"homebrew/bundle\"\nbrew \"wget\" # net\ncask \"firefox\"\nnpm \"x\"\n";
// Each oddity has an expected outcome: an artifact without "app" is passed over, "Sub/Tool.app"
// counts as Tool.app, and a string target adds Renamed.app. The numbers and notes.txt are ignored,
// and a cask without a token adds nothing. Firefox.app is claimed twice, and the later cask,
// "late", wins.
const char* caskJSON =
    R"({"formulae":[],"casks":[{"token":"firefox","artifacts":[{"uninstall":[]},{"app":["Firefox.app"]}]},)"
    R"({"token":"suite","artifacts":[{"app":["Sub/Tool.app",{"target":"Renamed.app"},{"target":3},"notes.txt",7]}]},)"
    R"({"artifacts":[{"app":["Orphan.app"]}]},{"token":"late","artifacts":[{"app":["Firefox.app"]}]}]})";

// A fake Homebrew: answers the inspector's three command lines from files in
// its folder and logs every call's arguments and Homebrew variables.
class FakeBrew {
public:
    // The answer files and the log lie directly in `folder`, whatever `name` is. With the default
    // name, `folder` is also the Homebrew folder the inspector should report. The script puts the
    // folder between single quotes, so its path must not contain one.
    explicit FakeBrew(const fs::path& folder, std::string name = "bin/brew") : folder_(folder), path_(folder / name) {
        // An ofstream doesn't create missing folders, so "bin" has to exist before the script is
        // opened.
        fs::create_directories(path_.parent_path());
        std::ofstream script(path_);
        // The call is logged first, so commands that hang or are unknown count too. "$*" joins the
        // arguments with spaces, and the case needs an exact match; anything else exits with 64. A
        // .hangs file is looked at before the answers, and exec turns this very process into the
        // hanging program, so the runner's own child is the one that hangs. Missing answer files
        // are skipped, so a command nobody answered prints nothing and exits with 0.
        script << "#!/bin/sh\n"
               << "d='" << folder.string() << "'\n"
               << "printf '%s|NO_AUTO_UPDATE=%s|NO_ANALYTICS=%s\\n' \"$*\" \"$HOMEBREW_NO_AUTO_UPDATE\" "
                  "\"$HOMEBREW_NO_ANALYTICS\" >> \"$d/log\"\n"
               << "case \"$*\" in\n"
               << "  '--version') key=version ;;\n"
               << "  'bundle dump --file=- --force') key=dump ;;\n"
               << "  'info --cask --json=v2 --installed') key=casks ;;\n"
               << "  *) echo \"unknown command: $*\" >&2; exit 64 ;;\n"
               << "esac\n"
               << "[ -f \"$d/$key.hangs\" ] && exec \"$(cat \"$d/$key.hangs\")\"\n"
               << "[ -f \"$d/$key.out\" ] && cat \"$d/$key.out\"\n"
               << "[ -f \"$d/$key.err\" ] && cat \"$d/$key.err\" >&2\n"
               << "[ -f \"$d/$key.status\" ] && exit \"$(cat \"$d/$key.status\")\"\n"
               << "exit 0\n";
        // Closed before anyone runs it: this flushes the text, and Linux refuses to execute a file
        // that is still open for writing.
        script.close();
        fs::permissions(path_, fs::perms::owner_all);
    }

    // Writes all three files each time, so a second answer for the same key leaves no output,
    // error text or status from the first.
    void answer(const std::string& key, const std::string& out, int status = 0, const std::string& err = "") {
        testkit::writeFile(folder_ / (key + ".out"), out);
        testkit::writeFile(folder_ / (key + ".err"), err);
        testkit::writeFile(folder_ / (key + ".status"), std::to_string(status));
    }

    // The command never answers: it becomes `hanging`.
    void hang(const std::string& key, const testkit::NeverAnswers& hanging) {
        // Wins over an answer for the same key, whichever was set first, because the script checks
        // this file before the others.
        testkit::writeFile(folder_ / (key + ".hangs"), hanging.path().string());
    }

    // One line per call, in call order. If brew never ran there is no log file, the loop reads
    // nothing and the result is empty.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream file(folder_ / "log");
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    std::string path() const { return path_.string(); }

private:
    fs::path folder_;
    fs::path path_;
};

class ToolInspectorTest : public ::testing::Test {
protected:
    // The default is a successful probe. A test that needs another outcome scripts the same
    // command again, and that later answer takes effect.
    void SetUp() override { runner->scripted->answer({"/usr/bin/xcode-select", "-p"}, 0, "/Library/Developer\n"); }

    // Leaves out the constructor's third argument, so candidates are checked against the real file
    // system. Tests that want to claim a path is executable build their own inspector.
    ToolInspector inspector(std::vector<std::string> paths) { return ToolInspector(runner, std::move(paths)); }

    TemporaryDirectory home;
    std::shared_ptr<SplitRunner> runner = std::make_shared<SplitRunner>();
};

TEST_F(ToolInspectorTest, ReadsHomebrewThroughItsCommandLines) {
    FakeBrew brew(home.path());
    // The leading blank lines and the second line of text show that the version is the first line
    // with something on it.
    brew.answer("version", "\n\nHomebrew 4.3.5\nHomebrew/homebrew-core (git revision 1)\n");
    brew.answer("dump", dumpWithCask);
    brew.answer("casks", caskJSON);

    // The first candidate doesn't exist, so it must be passed over without a warning.
    const ToolInspector::Inspection result = inspector({(home / "missing/bin/brew").string(), brew.path()}).inspect();

    // GoogleTest evaluates the streamed text only when the check fails, which means there is a
    // warning, so front() isn't called on an empty list.
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    EXPECT_TRUE(result.tools.commandLineTools);
    // The folder is the path of brew without its "/bin/brew" ending.
    EXPECT_EQ(result.tools.homebrew, HomebrewInfo(home.path().string(), "Homebrew 4.3.5"));
    ASSERT_EQ(result.tools.entries.size(), 4u);
    EXPECT_EQ(result.tools.entries[1], BrewfileEntry(BrewfileEntry::Kind::brew, "wget", "brew \"wget\""));
    EXPECT_EQ(result.tools.entries[3].name, "npm x");
    EXPECT_EQ(result.caskApps, (std::map<std::string, std::string>{
                                   {"Firefox.app", "late"}, {"Renamed.app", "suite"}, {"Tool.app", "suite"}}));
    EXPECT_EQ(brew.log(), (std::vector<std::string>{
                              "--version|NO_AUTO_UPDATE=1|NO_ANALYTICS=1",
                              "bundle dump --file=- --force|NO_AUTO_UPDATE=1|NO_ANALYTICS=1",
                              "info --cask --json=v2 --installed|NO_AUTO_UPDATE=1|NO_ANALYTICS=1"}));
    // The tools probe inherits the environment only.
    ASSERT_EQ(runner->scripted->calls().size(), 1u);
    EXPECT_TRUE(runner->scripted->calls()[0].environment.empty());
}

TEST_F(ToolInspectorTest, EachFailureBecomesItsWarning) {
    FakeBrew brew(home.path());
    // Error output of nothing but white space counts as no message, so the warning ends after the
    // status. The cask failure below has a text, which is appended without its newline.
    brew.answer("version", "", 1, " \n");
    // Needs a cask line, or the cask list would not be asked for and its failure could not show
    // up. It also shows that a failed version call doesn't stop the dump.
    brew.answer("dump", "cask \"x\"\n");
    brew.answer("casks", "", 2, "Error: no casks\n");

    const ToolInspector::Inspection result = inspector({brew.path()}).inspect();

    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "brew --version exited with status 1",
                                   "brew info --cask --json=v2 --installed exited with status 2: Error: no casks"}));
    // The folder comes from the path alone, so it is known even when the version isn't.
    EXPECT_EQ(result.tools.homebrew, HomebrewInfo(home.path().string(), ""));
    EXPECT_TRUE(result.caskApps.empty());
}

TEST_F(ToolInspectorTest, FailedDumpLeavesNoEntriesAndNoCaskQuery) {
    FakeBrew brew(home.path());
    brew.answer("version", "Homebrew 4.0.0");
    // Prints a usable cask line and then fails. The status decides: the output is dropped, so
    // there is no entry and no reason to ask for casks, and the log ends at two calls.
    brew.answer("dump", "cask \"x\"\n", 1, "Error: bundle broke");

    const ToolInspector::Inspection result = inspector({brew.path()}).inspect();

    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{"brew bundle dump --file=- --force exited with status 1: Error: bundle broke"}));
    EXPECT_TRUE(result.tools.entries.empty());
    EXPECT_EQ(brew.log().size(), 2u);
}

TEST_F(ToolInspectorTest, DumpWithoutCasksAsksNoCaskList) {
    FakeBrew brew(home.path());
    // The version has no answer here, so the fake brew prints nothing and exits with 0. That gives
    // an empty version and no warning.
    brew.answer("dump", "brew \"wget\"\n");
    const ToolInspector::Inspection result = inspector({brew.path()}).inspect();
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(brew.log().size(), 2u);
    EXPECT_EQ(result.tools.homebrew->version, "");
}

TEST_F(ToolInspectorTest, UnreadableCaskListIsAWarning) {
    FakeBrew brew(home.path());
    brew.answer("dump", "cask \"x\"\n");
    // Valid JSON of the wrong shape, while the second answer below is cut off in the middle. The
    // two fail at different stages, but both must end as a warning and not as an exception out of
    // inspect().
    brew.answer("casks", "[]");
    EXPECT_EQ(inspector({brew.path()}).inspect().warnings,
              (std::vector<std::string>{"couldn't read Homebrew's cask list: brew info --cask: not a cask JSON document"}));
    brew.answer("casks", "{\"casks\":");
    EXPECT_EQ(inspector({brew.path()}).inspect().warnings,
              (std::vector<std::string>{"couldn't read Homebrew's cask list: Malformed JSON: Unexpected end of input"}));
}

TEST_F(ToolInspectorTest, NoHomebrewRunsNothingAndWarnsNothing) {
    runner->scripted->failToLaunch({"/usr/bin/xcode-select", "-p"}, "No such file or directory");
    const ToolInspector::Inspection result = inspector({(home / "a/bin/brew").string(), (home / "b").string()}).inspect();
    // A probe that can't be launched means no command line tools, without a warning. No brew found
    // means an empty optional, not a HomebrewInfo with empty fields.
    EXPECT_EQ(result, (ToolInspector::Inspection{ToolInventory(false, std::nullopt, {}), {}, {}}));
    EXPECT_EQ(runner->executables, (std::vector<std::string>{"/usr/bin/xcode-select"}));
}

TEST_F(ToolInspectorTest, ToolsProbeFailingIsFalseWithoutWarning) {
    // A non-zero exit is an ordinary "not installed", so its error text is not reported. Only
    // running out of time is, as a later test shows.
    runner->scripted->answer({"/usr/bin/xcode-select", "-p"}, 2, "", "xcode-select: error: no developer tools");
    const ToolInspector::Inspection result = inspector({}).inspect();
    EXPECT_FALSE(result.tools.commandLineTools);
    EXPECT_TRUE(result.warnings.empty());
}

TEST_F(ToolInspectorTest, BrewThatCannotStartGivesTheLaunchError) {
    const std::string path = (home / "bin/brew").string();
    // The check claims that the path is executable although nothing is there, so the inspector
    // picks it and the launch itself fails.
    ToolInspector broken(runner, {path}, [](const std::string&) { return true; });
    const ToolInspector::Inspection result = broken.inspect();
    // One warning each for the version and the dump: unlike a time-out, a failed launch doesn't
    // stop the next command. Without a dump there are no casks to ask about.
    ASSERT_EQ(result.warnings.size(), 2u);
    // rfind with position 0 tests for a prefix. The rest is the system's own wording and is left
    // unchecked.
    EXPECT_EQ(result.warnings[0].rfind("couldn't run " + path + ": ", 0), 0u) << result.warnings[0];
    EXPECT_EQ(result.tools.homebrew, HomebrewInfo(home.path().string(), ""));
}

TEST_F(ToolInspectorTest, PathOfAnotherShapeHasNoPrefix) {
    // Each name misses "/bin/brew" differently: no bin folder, a longer file name that merely ends
    // in "brew", and one that runs on after it. The version is still read, so only the folder is
    // lost.
    for (const char* name : {"brew", "tools/homebrew", "bin/brewer"}) {
        // A fresh folder each round keeps the answers and log of one name away from the next.
        TemporaryDirectory folder;
        FakeBrew brew(folder.path(), name);
        brew.answer("version", "Homebrew 4.1.0\n");
        const ToolInspector::Inspection result = inspector({brew.path()}).inspect();
        EXPECT_EQ(result.warnings, (std::vector<std::string>{"couldn't tell Homebrew's folder from " + brew.path() +
                                                             ": the path doesn't end in /bin/brew"}));
        EXPECT_EQ(result.tools.homebrew, HomebrewInfo("", "Homebrew 4.1.0")) << name;
    }
    // Shorter than "/bin/brew" itself: no underflow, no prefix.
    auto scripted = std::make_shared<ScriptedCommandRunner>();
    scripted->answer({"/usr/bin/xcode-select", "-p"}, 0, "");
    scripted->answer({"brew", "--version"}, 0, "Homebrew 4.2.0");
    scripted->answer({"brew", "bundle", "dump", "--file=-", "--force"}, 0, "");
    scripted->answer({"/bin/brew", "--version"}, 0, "Homebrew 4.2.0");
    scripted->answer({"/bin/brew", "bundle", "dump", "--file=-", "--force"}, 0, "");
    // "brew" has 4 characters and the ending "/bin/brew" has 9, so subtracting the lengths
    // unchecked would wrap around. The second path is the ending itself, which leaves an empty
    // folder. Both must give an empty prefix and one warning. The scripted runner answers, so no
    // brew on the machine is touched.
    for (const char* path : {"brew", "/bin/brew"}) {
        ToolInspector odd(scripted, {path}, [](const std::string&) { return true; });
        const ToolInspector::Inspection result = odd.inspect();
        EXPECT_EQ(result.tools.homebrew, HomebrewInfo("", "Homebrew 4.2.0"));
        EXPECT_EQ(result.warnings.size(), 1u);
    }
}

TEST_F(ToolInspectorTest, FirstExecutableCandidateWins) {
    std::vector<std::string> asked;
    // Says yes to every path and notes what it was asked. A single question proves that the search
    // stops at the first match.
    ToolInspector both(runner, ToolInspector::defaultBrewPaths(), [&](const std::string& path) {
        asked.push_back(path);
        return true;
    });
    EXPECT_EQ(both.brewPath(), "/opt/homebrew/bin/brew");
    EXPECT_EQ(asked, (std::vector<std::string>{"/opt/homebrew/bin/brew"}));

    const fs::path notExecutable = home / "plain";
    testkit::writeFile(notExecutable, "#!/bin/sh\n");
    EXPECT_FALSE(ToolInspector::isExecutableFile(notExecutable.string()));
    // A folder usually has execute bits as well, so the check must also ask for a regular file.
    EXPECT_FALSE(ToolInspector::isExecutableFile(home.path().string()));
    // perm_options::add keeps the read and write bits; the default would replace them.
    fs::permissions(notExecutable, fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_TRUE(ToolInspector::isExecutableFile(notExecutable.string()));
    EXPECT_EQ(ToolInspector::quietEnvironment(),
              (CommandEnvironment{{"HOMEBREW_NO_AUTO_UPDATE", "1"}, {"HOMEBREW_NO_ANALYTICS", "1"}}));
}

// A Homebrew command that never answers, under a runner with a bound: the
// inspection completes with a warning naming the command and the bound, the
// command is gone with what it started, and Homebrew is asked nothing more.
struct HangingBrewCase {
    // Also used as the test's name suffix, so it must be unique and made of plain letters or
    // digits.
    const char* name;
    const char* hangs;  // the FakeBrew key of the command that never answers
    std::vector<std::string> warnings;
    std::size_t brewCommands;  // how many Homebrew commands were started
    // Empty only where the version command is the one that hangs.
    std::string version;
    // dumpWithCask has four lines, so this is 4 if the dump finished and 0 if it didn't.
    std::size_t entries;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it, failures would print the struct's raw bytes.
void PrintTo(const HangingBrewCase& c, std::ostream* out) { *out << c.name; }

class ToolInspectorHangingBrew : public ToolInspectorTest, public ::testing::WithParamInterface<HangingBrewCase> {};

TEST_P(ToolInspectorHangingBrew, CostsOneBoundAndLeavesNothingRunning) {
    const HangingBrewCase& c = GetParam();
    // Must be in place before inspect(). The expected warnings say "1 second", so they change with
    // this bound.
    runner->live = std::make_unique<ProcessCommandRunner>(
        ProcessCommandRunner::Bound{std::chrono::seconds(1), std::chrono::milliseconds(100)});
    FakeBrew brew(home.path());
    brew.answer("version", "Homebrew 4.3.5\n");
    brew.answer("dump", dumpWithCask);
    brew.answer("casks", caskJSON);
    // Ignoring SIGTERM means a polite request isn't enough: the check at the end passes only if
    // the command is ended by force.
    testkit::NeverAnswers hanging(home / "hanging-brew", testkit::NeverAnswers::OnSIGTERM::isIgnored);
    brew.hang(c.hangs, hanging);

    const ToolInspector::Inspection result = inspector({brew.path()}).inspect();

    EXPECT_EQ(result.warnings, c.warnings);
    // The hanging command is counted too, because the script logs before it hangs.
    EXPECT_EQ(brew.log().size(), c.brewCommands);
    EXPECT_EQ(result.tools.homebrew, HomebrewInfo(home.path().string(), c.version));
    EXPECT_EQ(result.tools.entries.size(), c.entries);
    EXPECT_TRUE(result.caskApps.empty());
    EXPECT_TRUE(hanging.goneWithin(std::chrono::seconds(20))) << "the command or its child is still running";
}

// The later the hang, the more survives. A hanging version call skips the dump and adds a second
// warning saying so. A hanging dump leaves the version but no entries, so no cask query follows. A
// hanging cask list keeps all four entries and loses only the app map.
INSTANTIATE_TEST_SUITE_P(
    ACommandThatNeverAnswers, ToolInspectorHangingBrew,
    ::testing::Values(
        HangingBrewCase{"Version",
                        "version",
                        {"brew --version didn't finish within 1 second, so it was ended",
                         "brew bundle dump --file=- --force wasn't run, as Homebrew didn't finish within 1 second"},
                        1,
                        "",
                        0},
        HangingBrewCase{"BundleDump",
                        "dump",
                        {"brew bundle dump --file=- --force didn't finish within 1 second, so it was ended"},
                        2,
                        "Homebrew 4.3.5",
                        0},
        HangingBrewCase{"CaskList",
                        "casks",
                        {"brew info --cask --json=v2 --installed didn't finish within 1 second, so it was ended"},
                        3,
                        "Homebrew 4.3.5",
                        4}),
    [](const ::testing::TestParamInfo<HangingBrewCase>& info) { return std::string(info.param.name); });

TEST_F(ToolInspectorTest, AToolsProbeThatRanOutOfTimeIsFalseAndSaysSo) {
    // Throws the time-out error directly, so the test doesn't wait two minutes. Unlike a non-zero
    // exit, this must give a warning, and unlike a hanging brew it must not keep Homebrew from
    // being asked.
    runner->scripted->answer({"/usr/bin/xcode-select", "-p"}, [](const ScriptedCommandRunner::Command&) -> CommandResult {
        throw SetupError::commandTimedOut("/usr/bin/xcode-select -p", std::chrono::minutes(2));
    });
    FakeBrew brew(home.path());
    brew.answer("version", "Homebrew 4.3.5\n");
    const ToolInspector::Inspection result = inspector({brew.path()}).inspect();
    EXPECT_FALSE(result.tools.commandLineTools);
    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{"/usr/bin/xcode-select -p didn't finish within 2 minutes, so it was ended"}));
    // Another tool: Homebrew is still asked.
    EXPECT_EQ(result.tools.homebrew, HomebrewInfo(home.path().string(), "Homebrew 4.3.5"));
}

TEST(ToolInspectorCaskAppsTest, ReadsAppArtifacts) {
    EXPECT_EQ(ToolInspector::parseCaskApps(R"({"casks":[{"token":"t","artifacts":"x"},{"token":"u"},)"
                                           R"({"token":"v","artifacts":[1,{"app":"A.app"},{"app":["A.APP","B.app"]}]}]})"),
              (std::map<std::string, std::string>{{"B.app", "v"}}));
    EXPECT_TRUE(ToolInspector::parseCaskApps(R"({"casks":[]})").empty());
    // Wrong shapes are a SetupError: a cask that isn't an object, a "casks" that isn't a list,
    // none at all, and a document that is a string. Text that isn't JSON gives the parser's
    // SnapshotError instead, so a caller has to handle both types.
    for (const char* bad : {R"({"casks":[1]})", R"({"casks":{}})", R"({})", R"("x")"}) {
        EXPECT_THROW(ToolInspector::parseCaskApps(bad), SetupError) << bad;
    }
    EXPECT_THROW(ToolInspector::parseCaskApps("not json"), SnapshotError);
    // Homebrew's output is read by the rules of JSON: odd values elsewhere in
    // a cask cost nothing.
    EXPECT_EQ(ToolInspector::parseCaskApps(R"({"casks":[{"token":"t","size":1e400,"desc":"\ud800",)"
                                           R"("artifacts":[{"app":["T.app"]}]},{"token":"u\udc00v",)"
                                           R"("artifacts":[{"app":[{"target":"Sub/U.app"}]}]}]})"),
              (std::map<std::string, std::string>{{"T.app", "t"}, {"U.app", "u\xEF\xBF\xBDv"}}));
}

}  // namespace
}  // namespace quillmere
