/*
 * Plays back answers from a table keyed by the whole command line, and logs each command before
 * looking it up, so even one that then fails to launch is counted. The command runner and the root
 * runner share one pattern: the handler is copied out under the mutex and called after its
 * release. A root handler can therefore script new answers on the command runner, and the next run
 * of that command finds them.
 */
#include "tests/support/ScriptedCommandRunner.hpp"

#include "SyncCore/Setup/SetupError.hpp"

namespace quillmere::testkit {

// Both fixed-answer overloads end in the handler one: a constant result is a handler that returns
// the same copy at each call.
void ScriptedCommandRunner::answer(Command command, CommandResult result) {
    answer(std::move(command), Handler([result](const Command&) { return result; }));
}

void ScriptedCommandRunner::answer(Command command, std::int32_t status, std::string stdoutText,
                                   std::string stderrText) {
    answer(std::move(command), CommandResult{status, std::move(stdoutText), std::move(stderrText)});
}

void ScriptedCommandRunner::answer(Command command, Handler handler) {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[std::move(command)];
    entry.handler = std::move(handler);
    // An entry holds a handler or a launch failure, not both; the later setting wins, while chunks
    // set earlier stay.
    entry.launchFailure.reset();
}

void ScriptedCommandRunner::failToLaunch(Command command, std::string reason) {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[std::move(command)];
    entry.handler.reset();
    entry.launchFailure = std::move(reason);
}

void ScriptedCommandRunner::forget(const Command& command) {
    std::lock_guard lock(mutex_);
    entries_.erase(command);
}

void ScriptedCommandRunner::streamChunks(Command command, std::vector<std::string> chunks) {
    std::lock_guard lock(mutex_);
    // Chunks alone are no answer: until answer or failToLaunch is called too, run throws for this
    // command.
    entries_[std::move(command)].chunks = std::move(chunks);
}

std::vector<ScriptedCommandRunner::Call> ScriptedCommandRunner::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<ScriptedCommandRunner::Command> ScriptedCommandRunner::commands() const {
    std::lock_guard lock(mutex_);
    std::vector<Command> out;
    for (const auto& call : calls_) out.push_back(call.command);
    return out;
}

std::size_t ScriptedCommandRunner::count(const Command& command) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& call : calls_) n += call.command == command ? 1 : 0;
    return n;
}

CommandResult ScriptedCommandRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                                         const CommandEnvironment& environment,
                                         const CommandOutputHandler& onOutput) {
    Command command{executable};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Entry entry;
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{command, environment});
        if (const auto it = entries_.find(command); it != entries_.end()) {
            // The copy keeps this call's answer intact if another thread, or the handler itself,
            // replaces or forgets the entry meanwhile.
            entry = it->second;
            found = true;
        }
    }
    if (!found || (!entry.handler && !entry.launchFailure)) {
        std::string text;
        // Joins the parts with single spaces: {"ls", "-l"} reads as ls -l.
        for (const auto& part : command) text += (text.empty() ? "" : " ") + part;
        throw SetupError::commandLaunchFailed(executable, "no scripted answer for: " + text);
    }
    // Comes before the chunks, so a command that can't start streams no output.
    if (entry.launchFailure) throw SetupError::commandLaunchFailed(executable, *entry.launchFailure);
    if (onOutput) {
        for (const auto& chunk : entry.chunks) onOutput(chunk);
    }
    // Called outside the lock: a handler may change the answers.
    return (*entry.handler)(command);
}

ScriptedPrivilegedRunner::ScriptedPrivilegedRunner(Handler handler) : handler_(std::move(handler)) {}

void ScriptedPrivilegedRunner::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

CommandResult ScriptedPrivilegedRunner::runAsRoot(const std::string& script, const std::string& reason) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{script, reason});
        handler = handler_;
    }
    return handler ? handler(script) : CommandResult{};
}

std::vector<ScriptedPrivilegedRunner::Call> ScriptedPrivilegedRunner::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace quillmere::testkit
