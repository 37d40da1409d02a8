/*
 * Reads the startup chime, the firewall and the screen-lock delay through command-line tools and
 * applies a snapshot of them. capture() gathers the tools' output and leaves its interpretation to
 * StartupSecuritySettings. apply() captures again, has the differences planned against that fresh
 * state, and passes the plan to applyAsRoot() with a function that words the reason for a setting
 * that didn't take.
 */
#include "SyncCore/Modules/System/StartupSecurityModule.hpp"

#include "SyncCore/Modules/System/StartupSecuritySettings.hpp"
#include "SyncCore/Setup/SetupError.hpp"

namespace quillmere {

StartupSecurityModule::StartupSecurityModule(std::shared_ptr<CommandRunner> runner,
                                             std::shared_ptr<PrivilegedRunner> privileged, std::string appName)
    : RootSettingsModule(
          {.id = "startup", .displayName = "Startup & Security", .pollInterval = 600.0, .requiresAdmin = true},
          std::move(runner), std::move(privileged), std::move(appName)) {}

JSONValue StartupSecurityModule::capture() {
    std::optional<std::string> nvramText;
    CommandResult nvram = runner().run("/usr/sbin/nvram", {"StartupMute"});
    if (nvram.status == 0) {
        // Three outcomes are kept apart: success passes the text on, "not found" leaves it empty,
        // which playsStartupSound() reads as the chime being on, and any other failure ends the
        // capture.
        nvramText = std::move(nvram.stdoutText);
    } else if (nvram.stderrText.find("not found") == std::string::npos) {
        throw SetupError::commandFailed("/usr/sbin/nvram StartupMute", nvram.status, nvram.stderrText);
    }

    const std::string socketFilter(StartupSecuritySettings::socketFilter);
    const std::vector<std::string> queries = {"--getglobalstate", "--getstealthmode", "--getblockall",
                                              "--getallowsigned"};
    // One run answers the four queries, so a failure here fails the whole capture instead of
    // yielding a partial firewall section.
    const CommandResult firewall = runner().run(socketFilter, queries);
    if (firewall.status != 0) {
        std::string command = socketFilter;
        for (const auto& query : queries) command += " " + query;
        throw SetupError::commandFailed(command, firewall.status, firewall.stderrText);
    }

    std::optional<JSONValue> screenLock;
    try {
        const CommandResult status = runner().run("/usr/sbin/sysadminctl", {"-screenLock", "status"});
        // sysadminctl reports on standard error, whatever its status.
        screenLock = StartupSecuritySettings::parseScreenLock(status.stdoutText + "\n" + status.stderrText);
    } catch (const SetupError& e) {
        // If sysadminctl can't be launched, the payload simply lacks the screen-lock section;
        // other errors go on to the caller.
        if (e.kind() != SetupError::Case::commandLaunchFailed) throw;
    }

    return StartupSecuritySettings::payload(StartupSecuritySettings::playsStartupSound(nvramText),
                                            StartupSecuritySettings::parseFirewall(firewall.stdoutText), screenLock);
}

void StartupSecurityModule::apply(const Snapshot& snapshot) {
    const JSONValue current = capture();
    const SystemApplyPlan plan = StartupSecuritySettings::plan(snapshot.payload, current, appName());
    applyAsRoot(snapshot.payload, plan, "Startup & Security", [](const SystemApply::Path& path) {
        return !path.empty() && path.front() == "firewall"
                   ? std::string("macOS kept its own value; switch it in System Settings \u203A Network \u203A Firewall")
                   : std::string("macOS kept its own value");
    });
}

}  // namespace quillmere
