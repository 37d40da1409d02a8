#include "Platform/ThreadReaper.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

namespace quillmere {

namespace {

class Reaper {
public:
    ~Reaper() {
        std::jthread last;
        {
            std::lock_guard lock(mutex_);
            last = std::move(joiner_);
        }
        // Joins the joiner, which returns once every adopted thread is joined.
        if (last.joinable()) last.join();
    }

    void adopt(std::jthread thread) {
        std::jthread finished;
        std::lock_guard lock(mutex_);
        adopted_.push_back(std::move(thread));
        if (running_) return;
        // The previous joiner has found nothing left and is returning (or has
        // returned): joined by the new one, never waited for here.
        finished = std::move(joiner_);
        running_ = true;
        try {
            joiner_ = std::jthread([this, previous = std::move(finished)]() mutable {
                if (previous.joinable()) previous.join();
                join();
            });
        } catch (const std::system_error&) {
            // No thread to join them now: what was adopted is joined when the
            // reaper itself ends with the process.
            running_ = false;
        }
    }

private:
    void join() {
        std::unique_lock lock(mutex_);
        while (!adopted_.empty()) {
            std::vector<std::jthread> batch;
            batch.swap(adopted_);
            lock.unlock();
            for (auto& thread : batch) {
                if (thread.joinable()) thread.join();
            }
            batch.clear();
            lock.lock();
        }
        running_ = false;
    }

    std::mutex mutex_;
    std::vector<std::jthread> adopted_;
    bool running_ = false;
    std::jthread joiner_;
};

Reaper& reaper() {
    static Reaper instance;
    return instance;
}

}  // namespace

void ThreadReaper::adopt(std::jthread thread) {
    if (!thread.joinable()) return;
    thread.request_stop();
    reaper().adopt(std::move(thread));
}

}  // namespace quillmere
