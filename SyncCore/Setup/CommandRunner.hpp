#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

// What a child left behind: its termination status as the platform reports it
// (exit code, or the signal that ended it) and everything it wrote, decoded as
// UTF-8 with U+FFFD for bad bytes and never trimmed.
struct CommandResult {
    std::int32_t status = 0;
    std::string stdoutText;
    std::string stderrText;

    friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

// Variables to add to the child's environment, in the caller's order.
using CommandEnvironment = std::vector<std::pair<std::string, std::string>>;
// Receives output as it arrives; may be called from any thread.
using CommandOutputHandler = std::function<void(std::string_view text)>;

// Every child program of the product goes through this interface. A non-zero
// status is data for the caller to judge; only a child that cannot be started
// throws (SetupError::commandLaunchFailed).
class CommandRunner {
public:
    virtual ~CommandRunner() = default;

    // `executable` is the program's path, `arguments` reach it unchanged (no shell).
    virtual CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                              const CommandEnvironment& environment, const CommandOutputHandler& onOutput) = 0;

    // The common form: no extra environment, no live output.
    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments) {
        return run(executable, arguments, {}, nullptr);
    }
};

}  // namespace quillmere
