#pragma once

#include "SyncCore/Model/Snapshot.hpp"
#include "SyncCore/Modules/System/EnergyModule.hpp"
#include "SyncCore/Modules/System/SharingModule.hpp"
#include "SyncCore/Modules/System/StartupSecurityModule.hpp"
#include "tests/support/ScriptedCommandRunner.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Stand-ins for the macOS tools the root-only areas read and the root scripts
// that change them: each answers the read commands from its state, and its root
// runner changes that state line by line as the real tools would, so a re-read
// after the script sees what "macOS" kept.
namespace quillmere::testkit {

Snapshot snapshotOf(std::string item, JSONValue payload);

// The script's lines, each split into shell words by a real /bin/sh with the
// leading program replaced by printf, run in `folder`: what each tool would get
// as arguments, and proof that nothing else in the line ran.
std::vector<std::vector<std::string>> argumentsOfScript(const std::string& script, const std::string& folder);

class FakePowerManagement {
public:
    explicit FakePowerManagement(std::string customText);
    FakePowerManagement(const FakePowerManagement&) = delete;
    FakePowerManagement& operator=(const FakePowerManagement&) = delete;

    EnergyModule module() const { return EnergyModule(runner, root, "Quillmere"); }

    std::shared_ptr<ScriptedCommandRunner> runner = std::make_shared<ScriptedCommandRunner>();
    std::shared_ptr<ScriptedPrivilegedRunner> root = std::make_shared<ScriptedPrivilegedRunner>();
    std::string custom;
    std::optional<std::string> capabilities;  // nothing: every name "custom" lists
    std::set<std::string> keepsOwnValue;
    std::optional<CommandResult> scriptFailure;

private:
    void set(const std::string& flag, const std::string& key, const std::string& value);
};

class FakeSharing {
public:
    FakeSharing();
    FakeSharing(const FakeSharing&) = delete;
    FakeSharing& operator=(const FakeSharing&) = delete;

    SharingModule module() const { return SharingModule(runner, root, "Quillmere", "ada"); }
    std::string disabledListing() const;

    std::shared_ptr<ScriptedCommandRunner> runner = std::make_shared<ScriptedCommandRunner>();
    std::shared_ptr<ScriptedPrivilegedRunner> root = std::make_shared<ScriptedPrivilegedRunner>();
    std::map<std::string, bool> jobs;              // launchd label to enabled
    std::optional<std::string> switchFile;         // nothing: the file is missing
    std::optional<std::string> optionsJSON = "{}";  // nothing: plutil fails
    bool refusesRemoteManagement = false;
    std::optional<CommandResult> scriptFailure;
};

class FakeStartupSecurity {
public:
    FakeStartupSecurity();
    FakeStartupSecurity(const FakeStartupSecurity&) = delete;
    FakeStartupSecurity& operator=(const FakeStartupSecurity&) = delete;

    StartupSecurityModule module() const { return StartupSecurityModule(runner, root, "Quillmere"); }
    std::string firewallReport() const;

    std::shared_ptr<ScriptedCommandRunner> runner = std::make_shared<ScriptedCommandRunner>();
    std::shared_ptr<ScriptedPrivilegedRunner> root = std::make_shared<ScriptedPrivilegedRunner>();
    std::optional<std::string> startupMute;  // nothing: the variable is not set
    std::map<std::string, bool> firewall = {{"--setglobalstate", true},
                                            {"--setstealthmode", false},
                                            {"--setblockall", false},
                                            {"--setallowsigned", true},
                                            {"--setallowsignedapp", true}};
    std::string screenLockReport = "screenLock delay is 300 seconds\n";
    std::set<std::string> keepsOwnValue;  // socketfilterfw options that don't take
    std::optional<CommandResult> scriptFailure;
};

}  // namespace quillmere::testkit
