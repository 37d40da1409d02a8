#include "App/Core/Services/TaskPool.hpp"

#include "Platform/WorkerRelease.hpp"

#include <algorithm>

namespace quillmere {

ThreadTaskPool::ThreadTaskPool(std::size_t threads) {
    threads = std::max<std::size_t>(threads, 1);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

ThreadTaskPool::~ThreadTaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) {
        if (t.get_id() == std::this_thread::get_id()) {
            WorkerRelease::markOwnerDestroyed();
            t.detach();
        } else
            t.join();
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

void ThreadTaskPool::loop() {
    const WorkerRelease release;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        work = nullptr;  // what it held may queue more work: let go outside the lock
        if (release.ownerDestroyed()) return;
        lock.lock();
    }
}

}  // namespace quillmere
