#pragma once

#include "SyncCore/Setup/CommandRunner.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere {

// Gets Homebrew onto a Mac without it. Its official installer wants the user's
// password and keyboard in a terminal, so this only writes a script that runs
// the installer and then adds Homebrew to ~/.zprofile, and opens that script in
// a terminal window; it never waits for the install.
struct HomebrewBootstrap {
    // The web host that serves the raw files of Homebrew's install repository.
    static constexpr std::string_view defaultInstallerHost = "raw.githubusercontent.com";
    static constexpr std::string_view shellenvLine = "eval \"$(/opt/homebrew/bin/brew shellenv)\"";

    std::filesystem::path scriptURL;
    std::string appName;
    std::string installerHost = std::string(defaultInstallerHost);

    // The script goes to <home>/Library/Caches/<appName>/install-homebrew.command.
    HomebrewBootstrap(const std::filesystem::path& home, std::string appName);

    // "/bin/bash -c "$(curl -fsSL https://<host>/Homebrew/install/HEAD/install.sh)""
    static std::string installerCommand(std::string_view installerHost = defaultInstallerHost);
    static std::string scriptText(std::string_view appName, std::string_view installerHost = defaultInstallerHost);

    // Writes the script (mode 0755) in a folder created as needed and returns its
    // path. Throws SetupError::io with the script's path.
    std::filesystem::path write() const;
    // Writes the script, then hands it to the open command. Throws what `write`
    // throws, the runner's error, or SetupError::commandFailed for a non-zero status.
    void open(CommandRunner& runner) const;
};

}  // namespace quillmere
