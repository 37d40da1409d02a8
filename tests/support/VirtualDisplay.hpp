#pragma once

#include "Platform/ChildProcess.hpp"
#include "tests/support/OutputReader.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace quillmere::testkit {

// A virtual X display of the test's own (Xvfb, on a display number it picks
// free), for what only a real windowing system shows: a box that waits for a
// click. Listens on no network port; gone with the object.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The display's name (":N") once it takes clients, waiting at most
    // `limit`; empty with the reason in `failure()` when it doesn't.
    std::string name(std::chrono::milliseconds limit = std::chrono::seconds(30));
    const std::string& failure() const { return failure_; }

    // The names of the windows shown (mapped and viewable) on the display's
    // screen, its top-level windows and their children, as `xwininfo` lists them.
    std::vector<std::string> shownWindowNames();

private:
    ChildProcess server_;
    OutputReader output_;
    std::string failure_;
    std::string name_;
};

}  // namespace quillmere::testkit
