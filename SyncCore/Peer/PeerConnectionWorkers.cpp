#include "SyncCore/Peer/PeerConnectionWorkers.hpp"

#include "Platform/ThreadName.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>

namespace quillmere {

// What the threads share with the pool. The threads hold it themselves, so a
// job that releases the pool's owner (and so the pool) leaves its thread
// something to return to.
struct PeerConnectionWorkers::State {
    explicit State(std::string name) : threadName(std::move(name)) {}

    const std::string threadName;
    mutable std::mutex mutex;
    std::condition_variable_any wake;
    std::condition_variable ended;
    std::deque<std::function<void()>> jobs;
    std::size_t waiting = 0;
    std::size_t busy = 0;
    bool stopped = false;

    void work(std::stop_token stop) {
        ThreadName::setCurrent(threadName);
        std::unique_lock lock(mutex);
        while (true) {
            ++waiting;
            wake.wait(lock, stop, [this] { return stopped || !jobs.empty(); });
            --waiting;
            if (stopped || stop.stop_requested() || jobs.empty()) return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            ++busy;
            lock.unlock();
            job();
            // Whatever the job held goes before the thread reports itself
            // free: the stop that waits for free threads then finds nothing
            // of the job's left.
            job = nullptr;
            lock.lock();
            --busy;
            ended.notify_all();
        }
    }
};

PeerConnectionWorkers::PeerConnectionWorkers(std::size_t capacity, std::string threadName)
    : capacity_(capacity), state_(std::make_shared<State>(std::move(threadName))) {}

PeerConnectionWorkers::~PeerConnectionWorkers() {
    stop(std::chrono::milliseconds(0));
    std::vector<std::unique_ptr<BackgroundTask>> threads;
    {
        std::lock_guard guard(state_->mutex);
        threads.swap(threads_);
    }
    // Joins each, however long its job still runs. Destroyed on one of its own
    // threads (a job let go of the pool's owner) the pool cannot wait for that
    // thread; the thread then returns only to the shared state and ends.
    threads.clear();
}

bool PeerConnectionWorkers::submit(std::function<void()> job) {
    std::lock_guard guard(state_->mutex);
    if (state_->stopped) return false;
    state_->jobs.push_back(std::move(job));
    if (state_->waiting >= state_->jobs.size()) {
        state_->wake.notify_one();
    } else if (threads_.size() < capacity_) {
        try {
            threads_.push_back(
                std::make_unique<BackgroundTask>([state = state_](std::stop_token stop) { state->work(stop); }));
        } catch (...) {
            state_->jobs.pop_back();
            throw;
        }
    }
    return true;
}

bool PeerConnectionWorkers::stop(std::chrono::milliseconds bound) {
    std::vector<std::unique_ptr<BackgroundTask>> joinable;
    {
        std::unique_lock lock(state_->mutex);
        state_->stopped = true;
        state_->jobs.clear();
        for (const auto& thread : threads_) thread->cancel();
        state_->wake.notify_all();
        const bool fromOwnThread =
            std::any_of(threads_.begin(), threads_.end(), [](const auto& thread) { return thread->isCurrentThread(); });
        const std::size_t own = fromOwnThread ? 1 : 0;
        if (!state_->ended.wait_for(lock, bound, [&] { return state_->busy <= own; })) return false;
        joinable.swap(threads_);
    }
    joinable.clear();
    return true;
}

std::size_t PeerConnectionWorkers::threadCount() const {
    std::lock_guard guard(state_->mutex);
    return threads_.size();
}

}  // namespace quillmere
