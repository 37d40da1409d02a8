#pragma once

#include "SyncCore/Model/Snapshot.hpp"
#include "tests/support/ScriptedCommandRunner.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere::testkit {

// The system tools of a Mac whose root-only areas read the same every time,
// behind one command runner. The administrator dialog (osascript) is never run:
// each script handed to it is kept and answered as confirmed.
class FakeSystemMac final : public CommandRunner {
public:
    FakeSystemMac();

    using CommandRunner::run;
    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                      const CommandEnvironment& environment, const CommandOutputHandler& onOutput) override;

    // The AppleScript of every administrator dialog asked for, oldest first.
    std::vector<std::string> dialogs() const;

    // For each system area, a payload that differs from what the tools report,
    // and a word its root script must contain.
    struct Change {
        std::string item;
        JSONValue payload;
        std::string scriptWord;
    };
    static const std::vector<Change>& changes();

    ScriptedCommandRunner tools;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> dialogs_;
};

Snapshot snapshotOf(std::string item, JSONValue payload);

}  // namespace quillmere::testkit
