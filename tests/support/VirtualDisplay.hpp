#pragma once

#include "Platform/ChildProcess.hpp"
#include "tests/support/OutputReader.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quillmere::testkit {

// A virtual X display of the test's own (Xvfb, on a display number it picks
// free), for what only a real windowing system shows: a box that waits for a
// click. Listens on no network port; gone with the object.
class VirtualDisplay {
public:
    // Starts the server and waits, at most `limit`, until it takes clients.
    explicit VirtualDisplay(std::chrono::milliseconds limit = std::chrono::seconds(30));
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The display's name (":N"); empty, with the reason in `failure()`, when
    // no server could be started.
    const std::string& name() const { return name_; }
    const std::string& failure() const { return failure_; }
    // What the server has said so far.
    std::string log() { return output_ ? output_->text() : std::string(); }

    // Ends the server with `signal` and waits until it has ended: its
    // clients lose their display, as when Ctrl-C in the terminal that started
    // it (SIGINT) ends it before them.
    void endServer(int signal);

    // Starts watching the screen for windows being shown, through one client
    // that stays connected: clients that come and go while a program connects
    // can make the server refuse that program. True once it watches, within
    // `limit`.
    bool watchWindows(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Whether a window has been shown since `watchWindows`.
    bool windowShown();

    // The names of the windows shown (mapped and viewable) on the display's
    // screen, its top-level windows and their children, as `xwininfo` lists them.
    std::vector<std::string> shownWindowNames();

private:
    // One server on display `number`; true once it takes clients.
    bool startOn(unsigned number, std::chrono::steady_clock::time_point deadline);
    void stop(int signal);
    void stopWatching();

    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<OutputReader> output_;
    std::unique_ptr<ChildProcess> watcher_;
    std::unique_ptr<OutputReader> watched_;
    std::string failure_;
    std::string name_;
};

}  // namespace quillmere::testkit
