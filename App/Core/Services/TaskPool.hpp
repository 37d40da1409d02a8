#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmere {

// Where the model sends slow work (captures, comparisons, pairing, installs)
// so the main thread stays free.
class TaskPool {
public:
    virtual ~TaskPool() = default;
    // Runs `work` on some thread of the pool. `work` must not throw; wrap it
    // (see Background.hpp) so its outcome goes back to the main thread.
    virtual void run(std::function<void()> work) = 0;
};

// A fixed set of threads. `stop` (and the destructor) waits for the work
// under way and drops work not yet started; after it, `run` drops its work.
class ThreadTaskPool final : public TaskPool {
public:
    explicit ThreadTaskPool(std::size_t threads = 4);
    ~ThreadTaskPool() override;
    ThreadTaskPool(const ThreadTaskPool&) = delete;
    ThreadTaskPool& operator=(const ThreadTaskPool&) = delete;

    void run(std::function<void()> work) override;
    // Idempotent. Joins every thread but the caller's own.
    void stop();

private:
    // `ended` outlives the pool: set when work on this thread released the
    // pool, so the thread returns without touching it again.
    void loop(const std::atomic<bool>& ended);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::jthread> threads_;
};

// Runs the work at once on the caller's thread: deterministic tests, where
// the main executor then delivers the outcome when the test runs it.
class InlineTaskPool final : public TaskPool {
public:
    void run(std::function<void()> work) override { work(); }
};

}  // namespace quillmere
