#pragma once

#include "SyncCore/Modules/System/RootSettingsModule.hpp"

#include <memory>

namespace quillmere {

// The startup chime and the application firewall, written as root; the
// screen-lock delay is compared only, since macOS wants the user's own password
// to change it.
class StartupSecurityModule final : public RootSettingsModule {
public:
    StartupSecurityModule(std::shared_ptr<CommandRunner> runner, std::shared_ptr<PrivilegedRunner> privileged,
                          std::string appName);

    JSONValue capture() override;
    // Throws SystemSettingsError::notApplied listing what macOS kept.
    void apply(const Snapshot& snapshot) override;
};

}  // namespace quillmere
