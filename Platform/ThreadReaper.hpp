#pragma once

#include <thread>

namespace quillmere {

// The owner of threads whose first owner was destroyed by one of the thread's
// own tasks (the task held that owner's last reference). Such an owner cannot
// join the thread it runs on: it hands the thread over here instead, having
// told it to end once the task is over, and the reaper joins it from a thread
// of its own. The reaper's thread runs only while it has threads to join and
// is itself joined before the next one starts and when the process ends.
//
// The app is built so that this never happens there (its threads are stopped
// from the main thread); it keeps the worker kit sound when a holder does let
// the last reference go on a worker.
class ThreadReaper {
public:
    // Takes `thread` over and joins it once it has ended. Never blocks.
    static void adopt(std::jthread thread);
};

}  // namespace quillmere
