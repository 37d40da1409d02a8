/*
 * Runs the Homebrew installer against a small shell program that plays brew, and against a
 * scripted runner where nothing may be started at all. The fake brew writes down what it was given
 * while it runs, because the installer's private folder is gone by the time install returns. The
 * tests then compare those notes with the expected arguments, modes and Brewfile, and check that
 * the temporary folder is empty after success and failure alike. The last test covers the text of
 * the password helper.
 */
#include "SyncCore/Setup/Install/HomebrewInstaller.hpp"

#include "SyncCore/Setup/ProcessCommandRunner.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/ScriptedCommandRunner.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>

namespace quillmere {
namespace {

using K = BrewfileEntry::Kind;
using testing::TemporaryDirectory;

// The folder itself must still exist, as is_empty throws for a missing path. A true result
// therefore means that the contents were removed but the parent was kept.
bool isEmptyFolder(const std::filesystem::path& folder) {
    return std::filesystem::is_empty(folder);
}

// A stand-in for Homebrew: a real program that records its arguments, the
// askpass variables, the askpass helper's mode and text and the Brewfile it
// was given, then exits with the chosen status.
class FakeBrew {
public:
    // Builds the program once root_ is set, since member initialisers run before this body. The
    // exit status is baked into the script's last line, after all notes are written, so a failing
    // run leaves the same notes as a good one.
    explicit FakeBrew(int status) {
        std::filesystem::create_directories(root_ / "tmp");
        // The Brewfile is found through the third argument: ${3#--file=} strips the prefix and
        // leaves the path. This ties the fake to the argument order, so moving --file= elsewhere
        // breaks the copy.
        const std::string script = "#!/bin/sh\n"
                                   "{\n"
                                   "  for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done\n"
                                   "  printf 'askpass %s\\n' \"$SUDO_ASKPASS\"\n"
                                   "  printf 'noupdate %s\\n' \"$HOMEBREW_NO_AUTO_UPDATE\"\n"
                                   "  printf 'mode %s\\n' \"$(stat -c %a \"$SUDO_ASKPASS\")\"\n"
                                   "  printf 'folder %s\\n' \"$(stat -c %a \"$(dirname \"$SUDO_ASKPASS\")\")\"\n"
                                   "} > '" + (root_ / "log").string() + "'\n"
                                   "cat \"$SUDO_ASKPASS\" > '" + (root_ / "askpass").string() + "'\n"
                                   "cat \"${3#--file=}\" > '" + (root_ / "brewfile").string() + "'\n"
                                   "echo 'Installing jq'\n"
                                   "echo 'Error: jq: no bottle available' >&2\n"
                                   "exit " + std::to_string(status) + "\n";
        testing::writeFile(brew(), script);
        // The installer starts this file by its path, so it needs the execute bit.
        std::filesystem::permissions(brew(), std::filesystem::perms::owner_all);
    }

    std::filesystem::path brew() const { return root_ / "brew"; }
    std::filesystem::path temporary() const { return root_ / "tmp"; }
    std::string log() const { return testing::readFile(root_ / "log"); }
    std::string askpass() const { return testing::readFile(root_ / "askpass"); }
    std::string brewfile() const { return testing::readFile(root_ / "brewfile"); }

private:
    // Must stay above root_, because members are initialised in the order they are declared and
    // root_ reads its path from here.
    TemporaryDirectory dir_;
    std::filesystem::path root_ = dir_.path();
};

// Listed as brew, tap, cask on purpose of the order check below: the written Brewfile has to put
// the tap first.
const std::vector<BrewfileEntry> entries = {
    {K::brew, "jq", "brew \"jq\""},
    {K::tap, "homebrew/cask-fonts", "tap \"homebrew/cask-fonts\""},
    HomebrewInstaller::caskEntry("firefox"),
};

TEST(HomebrewInstallerTests, RunsBundleInstallOnAPrivateBrewfileAndRemovesIt) {
    const FakeBrew fake(0);
    const HomebrewInstaller installer(std::make_shared<ProcessCommandRunner>(), fake.brew().string(), "Quillmere",
                                      fake.temporary());
    // Guards the string in case pieces of output arrive on a thread other than the test's.
    std::mutex mutex;
    std::string output;
    installer.install(entries, [&](std::string_view piece) {
        std::lock_guard lock(mutex);
        output += piece;
    });

    const std::string log = fake.log();
    // The 8 is the length of "askpass " with its space, so the path runs from there to the end of
    // that line.
    const auto askpassAt = log.find("askpass ") + 8;
    const std::string askpass = log.substr(askpassAt, log.find('\n', askpassAt) - askpassAt);
    const std::filesystem::path folder = std::filesystem::path(askpass).parent_path();
    EXPECT_EQ(folder.parent_path(), fake.temporary());
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test. The next check asks for exactly 36 more characters after the prefix.
    EXPECT_EQ(folder.filename().string().rfind("velmora-brew-", 0), 0u);
    EXPECT_EQ(folder.filename().string().size(), std::string("velmora-brew-").size() + 36);
    EXPECT_EQ(std::filesystem::path(askpass).filename(), "askpass.sh");
    // Compared as one string, so an extra, missing or reordered argument fails. It also holds both
    // modes: 700 for the helper and for its folder, which keeps other users out.
    EXPECT_EQ(log, "arg bundle\narg install\narg --file=" + (folder / "Brewfile").string() +
                       "\narg --no-upgrade\naskpass " + askpass + "\nnoupdate 1\nmode 700\nfolder 700\n");
    EXPECT_EQ(fake.askpass(), AskpassScript::text("Quillmere"));
    EXPECT_EQ(fake.brewfile(), "tap \"homebrew/cask-fonts\"\nbrew \"jq\"\ncask \"firefox\"\n");
    // Only the start is compared, which leaves room for the fake's error line to follow in the
    // same output.
    EXPECT_EQ(output.find("Installing jq"), 0u) << output;
    EXPECT_TRUE(isEmptyFolder(fake.temporary()));
}

TEST(HomebrewInstallerTests, FailedInstallReportsHomebrewsErrorAndRemovesTheFolder) {
    const FakeBrew fake(3);
    const HomebrewInstaller installer(std::make_shared<ProcessCommandRunner>(), fake.brew().string(), "Quillmere",
                                      fake.temporary());
    try {
        installer.install(entries);
        FAIL();
    } catch (const SetupError& e) {
        EXPECT_EQ(e.description(), "brew bundle install exited with status 3: Error: jq: no bottle available");
    }
    EXPECT_TRUE(isEmptyFolder(fake.temporary()));

    // A path with no program behind it fails at launch instead of giving an exit status. The
    // private folder must go on this path as well.
    const HomebrewInstaller missing(std::make_shared<ProcessCommandRunner>(), (fake.temporary() / "no-brew").string(),
                                    "Quillmere", fake.temporary());
    try {
        missing.install(entries);
        FAIL();
    } catch (const SetupError& e) {
        EXPECT_EQ(e.kind(), SetupErrorCase::commandLaunchFailed);
    }
    EXPECT_TRUE(isEmptyFolder(fake.temporary()));
}

TEST(HomebrewInstallerTests, OneUnsafeEntryRefusesTheWholeRunBeforeAnythingIsCreated) {
    // Each entry departs from a plain line in its own way: a second statement, a line naming
    // another package, a kind that doesn't match the line, a quote or a line break in the cask
    // name, and a single trailing space. The string beside it is the name the message must quote.
    const std::vector<std::pair<BrewfileEntry, std::string>> unsafe = {
        {{K::brew, "evil", "brew \"evil\"; system \"touch /tmp/owned\""}, "evil"},
        {{K::brew, "spoof", "brew \"other\""}, "spoof"},
        {{K::cask, "firefox", "brew \"firefox\""}, "firefox"},
        {HomebrewInstaller::caskEntry("x\"; system \"id"), "x\"; system \"id"},
        {HomebrewInstaller::caskEntry("line\nbreak"), "line\nbreak"},
        {{K::brew, "jq", "brew \"jq\" "}, "jq"},
    };
    for (const auto& [entry, name] : unsafe) {
        SCOPED_TRACE(entry.line);
        TemporaryDirectory temporary;
        auto runner = std::make_shared<testing::ScriptedCommandRunner>();
        // The folder "t" doesn't exist yet, so its absence afterwards shows that the refusal came
        // before any folder was made.
        const HomebrewInstaller installer(runner, "/opt/homebrew/bin/brew", "Quillmere", temporary / "t");
        try {
            // A good entry goes first, so an installer that checked entries one by one while
            // working would already have left traces.
            installer.install({entries[0], entry});
            FAIL();
        } catch (const SetupError& e) {
            EXPECT_EQ(e.kind(), SetupErrorCase::unsafeBrewfileEntry);
            EXPECT_EQ(e.description(), "'" + name + "' isn't a plain Homebrew install line, so it was not installed");
        }
        EXPECT_FALSE(std::filesystem::exists(temporary / "t"));
        EXPECT_TRUE(runner->calls().empty());
    }
}

TEST(HomebrewInstallerTests, EmptyListDoesNothing) {
    TemporaryDirectory temporary;
    auto runner = std::make_shared<testing::ScriptedCommandRunner>();
    HomebrewInstaller(runner, "/opt/homebrew/bin/brew", "Quillmere", temporary / "t").install({});
    EXPECT_FALSE(std::filesystem::exists(temporary / "t"));
    EXPECT_TRUE(runner->calls().empty());
}

TEST(HomebrewInstallerTests, UnusableTemporaryFolderIsAnIOErrorNamingTheBrewfile) {
    TemporaryDirectory temporary;
    // A plain file where a folder is needed makes every attempt to create something below it fail.
    testing::writeFile(temporary / "file", "not a folder");
    auto runner = std::make_shared<testing::ScriptedCommandRunner>();
    try {
        HomebrewInstaller(runner, "/opt/homebrew/bin/brew", "Quillmere", temporary / "file").install(entries);
        FAIL();
    } catch (const SetupError& e) {
        EXPECT_EQ(e.kind(), SetupErrorCase::io);
        EXPECT_EQ(std::filesystem::path(e.first()).filename(), "Brewfile");
    }
    EXPECT_TRUE(runner->calls().empty());
}

TEST(AskpassScriptTests, NameIsCleanedOfQuotesAndBackslashes) {
    EXPECT_EQ(AskpassScript::text("Quillmere"),
              "#!/bin/sh\n"
              "# Written by Quillmere for Homebrew installs that need an administrator password.\n"
              "exec /usr/bin/osascript \\\n"
              "  -e 'display dialog \"Quillmere is installing Homebrew packages and needs your password to "
              "continue.\" default answer \"\" with hidden answer with title \"Quillmere\" with icon caution buttons "
              "{\"Cancel\", \"OK\"} default button \"OK\"' \\\n"
              "  -e 'text returned of result'\n");
    // Dropping the double quote, the single quote and the backslash turns Q"u'i\ll into Quill. The
    // name lands in an AppleScript string inside a single-quoted shell argument, where any of the
    // three could end or alter the quoting.
    EXPECT_EQ(AskpassScript::text("Q\"u'i\\ll"), AskpassScript::text("Quill"));
}

}  // namespace
}  // namespace quillmere
