/*
 * Checks the Homebrew install script from three sides: its text against a full copy, the writing
 * of the file and its handover to the system opener, and its profile step run for real in bash.
 * The opener is a scripted runner, so no window opens and the installer is never started. The copy
 * of the text also feeds the file comparison and the profile step, so a change to the script has
 * to be made there too.
 */
#include "SyncCore/Setup/Install/HomebrewBootstrap.hpp"

#include "Platform/SystemOpen.hpp"
#include "SyncCore/Setup/ProcessCommandRunner.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/ScriptedCommandRunner.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

namespace quillmere {
namespace {

using testing::ScriptedCommandRunner;
using testing::TemporaryDirectory;

// Spelled out in full so that a change in the class shows up here. Line order matters as well,
// since runProfileStep picks lines by number.
const std::string golden =
    "#!/bin/bash\n"
    "# Written by Quillmere: installs Homebrew with its official installer.\n"
    "echo \"Installing Homebrew. You'll be asked for your Mac password and to press Return.\"\n"
    "echo\n"
    "if ! /bin/bash -c \"$(curl -fsSL https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh)\"; then\n"
    "  echo\n"
    "  echo \"Homebrew didn't install. Scroll up for the reason, then try again from Quillmere.\"\n"
    "  exit 1\n"
    "fi\n"
    "if [ -x /opt/homebrew/bin/brew ]; then\n"
    "  LINE='eval \"$(/opt/homebrew/bin/brew shellenv)\"'\n"
    "  touch \"$HOME/.zprofile\"\n"
    "  if ! grep -qxF \"$LINE\" \"$HOME/.zprofile\"; then\n"
    "    printf '\\n%s\\n' \"$LINE\" >> \"$HOME/.zprofile\"\n"
    "  fi\n"
    "fi\n"
    "echo\n"
    "echo \"Done \xE2\x80\x94 you can close this window.\"\n";

// Masking with 07777 drops the file type bits, so a regular file's 0100755 comes back as 0755.
mode_t modeOf(const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(HomebrewBootstrapTests, ScriptTextIsExactlyTheEighteenLines) {
    EXPECT_EQ(HomebrewBootstrap::scriptText("Quillmere"), golden);
    const std::string other = HomebrewBootstrap::scriptText("Odd \"Name\"");
    EXPECT_NE(other.find("# Written by Odd \"Name\": installs"), std::string::npos);
}

TEST(HomebrewBootstrapTests, OpenWritesAnExecutableScriptAndHandsItToTheOpener) {
    TemporaryDirectory home;
    const HomebrewBootstrap bootstrap(home.path(), "Quillmere");
    const auto script = home / "Library/Caches/Quillmere/install-homebrew.command";
    EXPECT_EQ(bootstrap.scriptURL, script);
    ScriptedCommandRunner runner;
    runner.answer({SystemOpen::executable, script.string()}, 0, "");

    // Under 077 a file created with 0755 would end up as 0700. The mask belongs to the whole
    // process, so the old one is put back after the two calls.
    const mode_t saved = ::umask(077);  // the mode must not depend on the umask
    bootstrap.open(runner);
    // The second call meets the script left by the first and must replace it, not fail or append
    // to it.
    bootstrap.open(runner);
    ::umask(saved);

    EXPECT_EQ(testing::readFile(script), golden);
    EXPECT_EQ(modeOf(script), 0755u);
    EXPECT_EQ(runner.count({SystemOpen::executable, script.string()}), 2u);
    // One entry after two runs means that no temporary file or second copy stays beside the
    // script.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(script.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(HomebrewBootstrapTests, OpenerFailureNamesTheScriptWithStatusAndMessage) {
    TemporaryDirectory home;
    const HomebrewBootstrap bootstrap(home.path(), "Quillmere");
    ScriptedCommandRunner runner;
    // White space at the end of the error text is cut, and text that is blank after that loses the
    // colon too, as the second case shows.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no application knows .command files\n",
         "open install-homebrew.command exited with status 1: no application knows .command files"},
        {" \n", "open install-homebrew.command exited with status 1"},
    };
    for (const auto& [stderrText, text] : cases) {
        runner.answer({SystemOpen::executable, bootstrap.scriptURL.string()}, 1, "", stderrText);
        try {
            bootstrap.open(runner);
            FAIL();
        } catch (const SetupError& e) {
            EXPECT_EQ(e.description(), text);
        }
    }
}

TEST(HomebrewBootstrapTests, UnwritableFolderIsAnIOErrorAndNothingIsOpened) {
    TemporaryDirectory home;
    // A plain file named Library stops the folders below it from being created, even for the
    // superuser, whom permission bits would not stop.
    testing::writeFile(home / "Library", "a file where the folder should be");
    const HomebrewBootstrap bootstrap(home.path(), "Quillmere");
    ScriptedCommandRunner runner;
    try {
        bootstrap.open(runner);
        FAIL();
    } catch (const SetupError& e) {
        EXPECT_EQ(e.kind(), SetupErrorCase::io);
        EXPECT_EQ(e.first(), bootstrap.scriptURL.string());
    }
    EXPECT_TRUE(runner.calls().empty());
}

// Runs the script's ~/.zprofile step on its own (never the installer) in a
// temporary home.
std::string runProfileStep(const std::filesystem::path& home) {
    std::istringstream lines(golden);
    std::string line;
    std::string step;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (number >= 11 && number <= 15) step += line + "\n";
    }
    ProcessCommandRunner runner;
    const CommandResult result = runner.run("/bin/bash", {"-c", step}, {{"HOME", home.string()}}, nullptr);
    EXPECT_EQ(result.status, 0) << result.stderrText;
    return testing::readFile(home / ".zprofile");
}

TEST(HomebrewBootstrapTests, ProfileGetsTheShellLineOnlyWhenItIsNotAlreadyALine) {
    const std::string shellLine(HomebrewBootstrap::shellenvLine);
    struct Case {
        std::optional<std::string> before;
        std::string after;
    };
    // A missing file is created by touch and gets a blank line, then the shell line. The third
    // case holds the text inside a comment: grep -x wants a whole line to match, so the line is
    // still added.
    const std::vector<Case> cases = {
        {std::nullopt, "\n" + shellLine + "\n"},
        {"export A=1\n" + shellLine + "\n", "export A=1\n" + shellLine + "\n"},
        {"# " + shellLine + " old\n", "# " + shellLine + " old\n\n" + shellLine + "\n"},
    };
    for (const Case& c : cases) {
        TemporaryDirectory home;
        if (c.before) testing::writeFile(home / ".zprofile", *c.before);
        EXPECT_EQ(runProfileStep(home.path()), c.after);
    }
}

}  // namespace
}  // namespace quillmere
