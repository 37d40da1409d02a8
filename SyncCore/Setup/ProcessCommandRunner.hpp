#pragma once

#include "SyncCore/Setup/CommandRunner.hpp"

namespace quillmere {

// Runs real child processes: standard input at end-of-file, both outputs
// collected. Keeps no state, so one runner may serve any number of runs at once.
// There is no time-out: a child that never ends keeps its run waiting.
class ProcessCommandRunner final : public CommandRunner {
public:
    using CommandRunner::run;

    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                      const CommandEnvironment& environment, const CommandOutputHandler& onOutput) override;
};

}  // namespace quillmere
