#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quillmere {

// The requests to end that reach a program from outside: SIGTERM (`kill`, a
// logout, the system shutting down), SIGINT (Ctrl-C in its terminal) and
// SIGHUP (its terminal gone). While an object of this type lives they no
// longer end the process on the spot: each one's number goes down a pipe whose
// reading end the program's event loop watches, so that it can end by its own
// ordered path. The handler does nothing else: writing to a pipe is one of the
// few things a signal handler may safely do. A signal the process was started
// ignoring (under `nohup`, say) stays ignored. One object per process at a time.
class TerminationSignals final {
public:
    // Throws std::system_error when the pipe can't be made or a handler can't
    // be set, std::logic_error while another object lives.
    TerminationSignals();
    // Gives the signals back to what handled them before.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether `signal` comes down the pipe: one of the three, not ignored at start.
    bool handles(int signal) const;
    // Readable from the moment a signal has come until `take` has read it.
    int descriptor() const;
    // The signals that came since the last call, in order of arrival; never blocks.
    std::vector<int> take();

    // Whether `signal` is a person's own request to end (`kill`, Ctrl-C),
    // rather than the terminal going (SIGHUP), which a logout also sends
    // after SIGTERM.
    static bool asksToEnd(int signal) noexcept;

    // "SIGTERM", "SIGINT" or "SIGHUP"; any other number in decimal.
    static std::string name(int signal);

private:
    struct Previous;
    std::unique_ptr<Previous> previous_;
};

}  // namespace quillmere
