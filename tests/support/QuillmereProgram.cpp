#include "tests/support/QuillmereProgram.hpp"

#include "tests/support/BoundedWaits.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace quillmere::testkit {

QuillmereProgram::QuillmereProgram(const std::filesystem::path& home, Options options) {
    const char* binaryDir = std::getenv("QUILLMERE_TEST_BINARY_DIR");
    const std::string program =
        (std::filesystem::path(binaryDir ? binaryDir : ".") / "App" / options.program).string();

    // Every signal at its default, as a desktop starts a program, whatever
    // this test program was started ignoring (under `nohup`, say): an ignored
    // signal stays ignored through every exec. The launcher then sets what it
    // means to set.
    std::vector<std::string> command{"/usr/bin/env", "--default-signal"};
    if (options.privateMounts.empty()) {
        command.insert(command.end(), options.launcher.begin(), options.launcher.end());
        command.push_back(program);
    } else {
        // The program replaces the shell (and the shell unshare), so the
        // process id the test signals is the program's own.
        command.insert(command.end(), {"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                                       "set -e\n" + options.privateMounts + "\nexec \"$@\"", "sh", program});
    }
    command.insert(command.end(), options.arguments.begin(), options.arguments.end());
    ChildProcess::Launch launch;
    launch.executable = command.front();
    launch.arguments.assign(command.begin() + 1, command.end());
    const std::string refused = "http://127.0.0.1:9";  // nothing listens there
    std::vector<std::pair<std::string, std::string>> variables{
        {"HOME", home.string()},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"XDG_RUNTIME_DIR", home.string()},
        // No bus: the program announces nothing on the network it runs on.
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
        {"http_proxy", refused},
        {"https_proxy", refused},
        {"HTTPS_PROXY", refused},
        {"ALL_PROXY", refused},
    };
    // Later entries win.
    variables.insert(variables.end(), options.environment.begin(), options.environment.end());
    launch.environment = ChildProcess::mergedEnvironment(variables);
    if (auto failure = ChildProcess::start(launch, child_)) {
        failure_ = *failure;
        return;
    }
    output_.start(child_);
}

QuillmereProgram::~QuillmereProgram() {
    if (child_.id() > 0) ::kill(child_.id(), SIGKILL);
    output_.join();
    if (child_.id() > 0) child_.wait();
}

std::string QuillmereProgram::output() { return output_.text(); }

bool QuillmereProgram::showsWithin(std::string_view text, std::chrono::milliseconds limit) {
    // A program that has ended shows nothing more: no need to wait out the limit.
    bool shown = false;
    waitUntil([&] {
        const bool ended = output_.ended();
        shown = output().find(text) != std::string::npos;
        return shown || ended;
    }, limit);
    return shown;
}

std::size_t QuillmereProgram::occurrences(std::string_view text) {
    const std::string all = output();
    std::size_t count = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
    return count;
}

bool QuillmereProgram::signal(int signal) {
    return child_.id() > 0 && !output_.ended() && ::kill(child_.id(), signal) == 0;
}

std::optional<std::int32_t> QuillmereProgram::endsWithin(std::chrono::milliseconds limit) {
    if (child_.id() <= 0) return std::nullopt;
    if (!waitUntil([this] { return output_.ended(); }, limit)) return std::nullopt;
    output_.join();
    return child_.wait();
}

std::filesystem::path QuillmereProgram::supportFolder(const std::filesystem::path& home) {
    return home / "Library" / "Application Support" / "Quillmere";
}

std::vector<std::string> QuillmereProgram::namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace quillmere::testkit
