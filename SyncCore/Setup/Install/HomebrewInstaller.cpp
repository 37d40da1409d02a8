/*
 * Installs Homebrew entries by writing them to a temporary Brewfile and running brew bundle on it,
 * together with a helper script that asks for the administrator password. The entries are all
 * checked before anything is created on disk; then come the folder, the two files in it and the
 * command that receives their paths. Removal of the folder is tied to scope, so it is attempted
 * after success and after any exception thrown once the folder exists.
 */
#include "SyncCore/Setup/Install/HomebrewInstaller.hpp"

#include "Platform/FileSystem.hpp"
#include "Platform/PersistenceError.hpp"
#include "Platform/PersistentFiles.hpp"
#include "Platform/UUID.hpp"
#include "SyncCore/Setup/Inventory/BrewfileParser.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <system_error>

namespace quillmere {

namespace {

// Looks for the most specific text first: the underlying reason of an io PersistenceError, then
// the description of any other Error, and what() as the last resort.
std::string reasonOf(const std::exception& e) {
    if (const auto* persistence = dynamic_cast<const PersistenceError*>(&e);
        persistence != nullptr && persistence->kind() == PersistenceErrorCase::io) {
        return persistence->underlying();
    }
    if (const auto* error = dynamic_cast<const Error*>(&e)) return error->description();
    return e.what();
}

// Removes the install folder with everything in it when the install ends.
class FolderRemoval {
public:
    explicit FolderRemoval(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~FolderRemoval() {
        // Errors are dropped because this destructor may run while another exception is unwinding,
        // and throwing then would end the program. A failed removal leaves the folder behind.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A copy would delete the folder when it went out of scope, while the original was still
    // guarding it.
    FolderRemoval(const FolderRemoval&) = delete;
    FolderRemoval& operator=(const FolderRemoval&) = delete;

private:
    std::filesystem::path folder_;
};

}  // namespace

namespace AskpassScript {

std::string text(std::string_view appName) {
    std::string name;
    for (const char c : appName) {
        // The name lands in an AppleScript string in double quotes, inside a shell argument in
        // single quotes, and each of these characters could end or change one of those layers. For
        // example, It's "X" becomes Its X.
        if (c != '"' && c != '\\' && c != '\'') name.push_back(c);
    }
    // The second expression makes osascript print the typed text, since sudo reads the password
    // from the helper's standard output. Pressing Cancel makes osascript fail instead, so no
    // password is returned.
    return "#!/bin/sh\n"
           "# Written by " + name + " for Homebrew installs that need an administrator password.\n"
           "exec /usr/bin/osascript \\\n"
           "  -e 'display dialog \"" + name +
           " is installing Homebrew packages and needs your password to continue.\" default answer \"\" with "
           "hidden answer with title \"" + name +
           "\" with icon caution buttons {\"Cancel\", \"OK\"} default button \"OK\"' \\\n"
           "  -e 'text returned of result'\n";
}

void write(const std::filesystem::path& file, std::string_view appName) {
    try {
        PersistentFiles::writeAtomically(text(appName), file, 0700);
    } catch (const std::exception& e) {
        throw SetupError::io(file.string(), reasonOf(e));
    }
    std::error_code error;
    // The mode given at creation can be narrowed by the umask, so it is set outright here; the
    // owner must be able to execute the script.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);
    if (error) throw SetupError::io(file.string(), error.message());
}

}  // namespace AskpassScript

HomebrewInstaller::HomebrewInstaller(std::shared_ptr<CommandRunner> runner, std::string brewPath, std::string appName,
                                     std::filesystem::path temporaryDirectory)
    : runner(std::move(runner)), brewPath(std::move(brewPath)), appName(std::move(appName)),
      temporaryDirectory(std::move(temporaryDirectory)) {}

BrewfileEntry HomebrewInstaller::caskEntry(const std::string& token) {
    return BrewfileEntry(BrewfileEntry::Kind::cask, token, "cask \"" + token + "\"");
}

void HomebrewInstaller::install(const std::vector<BrewfileEntry>& entries, const CommandOutputHandler& onOutput) const {
    if (entries.empty()) return;
    for (const BrewfileEntry& entry : entries) {
        if (!BrewfileParser::isSafe(entry)) throw SetupError::unsafeBrewfileEntry(entry.name);
    }

    // The random part gives each install its own folder, so two running at once don't share or
    // remove each other's files.
    const std::filesystem::path folder = temporaryDirectory / ("velmora-brew-" + UUID::random().uuidString());
    const std::filesystem::path brewfile = folder / "Brewfile";
    const std::filesystem::path askpass = folder / "askpass.sh";

    try {
        PersistentFiles::createDirectory(temporaryDirectory);
    } catch (const std::exception& e) {
        throw SetupError::io(brewfile.string(), reasonOf(e));
    }
    // Private to this user from the start: the folder holds the password helper.
    // Made exclusively, so an existing folder of that name is never reused.
    if (const std::error_code error = FileSystem::ensurePrivateFolder(folder, FileSystem::ExistingFolder::refuse)) {
        throw SetupError::io(brewfile.string(), error.message());
    }
    // Created only after the folder was made. If it came earlier, a refusal because the name
    // already exists would unwind through it and delete a folder that this call doesn't own.
    const FolderRemoval removal(folder);

    try {
        PersistentFiles::writeAtomically(BrewfileParser::render(entries), brewfile);
    } catch (const std::exception& e) {
        throw SetupError::io(brewfile.string(), reasonOf(e));
    }
    AskpassScript::write(askpass, appName);

    // With --no-upgrade, packages already present keep their version, and the first variable stops
    // Homebrew from updating itself beforehand. Both files are needed until the command ends,
    // which holds because the removal object outlives this call.
    const CommandResult result =
        runner->run(brewPath, {"bundle", "install", "--file=" + brewfile.string(), "--no-upgrade"},
                    {{"HOMEBREW_NO_AUTO_UPDATE", "1"}, {"SUDO_ASKPASS", askpass.string()}}, onOutput);
    if (result.status != 0) throw SetupError::commandFailed("brew bundle install", result.status, result.stderrText);
}

}  // namespace quillmere
