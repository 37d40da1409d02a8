#pragma once

#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Modules/System/EnergySettings.hpp"
#include "SyncCore/Setup/CommandRunner.hpp"
#include "SyncCore/Setup/PrivilegedRunner.hpp"

#include <memory>

namespace quillmere {

// Energy and sleep settings per power source, read with pmset as the user and
// written with pmset as root.
class EnergyModule final : public DescribedModule {
public:
    EnergyModule(std::shared_ptr<CommandRunner> runner, std::shared_ptr<PrivilegedRunner> privileged,
                 std::string appName);

    JSONValue capture() override;
    // Throws SystemSettingsError::notApplied listing what this Mac kept.
    void apply(const Snapshot& snapshot) override;

private:
    EnergySettings::RawSettings readCustom();

    std::shared_ptr<CommandRunner> runner_;
    std::shared_ptr<PrivilegedRunner> privileged_;
    std::string appName_;
};

}  // namespace quillmere
