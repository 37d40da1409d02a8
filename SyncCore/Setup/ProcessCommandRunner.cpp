#include "SyncCore/Setup/ProcessCommandRunner.hpp"

#include "Platform/UnicodeText.hpp"
#include "Platform/ChildProcess.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <mutex>

namespace quillmere {

namespace {

// The bytes of one output stream of one run. Chunks go to the caller's handler
// decoded on their own, so a character split between two reads reaches it as
// replacement characters while the final text, decoded at once, keeps it whole.
class OutputBuffer {
public:
    explicit OutputBuffer(const CommandOutputHandler& onOutput) : onOutput_(onOutput) {}

    void append(std::string_view chunk) {
        if (chunk.empty()) return;
        {
            std::lock_guard lock(mutex_);
            data_.append(chunk);
        }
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

}  // namespace

CommandResult ProcessCommandRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                                        const CommandEnvironment& environment,
                                        const CommandOutputHandler& onOutput) {
    ChildProcess::Launch launch;
    launch.executable = executable;
    launch.arguments = arguments;
    if (!environment.empty()) launch.environment = ChildProcess::mergedEnvironment(environment);
    launch.input = ChildProcess::Input::nullDevice;
    launch.output = ChildProcess::Output::pipes;

    ChildProcess child;
    if (auto failure = ChildProcess::start(launch, child)) {
        throw SetupError::commandLaunchFailed(executable, std::move(*failure));
    }
    OutputBuffer out(onOutput);
    OutputBuffer err(onOutput);
    child.readOutput([&](int stream, std::string_view chunk) { (stream == 0 ? out : err).append(chunk); });
    CommandResult result;
    result.status = child.wait();
    result.stdoutText = out.text();
    result.stderrText = err.text();
    return result;
}

}  // namespace quillmere
