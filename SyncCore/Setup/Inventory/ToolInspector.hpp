#pragma once

#include "SyncCore/Setup/CommandRunner.hpp"
#include "SyncCore/Setup/Inventory/ToolInventory.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Reads the command-line side of this Mac: the Command Line Tools, where
// Homebrew lives and its version, the entries of its bundle dump, and which app
// bundles the installed casks own. Keeps no state; never fails. A runner
// with a bound ends a command that runs too long (SetupError::commandTimedOut):
// that becomes a warning, and once Homebrew has run out of time, the rest of
// the inspection asks it nothing more.
class ToolInspector {
public:
    struct Inspection {
        ToolInventory tools;
        // App bundle file name (".app" included) → token of the cask that installs it.
        std::map<std::string, std::string> caskApps;
        std::vector<std::string> warnings;

        friend bool operator==(const Inspection&, const Inspection&) = default;
    };

    using ExecutableTest = std::function<bool(const std::string& path)>;

    // "/opt/homebrew/bin/brew", then "/usr/local/bin/brew".
    static const std::vector<std::string>& defaultBrewPaths();
    // Added to every Homebrew command: no auto-update, no analytics.
    static const CommandEnvironment& quietEnvironment();
    // True for a regular file (links followed) that this user may execute.
    static bool isExecutableFile(const std::string& path);

    explicit ToolInspector(std::shared_ptr<CommandRunner> runner, std::vector<std::string> brewPaths = defaultBrewPaths(),
                           ExecutableTest isExecutable = isExecutableFile);

    // The first candidate that passes the executable test.
    std::optional<std::string> brewPath() const;

    Inspection inspect() const;

    // Reads `brew info --cask --json=v2 --installed`. Throws the JSON reader's
    // error, or SetupError::io when the document has the wrong shape.
    static std::map<std::string, std::string> parseCaskApps(std::string_view data);

private:
    struct BrewRuns;
    std::optional<std::string> brewOutput(const std::string& path, const std::vector<std::string>& arguments,
                                          BrewRuns& runs) const;

    std::shared_ptr<CommandRunner> runner_;
    std::vector<std::string> brewPaths_;
    ExecutableTest isExecutable_;
};

}  // namespace quillmere
