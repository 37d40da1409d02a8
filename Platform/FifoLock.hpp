#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <mutex>

namespace quillmere {

// A lock handed to its waiters strictly in the order they asked for it: each
// caller draws a ticket and waits until that ticket is served, so nobody can
// overtake a caller that is already queued, and a release passes ownership
// straight to the next ticket, waking that caller alone (waking every waiter on
// each hand-over costs time in proportion to the queue). A queued caller cannot
// leave the queue. Not re-entrant.
class FifoLock {
public:
    FifoLock() = default;
    FifoLock(const FifoLock&) = delete;
    FifoLock& operator=(const FifoLock&) = delete;

    void lock() {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = nextTicket_++;
        if (serving_ == ticket) return;
        // Waiters line up in ticket order, so the front is always the next one.
        std::condition_variable served;
        waiters_.push_back(&served);
        served.wait(guard, [&] { return serving_ == ticket; });
    }

    void unlock() {
        std::lock_guard guard(mutex_);
        ++serving_;
        if (serving_ == nextTicket_) return;
        // Notified under the lock: the waiter (and its condition variable)
        // can't go before this returns.
        std::condition_variable* next = waiters_.front();
        waiters_.pop_front();
        next->notify_one();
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
    std::deque<std::condition_variable*> waiters_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace quillmere
