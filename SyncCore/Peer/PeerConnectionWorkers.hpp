#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quillmere {

// The connection threads of a peer server. A thread that has served its
// connection waits for the next one instead of ending, so admitting a
// connection wakes a thread rather than creating one; at most `keepIdle`
// wait at a time, the others end. Idle threads hold only this pool, never
// the server, and end once the pool is stopped.
class PeerConnectionWorkers : public std::enable_shared_from_this<PeerConnectionWorkers> {
public:
    PeerConnectionWorkers(std::size_t keepIdle, std::string threadName);

    // Runs `job` on an idle thread or on a new one. Throws std::system_error
    // when no thread can be made.
    void submit(std::function<void()> job);
    // Idle threads end; running jobs finish first.
    void stop();

private:
    void work(std::function<void()> first);

    const std::size_t keepIdle_;
    const std::string threadName_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::size_t waiting_ = 0;
    bool stopped_ = false;
};

}  // namespace quillmere
