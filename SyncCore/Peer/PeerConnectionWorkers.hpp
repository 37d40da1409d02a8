#pragma once

#include "Platform/BackgroundTask.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere {

// The connection threads of a peer server: at most `capacity` of them, made
// as connections need them and kept, waiting, for the next one. A job that
// finds every thread busy waits for the first to come free; the server hands
// out no more jobs than it has places, so that wait lasts only while a thread
// closes the connection it has just answered. The pool owns its threads and
// joins every one of them.
class PeerConnectionWorkers {
public:
    PeerConnectionWorkers(std::size_t capacity, std::string threadName);
    // Stops the pool and joins every thread, waiting for jobs still running.
    ~PeerConnectionWorkers();
    PeerConnectionWorkers(const PeerConnectionWorkers&) = delete;
    PeerConnectionWorkers& operator=(const PeerConnectionWorkers&) = delete;

    // Runs `job` on a waiting thread, a new one, or the next to come free.
    // Throws std::system_error when a needed thread cannot be made. After
    // `stop` nothing runs and this returns false.
    bool submit(std::function<void()> job);
    // Jobs not yet started are dropped; running ones are waited for up to
    // `bound`. When all have ended by then (the one calling, if it is one of
    // the pool's own threads, aside) every thread is joined and this returns
    // true. Otherwise the threads stay with the pool, which joins them when
    // it is destroyed.
    bool stop(std::chrono::milliseconds bound);
    // Threads made and not yet joined.
    std::size_t threadCount() const;

private:
    struct State;

    const std::size_t capacity_;
    const std::shared_ptr<State> state_;
    // Guarded by state_->mutex.
    std::vector<std::unique_ptr<BackgroundTask>> threads_;
};

}  // namespace quillmere
