/*
 * Reuses a stored inventory while it is young enough and otherwise captures a new one, with one
 * mutex guarding the value and its time together.
 */
#include "App/Core/Services/InventoryCache.hpp"

#include <chrono>
#include <utility>

namespace quillmere {

InventoryCache::InventoryCache(Now now) : now_(std::move(now)) {}

MachineInventory InventoryCache::get(double maxAge, const Capture& collect) { return *shared(maxAge, collect); }

std::shared_ptr<const MachineInventory> InventoryCache::shared(double maxAge, const Capture& collect) {
    {
        std::lock_guard guard(lock_);
        if (value_) {
            const std::chrono::duration<double> elapsed = now_() - at_;
            if (elapsed.count() <= maxAge) return value_;
        }
    }
    // If collect throws, the earlier value and time stay as they were.
    auto captured = std::make_shared<const MachineInventory>(collect());
    // Age counts from here: after a 20-second capture the value starts at 0, not 20.
    const Date ended = now_();
    std::lock_guard guard(lock_);
    value_ = captured;
    at_ = ended;
    return captured;
}

void InventoryCache::invalidate() {
    std::lock_guard guard(lock_);
    value_.reset();
}

bool InventoryCache::holdsValue() const {
    std::lock_guard guard(lock_);
    return value_ != nullptr;
}

}  // namespace quillmere
