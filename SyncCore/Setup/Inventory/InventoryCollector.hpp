#pragma once

#include "Platform/Clock.hpp"
#include "Platform/SystemVersion.hpp"
#include "SyncCore/Engine/SyncModule.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Setup/Inventory/AppScanner.hpp"
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"
#include "SyncCore/Setup/Inventory/ToolInspector.hpp"

#include <functional>
#include <memory>
#include <string>

namespace quillmere {

// Captures this Mac's inventory in one pass: tools, apps, then every settings
// area in module order, then the system's version and machine and the time.
// Whatever goes wrong becomes a warning inside the inventory; a capture always
// completes. Holds nothing between captures, so several may run at once.
class InventoryCollector {
public:
    // Gives the current instant; may be called from any thread.
    using Now = std::function<Date()>;

    InventoryCollector(MachineID machineID, std::string machineName, SyncModuleList modules, AppScanner scanner,
                       ToolInspector inspector, Now now,
                       std::shared_ptr<const SystemVersion> system = SystemVersion::live());

    MachineInventory collect() const;

    // Major, minor and patch of the running system, joined by dots.
    static std::string osVersion(const SystemVersion& system = *SystemVersion::live());
    // The machine field of uname, or "unknown" when the call fails.
    static std::string architecture(const SystemVersion& system = *SystemVersion::live());

private:
    MachineID machineID_;
    std::string machineName_;
    SyncModuleList modules_;
    AppScanner scanner_;
    ToolInspector inspector_;
    Now now_;
    std::shared_ptr<const SystemVersion> system_;
};

}  // namespace quillmere
