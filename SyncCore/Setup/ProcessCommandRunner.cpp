/*
 * Starts one child process per call, gathers its two output streams in separate buffers, and
 * returns status and text once it has ended. Without a bound, run() reads to the end and waits.
 * With one, collect() also gets the deadline and the shared stop object, and any outcome but a
 * normal finish ends the child's group and throws. The buffers and the child are local to a run;
 * bound_ and stop_ are what runs share.
 */
#include "SyncCore/Setup/ProcessCommandRunner.hpp"

#include "Platform/UnicodeText.hpp"
#include "Platform/ChildProcess.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <chrono>
#include <mutex>

namespace quillmere {

namespace {

// The bytes of one output stream of one run. Chunks go to the caller's handler
// decoded on their own, so a character split between two reads reaches it as
// replacement characters while the final text, decoded at once, keeps it whole.
class OutputBuffer {
public:
    // Keeps a reference, so the handler must outlive the buffer; run() holds to this, as its
    // buffers end with the call.
    explicit OutputBuffer(const CommandOutputHandler& onOutput) : onOutput_(onOutput) {}

    void append(std::string_view chunk) {
        if (chunk.empty()) return;
        {
            std::lock_guard lock(mutex_);
            data_.append(chunk);
        }
        // Called outside the lock, so a handler doesn't run while this append holds mutex_.
        if (onOutput_) onOutput_(UnicodeText::repairUTF8(chunk));
    }

    std::string text() const {
        std::lock_guard lock(mutex_);
        return UnicodeText::repairUTF8(data_);
    }

private:
    mutable std::mutex mutex_;
    std::string data_;
    const CommandOutputHandler& onOutput_;
};

constexpr const char* stoppedReason = "the program is ending";

// The command line as messages show it.
std::string commandLine(const std::string& executable, const std::vector<std::string>& arguments) {
    std::string line = executable;
    for (const auto& argument : arguments) line += " " + argument;
    return line;
}

}  // namespace

ProcessCommandRunner::ProcessCommandRunner() = default;

// bound_ and stop_ are set together or not at all, so run() has a stop object whenever it has a
// bound.
ProcessCommandRunner::ProcessCommandRunner(Bound bound)
    : bound_(bound), stop_(std::make_unique<ChildProcess::Stop>()) {}

ProcessCommandRunner::~ProcessCommandRunner() = default;

void ProcessCommandRunner::stop() {
    if (stop_) stop_->fire();
}

CommandResult ProcessCommandRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                                        const CommandEnvironment& environment,
                                        const CommandOutputHandler& onOutput) {
    ChildProcess::Launch launch;
    launch.executable = executable;
    launch.arguments = arguments;
    if (!environment.empty()) launch.environment = ChildProcess::mergedEnvironment(environment);
    launch.input = ChildProcess::Input::nullDevice;
    launch.output = ChildProcess::Output::pipes;
    launch.ownGroup = bound_.has_value();
    launch.endsWithProgram = bound_.has_value();
    // Catches a stop before anything is started; collect() below is given the same object for one
    // that fires later.
    if (stop_ && stop_->fired()) throw SetupError::commandLaunchFailed(executable, stoppedReason);

    // Taken before the start, so launching counts towards the limit. Without a bound the value
    // isn't used.
    const auto deadline = std::chrono::steady_clock::now() + (bound_ ? bound_->limit : std::chrono::milliseconds(0));
    ChildProcess child;
    if (auto failure = ChildProcess::start(launch, child)) {
        throw SetupError::commandLaunchFailed(executable, std::move(*failure));
    }
    OutputBuffer out(onOutput);
    OutputBuffer err(onOutput);
    const auto onChunk = [&](int stream, std::string_view chunk) { (stream == 0 ? out : err).append(chunk); };
    CommandResult result;
    if (!bound_) {
        child.readOutput(onChunk);
        result.status = child.wait();
    } else {
        switch (child.collect(onChunk, deadline, stop_.get())) {
        case ChildProcess::Collected::finished:
            result.status = child.wait();
            break;
        case ChildProcess::Collected::timedOut:
            // The group is ended before the throw; the output read so far is dropped with the
            // buffers.
            child.endGroup(bound_->grace);
            throw SetupError::commandTimedOut(commandLine(executable, arguments), bound_->limit);
        case ChildProcess::Collected::stopped:
            child.endGroup(bound_->grace);
            throw SetupError::commandLaunchFailed(executable, stoppedReason);
        }
    }
    result.stdoutText = out.text();
    result.stderrText = err.text();
    return result;
}

}  // namespace quillmere
