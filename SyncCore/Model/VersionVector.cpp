/*
 * Keeps a counter for each machine and decides from them whether one state follows another or the
 * two have diverged. incremented() and merged() work on a copy and leave their own object
 * unchanged.
 */
#include "SyncCore/Model/VersionVector.hpp"

#include <algorithm>
#include <stdexcept>

namespace quillmere {

std::uint64_t VersionVector::operator[](const MachineID& machine) const {
    const auto it = counters.find(machine);
    return it == counters.end() ? 0 : it->second;
}

// Each side is greater if it leads on at least one machine. For {a:2, b:1} against {a:1, b:3}, a
// sets thisGreater and b sets otherGreater, so the result is concurrent.
VersionVector::Ordering VersionVector::compare(const VersionVector& other) const {
    bool thisGreater = false;
    bool otherGreater = false;
    for (const auto& [machine, count] : counters) {
        const std::uint64_t theirs = other[machine];
        if (count > theirs) thisGreater = true;
        if (count < theirs) otherGreater = true;
    }
    for (const auto& [machine, count] : other.counters) {
        // Catches machines the first loop can't see. The count > 0 test makes an explicit 0 equal
        // to an absent entry.
        if (!counters.contains(machine) && count > 0) otherGreater = true;
    }
    if (thisGreater && otherGreater) return Ordering::concurrent;
    if (thisGreater) return Ordering::after;
    if (otherGreater) return Ordering::before;
    return Ordering::equal;
}

bool VersionVector::dominatesOrEquals(const VersionVector& other) const {
    const Ordering o = compare(other);
    return o == Ordering::equal || o == Ordering::after;
}

VersionVector VersionVector::incremented(const MachineID& machine) const {
    VersionVector copy = *this;
    // A machine not yet listed is inserted at 0, so its first increment gives 1.
    std::uint64_t& count = copy.counters[machine];
    if (count >= maximumCounter) {
        throw std::overflow_error("Version counter for '" + machine.rawValue +
                                  "' is at its largest value and cannot be incremented");
    }
    ++count;
    return copy;
}

VersionVector VersionVector::merged(const VersionVector& other) const {
    VersionVector copy = *this;
    for (const auto& [machine, count] : other.counters) {
        // Takes the larger counter per machine: {a:2} merged with {a:1, b:3} gives {a:2, b:3},
        // which dominates or equals both inputs.
        auto& mine = copy.counters[machine];
        mine = std::max(mine, count);
    }
    return copy;
}

JSONValue VersionVector::jsonValue() const {
    JSONObject object;
    for (const auto& [machine, count] : counters) {
        // Counters above the JSON integer range never come from a document, and
        // incremented() refuses to produce one.
        object.set(machine.rawValue, JSONValue(static_cast<std::int64_t>(std::min(count, maximumCounter))));
    }
    return JSONValue(std::move(object));
}

}  // namespace quillmere
