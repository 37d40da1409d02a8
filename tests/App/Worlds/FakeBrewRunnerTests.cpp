/*
 * Checks a Homebrew runner that answers commands from memory, and an App Store reply built from
 * the request URL. Table-driven tests fix the status, output and error text of single commands.
 * The install tests write Brewfiles to a temporary folder, let the runner read them, then look at
 * its installed list, which a later dump also reflects. The last groups put the same runner
 * beneath the library's inspector and installer, and the reply function beneath its App Store
 * lookup, so the text has to suit the code that parses it. Each test builds its own runner, so
 * nothing installed in one test shows in another.
 */
#include "App/Worlds/FakeBrewRunner.hpp"
#include "Platform/SystemOpen.hpp"

#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Setup/Install/AppStoreLookup.hpp"
#include "SyncCore/Setup/Install/HomebrewInstaller.hpp"
#include "SyncCore/Setup/Inventory/BrewfileParser.hpp"
#include "SyncCore/Setup/Inventory/ToolInspector.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/BrewfileEntries.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillmere {
namespace {

using testkit::TemporaryDirectory;
using testkit::writeFile;

// The answer to --version is this text plus a newline, while the inspector is expected to report
// it without one. It is a plain char pointer, so it has to become a std::string before anything
// can be appended with +.
constexpr const char* worldVersion = "Homebrew 9.9.9 (UI test)";

// The Homebrew of the virtual Mac: a tap, two formulae and a cask with its app.
std::shared_ptr<FakeBrewRunner> virtualMacBrew() {
    // The map goes from cask token to app name. Its key has to match the cask line of the
    // Brewfile, because the inspector test expects both the entry and its app.
    return std::make_shared<FakeBrewRunner>(
        BrewfileParser::parse("tap \"velmora/fixtures\"\nbrew \"lynx\"\nbrew \"wakeonlan\"\ncask \"fixture-cask\"\n"),
        std::map<std::string, std::string>{{"fixture-cask", "Fixture Cask App.app"}}, worldVersion);
}

// Starts with lynx alone and no casks, so the install tests can tell what was added and that it
// went behind the entry already there.
std::shared_ptr<FakeBrewRunner> thisMacBrew() {
    return std::make_shared<FakeBrewRunner>(BrewfileParser::parse("brew \"lynx\"\n"),
                                            std::map<std::string, std::string>{}, worldVersion);
}

using testkit::ids;

// ---------------------------------------------------------------------------
// The answer table, for every command that does not change the state.

struct Case {
    // Becomes the last part of the test's name, so it has to be unique within the table and hold
    // only letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::string executable;
    std::vector<std::string> arguments;
    // Status, standard output and standard error, in that order. The three are compared as one
    // value, so an unexpected error text fails a case even when its status is right.
    CommandResult expected;
};

class FakeBrewAnswers : public testing::TestWithParam<Case> {};

TEST_P(FakeBrewAnswers, AnswersFromTheTable) {
    const Case& c = GetParam();
    // A new runner for each case keeps the count of four below independent of the order in which
    // the cases run.
    auto brew = virtualMacBrew();
    EXPECT_EQ(brew->respond(c.executable, c.arguments), c.expected);
    // Nothing here is an install.
    EXPECT_EQ(brew->installed().size(), 4u);
}

// The same text that virtualMacBrew parses, so a dump has to give back every entry in the same
// order and spelling.
const std::string virtualDump = "tap \"velmora/fixtures\"\nbrew \"lynx\"\nbrew \"wakeonlan\"\ncask \"fixture-cask\"\n";
const std::string clt = "/Library/Developer/CommandLineTools\n";

// The cases show how narrowly each command is matched. xcode-select answers to its bare name and
// to whatever arguments a case gives it, but brew needs a path. A dump is recognised by its first
// two arguments, whereas --version with one more argument is refused. A program that isn't faked
// gives 127, and an unexpected brew command gives 1 with its arguments quoted. The single argument
// a", "b prints as "a\", \"b", so it can't be read as two.
INSTANTIATE_TEST_SUITE_P(
    Table, FakeBrewAnswers,
    testing::Values(
        Case{"ToolsProbe", "/usr/bin/xcode-select", {"-p"}, {0, clt, ""}},
        Case{"ToolsProbeAnyArguments", "/usr/bin/xcode-select", {"--install", "x", "y"}, {0, clt, ""}},
        Case{"ToolsProbeNoArguments", "xcode-select", {}, {0, clt, ""}},
        Case{"OpenerOpensNothing", SystemOpen::executable, {"https://example.com"}, {0, "", ""}},
        Case{"OpenerNeedsExactPath", std::string(SystemOpen::executable) + "x", {"x"}, {127, "", "not faked"}},
        Case{"OpenerElsewhereIsNotFaked", "/usr/local/bin/open", {}, {127, "", "not faked"}},
        Case{"OtherProgram", "/bin/ls", {"-l"}, {127, "", "not faked"}},
        Case{"BrewWordAloneIsNotBrew", "brew", {"--version"}, {127, "", "not faked"}},
        Case{"VersionAppleSilicon", "/opt/homebrew/bin/brew", {"--version"}, {0, std::string(worldVersion) + "\n", ""}},
        Case{"VersionIntel", "/usr/local/bin/brew", {"--version"}, {0, std::string(worldVersion) + "\n", ""}},
        Case{"VersionVerboseIsNotVersion", "/opt/homebrew/bin/brew", {"--version", "--verbose"},
             {1, "", "unexpected brew [\"--version\", \"--verbose\"]"}},
        Case{"DumpAsTheInspectorAsks", "/opt/homebrew/bin/brew", {"bundle", "dump", "--file=-", "--force"},
             {0, virtualDump, ""}},
        Case{"DumpComparesTwoArguments", "/opt/homebrew/bin/brew", {"bundle", "dump", "--file=-"}, {0, virtualDump, ""}},
        Case{"DumpAlone", "/opt/homebrew/bin/brew", {"bundle", "dump"}, {0, virtualDump, ""}},
        Case{"BundleAlone", "/opt/homebrew/bin/brew", {"bundle"}, {1, "", "unexpected brew [\"bundle\"]"}},
        Case{"OrderMatters", "/opt/homebrew/bin/brew", {"dump", "bundle"},
             {1, "", "unexpected brew [\"dump\", \"bundle\"]"}},
        Case{"NoArguments", "/opt/homebrew/bin/brew", {}, {1, "", "unexpected brew []"}},
        Case{"UnknownCommand", "/opt/homebrew/bin/brew", {"upgrade", "--greedy", "wget"},
             {1, "", "unexpected brew [\"upgrade\", \"--greedy\", \"wget\"]"}},
        // An argument holding a quote can't make the list ambiguous.
        Case{"QuotesInArgumentsEscaped", "/opt/homebrew/bin/brew", {"a\", \"b"},
             {1, "", "unexpected brew [\"a\\\", \\\"b\"]"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(FakeBrewRunner, CaskInfoListsEveryCaskAppForTheInspector) {
    auto brew = virtualMacBrew();
    const CommandResult result =
        brew->respond("/opt/homebrew/bin/brew", {"info", "--cask", "--json=v2", "--installed"});
    EXPECT_EQ(result.status, 0);
    // Ties the command to caskJSON, so the tests that call caskJSON directly also speak for what
    // the inspector receives.
    EXPECT_EQ(result.stdoutText, brew->caskJSON());
    // Compares decoded values rather than text, so spacing in the document may change without
    // breaking the test.
    EXPECT_EQ(CanonicalJSON::decode(result.stdoutText),
              CanonicalJSON::decode(
                  R"({"formulae":[],"casks":[{"token":"fixture-cask","artifacts":[{"app":["Fixture Cask App.app"]}]}]})"));
}

TEST(FakeBrewRunner, CaskJSONWithoutCasksIsAnEmptyList) {
    // Both keys must stay when there is nothing to list: an empty array is expected, not a missing
    // member.
    EXPECT_EQ(CanonicalJSON::decode(thisMacBrew()->caskJSON()), CanonicalJSON::decode(R"({"formulae":[],"casks":[]})"));
}

TEST(FakeBrewRunner, CaskJSONStaysAValidDocumentForAnyToken) {
    // Tokens and app names are data: quotes and backslashes must not end a
    // string early or break the document the inspector reads.
    const std::map<std::string, std::string> casks{
        {"quote\"cask", "Quote \"App\".app"}, {"back\\slash", "Back\\slash.app"}, {"plain", "Plain.app"}};
    // The entry list is empty while the map holds three casks, so the document has to be built
    // from the map and not from the installed entries.
    FakeBrewRunner brew({}, casks, worldVersion);
    // Reads the document with the inspector's own parser, which turns the pairs round: the token
    // was the key going in, and the app name is the key coming out.
    const std::map<std::string, std::string> apps = ToolInspector::parseCaskApps(brew.caskJSON());
    EXPECT_EQ(apps, (std::map<std::string, std::string>{{"Quote \"App\".app", "quote\"cask"},
                                                        {"Back\\slash.app", "back\\slash"},
                                                        {"Plain.app", "plain"}}));
}

// ---------------------------------------------------------------------------
// Running through the runner interface.

TEST(FakeBrewRunner, RunHandsTheWholeOutputOverOnceOnTheCallingThread) {
    auto brew = virtualMacBrew();
    std::vector<std::string> chunks;
    std::vector<std::thread::id> threads;
    const CommandResult result =
        brew->run("/opt/homebrew/bin/brew", {"--version"}, {{"HOMEBREW_NO_AUTO_UPDATE", "1"}},
                  [&](std::string_view text) {
                      // Copies the text, because a string_view doesn't own its characters and they
                      // need not outlive the callback.
                      chunks.emplace_back(text);
                      threads.push_back(std::this_thread::get_id());
                  });
    EXPECT_EQ(result, (CommandResult{0, std::string(worldVersion) + "\n", ""}));
    EXPECT_EQ(chunks, std::vector<std::string>{std::string(worldVersion) + "\n"});
    // One element proves two things at once: the handler ran a single time, and it ran on the
    // thread that called run.
    EXPECT_EQ(threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

TEST(FakeBrewRunner, RunCallsNobodyWhenThereIsNoOutput) {
    auto brew = virtualMacBrew();
    int calls = 0;
    const auto count = [&](std::string_view) { ++calls; };
    // Three ways to have no standard output: a success that prints nothing, a program that isn't
    // faked, and a refused brew command. The last two do carry error text, so this also shows that
    // standard error never reaches the handler.
    EXPECT_EQ(brew->run(SystemOpen::executable, {"x"}, {}, count).status, 0);
    EXPECT_EQ(brew->run("/bin/ls", {}, {}, count).status, 127);
    EXPECT_EQ(brew->run("/opt/homebrew/bin/brew", {"nope"}, {}, count).status, 1);
    EXPECT_EQ(calls, 0);
    // The short form works too and starts nothing.
    EXPECT_EQ(brew->run("/usr/bin/xcode-select", {"-p"}).stdoutText, clt);
}

// ---------------------------------------------------------------------------
// Bundle installs.

class FakeBrewInstall : public testing::Test {
protected:
    // Returns the path ready to follow --file=. A test that needs several Brewfiles at once must
    // give each its own name, since the default leads to the same path every time.
    std::string brewfile(const std::string& text, const std::string& name = "Brewfile") {
        const auto path = dir / name;
        writeFile(path, text);
        return path.string();
    }

    // GoogleTest builds the fixture anew for each test, so both the folder and the runner's
    // installed list start fresh.
    TemporaryDirectory dir;
    std::shared_ptr<FakeBrewRunner> brew = thisMacBrew();
};

TEST_F(FakeBrewInstall, AddsNewEntriesAndCountsEveryLineOfTheBrewfile) {
    // Four lines, but only two new entries: lynx is already installed and also stands here twice.
    // The output therefore counts 4, while the installed list grows from one entry to three.
    const std::string file = brewfile("tap \"velmora/fixtures\"\nbrew \"lynx\"\nbrew \"wakeonlan\"\nbrew \"lynx\"\n");
    const CommandResult result =
        brew->respond("/opt/homebrew/bin/brew", {"bundle", "install", "--file=" + file, "--no-upgrade"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.stderrText, "");
    // Already installed and repeated entries still print and count.
    EXPECT_EQ(result.stdoutText,
              "Installing velmora/fixtures\nInstalling lynx\nInstalling wakeonlan\nInstalling lynx\n"
              "brew bundle install complete! 4 Brewfile dependencies now installed.\n");
    // …but each is installed once, after what was there.
    EXPECT_EQ(ids(brew->installed()),
              (std::vector<std::string>{"brew:lynx", "tap:velmora/fixtures", "brew:wakeonlan"}));
    // The dump puts the tap before the formulae, although the installed list holds lynx first.
    // Asking through the other brew path shows that both paths share one state.
    EXPECT_EQ(brew->respond("/usr/local/bin/brew", {"bundle", "dump"}).stdoutText,
              "tap \"velmora/fixtures\"\nbrew \"lynx\"\nbrew \"wakeonlan\"\n");
}

TEST_F(FakeBrewInstall, SameNameOfAnotherKindIsAnotherEntry) {
    const std::string file = brewfile("cask \"lynx\"\n");
    EXPECT_EQ(brew->respond("/opt/homebrew/bin/brew", {"bundle", "install", "--file=" + file}).status, 0);
    // An entry is known by its kind and name together, so brew:lynx doesn't stop cask:lynx from
    // being added.
    EXPECT_EQ(ids(brew->installed()), (std::vector<std::string>{"brew:lynx", "cask:lynx"}));
}

TEST_F(FakeBrewInstall, TheFirstFileOptionCountsWhereverItStands) {
    const std::string first = brewfile("brew \"wget\"\n", "first");
    const std::string second = brewfile("brew \"jq\"\n", "second");
    // The option before the first --file= shows that it isn't looked up at a fixed position. Only
    // wget arrives; jq from the second file must not.
    const CommandResult result = brew->respond(
        "/opt/homebrew/bin/brew", {"bundle", "install", "--verbose", "--file=" + first, "--file=" + second});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ids(brew->installed()), (std::vector<std::string>{"brew:lynx", "brew:wget"}));
}

TEST_F(FakeBrewInstall, AnEmptyBrewfileInstallsNothing) {
    // A comment and a blank line give no entries. That is still a success with a count of 0,
    // unlike a Brewfile that can't be read, which ends with status 1.
    const std::string file = brewfile("# nothing here\n\n");
    const CommandResult result = brew->respond("/opt/homebrew/bin/brew", {"bundle", "install", "--file=" + file});
    EXPECT_EQ(result, (CommandResult{0, "brew bundle install complete! 0 Brewfile dependencies now installed.\n", ""}));
    EXPECT_EQ(ids(brew->installed()), std::vector<std::string>{"brew:lynx"});
}

TEST_F(FakeBrewInstall, WithoutAReadableBrewfileNothingChanges) {
    const auto fifo = dir / "fifo";
    // Stops the test when the FIFO can't be made, since its case would otherwise only repeat the
    // one for a missing file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    // The byte E9 is an accented e in Latin-1. Followed by a quote it is an incomplete UTF-8
    // sequence, so the file can be opened but its text is invalid.
    const std::string notUTF8 = brewfile("brew \"caf\xE9\"\n", "latin1");

    const std::vector<std::vector<std::string>> argumentLists{
        {"bundle", "install"},
        {"bundle", "install", "--no-upgrade"},
        {"bundle", "install", "--file"},
        {"bundle", "install", "--file="},
        {"bundle", "install", "--file=-"},
        {"bundle", "install", "--file=" + (dir / "missing").string()},
        {"bundle", "install", "--file=" + (dir / "folder").string()},
        // A FIFO without a writer must neither hang the world nor count.
        {"bundle", "install", "--file=" + fifo.string()},
        {"bundle", "install", "--file=" + notUTF8},
    };
    for (const auto& arguments : argumentLists) {
        // All the lists expect the same answer, so a failure would not tell which one broke; the
        // last argument names it.
        SCOPED_TRACE(arguments.back());
        EXPECT_EQ(brew->respond("/opt/homebrew/bin/brew", arguments), (CommandResult{1, "", "no Brewfile"}));
    }
    // One check after the loop is enough, because the lists share one runner and an entry added by
    // any of them would still be there.
    EXPECT_EQ(ids(brew->installed()), std::vector<std::string>{"brew:lynx"});
}

TEST_F(FakeBrewInstall, ConcurrentInstallsEachAddEveryEntryOnce) {
    // The worlds' task pool may run several installs and dumps at once.
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) {
        // Each file names two entries that all eight share and one of its own. The shared ones
        // make the threads compete to add the same entry; the others show that no thread's
        // addition gets lost.
        files.push_back(brewfile("brew \"shared\"\nbrew \"tool" + std::to_string(i) + "\"\ncask \"shared-cask\"\n",
                                 "Brewfile" + std::to_string(i)));
    }
    std::vector<std::thread> threads;
    for (const auto& file : files) {
        // Each thread keeps its own copy of the path and reaches the runner by reference, which
        // holds because every thread is joined before the test ends.
        threads.emplace_back([&, file] {
            // The first round may add entries; the later ones repeat the install while other
            // threads are still adding and dumping, so reads and writes keep overlapping.
            for (int round = 0; round < 20; ++round) {
                EXPECT_EQ(brew->respond("/opt/homebrew/bin/brew", {"bundle", "install", "--file=" + file}).status, 0);
                const auto dump = brew->respond("/opt/homebrew/bin/brew", {"bundle", "dump"});
                EXPECT_EQ(dump.status, 0);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::vector<std::string> got = ids(brew->installed());
    EXPECT_EQ(got.size(), 11u);  // lynx, shared, shared-cask and eight tools
    // The order depends on how the threads were scheduled. Sorting removes that and brings equal
    // entries side by side, which adjacent_find needs because it compares neighbours only.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
}

// ---------------------------------------------------------------------------
// The library's own Homebrew roads over the fake.

TEST(FakeBrewRunner, TheInspectorSeesTheWorldsHomebrew) {
    // The callback says yes to whatever it is asked. The runner answers under both brew paths, yet
    // the prefix expected below is /opt/homebrew.
    ToolInspector inspector(virtualMacBrew(), ToolInspector::defaultBrewPaths(),
                            [](const std::string&) { return true; });
    const ToolInspector::Inspection inspection = inspector.inspect();

    EXPECT_TRUE(inspection.warnings.empty()) << testing::PrintToString(inspection.warnings);
    EXPECT_TRUE(inspection.tools.commandLineTools);
    // Has to stop the test on failure, because the next lines dereference the optional.
    ASSERT_TRUE(inspection.tools.homebrew.has_value());
    EXPECT_EQ(inspection.tools.homebrew->prefix, "/opt/homebrew");
    EXPECT_EQ(inspection.tools.homebrew->version, worldVersion);
    EXPECT_EQ(ids(inspection.tools.entries), (std::vector<std::string>{"tap:velmora/fixtures", "brew:lynx",
                                                                        "brew:wakeonlan", "cask:fixture-cask"}));
    EXPECT_EQ(inspection.caskApps, (std::map<std::string, std::string>{{"Fixture Cask App.app", "fixture-cask"}}));
}

TEST(FakeBrewRunner, TheInstallerBringsTheMissingToolsOver) {
    TemporaryDirectory temporary;
    auto brew = thisMacBrew();
    const std::vector<BrewfileEntry> missing =
        BrewfileParser::parse("tap \"velmora/fixtures\"\nbrew \"wakeonlan\"\ncask \"fixture-cask\"\n");
    // Shares the runner with the test, so what the installer adds can be read from brew
    // afterwards. The temporary folder is the one checked for leftovers at the end.
    HomebrewInstaller installer(brew, "/opt/homebrew/bin/brew", "Quillmere", temporary.path());

    std::string log;
    installer.install(missing, [&](std::string_view text) { log += text; });

    // Only the end is compared, since the log also holds an Installing line for each entry before
    // the summary.
    EXPECT_TRUE(log.ends_with("brew bundle install complete! 3 Brewfile dependencies now installed.\n")) << log;
    EXPECT_EQ(ids(brew->installed()), (std::vector<std::string>{"brew:lynx", "tap:velmora/fixtures", "brew:wakeonlan",
                                                                 "cask:fixture-cask"}));
    // The installer's private folder is gone again.
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

TEST(FakeBrewRunner, AFailedInstallReachesTheInstallerAsAFailedCommand) {
    // The Brewfile vanishes between writing and running: the installer must
    // report the fake's status, not success.
    class VanishingBrewfile final : public CommandRunner {
    public:
        // Holds the same runner as the test does, so the test can still look at its installed list
        // after the failure.
        explicit VanishingBrewfile(std::shared_ptr<FakeBrewRunner> inner) : inner_(std::move(inner)) {}
        using CommandRunner::run;
        CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                          const CommandEnvironment& environment, const CommandOutputHandler& onOutput) override {
            for (const auto& argument : arguments) {
                // Skips the seven characters of --file= to get the path, so --file=/tmp/Brewfile
                // removes /tmp/Brewfile. This must happen before the call is passed on, or the
                // runner would still find the file and succeed.
                if (argument.starts_with("--file=")) std::filesystem::remove(argument.substr(7));
            }
            return inner_->run(executable, arguments, environment, onOutput);
        }

    private:
        std::shared_ptr<FakeBrewRunner> inner_;
    };

    TemporaryDirectory temporary;
    auto brew = thisMacBrew();
    HomebrewInstaller installer(std::make_shared<VanishingBrewfile>(brew), "/opt/homebrew/bin/brew", "Quillmere",
                                temporary.path());
    const auto error = testkit::expectThrows<SetupError>(
        [&] { installer.install(BrewfileParser::parse("brew \"wget\"\n")); });
    ASSERT_TRUE(error.has_value());
    // The message joins the command, its exit status and its error text, so the runner's own
    // words, no Brewfile, reach whoever catches the error.
    EXPECT_EQ(error->description(), "brew bundle install exited with status 1: no Brewfile");
    EXPECT_EQ(ids(brew->installed()), std::vector<std::string>{"brew:lynx"});
}

// ---------------------------------------------------------------------------
// The App Store lookup service of the worlds.

struct ReplyCase {
    const char* name;
    std::string url;
    // The identifier the reply must carry, already percent-decoded. It is empty when the URL has
    // no usable bundleId.
    std::string bundleID;
};

class FakeAppStoreReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(FakeAppStoreReply, FindsTheAppAskedForWithTrackOne) {
    const ReplyCase& c = GetParam();
    const JSONValue reply = CanonicalJSON::decode(FakeBrewRunner::appStoreReply(c.url));
    // The reply has one result with track 1 in every case, even when the identifier is empty: a
    // URL without a usable bundleId isn't an error and doesn't give an empty list.
    const JSONValue expected = JSONValue::object({
        {"resultCount", JSONValue(1)},
        {"results", JSONValue::array({JSONValue::object({{"trackId", JSONValue(1)}, {"bundleId", JSONValue(c.bundleID)}})})},
    });
    EXPECT_EQ(reply, expected);
}

const std::string service = "https://itunes.apple.com";

// Decoding turns com.a%2Bb%20c into com.a+b c, while a bare plus is kept and not read as a space.
// A broken escape, or bytes that aren't UTF-8, empty the whole value instead of leaving part of
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, FakeAppStoreReply,
    testing::Values(
        ReplyCase{"LookupByBundle", service + "/lookup?bundleId=com.velmora.fixture.store&entity=macSoftware&country=us",
                  "com.velmora.fixture.store"},
        ReplyCase{"BundleNotFirst", service + "/lookup?country=de&bundleId=B", "B"},
        ReplyCase{"FirstItemWins", service + "/lookup?bundleId=one&bundleId=two", "one"},
        ReplyCase{"PercentDecoded", service + "/lookup?bundleId=com.a%2Bb%20c", "com.a+b c"},
        ReplyCase{"PlusStaysPlus", service + "/lookup?bundleId=a+b", "a+b"},
        ReplyCase{"FragmentIsNotQuery", service + "/lookup?bundleId=x#frag", "x"},
        ReplyCase{"EmptyValue", service + "/lookup?bundleId=", ""},
        ReplyCase{"NoValue", service + "/lookup?bundleId&country=us", ""},
        ReplyCase{"NoSuchItem", service + "/search?term=Fixture&entity=macSoftware", ""},
        ReplyCase{"NoQuery", service + "/lookup", ""},
        ReplyCase{"NameIsCaseSensitive", service + "/lookup?bundleid=x", ""},
        ReplyCase{"BrokenEscape", service + "/lookup?bundleId=%zz", ""},
        ReplyCase{"NotUTF8", service + "/lookup?bundleId=%FF", ""},
        // Data, not document: a quote in the identifier stays inside its string.
        ReplyCase{"QuoteStaysInItsString", service + "/lookup?bundleId=a%22%2C%22trackId%22%3A2", "a\",\"trackId\":2"}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(FakeBrewRunner, TheAppStoreLookupFindsEveryAppOnPageOne) {
    // The reply function takes the place of the lookup's fetch, so the lookup parses the same text
    // that the table above checks.
    AppStoreLookup lookup{FakeBrewRunner::appStoreReply, {}};
    // Track 1 in the reply has to become the page for app 1. The next call also passes the app's
    // name and must end at the same page.
    EXPECT_EQ(lookup.storeURL("com.velmora.fixture.store", "us"), lookup.appPage(1));
    EXPECT_EQ(lookup.storeURL("com.velmora.fixture.store", "Fixture Store App", "us"), lookup.appPage(1));
}

}  // namespace
}  // namespace quillmere
