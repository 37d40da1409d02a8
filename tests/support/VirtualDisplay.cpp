#include "tests/support/VirtualDisplay.hpp"

#include "tests/support/BoundedWaits.hpp"

#include <signal.h>

#include <algorithm>
#include <optional>
#include <random>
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

VirtualDisplay::VirtualDisplay(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A number of its own, far from the ones just given up: a server that is
    // ending gives up its lock before it removes its socket, so one started
    // on the same number that moment can lose its socket to the other. Side
    // by side copies of the tests each start servers of their own.
    std::mt19937 numbers(std::random_device{}());
    std::uniform_int_distribution<unsigned> pick(200, 30000);
    for (int attempt = 0; attempt < 20 && std::chrono::steady_clock::now() < deadline; ++attempt) {
        if (startOn(pick(numbers), deadline)) return;
    }
    if (failure_.empty()) failure_ = "no free display number was found";
}

VirtualDisplay::~VirtualDisplay() { stop(SIGTERM); }

void VirtualDisplay::stopWatching() {
    if (!watcher_) return;
    if (watcher_->id() > 0) ::kill(watcher_->id(), SIGTERM);
    watched_->join();
    if (watcher_->id() > 0) watcher_->wait();
    watched_.reset();
    watcher_.reset();
}

bool VirtualDisplay::watchWindows(std::chrono::milliseconds limit) {
    if (name_.empty()) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Once it sees a change made after it connected, it is watching. The
    // server can refuse a client of ours too while others come and go (side
    // by side copies of the tests): then the watcher or the change is tried
    // again.
    const std::vector<std::string> mark{"/usr/bin/xprop", "-root", "-f", "_QUILLMERE_TEST_WATCHED", "8s",
                                        "-set", "_QUILLMERE_TEST_WATCHED", "yes"};
    const auto seen = [this] { return watched_->text().find("PropertyNotify") != std::string::npos; };
    while (std::chrono::steady_clock::now() < deadline) {
        stopWatching();
        watcher_ = std::make_unique<ChildProcess>();
        watched_ = std::make_unique<OutputReader>();
        ChildProcess::Launch launch;
        // Each event as it comes, not when a buffer fills.
        launch.executable = "/usr/bin/stdbuf";
        launch.arguments = {"-oL", "/usr/bin/xev", "-root", "-event", "substructure", "-event", "property"};
        launch.environment = ChildProcess::mergedEnvironment({{"DISPLAY", name_}});
        if (ChildProcess::start(launch, *watcher_)) {
            watcher_.reset();
            return false;
        }
        watched_->start(*watcher_);
        while (!watched_->ended() && std::chrono::steady_clock::now() < deadline) {
            outputOf(mark, name_);
            if (waitUntil([&] { return seen() || watched_->ended(); }, std::chrono::milliseconds(500)) && seen()) {
                return true;
            }
        }
    }
    return false;
}

bool VirtualDisplay::windowShown() { return watched_ && watched_->text().find("MapNotify") != std::string::npos; }

void VirtualDisplay::endServer(int signal) {
    stop(signal);
    name_.clear();
}

void VirtualDisplay::stop(int signal) {
    stopWatching();
    if (!server_) return;
    if (server_->id() > 0) ::kill(server_->id(), signal);
    output_->join();
    if (server_->id() > 0) server_->wait();
    output_.reset();
    server_.reset();
}

bool VirtualDisplay::startOn(unsigned number, std::chrono::steady_clock::time_point deadline) {
    stop(SIGTERM);
    server_ = std::make_unique<ChildProcess>();
    output_ = std::make_unique<OutputReader>();
    ChildProcess::Launch launch;
    launch.executable = "/usr/bin/Xvfb";
    // It writes the number to its standard output once it takes clients; it
    // ends at once where another server holds the number.
    launch.arguments = {":" + std::to_string(number), "-displayfd", "1", "-nolisten", "tcp",
                        "-screen", "0", "1024x768x24"};
    if (auto failure = ChildProcess::start(launch, *server_)) {
        failure_ = "Xvfb could not be started: " + *failure;
        server_.reset();
        return false;
    }
    output_->start(*server_);
    const std::string announced = std::to_string(number) + "\n";
    bool ready = false;
    const auto left = deadline - std::chrono::steady_clock::now();
    waitUntil([&] {
        const std::string said = output_->text();
        ready = said.starts_with(announced) || said.find("\n" + announced) != std::string::npos;
        return ready || output_->ended();
    }, std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), std::chrono::milliseconds(0)));
    if (!ready) {
        failure_ = (output_->ended() ? "Xvfb ended: " : "Xvfb took no clients in time: ") + output_->text();
        stop(SIGTERM);
        return false;
    }
    name_ = ":" + std::to_string(number);
    failure_.clear();
    return true;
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
