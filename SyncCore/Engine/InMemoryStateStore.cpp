/*
 * Keeps item states in an ordered map behind one mutex and hands out copies, so a caller holds no
 * reference into the map once the lock is released.
 */
#include "SyncCore/Engine/InMemoryStateStore.hpp"

namespace quillmere {

std::optional<ItemState> InMemoryStateStore::load(std::string_view item) const {
    const std::lock_guard guard(lock_);
    const auto found = storage_.find(item);
    if (found == storage_.end()) return std::nullopt;
    return found->second;
}

void InMemoryStateStore::save(const ItemState& state) {
    const std::lock_guard guard(lock_);
    // Replaces a state already stored under the name, where a plain insert would keep the old one.
    storage_.insert_or_assign(state.item, state);
}

std::vector<std::string> InMemoryStateStore::allItems() const {
    const std::lock_guard guard(lock_);
    std::vector<std::string> items;
    items.reserve(storage_.size());
    for (const auto& entry : storage_) items.push_back(entry.first);
    return items;  // the map keeps them ascending
}

}  // namespace quillmere
