#include "tests/support/VirtualDisplay.hpp"

#include "tests/support/BoundedWaits.hpp"

#include <signal.h>

#include <cctype>
#include <optional>
#include <sstream>

namespace quillmere::testkit {

namespace {

// What a program printed on its standard output, when it ends with status 0.
std::optional<std::string> outputOf(const std::vector<std::string>& command, const std::string& display) {
    ChildProcess child;
    ChildProcess::Launch launch;
    launch.executable = command.front();
    launch.arguments.assign(command.begin() + 1, command.end());
    launch.environment = ChildProcess::mergedEnvironment({{"DISPLAY", display}});
    if (ChildProcess::start(launch, child)) return std::nullopt;
    std::string out;
    child.readOutput([&](int stream, std::string_view chunk) {
        if (stream == 0) out.append(chunk);
    });
    if (child.wait() != 0) return std::nullopt;
    return out;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
    ChildProcess::Launch launch;
    launch.executable = "/usr/bin/Xvfb";
    // It writes the number it chose to its standard output once it takes clients.
    launch.arguments = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
    if (auto failure = ChildProcess::start(launch, server_)) {
        failure_ = "Xvfb could not be started: " + *failure;
        return;
    }
    output_.start(server_);
}

VirtualDisplay::~VirtualDisplay() {
    if (server_.id() > 0) ::kill(server_.id(), SIGTERM);
    output_.join();
    if (server_.id() > 0) server_.wait();
}

std::string VirtualDisplay::name(std::chrono::milliseconds limit) {
    if (!name_.empty() || !failure_.empty()) return name_;
    // The number, then a line feed, on standard output; what else it says
    // (on standard error) comes first or after.
    std::string number;
    const bool ready = waitUntil([&] {
        std::istringstream lines(output_.text());
        std::string line;
        while (std::getline(lines, line)) {
            if (lines.eof()) break;  // not ended by a line feed yet
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line.front())) &&
                line.find_first_not_of("0123456789") == std::string::npos) {
                number = line;
                return true;
            }
        }
        return output_.ended();
    }, limit);
    if (!number.empty()) {
        name_ = ":" + number;
    } else {
        failure_ = (ready ? "Xvfb ended: " : "Xvfb took no clients in time: ") + output_.text();
    }
    return name_;
}

std::vector<std::string> VirtualDisplay::shownWindowNames() {
    std::vector<std::string> names;
    if (name_.empty()) return names;
    const auto tree = outputOf({"/usr/bin/xwininfo", "-root", "-tree"}, name_);
    if (!tree) return names;
    std::istringstream lines(*tree);
    std::string line;
    while (std::getline(lines, line)) {
        // "     0x200008 "Quillmere": ("quillmere" "quillmere")  400x150+0+0  +312+309"
        const auto id = line.find("0x");
        const auto open = line.find(" \"", id);
        if (id == std::string::npos || open == std::string::npos) continue;
        const auto close = line.find("\":", open + 2);
        if (close == std::string::npos) continue;
        const std::string window = line.substr(id, line.find(' ', id) - id);
        const auto state = outputOf({"/usr/bin/xwininfo", "-id", window}, name_);
        if (state && state->find("Map State: IsViewable") != std::string::npos) {
            names.push_back(line.substr(open + 2, close - open - 2));
        }
    }
    return names;
}

}  // namespace quillmere::testkit
