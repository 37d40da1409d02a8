/*
 * Builds a bash script that installs Homebrew, writes it below the user's Library/Caches folder
 * and hands it to the system's open command. Opening writes the script afresh each time, so the
 * current text replaces whatever an earlier run left there. A normal return means only that the
 * open command reported success; the outcome of the installation appears in the script's own
 * window.
 */
#include "SyncCore/Setup/Install/HomebrewBootstrap.hpp"

#include "Platform/PersistenceError.hpp"
#include "Platform/PersistentFiles.hpp"
#include "Platform/SystemOpen.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <system_error>

namespace quillmere {

// Members are initialised in declaration order, so scriptURL reads the appName parameter before it
// is moved from. Declaring the appName member first would build the path from a moved-from string.
HomebrewBootstrap::HomebrewBootstrap(const std::filesystem::path& home, std::string appName)
    : scriptURL(std::filesystem::absolute(home) / "Library" / "Caches" / appName / "install-homebrew.command"),
      appName(std::move(appName)) {}

std::string HomebrewBootstrap::installerCommand(std::string_view installerHost) {
    return "/bin/bash -c \"$(curl -fsSL https://" + std::string(installerHost) +
           "/Homebrew/install/HEAD/install.sh)\"";
}

std::string HomebrewBootstrap::scriptText(std::string_view appName, std::string_view installerHost) {
    const std::string name(appName);
    std::string text;
    text += "#!/bin/bash\n";
    text += "# Written by " + name + ": installs Homebrew with its official installer.\n";
    text += "echo \"Installing Homebrew. You'll be asked for your Mac password and to press Return.\"\n";
    text += "echo\n";
    // A non-zero status ends the script here, before it touches the user's profile.
    text += "if ! " + installerCommand(installerHost) + "; then\n";
    text += "  echo\n";
    text += "  echo \"Homebrew didn't install. Scroll up for the reason, then try again from " + name + ".\"\n";
    text += "  exit 1\n";
    text += "fi\n";
    text += "if [ -x /opt/homebrew/bin/brew ]; then\n";
    text += "  LINE='" + std::string(shellenvLine) + "'\n";
    text += "  touch \"$HOME/.zprofile\"\n";
    // Matching the whole line as fixed text keeps a second run from adding it again. The touch
    // before it gives grep a file to read, and the newline that printf puts first separates the
    // addition from a last line that lacks its own line end.
    text += "  if ! grep -qxF \"$LINE\" \"$HOME/.zprofile\"; then\n";
    text += "    printf '\\n%s\\n' \"$LINE\" >> \"$HOME/.zprofile\"\n";
    text += "  fi\n";
    text += "fi\n";
    text += "echo\n";
    text += "echo \"Done \u2014 you can close this window.\"\n";
    return text;
}

std::filesystem::path HomebrewBootstrap::write() const {
    const std::string path = scriptURL.string();
    try {
        PersistentFiles::createDirectory(scriptURL.parent_path());
        PersistentFiles::writeAtomically(scriptText(appName, installerHost), scriptURL, 0755);
    } catch (const PersistenceError& e) {
        throw SetupError::io(path, e.kind() == PersistenceErrorCase::io ? e.underlying() : e.description());
    } catch (const std::exception& e) {
        throw SetupError::io(path, e.what());
    }
    // The file was created 0755 less the umask; the script must be runnable as given.
    std::error_code error;
    std::filesystem::permissions(scriptURL, std::filesystem::perms(0755), std::filesystem::perm_options::replace, error);
    if (error) throw SetupError::io(path, error.message());
    return scriptURL;
}

void HomebrewBootstrap::open(CommandRunner& runner) const {
    const std::filesystem::path script = write();
    // The script has to be complete and executable by now, because the open command starts it from
    // its path.
    const CommandResult result = runner.run(SystemOpen::executable, {script.string()});
    if (result.status != 0) {
        throw SetupError::commandFailed("open " + script.filename().string(), result.status, result.stderrText);
    }
}

}  // namespace quillmere
