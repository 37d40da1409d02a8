#pragma once

#include <mutex>

namespace quillmere {

// Bounds how many key derivations run at once on the answering Mac.
class DerivationLimiter {
public:
    explicit DerivationLimiter(int limit);

    // Takes a slot when fewer than `limit` are taken.
    bool tryAcquire();
    // Gives a slot back; never below zero.
    void release();
    int active() const;

private:
    const int limit_;
    mutable std::mutex lock_;
    int active_ = 0;
};

}  // namespace quillmere
