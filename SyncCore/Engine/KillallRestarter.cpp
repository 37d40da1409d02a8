#include "SyncCore/Engine/KillallRestarter.hpp"

#include "Platform/ChildProcess.hpp"

namespace quillmere {

KillallRestarter::KillallRestarter(Logger logger, std::filesystem::path executable)
    : logger_(std::move(logger)), executable_(std::move(executable)) {}

void KillallRestarter::restart(const std::vector<std::string>& processNames) {
    for (const auto& name : processNames) {
        ChildProcess::Launch launch;
        launch.executable = executable_.string();
        launch.arguments = {name};
        launch.input = ChildProcess::Input::inherit;
        launch.output = ChildProcess::Output::inherit;

        ChildProcess child;
        if (auto failure = ChildProcess::start(launch, child)) {
            logger_.error("killall " + name + " failed to launch: " + *failure);
            continue;
        }
        const std::int32_t status = child.wait();
        if (status != 0) {
            logger_.warning("killall " + name + " exited with status " + std::to_string(status));
        }
    }
}

}  // namespace quillmere
