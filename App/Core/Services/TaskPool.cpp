#include "App/Core/Services/TaskPool.hpp"

#include "Platform/ThreadReaper.hpp"

#include <algorithm>

namespace quillmere {

ThreadTaskPool::ThreadTaskPool(std::size_t threads) {
    threads = std::max<std::size_t>(threads, 1);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this, ended = ended_] { loop(*ended); });
}

ThreadTaskPool::~ThreadTaskPool() { stop(); }

void ThreadTaskPool::stop() {
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& t : threads) {
        if (t.get_id() == std::this_thread::get_id()) {
            // Work of this pool stops it: its thread returns once the work
            // is over, without touching the pool again, and the reaper joins it.
            ended_->store(true);
            ThreadReaper::adopt(std::move(t));
        } else {
            t.join();
        }
    }
}

void ThreadTaskPool::run(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void ThreadTaskPool::loop(const std::atomic<bool>& ended) {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        work = nullptr;  // what it held may queue more work: let go outside the lock
        if (ended) {
            // The work released the pool: nothing of it is left to touch.
            lock.release();
            return;
        }
        lock.lock();
    }
}

}  // namespace quillmere
