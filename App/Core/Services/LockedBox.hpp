#pragma once

#include <mutex>
#include <utility>

namespace quillmere {

// A value that several threads read and write, one access at a time. A read
// followed by a write is two accesses, not one atomic step.
template <class T>
class LockedBox {
public:
    explicit LockedBox(T value = T{}) : stored_(std::move(value)) {}
    LockedBox(const LockedBox&) = delete;
    LockedBox& operator=(const LockedBox&) = delete;

    T get() const {
        std::lock_guard guard(lock_);
        return stored_;
    }
    void set(T value) {
        // The old value goes away outside the lock: releasing it may run a
        // destructor that waits (a server's threads, for instance).
        std::unique_lock guard(lock_);
        [[maybe_unused]] T old = std::exchange(stored_, std::move(value));
        guard.unlock();
    }

private:
    mutable std::mutex lock_;
    T stored_;
};

}  // namespace quillmere
