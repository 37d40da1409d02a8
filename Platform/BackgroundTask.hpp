#pragma once

#include <atomic>
#include <functional>
#include <stop_token>
#include <sys/types.h>
#include <thread>

namespace quillmere {

// One background thread that can be asked to stop. `cancel` only asks;
// `cancelAndWait` (and the destructor) also waits until the thread has ended and
// the system no longer lists it, so the owner can tell that nothing of the task
// is left. Called from the task's own thread, waiting is impossible: the thread
// goes to the ThreadReaper, which joins it once the body has returned.
class BackgroundTask {
public:
    explicit BackgroundTask(std::function<void(std::stop_token)> body);
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    void cancel() noexcept;
    void cancelAndWait();
    bool isCurrentThread() const noexcept;

private:
    std::atomic<pid_t> tid_{0};
    std::jthread thread_;
};

}  // namespace quillmere
