#pragma once

#include "App/Core/Services/AppServices.hpp"
#include "App/Core/Services/LaunchOptions.hpp"

#include "Platform/EndDeadline.hpp"
#include "Platform/Logger.hpp"

#include <chrono>
#include <filesystem>
#include <memory>

namespace quillmere {

class AppModel;
class QuillmereApp;

// The app as the quillmere program puts it together: the services (this
// Mac's, or the simulated world's under "--uitest"), the model on the Qt main
// thread with its task pool, and the application shell. Not launched yet.
// The services own every thread of the app; `shutdown` (and the destructor,
// before anything else goes) stops them from the main thread.
struct AssembledApp {
    std::shared_ptr<AppServices> services;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<QuillmereApp> app;

    AssembledApp();
    AssembledApp(AssembledApp&&) noexcept;
    AssembledApp& operator=(AssembledApp&&) noexcept;
    ~AssembledApp();

    // The app's exit path: stops the threads of this Mac's services (its
    // main executor last), then those of the simulated world's virtual Mac.
    // Idempotent.
    void shutdown();
};

struct AssemblyOptions {
    // This Mac's home folder; the account's when empty.
    std::filesystem::path home;
    // Alerts, error lines and the exit of a failed start.
    AppServices::LaunchExit exit;
    // Local-network discovery (off where nothing may be announced).
    bool discovery = true;
    bool useTray = true;
};

// Nothing when the services could not start and the injected exit returned.
std::unique_ptr<AssembledApp> assembleApp(const LaunchOptions& options, AssemblyOptions assembly);

// While it lives, the requests to end from outside (SIGTERM from `kill` or a
// logout, SIGINT from Ctrl-C in the terminal, SIGHUP when the terminal goes)
// quit the Qt event loop as the Quit command does, so the program ends through
// its ordered shutdown, with status 0, instead of on the spot. Each one is
// logged. Needs the application object; one that comes before the event loop
// runs quits it as soon as it does, and one that comes while a box of the
// launch is shown closes it, so the launch ends as a click would have ended
// it. A second SIGTERM or SIGINT ends the process at once, with the status it
// would have had. A signal the program was started ignoring stays ignored.
// One per process.
class QuitOnTerminationSignals final {
public:
    // How long the program's ordered shutdown may wait for work under way.
    static constexpr std::chrono::milliseconds shutdownLimit{5000};

    // Its lines go to `logHandler` (standard error when absent), but for the
    // last line of an end at once, which goes straight to standard error.
    explicit QuitOnTerminationSignals(std::shared_ptr<LogHandler> logHandler = nullptr);
    ~QuitOnTerminationSignals();

    // The status of an end at once from now on (0 at first): the one the
    // launch ends with while it shows its box.
    void setEndingStatus(int status);

    // The event loop has returned and the program is ending: until the object
    // returned goes, a SIGTERM or SIGINT ends the process at once, and so does
    // `limit` passing; either way with `status`, after a log line. Main thread.
    // Nothing, after a warning in the log, when that bound can't be armed (no
    // descriptor or thread to spare): the shutdown then goes on unbounded.
    // `start` starts the bound's thread (std::thread's own by default).
    [[nodiscard]] std::unique_ptr<EndDeadline> endingWithin(std::chrono::milliseconds limit, int status,
                                                            const EndDeadline::StartThread& start = {});
    QuitOnTerminationSignals(const QuitOnTerminationSignals&) = delete;
    QuitOnTerminationSignals& operator=(const QuitOnTerminationSignals&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quillmere
