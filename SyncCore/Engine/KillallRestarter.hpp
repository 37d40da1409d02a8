#pragma once

#include "Platform/Logger.hpp"
#include "SyncCore/Engine/ProcessRestarter.hpp"

#include <filesystem>

namespace quillmere {

// Restarts processes with killall, one name at a time and one child at a time,
// the child sharing this process's standard streams. What goes wrong is logged.
class KillallRestarter final : public ProcessRestarter {
public:
    KillallRestarter(Logger logger, std::filesystem::path executable);

    void restart(const std::vector<std::string>& processNames) override;

private:
    Logger logger_;
    std::filesystem::path executable_;
};

}  // namespace quillmere
