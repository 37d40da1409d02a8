#pragma once

#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Setup/CommandRunner.hpp"
#include "SyncCore/Setup/PrivilegedRunner.hpp"

#include <memory>

namespace quillmere {

// The startup chime and the application firewall, written as root; the
// screen-lock delay is compared only, since macOS wants the user's own password
// to change it.
class StartupSecurityModule final : public DescribedModule {
public:
    StartupSecurityModule(std::shared_ptr<CommandRunner> runner, std::shared_ptr<PrivilegedRunner> privileged,
                          std::string appName);

    JSONValue capture() override;
    // Throws SystemSettingsError::notApplied listing what macOS kept.
    void apply(const Snapshot& snapshot) override;

private:
    std::shared_ptr<CommandRunner> runner_;
    std::shared_ptr<PrivilegedRunner> privileged_;
    std::string appName_;
};

}  // namespace quillmere
