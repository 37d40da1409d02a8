/*
 * Runs a shell script as root through sudo and hands back its exit status and both output streams.
 * The child inherits standard input, so sudo can ask for the password, while its output comes
 * through pipes that are read before the wait.
 */
#include "SyncCore/Setup/SudoRunner.hpp"

#include "Platform/ChildProcess.hpp"
#include "Platform/Terminal.hpp"
#include "Platform/UnicodeText.hpp"
#include "SyncCore/Setup/SetupError.hpp"

namespace quillmere {

std::vector<std::string> SudoRunner::arguments(const std::string& script, const std::string& reason,
                                               bool inputIsTerminal) {
    std::vector<std::string> out;
    if (!inputIsTerminal) out.push_back("-S");
    // The script travels as a single argument after -c, so it needs no quoting here.
    out.insert(out.end(), {"-p", "[" + reason + "] password: ", "/bin/sh", "-c", script});
    return out;
}

CommandResult SudoRunner::runAsRoot(const std::string& script, const std::string& reason) {
    ChildProcess::Launch launch;
    launch.executable = "/usr/bin/sudo";
    launch.arguments = arguments(script, reason, Terminal::standardInputIsTerminal());
    launch.input = ChildProcess::Input::inherit;
    launch.output = ChildProcess::Output::pipes;

    ChildProcess child;
    if (auto failure = ChildProcess::start(launch, child)) {
        throw SetupError::commandLaunchFailed("sudo", std::move(*failure));
    }
    std::string out;
    std::string err;
    // Read before wait(): a child stuck writing to a full pipe would never exit.
    child.readOutput([&](int stream, std::string_view chunk) { (stream == 0 ? out : err).append(chunk); });
    CommandResult result;
    result.status = child.wait();
    result.stdoutText = UnicodeText::repairUTF8(out);
    result.stderrText = UnicodeText::repairUTF8(err);
    return result;
}

}  // namespace quillmere
