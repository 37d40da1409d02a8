/*
 * Counts taken slots under one mutex, so testing the limit and taking a slot are a single step;
 * each successful tryAcquire needs one release.
 */
#include "SyncCore/Secure/DerivationLimiter.hpp"

namespace quillmere {

DerivationLimiter::DerivationLimiter(int limit) : limit_(limit) {}

bool DerivationLimiter::tryAcquire() {
    std::lock_guard guard(lock_);
    if (active_ >= limit_) return false;
    ++active_;
    return true;
}

void DerivationLimiter::release() {
    std::lock_guard guard(lock_);
    if (active_ > 0) --active_;
}

int DerivationLimiter::active() const {
    std::lock_guard guard(lock_);
    return active_;
}

}  // namespace quillmere
