#pragma once

#include "Platform/Clock.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Engine/ProcessRestarter.hpp"
#include "SyncCore/Engine/SyncModule.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Setup/Install/SettingsApplyResult.hpp"
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quillmere {

// Brings ticked settings of one area over from the other Mac: copies the other
// Mac's values at the ticked paths into this Mac's payload, applies it through
// the area's module, restarts what the module names, reads the area back and
// tells path by path what took. Paths whose format is not verified on this
// macOS are held back and never written. Built afresh for each call.
class SettingsApplier {
public:
    using Path = std::vector<std::string>;
    using Result = SettingsApplyResult;

    // `settle` is the wait in seconds after the restarter ended a process (0
    // or less: no wait; none ended: no wait either), timed by `scheduler`; a
    // wait cut short through `stop` is no failure.
    SettingsApplier(const SyncModuleList& modules, std::shared_ptr<ProcessRestarter> restarter, MachineID machine,
                    double settle, int macOSMajor, std::function<Date()> now, std::shared_ptr<Scheduler> scheduler,
                    std::stop_token stop = {});

    // Throws SetupError::settingsMalformed for an unknown area or a missing or
    // unreadable payload of the other Mac; the module's own errors (captures,
    // apply) pass through. When reading the area back fails after the apply,
    // the SetupError says the settings may have been written unverified.
    Result apply(const std::string& item, const std::vector<Path>& paths, const MachineInventory& from) const;

    const std::map<std::string, std::shared_ptr<SyncModule>>& modules() const { return modules_; }

private:
    std::map<std::string, std::shared_ptr<SyncModule>> modules_;
    std::shared_ptr<ProcessRestarter> restarter_;
    MachineID machine_;
    double settle_;
    int macOSMajor_;
    std::function<Date()> now_;
    std::shared_ptr<Scheduler> scheduler_;
    std::stop_token stop_;
};

// A restarter that restarts nothing, for the simulated worlds.
struct NoRestarter final : ProcessRestarter {
    bool restart(const std::vector<std::string>&) override { return false; }
};

}  // namespace quillmere
