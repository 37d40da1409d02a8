#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Starting and collecting a child program directly, never through a shell: the
// arguments reach the child exactly as given. Shared by the command runner, the
// terminal administrator runner and the process restarter, which differ only in
// where the child's standard streams go.
class ChildProcess {
public:
    enum class Input { nullDevice, inherit };
    enum class Output { pipes, inherit };

    struct Launch {
        std::string executable;
        std::vector<std::string> arguments;
        // "NAME=value" entries; nothing means this process's environment as it is.
        std::optional<std::vector<std::string>> environment;
        Input input = Input::nullDevice;
        Output output = Output::pipes;
    };

    // Starts the child. Returns the platform's text for a launch that failed.
    static std::optional<std::string> start(const Launch& launch, ChildProcess& child);

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads both output pipes until both reach end-of-file, handing each chunk as it
    // arrives to `onChunk` (0 = standard output, 1 = standard error).
    void readOutput(const std::function<void(int stream, std::string_view chunk)>& onChunk);

    // Waits for the child to end: its exit code, or the signal number that ended it.
    std::int32_t wait();

    // The child's process id while it runs (-1 before start and after wait).
    pid_t id() const noexcept { return pid_; }

    // This process's environment with the given variables added or replaced.
    static std::vector<std::string> mergedEnvironment(const std::vector<std::pair<std::string, std::string>>& extra);

private:
    void closePipes() noexcept;

    pid_t pid_ = -1;
    int stdoutFD_ = -1;
    int stderrFD_ = -1;
};

}  // namespace quillmere
