#pragma once

#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Model/MachineID.hpp"

#include <cstdint>
#include <map>

namespace quillmere {

// How many times each Mac has published an item. An absent entry counts as 0.
struct VersionVector {
    enum class Ordering { equal, before, after, concurrent };

    // Counters travel as JSON integers, so none may pass this.
    static constexpr std::uint64_t maximumCounter = 9'223'372'036'854'775'807ULL;

    std::map<MachineID, std::uint64_t> counters;

    static VersionVector empty() { return {}; }

    std::uint64_t operator[](const MachineID& machine) const;
    Ordering compare(const VersionVector& other) const;
    bool dominatesOrEquals(const VersionVector& other) const;
    // Throws std::overflow_error when the counter is already at maximumCounter,
    // so no document is ever written with a counter it can't hold.
    VersionVector incremented(const MachineID& machine) const;
    VersionVector merged(const VersionVector& other) const;

    // {"<machine>": counter, ...}
    JSONValue jsonValue() const;

    // Equality over the map as held (an explicit 0 differs from absence here;
    // use compare() for ordering).
    friend bool operator==(const VersionVector&, const VersionVector&) = default;
};

}  // namespace quillmere
