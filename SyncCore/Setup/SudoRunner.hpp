#pragma once

#include "SyncCore/Setup/PrivilegedRunner.hpp"

#include <vector>

namespace quillmere {

// For a program started from a terminal: sudo asks for the password there (or
// reads it from standard input when that is no terminal) and runs the script
// with /bin/sh as root.
class SudoRunner final : public PrivilegedRunner {
public:
    // Throws SetupError::commandLaunchFailed("sudo", …) when sudo cannot be started.
    CommandResult runAsRoot(const std::string& script, const std::string& reason) override;

    // sudo's arguments; "-S" leads only when standard input is not a terminal.
    static std::vector<std::string> arguments(const std::string& script, const std::string& reason,
                                              bool inputIsTerminal);
};

}  // namespace quillmere
