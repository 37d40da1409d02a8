/*
 * Starts a shell with the test's own environment and waits for it, and quotes paths to embed in
 * its scripts.
 */
#include "tests/support/ShellCommand.hpp"

#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace quillmere::testkit {

int runShell(const std::string& script) {
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        throw std::runtime_error("could not start /bin/sh");
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A shell ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shellQuoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (char c : path.string()) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace quillmere::testkit
