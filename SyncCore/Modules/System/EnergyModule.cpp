/*
 * Reads the power settings with pmset and turns a snapshot into root commands. Capture and apply
 * start from the same reading of the custom settings, and apply then hands its plan to the shared
 * root step.
 */
#include "SyncCore/Modules/System/EnergyModule.hpp"

#include "SyncCore/Setup/SetupError.hpp"

namespace quillmere {

namespace {
const std::string pmset = "/usr/bin/pmset";
}

EnergyModule::EnergyModule(std::shared_ptr<CommandRunner> runner, std::shared_ptr<PrivilegedRunner> privileged,
                           std::string appName)
    : RootSettingsModule({.id = "energy", .displayName = "Energy & Sleep", .pollInterval = 600.0, .requiresAdmin = true},
                         std::move(runner), std::move(privileged), std::move(appName)) {}

EnergySettings::RawSettings EnergyModule::readCustom() {
    // A failed listing throws instead of giving an empty result, which would look like a Mac with
    // no power sources.
    const CommandResult result = runner().run(pmset, {"-g", "custom"});
    if (result.status != 0) {
        throw SetupError::commandFailed(pmset + " -g custom", result.status, result.stderrText);
    }
    return EnergySettings::parseCustom(result.stdoutText);
}

JSONValue EnergyModule::capture() {
    return EnergySettings::payload(readCustom());
}

void EnergyModule::apply(const Snapshot& snapshot) {
    // Read once and used for both the comparison and the plan, so the two can't disagree about
    // this Mac's state.
    const auto raw = readCustom();
    // Only the list matters: a failing listing just offers no capabilities.
    const auto capabilities = EnergySettings::parseCapabilities(runner().run(pmset, {"-g", "cap"}).stdoutText);
    const JSONValue current = EnergySettings::payload(raw);
    const SystemApplyPlan plan = EnergySettings::plan(snapshot.payload, current, raw, capabilities, appName());
    applyAsRoot(snapshot.payload, plan, "Energy & Sleep",
                [](const SystemApply::Path&) { return std::string("macOS kept its own value after pmset ran"); });
}

}  // namespace quillmere
