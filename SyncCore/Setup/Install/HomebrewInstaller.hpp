#pragma once

#include "SyncCore/Setup/CommandRunner.hpp"
#include "SyncCore/Setup/Inventory/BrewfileEntry.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The askpass helper through which Homebrew asks for an administrator password
// with a dialog.
namespace AskpassScript {

// The five-line script; the name has every double quote, backslash and
// apostrophe removed, so it cannot break out of the dialog's quoting.
std::string text(std::string_view appName);
// Writes the script and makes it 0700. Throws SetupError::io with the file's path.
void write(const std::filesystem::path& file, std::string_view appName);

}  // namespace AskpassScript

// Installs Homebrew bundle entries with Homebrew's bundle installer, through a
// Brewfile in a private folder of its own that is removed whatever happens.
struct HomebrewInstaller {
    std::shared_ptr<CommandRunner> runner;
    std::string brewPath;
    std::string appName;
    std::filesystem::path temporaryDirectory;

    HomebrewInstaller(std::shared_ptr<CommandRunner> runner, std::string brewPath, std::string appName,
                      std::filesystem::path temporaryDirectory);

    // The entry that installs one cask: `cask "<token>"`.
    static BrewfileEntry caskEntry(const std::string& token);

    // Refuses the whole list (SetupError::unsafeBrewfileEntry, nothing created)
    // when any entry is not a plain install line. Throws SetupError::io for the
    // folder or files, the runner's error, or SetupError::commandFailed
    // ("brew bundle install") for a non-zero status.
    void install(const std::vector<BrewfileEntry>& entries, const CommandOutputHandler& onOutput = nullptr) const;
};

}  // namespace quillmere
