#pragma once

#include "Platform/Clock.hpp"
#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Model/VersionVector.hpp"

#include <string>
#include <string_view>

namespace quillmere {

// One published copy of a settings area: payload, the SHA-256 of its canonical
// text, the version vector, and who wrote it when.
struct Snapshot {
    std::string item;
    JSONValue payload;
    std::string hash;
    VersionVector vector;
    Date writtenAt;
    MachineID writtenBy;

    // Validates the name first (nothing is hashed for an invalid one).
    static Snapshot make(std::string item, JSONValue payload, VersionVector vector, Date writtenAt,
                         MachineID writtenBy);

    // Throws SnapshotError::hashMismatch(stored, recomputed) when the payload moved.
    void verifyHash() const;

    // The deepest payload the system carries, counted as the JSON reader counts
    // (a scalar is one level). The documents that wrap a payload must stay
    // within the reader's 128 levels: a state file holding a conflict puts the
    // payload three levels deeper (state, conflict, snapshot).
    static constexpr int maximumPayloadDepth = 125;
    // Throws SnapshotError::malformedSnapshot when the payload nests deeper than
    // maximumPayloadDepth: whatever carried it could never be read back.
    static void checkPayloadDepth(const JSONValue& payload);

    JSONValue jsonValue() const;
    // Throws SnapshotError::malformedSnapshot or ::invalidItemName.
    static Snapshot fromJSON(const JSONValue& document);

    friend bool operator==(const Snapshot&, const Snapshot&) = default;

    // The byte form of a snapshot document stored or sent on its own.
    struct JSONCoder {
        std::string encode(const Snapshot& snapshot) const;
        Snapshot decode(std::string_view bytes) const;
    };
};

// SHA-256 hex of the payload's canonical text.
std::string payloadHash(const JSONValue& payload);

}  // namespace quillmere
