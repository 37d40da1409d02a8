#include "Platform/BackgroundTask.hpp"

#include "Platform/ThreadReaper.hpp"

#include <chrono>
#include <string>
#include <unistd.h>

namespace quillmere {

namespace {

// pthread_join returns as soon as the thread has released its identifier, a
// moment before the kernel drops the thread from the process; wait out that
// moment (briefly, and never for good) so a stopped task leaves nothing behind.
void awaitThreadGone(pid_t tid) {
    if (tid <= 0) return;
    const std::string entry = "/proc/self/task/" + std::to_string(tid);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (::access(entry.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
}

}  // namespace

BackgroundTask::BackgroundTask(std::function<void(std::stop_token)> body)
    : thread_([this, body = std::move(body)](std::stop_token stop) mutable {
          tid_.store(::gettid(), std::memory_order_release);
          tid_.notify_all();
          body(stop);
      }) {}

BackgroundTask::~BackgroundTask() {
    cancelAndWait();
}

void BackgroundTask::cancel() noexcept {
    thread_.request_stop();
}

bool BackgroundTask::isCurrentThread() const noexcept {
    return thread_.get_id() == std::this_thread::get_id();
}

void BackgroundTask::cancelAndWait() {
    thread_.request_stop();
    if (!thread_.joinable()) return;
    if (isCurrentThread()) {
        // The body released its own task: it ends when the body returns, and
        // the reaper joins it then.
        ThreadReaper::adopt(std::move(thread_));
        return;
    }
    tid_.wait(0, std::memory_order_acquire);
    const pid_t tid = tid_.load(std::memory_order_acquire);
    thread_.join();
    awaitThreadGone(tid);
}

}  // namespace quillmere
