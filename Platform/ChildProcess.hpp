#pragma once

#include <sys/types.h>

#include <chrono>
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
        // In a process group of its own, so that it can be ended together
        // with everything it starts (`endGroup`); its waits can then be bounded.
        bool ownGroup = false;
        // With `ownGroup`: while it runs, a forced end of this program
        // (`endGroupsOfProgram`) ends its group too. For children that only
        // read, which nothing needs once the program is gone.
        bool endsWithProgram = false;
    };

    // Once fired, stays fired: the children's waits (`collect`) that watch it
    // give up. Owned by whoever may tell a set of runs to stop.
    class Stop {
    public:
        // Throws std::system_error when its descriptor can't be made.
        Stop();
        ~Stop();
        Stop(const Stop&) = delete;
        Stop& operator=(const Stop&) = delete;

        void fire() noexcept;
        bool fired() const noexcept;

    private:
        friend class ChildProcess;
        int fd_ = -1;
    };

    // How a bounded wait for a child in its own group ended.
    enum class Collected { finished, timedOut, stopped };

    // Starts the child. Returns the platform's text for a launch that failed.
    static std::optional<std::string> start(const Launch& launch, ChildProcess& child);

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads both output pipes until both reach end-of-file, handing each chunk as it
    // arrives to `onChunk` (0 = standard output, 1 = standard error).
    void readOutput(const std::function<void(int stream, std::string_view chunk)>& onChunk);

    // For a child of its own group: reads both pipes as `readOutput` does and
    // waits for the child to end, until `deadline` passes or `stop` (when
    // given) fires. `finished` leaves the child ended but not yet waited for;
    // otherwise the caller ends it with `endGroup`.
    Collected collect(const std::function<void(int stream, std::string_view chunk)>& onChunk,
                      std::chrono::steady_clock::time_point deadline, const Stop* stop);

    // Ends a child of its own group with all it started: SIGTERM to the group,
    // then, once the child has ended or `grace` has passed, SIGKILL to what is
    // left of the group, and waits for the child. Its status, as `wait` gives.
    std::int32_t endGroup(std::chrono::milliseconds grace);

    // Waits for the child to end: its exit code, or the signal number that ended it.
    std::int32_t wait();

    // Sends SIGKILL to the group of every child started with `endsWithProgram`
    // that has not been waited for yet, one being started on another thread
    // included; from then on no such child starts. Takes no lock and
    // allocates nothing: safe right before _exit, on any thread, and in a
    // signal handler.
    static void endGroupsOfProgram() noexcept;

    // The child's process id while it runs (-1 before start and after wait).
    pid_t id() const noexcept { return pid_; }

    // This process's environment with the given variables added or replaced.
    static std::vector<std::string> mergedEnvironment(const std::vector<std::pair<std::string, std::string>>& extra);

private:
    void closePipes() noexcept;
    // Reads once from each pipe that poll found ready, closing one at its end.
    void readReady(short stdoutEvents, short stderrEvents,
                   const std::function<void(int stream, std::string_view chunk)>& onChunk);
    void forget() noexcept;

    pid_t pid_ = -1;
    // Refers to the child itself, whatever becomes of its number (own group only).
    int pidFD_ = -1;
    bool registered_ = false;
    int stdoutFD_ = -1;
    int stderrFD_ = -1;
};

}  // namespace quillmere
