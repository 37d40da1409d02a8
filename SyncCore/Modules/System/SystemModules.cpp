/*
 * Builds the list of system modules and supplies explanatory notes for single settings. The
 * modules made by make() share the same two runners and application name. note() picks its text by
 * item and path, leaving sharing to SharingSettings, and gives nothing where there is no remark.
 */
#include "SyncCore/Modules/System/SystemModules.hpp"

#include "SyncCore/Modules/System/EnergyModule.hpp"
#include "SyncCore/Modules/System/SharingModule.hpp"
#include "SyncCore/Modules/System/SharingSettings.hpp"
#include "SyncCore/Modules/System/StartupSecurityModule.hpp"

namespace quillmere::SystemModules {

SyncModuleList make(const std::shared_ptr<CommandRunner>& runner, const std::shared_ptr<PrivilegedRunner>& privileged,
                    const std::string& appName) {
    return {
        std::make_shared<EnergyModule>(runner, privileged, appName),
        std::make_shared<SharingModule>(runner, privileged, appName),
        std::make_shared<StartupSecurityModule>(runner, privileged, appName),
    };
}

std::optional<std::string> note(std::string_view item, std::span<const std::string> path) {
    if (item == "sharing") {
        return SharingSettings::note(path);
    }
    if (item == "startup" && path.size() == 2 && path[0] == "screenLock" && path[1] == "screenLockDelay") {
        return "Shown for comparison only: macOS needs your own login password to change this, so it can't be "
               "changed for you; set \"Require password after screen saver begins or display is turned off\" in "
               "Lock Screen settings.";
    }
    // Only the last path part is compared here, so the note fits powermode under any section,
    // unlike the screen-lock note, which needs the exact two-part path.
    if (item == "energy" && !path.empty() && path.back() == "powermode") {
        return "0 is Automatic, 1 Low Power, 2 High Power (only some Macs have High Power).";
    }
    return std::nullopt;
}

}  // namespace quillmere::SystemModules
