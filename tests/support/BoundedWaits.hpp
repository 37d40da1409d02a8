#pragma once

#include "Platform/BackgroundTask.hpp"
#include "Platform/Channel.hpp"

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

// Waits (in real time, at most `limit`) until `done` holds, for things that
// happen on real threads without telling anyone.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace quillmere::testkit
