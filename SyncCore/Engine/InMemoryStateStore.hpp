#pragma once

#include "SyncCore/Engine/StateStore.hpp"

#include <map>
#include <mutex>

namespace quillmere {

// States kept in memory, for an engine without files. Share one instance (by
// shared_ptr) and every holder sees the same records; each operation holds the
// lock for its whole duration and calls out to nothing while holding it. Names
// are not checked and nothing fails.
class InMemoryStateStore final : public StateStore {
public:
    explicit InMemoryStateStore(std::map<std::string, ItemState, std::less<>> initial = {})
        : storage_(std::move(initial)) {}
    InMemoryStateStore(const InMemoryStateStore&) = delete;
    InMemoryStateStore& operator=(const InMemoryStateStore&) = delete;

    std::optional<ItemState> load(std::string_view item) const override;
    void save(const ItemState& state) override;
    std::vector<std::string> allItems() const override;

private:
    mutable std::mutex lock_;
    std::map<std::string, ItemState, std::less<>> storage_;
};

}  // namespace quillmere
