/*
 * Reads the sharing state from three sources and applies changes through one root step. The list
 * of disabled services is required, while the remote management switch file and options file are
 * optional, and the settings class combines the three. Apply captures first, so a failed listing
 * throws before a plan exists.
 */
#include "SyncCore/Modules/System/SharingModule.hpp"

#include "Platform/UserAccount.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "SyncCore/Modules/System/SharingSettings.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <cstdlib>

namespace quillmere {

namespace {

const std::string launchctl = "/bin/launchctl";
const std::string switchFile = "/Library/Application Support/Apple/Remote Desktop/RemoteManagement.launchd";
const std::string optionsFile = "/Library/Preferences/com.apple.RemoteManagement.plist";

}  // namespace

SharingModule::SharingModule(std::shared_ptr<CommandRunner> runner, std::shared_ptr<PrivilegedRunner> privileged,
                             std::string appName, std::optional<std::string> userName)
    : RootSettingsModule(
          {.id = "sharing", .displayName = "Sharing & Remote Access", .pollInterval = 600.0, .requiresAdmin = true},
          std::move(runner), std::move(privileged), std::move(appName)),
      userName_(std::move(userName)) {}

JSONValue SharingModule::capture() {
    const CommandResult listing = runner().run(launchctl, {"print-disabled", "system"});
    if (listing.status != 0) {
        throw SetupError::commandFailed(launchctl + " print-disabled system", listing.status, listing.stderrText);
    }

    std::optional<std::string> flag;
    // A failed read leaves the flag unset, which stays distinct from a file that exists but is
    // empty.
    if (CommandResult file = runner().run("/bin/cat", {switchFile}); file.status == 0) {
        flag = std::move(file.stdoutText);
    }

    std::optional<JSONValue> options;
    // Converts the property list to JSON on standard output and leaves the file itself as it is. A
    // failed conversion gives no options, the same as text that can't be decoded.
    if (const CommandResult converted = runner().run("/usr/bin/plutil", {"-convert", "json", "-o", "-", optionsFile});
        converted.status == 0) {
        try {
            options = CanonicalJSON::decode(converted.stdoutText);
        } catch (const SnapshotError&) {
            // An options file that isn't readable counts as holding no options.
        }
    }
    return SharingSettings::payload(SharingSettings::parseDisabled(listing.stdoutText), flag, options);
}

void SharingModule::apply(const Snapshot& snapshot) {
    const JSONValue current = capture();
    // The account is looked up only when an apply needs it: most runs never
    // apply this area, and the lookup reads the user database.
    const std::string userName = userName_ ? *userName_ : UserAccount::loginName();
    const SystemApplyPlan plan = SharingSettings::plan(snapshot.payload, current, appName(), userName);
    // Asked for a reason per path, since different sharing settings can be refused for different
    // causes.
    applyAsRoot(snapshot.payload, plan, "Sharing",
                [this](const SystemApply::Path& path) { return SharingSettings::whyNot(path, appName()); });
}

}  // namespace quillmere
