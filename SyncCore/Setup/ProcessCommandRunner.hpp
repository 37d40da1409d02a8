#pragma once

#include "Platform/ChildProcess.hpp"
#include "SyncCore/Setup/CommandRunner.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace quillmere {

// Runs real child processes: standard input at end-of-file, both outputs
// collected. One runner may serve any number of runs at once.
//
// Made without a bound, it waits for a child as long as the child runs (an
// install takes what it takes). Made with one, each child starts in a process
// group of its own; one that hasn't ended when the bound passes is ended with
// everything it started (SIGTERM, then SIGKILL after the grace) and the run
// throws SetupError::commandTimedOut. Such children only read, so `stop`, and
// a forced end of the program, end them too.
class ProcessCommandRunner final : public CommandRunner {
public:
    struct Bound {
        std::chrono::milliseconds limit;
        // Between asking a child to end and ending it.
        std::chrono::milliseconds grace{2000};
    };

    ProcessCommandRunner();
    explicit ProcessCommandRunner(Bound bound);
    ~ProcessCommandRunner() override;
    ProcessCommandRunner(const ProcessCommandRunner&) = delete;
    ProcessCommandRunner& operator=(const ProcessCommandRunner&) = delete;

    using CommandRunner::run;

    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                      const CommandEnvironment& environment, const CommandOutputHandler& onOutput) override;

    // With a bound: ends the runs under way as their bound would (they throw
    // SetupError::commandLaunchFailed, "the program is ending"), and every later run throws
    // that at once. For the end of the program. Without a bound: nothing.
    void stop();

    const std::optional<Bound>& bound() const { return bound_; }

private:
    std::optional<Bound> bound_;
    // With a bound only.
    std::unique_ptr<ChildProcess::Stop> stop_;
};

}  // namespace quillmere
