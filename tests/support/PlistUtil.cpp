/*
 * Runs plistutil with its standard output tied to a pipe, drains the pipe to its end, then
 * collects the exit status; the output is returned only if that status is zero.
 */
#include "tests/support/PlistUtil.hpp"

#include <cerrno>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quillmere::testkit {

std::string plistutilConvert(const std::filesystem::path& file, const std::string& format) {
    int pipeFDs[2];
    if (::pipe(pipeFDs) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFDs[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFDs[1]);
    std::vector<std::string> arguments = {"plistutil", "-i", file.string(), "-f", format, "-o", "-"};
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "plistutil", &actions, nullptr, argv.data(), environ);
    // Once the child is started, the parent gives up its own write end too: while a write end
    // stays open here, the loop below never sees the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFDs[1]);
    if (spawned != 0) {
        ::close(pipeFDs[0]);
        throw std::runtime_error("cannot start plistutil");
    }
    // Reading comes before waitpid: a child whose output overfills the pipe blocks until someone
    // reads, and would never exit.
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFDs[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFDs[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal counts as failure just like a nonzero exit.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("plistutil failed on " + file.string());
    return output;
}

}  // namespace quillmere::testkit
