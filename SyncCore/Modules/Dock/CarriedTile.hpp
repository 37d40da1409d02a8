#pragma once

#include "SyncCore/Model/JSONValue.hpp"

#include <cstdint>

namespace quillmere {

// A Dock app tile from a payload whose app this Mac does not have, kept with the
// 0-based position it held in the payload's "persistent-apps" list so that later
// captures can put it back where it was.
struct CarriedTile {
    std::int64_t index = 0;
    JSONValue entry;

    friend bool operator==(const CarriedTile&, const CarriedTile&) = default;
};

}  // namespace quillmere
