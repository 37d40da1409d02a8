#pragma once

#include "Platform/Clock.hpp"
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillmere {

// This Mac's last captured inventory and the moment its capture ended, so a
// burst of peer requests (or a peer request right after a comparison) doesn't
// capture again. A capture runs outside the lock: a slow capture never blocks
// callers that could reuse a fresh value, and two callers that miss at once
// each capture; the last to finish stays.
class InventoryCache {
public:
    using Capture = std::function<MachineInventory()>;
    using Now = std::function<Date()>;

    explicit InventoryCache(Now now);

    // The stored inventory when its age is at most `maxAge` seconds (an age
    // below zero, after the clock went back, counts as fresh); otherwise the
    // result of `collect`, stored with the time it ended.
    MachineInventory get(double maxAge, const Capture& collect);
    // The same, shared: while the stored inventory stays fresh every caller
    // gets that one capture.
    std::shared_ptr<const MachineInventory> shared(double maxAge, const Capture& collect);

    // Drops the stored inventory; its time stays.
    void invalidate();

    bool holdsValue() const;

private:
    Now now_;
    mutable std::mutex lock_;
    std::shared_ptr<const MachineInventory> value_;
    Date at_ = Date::min();
};

}  // namespace quillmere
