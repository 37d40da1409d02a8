/*
 * Runs the current test a second time under unshare, through a short script that raises loopback,
 * prints a marker line and then becomes the test program. An environment variable tells the second
 * run what it is, and the marker in its output tells the caller that the namespaces were made.
 */
#include "tests/support/PrivateNetwork.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace quillmere::testkit {

namespace {

constexpr const char* insideVariable = "QUILLMERE_PRIVATE_NETWORK";
// Must stay the same text that networkScript echoes, as the caller searches the output for it.
constexpr const char* readyLine = "private network ready";

// Brings up the namespace's loopback and becomes the test program; the line
// it prints first tells a namespace that was made from one that wasn't.
constexpr const char* networkScript = R"SH(
PATH=/usr/sbin:/usr/bin:/sbin:/bin
ip link set lo up || { echo "bringing up the namespace's loopback interface failed" >&2; exit 125; }
echo "private network ready"
exec "$@"
)SH";

std::optional<std::filesystem::path> programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty PATH entry traditionally means the current folder; it is passed over here.
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace

bool insidePrivateNetwork() {
    const char* value = std::getenv(insideVariable);
    return value != nullptr && std::string(value) == "1";
}

std::optional<PrivateNetworkRun> runCurrentTestInPrivateNetwork(std::string& whyNot, std::chrono::seconds limit) {
    const auto unshare = programOnPath("unshare");
    if (!unshare) {
        whyNot = "unshare is not installed";
        return std::nullopt;
    }
    // The last "sh" is the script's $0; what follows it becomes "$@", which the script executes.
    auto run = rerunCurrentTest({unshare->string(), "--user", "--map-root-user", "--net", "--pid", "--fork",
                                 "--kill-child=SIGKILL", "sh", "-c", networkScript, "sh"},
                                {{insideVariable, "1"}}, limit, whyNot);
    if (!run) return std::nullopt;
    // Only a missing marker means no namespace. A run whose test failed after it is still
    // returned, with its exit code for the caller to judge.
    if (run->output.find(readyLine) == std::string::npos) {
        whyNot = "no network namespace here (exit " + std::to_string(run->exitCode) + "): " + run->output;
        return std::nullopt;
    }
    return run;
}

}  // namespace quillmere::testkit
