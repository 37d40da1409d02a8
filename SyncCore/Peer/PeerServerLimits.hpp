#pragma once

#include <chrono>

namespace quillmere {

// The peer server's bounds beyond each receive's and each send's time-out.
// The application keeps these values; tests shorten them.
struct PeerServerLimits {
    using Duration = std::chrono::milliseconds;

    // From accept to the complete request, however slowly it trickles in.
    Duration requestDeadline = std::chrono::seconds(20);
    // How long a connection waits for its handler's answer.
    Duration handlerWait = std::chrono::seconds(60);
    // Threads beyond the places kept for handlers past their bound: the
    // first few stuck handlers cost no place, later ones each keep one until
    // they return, so stuck handlers never add more than this many threads.
    int overrunThreads = 4;
    // Receive and send time-outs of a connection turned away when full.
    Duration rejectTimeout = std::chrono::seconds(1);
    // Each accept wait; the accept thread notices a release this quickly.
    Duration acceptWait = std::chrono::milliseconds(100);
    // The first and the longest pause after accepting fails for want of
    // descriptors or memory; the pause doubles while it keeps failing.
    Duration acceptBackoff = std::chrono::milliseconds(10);
    Duration acceptBackoffMax = std::chrono::seconds(1);
    // How long a stop waits for handlers still running before it returns,
    // leaving their threads to be joined once they are done (their peers are
    // cut off at once).
    Duration stopWait = std::chrono::seconds(10);
};

}  // namespace quillmere
