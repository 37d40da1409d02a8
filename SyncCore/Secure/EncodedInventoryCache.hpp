#pragma once

#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace quillmere {

// The JSON bytes of the inventory this Mac last served, kept while the
// inventory stays the same. Peers ask for the same inventory again and again
// (the app's own cache hands out one capture for 20 s), and writing a few
// hundred kilobytes of JSON costs several times what sealing them does. The
// bytes are reused only for an inventory equal, member by member, to the one
// they were written from, so a changed inventory is always written afresh.
// What is sealed stays fresh per request: the nonce and the associated data
// are the caller's, never kept here. Safe to call from any thread; the lock
// is held only to read or swap the kept pair, never while comparing or writing.
class EncodedInventoryCache {
public:
    // The bytes of `MachineInventory::encoded()` for this inventory. Throws
    // what encoding throws; nothing is kept then. The very capture the bytes
    // were written from is known without comparing it.
    std::shared_ptr<const std::string> encoded(std::shared_ptr<const MachineInventory> inventory);
    std::shared_ptr<const std::string> encoded(MachineInventory inventory);

private:
    struct Kept {
        std::shared_ptr<const MachineInventory> inventory;
        std::string bytes;
    };

    std::mutex lock_;
    std::shared_ptr<const Kept> kept_;
};

}  // namespace quillmere
