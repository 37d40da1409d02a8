#pragma once

#include "SyncCore/Model/ItemState.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Where the engine keeps what it last synced, applied and captured per item.
class StateStore {
public:
    virtual ~StateStore() = default;

    // The stored state of `item`, or nothing when none is stored.
    virtual std::optional<ItemState> load(std::string_view item) const = 0;
    // Stores `state` under its own item name, replacing what was there.
    virtual void save(const ItemState& state) = 0;
    // The names of all items with stored state, ascending.
    virtual std::vector<std::string> allItems() const = 0;
};

}  // namespace quillmere
