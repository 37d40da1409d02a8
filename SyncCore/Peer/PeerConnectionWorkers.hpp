#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillmere {

// The connection threads of a peer server. A thread that has served its
// connection waits for the next one instead of ending, so admitting a
// connection wakes a thread rather than creating one; at most `keepIdle`
// wait at a time, the others end. Idle threads hold only this pool, never
// the server. Every thread is joined: those that end on their own by the
// next `submit`, the rest by `stop`.
class PeerConnectionWorkers : public std::enable_shared_from_this<PeerConnectionWorkers> {
public:
    PeerConnectionWorkers(std::size_t keepIdle, std::string threadName);
    ~PeerConnectionWorkers();
    PeerConnectionWorkers(const PeerConnectionWorkers&) = delete;
    PeerConnectionWorkers& operator=(const PeerConnectionWorkers&) = delete;

    // Runs `job` on an idle thread or on a new one. Throws std::system_error
    // when no thread can be made. After `stop` nothing runs and this returns false.
    bool submit(std::function<void()> job);
    // Idle threads end at once; running jobs are waited for up to `bound` and
    // every thread that has ended by then is joined. A job still running
    // after that (a handler that doesn't return) keeps its thread, which
    // ends on its own once the job does. Called from one of the pool's own
    // threads, that thread is left to end by itself. Returns whether every
    // other thread was joined.
    bool stop(std::chrono::milliseconds bound);
    // Threads whose work has not yet ended.
    std::size_t liveThreads() const;

private:
    void work(std::function<void()> first);
    // Under `mutex_`: the threads that have ended, to be joined outside the lock.
    std::vector<std::thread> takeFinished();

    const std::size_t keepIdle_;
    const std::string threadName_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> jobs_;
    std::size_t waiting_ = 0;
    std::size_t live_ = 0;
    bool stopped_ = false;
    std::map<std::thread::id, std::thread> threads_;
    std::vector<std::thread> finished_;
};

}  // namespace quillmere
