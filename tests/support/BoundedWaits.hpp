#pragma once

#include "Platform/BackgroundTask.hpp"
#include "Platform/Channel.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace quillmere::testkit {

// The next value of `channel`, waiting in real time at most `limit`: for
// streams fed by real file events or real threads.
template <typename T>
std::optional<T> nextWithin(Channel<T>& channel, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::stop_source expired;
    BackgroundTask watchdog([&expired, limit](std::stop_token cancelled) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait_for(lock, cancelled, limit, [] { return false; });
        if (!cancelled.stop_requested()) expired.request_stop();
    });
    return channel.next(expired.get_token());
}

// A value already buffered in `channel`, without waiting.
template <typename T>
std::optional<T> tryNext(Channel<T>& channel) {
    std::stop_source now;
    now.request_stop();
    return channel.next(now.get_token());
}

// Paces a loop that polls for something another thread or process does:
// a few yields first, for what is about to happen, then sleeps that double
// from 50 µs up to 2 ms, so that a long wait doesn't hold a core that the
// threads it waits for (or other tests running beside it) need.
class Backoff {
public:
    // Pauses once, never past `deadline`.
    void pause(std::chrono::steady_clock::time_point deadline) {
        if (yields_ < kYields) {
            ++yields_;
            std::this_thread::yield();
            return;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(sleep_, left));
        sleep_ = std::min<std::chrono::microseconds>(sleep_ * 2, kLongestSleep);
    }

private:
    static constexpr int kYields = 16;
    static constexpr std::chrono::microseconds kLongestSleep{2000};
    int yields_ = 0;
    std::chrono::microseconds sleep_{50};
};

// Waits (in real time, at most `limit`) until `done` holds, for things that
// happen on real threads without telling anyone.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Backoff backoff;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        backoff.pause(deadline);
    }
    return true;
}

}  // namespace quillmere::testkit
