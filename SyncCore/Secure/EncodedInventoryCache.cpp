/*
 * Hands out an inventory's JSON bytes, reusing the last pair when the inventory matches. The pair
 * is fetched under the lock but compared and encoded outside it, so two threads may both encode,
 * and the later swap stays.
 */
#include "SyncCore/Secure/EncodedInventoryCache.hpp"

#include <utility>

namespace quillmere {

std::shared_ptr<const std::string> EncodedInventoryCache::encoded(MachineInventory inventory) {
    return encoded(std::make_shared<const MachineInventory>(std::move(inventory)));
}

std::shared_ptr<const std::string> EncodedInventoryCache::encoded(std::shared_ptr<const MachineInventory> inventory) {
    std::shared_ptr<const Kept> kept;
    {
        std::lock_guard guard(lock_);
        kept = kept_;
    }
    // The bytes share their owner's life: whoever holds them keeps the pair.
    if (kept && (kept->inventory == inventory || *kept->inventory == *inventory)) {
        return std::shared_ptr<const std::string>(kept, &kept->bytes);
    }

    // Encoding has to precede the move on the next line; if it throws, the former pair stays kept.
    std::string bytes = inventory->encoded();
    auto fresh = std::make_shared<const Kept>(Kept{std::move(inventory), std::move(bytes)});
    {
        std::lock_guard guard(lock_);
        kept_ = fresh;
    }
    return std::shared_ptr<const std::string>(fresh, &fresh->bytes);
}

}  // namespace quillmere
