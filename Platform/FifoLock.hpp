#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <mutex>

namespace quillmere {

// A lock handed to its waiters strictly in the order they asked for it: each
// caller draws a ticket and waits until that ticket is served, so nobody can
// overtake a caller that is already queued, and a release passes ownership
// straight to the next ticket. A queued caller cannot leave the queue. Not
// re-entrant.
class FifoLock {
public:
    FifoLock() = default;
    FifoLock(const FifoLock&) = delete;
    FifoLock& operator=(const FifoLock&) = delete;

    void lock() {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = nextTicket_++;
        served_.wait(guard, [&] { return serving_ == ticket; });
    }

    void unlock() {
        {
            std::lock_guard guard(mutex_);
            ++serving_;
        }
        served_.notify_all();
    }

    // Whether some caller holds the lock.
    bool isHeld() const {
        std::lock_guard guard(mutex_);
        return nextTicket_ != serving_;
    }

    // Callers waiting for the lock, not counting its holder.
    std::size_t waiterCount() const {
        std::lock_guard guard(mutex_);
        const std::uint64_t inLine = nextTicket_ - serving_;
        return inLine == 0 ? 0 : static_cast<std::size_t>(inLine - 1);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable served_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace quillmere
