/*
 * Runs an executable once per process name and reports whether any run succeeded, or, on a system
 * without such processes, logs that once and reports false. The factory at the end picks one of
 * the two, and callers work through the shared interface either way.
 */
#include "SyncCore/Engine/KillallRestarter.hpp"

#include "Platform/ChildProcess.hpp"
#include "Platform/SystemRestart.hpp"

namespace quillmere {

KillallRestarter::KillallRestarter(Logger logger, std::filesystem::path executable)
    : logger_(std::move(logger)), executable_(std::move(executable)) {}

bool KillallRestarter::restart(const std::vector<std::string>& processNames) {
    bool restarted = false;
    for (const auto& name : processNames) {
        ChildProcess::Launch launch;
        launch.executable = executable_.string();
        launch.arguments = {name};
        launch.input = ChildProcess::Input::inherit;
        launch.output = ChildProcess::Output::inherit;

        ChildProcess child;
        if (auto failure = ChildProcess::start(launch, child)) {
            logger_.error("killall " + name + " failed to launch: " + *failure);
            // A failed launch skips just this name; the ones after it are still tried.
            continue;
        }
        const std::int32_t status = child.wait();
        if (status != 0) {
            logger_.warning("killall " + name + " exited with status " + std::to_string(status));
        } else {
            // One success is enough: exit statuses 1, 0, 1 for three names give true.
            restarted = true;
        }
    }
    return restarted;
}

AbsentProcessRestarter::AbsentProcessRestarter(Logger logger) : logger_(std::move(logger)) {}

bool AbsentProcessRestarter::restart(const std::vector<std::string>& processNames) {
    // The empty check comes first, so a call without names doesn't use up the message. The
    // exchange returns the old value, so one of several concurrent calls logs.
    if (!processNames.empty() && !said_.exchange(true)) {
        logger_.debug(
            "this system has no Dock, Finder or SystemUIServer to restart; settings take effect without a restart");
    }
    return false;
}

std::shared_ptr<ProcessRestarter> systemProcessRestarter(const Logger& logger) {
    // Chosen at compile time; outside a template, both branches must still compile.
    if constexpr (SystemRestart::killall != nullptr) {
        return std::make_shared<KillallRestarter>(logger, SystemRestart::killall);
    } else {
        return std::make_shared<AbsentProcessRestarter>(logger);
    }
}

}  // namespace quillmere
