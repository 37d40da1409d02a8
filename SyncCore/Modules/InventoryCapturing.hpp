#pragma once

#include "SyncCore/Model/JSONValue.hpp"

namespace quillmere {

// A module whose settings area looks different in a machine inventory than in
// what it syncs. The inventory collector asks a module that implements this
// (found with dynamic_cast) for `captureForInventory()` in place of `capture()`.
class InventoryCapturing {
public:
    virtual ~InventoryCapturing() = default;

    // The payload the inventory shows for the module's settings area. May throw.
    virtual JSONValue captureForInventory() = 0;
};

}  // namespace quillmere
