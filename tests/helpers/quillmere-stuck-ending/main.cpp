// A test helper, not a product feature: the end of the quillmere program with
// its standard error a full pipe that nobody reads (a stalled journal, a pager
// left open), over the program's own parts: its requests to end, the bound on
// its shutdown, its logger.
//
//   quillmere-stuck-ending limit|SIGTERM|SIGINT STATUS
//
// Standard error becomes a pipe of its own, filled, whose reading end it keeps
// and never reads. A thread of "the shutdown" then writes a log line and stays
// stuck there, holding the logger's lock; "stuck" on standard output says so.
// The bound is armed to end with STATUS: with "limit" it passes at once; with
// a signal's name that signal then comes as a second request to end. Status
// 2 when the helper couldn't set this up; the shutdown never returns, so an
// end by anything but the bound (a kill) is the bound failing.

#include "App/Core/Services/AppServices.hpp"
#include "App/UI/AppAssembly.hpp"
#include "Platform/Logger.hpp"

#include <QApplication>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

using namespace quillmere;
using namespace std::chrono_literals;

namespace {

// Whether thread `id` of this process sleeps in the kernel (a write to a full
// pipe waits so).
bool sleeping(pid_t id) {
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

// Standard error becomes a pipe nobody reads, with no room left in it.
bool fillStandardError() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0 || ::dup2(ends[1], STDERR_FILENO) != STDERR_FILENO) return false;
    // The reading end stays open, unread: a writer waits rather than failing.
    ::close(ends[1]);
    if (::fcntl(STDERR_FILENO, F_SETFL, O_NONBLOCK) != 0) return false;
    const std::string filler(4096, 'x');
    while (::write(STDERR_FILENO, filler.data(), filler.size()) > 0) {
    }
    const std::string last(1, 'x');
    while (::write(STDERR_FILENO, last.data(), last.size()) > 0) {
    }
    return errno == EAGAIN && ::fcntl(STDERR_FILENO, F_SETFL, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: quillmere-stuck-ending limit|SIGTERM|SIGINT STATUS\n";
        return 2;
    }
    const std::string how = argv[1];
    const int status = std::stoi(argv[2]);
    const int second = how == "SIGTERM" ? SIGTERM : how == "SIGINT" ? SIGINT : 0;
    if (second == 0 && how != "limit") return 2;

    QApplication application(argc, argv);
    QuitOnTerminationSignals quitOnSignals;
    if (!fillStandardError()) return 2;

    std::atomic<pid_t> writer{0};
    std::thread shutdown([&writer] {
        writer = ::gettid();
        Logger(AppServices::loggerLabel).notice("stopping the peer server");
    });
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (writer == 0 || !sleeping(writer)) {
        if (std::chrono::steady_clock::now() > giveUp) return 2;
        std::this_thread::sleep_for(1ms);
    }
    std::cout << "stuck" << std::endl;

    const auto deadline =
        quitOnSignals.endingWithin(second != 0 ? std::chrono::milliseconds(1h) : 1ms, status);
    if (!deadline) return 2;
    if (second != 0) ::kill(::getpid(), second);
    shutdown.join();
    return 0;
}
