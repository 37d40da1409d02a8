#pragma once

#include "SyncCore/Setup/CommandRunner.hpp"
#include "SyncCore/Setup/PrivilegedRunner.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::testkit {

// A CommandRunner that runs nothing: each command (the executable followed by its
// arguments, exactly) has a scripted answer. Answers can be changed at any time,
// for example by a fake root script, so that a later read sees the new state.
// A command without an answer throws SetupError::commandLaunchFailed naming it.
class ScriptedCommandRunner final : public CommandRunner {
public:
    using Command = std::vector<std::string>;
    using Handler = std::function<CommandResult(const Command&)>;

    struct Call {
        Command command;
        CommandEnvironment environment;
    };

    using CommandRunner::run;

    // Sets (or replaces) the answer for a command.
    void answer(Command command, CommandResult result);
    void answer(Command command, std::int32_t status, std::string stdoutText, std::string stderrText = {});
    // An answer computed at each call.
    void answer(Command command, Handler handler);
    // The command behaves as a program that cannot be started.
    void failToLaunch(Command command, std::string reason);
    void forget(const Command& command);

    // Output handed to the live-output handler before the result, chunk by chunk.
    void streamChunks(Command command, std::vector<std::string> chunks);

    std::vector<Call> calls() const;
    std::vector<Command> commands() const;
    std::size_t count(const Command& command) const;

    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                      const CommandEnvironment& environment, const CommandOutputHandler& onOutput) override;

private:
    struct Entry {
        std::optional<Handler> handler;
        std::optional<std::string> launchFailure;
        std::vector<std::string> chunks;
    };

    mutable std::mutex mutex_;
    std::map<Command, Entry> entries_;
    std::vector<Call> calls_;
};

// A PrivilegedRunner for tests: records each script with its reason and answers
// through a handler, which may change a ScriptedCommandRunner's answers to play
// the part of the script's effect. Without a handler every script succeeds.
class ScriptedPrivilegedRunner final : public PrivilegedRunner {
public:
    using Handler = std::function<CommandResult(const std::string& script)>;

    struct Call {
        std::string script;
        std::string reason;
    };

    explicit ScriptedPrivilegedRunner(Handler handler = nullptr);
    void setHandler(Handler handler);

    CommandResult runAsRoot(const std::string& script, const std::string& reason) override;
    std::vector<Call> calls() const;

private:
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<Call> calls_;
};

}  // namespace quillmere::testkit
