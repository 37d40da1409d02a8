/*
 * Builds, checks and converts snapshots, which tie a payload to the hash of its canonical JSON
 * text. make() computes that hash, while fromJSON() keeps the one found in the document;
 * verifyHash() is the separate step that recomputes it and compares. JSONCoder joins jsonValue()
 * and fromJSON() to the canonical encoder and decoder, so bytes pass through a JSONValue in both
 * directions. checkPayloadDepth() is also a call of its own, made by neither make() nor
 * fromJSON().
 */
#include "SyncCore/Model/Snapshot.hpp"

#include "Platform/ISO8601.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/ItemName.hpp"
#include "SyncCore/Model/SHA256.hpp"
#include "SyncCore/Model/SnapshotError.hpp"

#include <string>
#include <utility>
#include <vector>

namespace quillmere {

// The hash covers the payload alone: a change to item, vector, writtenAt or writtenBy leaves it as
// it was.
std::string payloadHash(const JSONValue& payload) {
    return SHA256::hex(CanonicalJSON::encode(payload));
}

Snapshot Snapshot::make(std::string item, JSONValue payload, VersionVector vector, Date writtenAt,
                        MachineID writtenBy) {
    ItemName::validate(item);
    // Must come before the payload is moved into the result below, or there would be nothing left
    // to hash.
    std::string hash = payloadHash(payload);
    return Snapshot{std::move(item), std::move(payload), std::move(hash), std::move(vector), writtenAt,
                    std::move(writtenBy)};
}

void Snapshot::verifyHash() const {
    std::string actual = payloadHash(payload);
    if (actual != hash) {
        throw SnapshotError::hashMismatch(hash, std::move(actual));
    }
}

void Snapshot::checkPayloadDepth(const JSONValue& payload) {
    // The limit itself passes: a depth of 125 is accepted and 126 throws.
    if (CanonicalJSON::nestingDepth(payload) > maximumPayloadDepth) {
        throw SnapshotError::malformedSnapshot("Payload nests deeper than " + std::to_string(maximumPayloadDepth) +
                                               " levels");
    }
}

JSONValue Snapshot::jsonValue() const {
    JSONObject object;
    object.set("item", item);
    object.set("payload", payload);
    object.set("hash", hash);
    object.set("vector", vector.jsonValue());
    object.set("writtenAt", ISO8601::formatWithFractionalSeconds(writtenAt));
    object.set("writtenBy", writtenBy.rawValue);
    return JSONValue(std::move(object));
}

Snapshot Snapshot::fromJSON(const JSONValue& document) {
    const auto fail = [](const char* message) { return SnapshotError::malformedSnapshot(message); };
    if (!document.objectValue()) throw fail("Top-level value is not an object");

    const JSONValue* item = document.member("item");
    if (!item || !item->stringValue()) throw fail("Missing or non-string 'item'");
    ItemName::validate(*item->stringValue());

    const JSONValue* payload = document.member("payload");
    // Only absence is refused here; the payload's JSON type is not restricted.
    if (!payload) throw fail("Missing 'payload'");

    const JSONValue* hash = document.member("hash");
    if (!hash || !hash->stringValue()) throw fail("Missing or non-string 'hash'");

    const JSONValue* vector = document.member("vector");
    if (!vector || !vector->objectValue()) throw fail("Missing or non-object 'vector'");
    VersionVector versions;
    for (const auto& [key, value] : *vector->objectValue()) {
        const auto count = value.intValue();
        // Zero is accepted and stored as an explicit entry, which operator== tells apart from an
        // absent machine though compare() does not. Refusing negatives keeps the cast below from
        // turning -1 into 18446744073709551615.
        if (!count || *count < 0) {
            throw SnapshotError::malformedSnapshot("Vector counter for '" + key +
                                                   "' is not a non-negative integer");
        }
        versions.counters[MachineID(key)] = static_cast<std::uint64_t>(*count);
    }

    const JSONValue* writtenAt = document.member("writtenAt");
    // Stays empty when the member is absent, is not a string or doesn't parse, so the one check
    // below covers all three.
    std::optional<Date> date;
    if (writtenAt && writtenAt->stringValue()) {
        date = ISO8601::parseWithFractionalSeconds(*writtenAt->stringValue());
    }
    if (!date) throw fail("Missing or unparseable 'writtenAt'");

    const JSONValue* writtenBy = document.member("writtenBy");
    if (!writtenBy || !writtenBy->stringValue()) throw fail("Missing or non-string 'writtenBy'");

    return Snapshot{*item->stringValue(), *payload, *hash->stringValue(), std::move(versions), *date,
                    MachineID(*writtenBy->stringValue())};
}

std::string Snapshot::JSONCoder::encode(const Snapshot& snapshot) const {
    return CanonicalJSON::encode(snapshot.jsonValue());
}

Snapshot Snapshot::JSONCoder::decode(std::string_view bytes) const {
    return Snapshot::fromJSON(CanonicalJSON::decode(bytes));
}

}  // namespace quillmere
