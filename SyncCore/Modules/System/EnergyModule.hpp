#pragma once

#include "SyncCore/Modules/System/RootSettingsModule.hpp"
#include "SyncCore/Modules/System/EnergySettings.hpp"

#include <memory>

namespace quillmere {

// Energy and sleep settings per power source, read with pmset as the user and
// written with pmset as root.
class EnergyModule final : public RootSettingsModule {
public:
    EnergyModule(std::shared_ptr<CommandRunner> runner, std::shared_ptr<PrivilegedRunner> privileged,
                 std::string appName);

    JSONValue capture() override;
    // Throws SystemSettingsError::notApplied listing what this Mac kept.
    void apply(const Snapshot& snapshot) override;

private:
    EnergySettings::RawSettings readCustom();
};

}  // namespace quillmere
