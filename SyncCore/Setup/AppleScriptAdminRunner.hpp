#pragma once

#include "SyncCore/Setup/CommandRunner.hpp"
#include "SyncCore/Setup/PrivilegedRunner.hpp"

#include <memory>

namespace quillmere {

// Asks for the administrator password with the system's own dialog (osascript's
// "do shell script … with administrator privileges") and runs the script as root.
class AppleScriptAdminRunner final : public PrivilegedRunner {
public:
    explicit AppleScriptAdminRunner(std::shared_ptr<CommandRunner> runner);

    // Throws SetupError::commandFailed("admin password", status, "cancelled") when
    // the user dismisses the dialog.
    CommandResult runAsRoot(const std::string& script, const std::string& reason) override;

    // The AppleScript handed to osascript. Neither the script nor the reason can
    // leave its string literal: backslashes and quotes of the script are escaped,
    // the reason's double quotes become apostrophes and its backslashes are
    // escaped, so the prompt shows the reason's own words.
    static std::string appleScript(const std::string& script, const std::string& reason);

    // True only for osascript's own report of a dismissed dialog, which ends in
    // the error number "(-128)"; a script's output that merely mentions -128 is not it.
    static bool isCancelledDialog(const CommandResult& result);

private:
    std::shared_ptr<CommandRunner> runner_;
};

}  // namespace quillmere
