#pragma once

#include "Platform/Logger.hpp"
#include "SyncCore/Engine/ProcessRestarter.hpp"

#include <atomic>
#include <filesystem>
#include <memory>

namespace quillmere {

// Restarts processes with killall, one name at a time and one child at a time,
// the child sharing this process's standard streams. What goes wrong is logged.
// A name counts as restarted when its killall ended with status 0, which
// killall gives only when it found a process of that name.
class KillallRestarter final : public ProcessRestarter {
public:
    KillallRestarter(Logger logger, std::filesystem::path executable);

    bool restart(const std::vector<std::string>& processNames) override;

private:
    Logger logger_;
    std::filesystem::path executable_;
};

// Where the system has none of the processes the settings modules name, so
// there is nothing to restart: it starts no process and signals none, and says
// so once, at debug level. Having restarted nothing, it gives its callers
// nothing to wait for.
class AbsentProcessRestarter final : public ProcessRestarter {
public:
    explicit AbsentProcessRestarter(Logger logger);

    bool restart(const std::vector<std::string>& processNames) override;

private:
    Logger logger_;
    std::atomic<bool> said_{false};
};

// The restarter the app uses on this system: killall where the system has the
// processes to restart, else one that restarts nothing.
std::shared_ptr<ProcessRestarter> systemProcessRestarter(const Logger& logger);

}  // namespace quillmere
