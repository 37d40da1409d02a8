#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

namespace quillmere {

class TerminationSignals;

// The last stretch of a program that is ending. Its ordered shutdown waits for
// work already under way, and some of that (a command that never returns, a
// peer that never answers) has no end of its own: while this object lives, a
// thread of its own calls `end` when `limit` passes, or at once when a
// SIGTERM or SIGINT comes (a second request to end: the person asking means
// it). Other signals that come meanwhile are taken and dropped: a logout
// sends SIGHUP after SIGTERM, and the shutdown goes on through it. Going away
// before then, the object calls nothing.
//
// `end` runs on that thread with the signal that came (nothing when the limit
// passed); in the program it ends the process (`endProcess`). What the
// program saves it writes whole by replacement, so ending it then tears no file.
class EndDeadline final {
public:
    using End = std::function<void(std::optional<int> signal)>;
    // Starts the deadline's thread running what it is given; a std::thread
    // by default. Tests make it fail as the system can.
    using StartThread = std::function<std::thread(std::function<void()> run)>;

    // Throws std::system_error when the thread's wake-up pipe can't be made or
    // the thread can't start; nothing is left open then.
    EndDeadline(TerminationSignals& signals, std::chrono::milliseconds limit, End end, const StartThread& start = {});
    // Wakes the thread and joins it; `end` is not called after this returns.
    ~EndDeadline();
    EndDeadline(const EndDeadline&) = delete;
    EndDeadline& operator=(const EndDeadline&) = delete;

    // Ends the process with `status` on the spot: no destructor runs and no
    // thread is waited for. Of the programs it started, those that only read
    // for it (`ChildProcess::Launch::endsWithProgram`) end with it; the others
    // (an install) are left to finish on their own; the process's temporary
    // folders (ProcessTemporaryFolder) go too. `lastWords` (a log line,
    // say) go to standard error first if they can go at once; they never
    // wait, neither for a lock nor for a reader: another thread may be stuck
    // writing there (a pipe nobody reads any more), and the end must come all
    // the same. Else they are dropped.
    [[noreturn]] static void endProcess(int status, std::string_view lastWords = {});

private:
    void watch(std::chrono::milliseconds limit, const End& end);

    TerminationSignals& signals_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
};

}  // namespace quillmere
