/*
 * Scripts one steady answer for each system tool the energy, sharing and startup areas read, so
 * those modules can run without touching the real machine. Commands go to the scripted runner,
 * except osascript, whose script is recorded under a lock and answered with success. As nothing
 * written ever changes an answer, a module that reads back after a write finds the old value.
 */
#include "tests/SyncCore/Modules/Registry/FakeSystemMac.hpp"

namespace quillmere::testkit {

FakeSystemMac::FakeSystemMac() {
    tools.answer({"/usr/bin/pmset", "-g", "custom"}, 0, "AC Power:\n displaysleep 10\n");
    tools.answer({"/usr/bin/pmset", "-g", "cap"}, 0, "Capabilities for AC Power:\n displaysleep\n");
    tools.answer({"/bin/launchctl", "print-disabled", "system"}, 0,
                 "disabled services = {\n\t\"com.openssh.sshd\" => disabled\n}\n");
    // Exit status 1 with a message on the error output stands for a file that isn't there, here
    // and for the next command.
    tools.answer({"/bin/cat", "/Library/Application Support/Apple/Remote Desktop/RemoteManagement.launchd"}, 1, "",
                 "No such file or directory");
    tools.answer({"/usr/bin/plutil", "-convert", "json", "-o", "-", "/Library/Preferences/com.apple.RemoteManagement.plist"},
                 1, "", "file does not exist");
    tools.answer({"/usr/sbin/nvram", "StartupMute"}, 0, "StartupMute\t%00\n");
    tools.answer({"/usr/libexec/ApplicationFirewall/socketfilterfw", "--getglobalstate", "--getstealthmode",
                  "--getblockall", "--getallowsigned"},
                 0, "Firewall is disabled. (State = 0)\n");
    // The status text is given as error output and the standard output stays empty, so a reader
    // must look at both.
    tools.answer({"/usr/sbin/sysadminctl", "-screenLock", "status"}, 0, "", "screenLock delay is immediate\n");
}

CommandResult FakeSystemMac::run(const std::string& executable, const std::vector<std::string>& arguments,
                                 const CommandEnvironment& environment, const CommandOutputHandler& onOutput) {
    if (executable == "/usr/bin/osascript") {
        std::lock_guard guard(mutex_);
        // The script is taken from the last argument.
        dialogs_.push_back(arguments.empty() ? std::string() : arguments.back());
        return CommandResult{0, "", ""};
    }
    return tools.run(executable, arguments, environment, onOutput);
}

std::vector<std::string> FakeSystemMac::dialogs() const {
    // The copy is made under the lock, so a caller can go through it while further dialogs are
    // recorded.
    std::lock_guard guard(mutex_);
    return dialogs_;
}

const std::vector<FakeSystemMac::Change>& FakeSystemMac::changes() {
    // In the order energy, sharing, startup, since tests pair these rows with modules by position.
    // Each differs from the constructor's answers: displaysleep is 5 against a reported 10, and
    // remoteLogin is true against a disabled sshd.
    static const std::vector<Change> list = {
        {"energy", JSONValue::object({{"ac", JSONValue::object({{"displaysleep", 5}})}}), "displaysleep"},
        {"sharing", JSONValue::object({{"services", JSONValue::object({{"remoteLogin", true}})}}), "com.openssh.sshd"},
        {"startup", JSONValue::object({{"startup", JSONValue::object({{"playStartupSound", false}})}}), "StartupMute"},
    };
    return list;
}

Snapshot snapshotOf(std::string item, JSONValue payload) {
    Snapshot snapshot;
    snapshot.item = std::move(item);
    snapshot.payload = std::move(payload);
    return snapshot;
}

}  // namespace quillmere::testkit
