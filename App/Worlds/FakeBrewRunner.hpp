#pragma once

#include "SyncCore/Setup/CommandRunner.hpp"
#include "SyncCore/Setup/Inventory/BrewfileEntry.hpp"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere {

// The Homebrew of a simulated Mac: answers the handful of commands the app and
// the library run through the tool runner (the Command Line Tools probe, the
// opener, and brew's version, bundle dump, cask info and bundle install) from a
// small in-memory state. It never starts a process, so nothing on this machine
// is installed or opened. One runner serves one world and may be used from any
// thread; each world has its own.
class FakeBrewRunner final : public CommandRunner {
public:
    // `installed`: the entries Homebrew counts as installed, in order.
    // `caskApps`: cask token → the app bundle file name it installs.
    // `version`: what `brew --version` reports.
    FakeBrewRunner(std::vector<BrewfileEntry> installed, std::map<std::string, std::string> caskApps,
                   std::string version);

    FakeBrewRunner(const FakeBrewRunner&) = delete;
    FakeBrewRunner& operator=(const FakeBrewRunner&) = delete;

    using CommandRunner::run;

    // The answer of `respond`. The environment is ignored; a non-empty standard
    // output goes to `onOutput` once, whole, on the calling thread, before the
    // call returns. Never throws (beyond what `onOutput` throws).
    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                      const CommandEnvironment& environment, const CommandOutputHandler& onOutput) override;

    // The answer to one command line; a bundle install changes `installed`.
    CommandResult respond(const std::string& executable, const std::vector<std::string>& arguments);

    // The cask information document (`brew info --cask --json=v2`) for `caskApps`.
    std::string caskJSON() const;

    // The App Store lookup service of the simulated worlds: every lookup finds
    // the bundle identifier it asked for, with track identifier 1. Never throws.
    static std::string appStoreReply(const std::string& url);

    // A copy of the installed entries, taken under the lock.
    std::vector<BrewfileEntry> installed() const;
    const std::map<std::string, std::string>& caskApps() const { return caskApps_; }
    const std::string& version() const { return version_; }

private:
    CommandResult bundleInstall(const std::vector<std::string>& arguments);

    mutable std::mutex lock_;
    std::vector<BrewfileEntry> installed_;  // guarded by lock_; only grows
    const std::map<std::string, std::string> caskApps_;
    const std::string version_;
};

}  // namespace quillmere
