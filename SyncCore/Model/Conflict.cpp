/*
 * Writes a conflict as a JSON object and reads one back. Writing sets every field; reading checks
 * the plain members one after another, stops at the first that is missing or malformed, and builds
 * the result only once all parts have parsed. Both directions depend on the same side names and
 * the same date format, so a change on one side needs its match on the other.
 */
#include "SyncCore/Model/Conflict.hpp"

#include "Platform/ISO8601.hpp"
#include "Platform/PersistenceError.hpp"
#include "SyncCore/Model/ItemName.hpp"
#include "SyncCore/Model/SnapshotError.hpp"

namespace quillmere {

std::string_view Conflict::sideName(Side side) {
    return side == Side::local ? "local" : "remote";
}

// The match is exact: "Local" or an empty text gives no side, which fromJSON reports as an error.
std::optional<Conflict::Side> Conflict::sideNamed(std::string_view raw) {
    if (raw == "local") return Side::local;
    if (raw == "remote") return Side::remote;
    return std::nullopt;
}

JSONValue Conflict::jsonValue() const {
    JSONObject object;
    object.set("id", id.uuidString());
    object.set("item", item);
    object.set("local", local.jsonValue());
    object.set("remote", remote.jsonValue());
    object.set("detectedAt", ISO8601::formatWithFractionalSeconds(detectedAt));
    object.set("autoResolution", std::string(sideName(autoResolution)));
    object.set("resolvedByUser", resolvedByUser);
    return JSONValue(std::move(object));
}

Conflict Conflict::fromJSON(const JSONValue& document) {
    // Returns the error instead of throwing it, so that ItemName::member can throw the same kind
    // for a bad item name.
    const auto fail = [](std::string message) { return PersistenceError::malformedConflict(std::move(message)); };
    if (!document.objectValue()) throw fail("Top-level value is not an object");

    const JSONValue* idValue = document.member("id");
    std::optional<UUID> id;
    if (idValue && idValue->stringValue()) id = UUID::parse(*idValue->stringValue());
    if (!id) throw fail("Missing or non-UUID 'id'");

    std::string item = ItemName::member(document, fail);

    const JSONValue* local = document.member("local");
    if (!local) throw fail("Missing 'local'");
    const JSONValue* remote = document.member("remote");
    if (!remote) throw fail("Missing 'remote'");

    const JSONValue* detectedAtValue = document.member("detectedAt");
    std::optional<Date> detectedAt;
    if (detectedAtValue && detectedAtValue->stringValue()) {
        detectedAt = ISO8601::parseWithFractionalSeconds(*detectedAtValue->stringValue());
    }
    if (!detectedAt) throw fail("Missing or unparseable 'detectedAt'");

    const JSONValue* resolution = document.member("autoResolution");
    std::optional<Side> side;
    if (resolution && resolution->stringValue()) side = sideNamed(*resolution->stringValue());
    if (!side) throw fail("Missing or invalid 'autoResolution'");

    const JSONValue* resolved = document.member("resolvedByUser");
    // boolValue() gives an optional, so this tests whether a bool is there, not what it is: a
    // stored false passes.
    if (!resolved || !resolved->boolValue()) throw fail("Missing or non-bool 'resolvedByUser'");

    // The snapshots are read last, so the plain members' messages come first.
    const auto nested = [&](const JSONValue& value) {
        try {
            return Snapshot::fromJSON(value);
        } catch (const SnapshotError& e) {
            throw fail("Malformed nested snapshot: " + e.description());
        }
    };
    Snapshot localSnapshot = nested(*local);
    Snapshot remoteSnapshot = nested(*remote);

    // The values are matched to fields by position. Both snapshots have the same type, so swapping
    // them would still compile.
    return Conflict{*id,      std::move(item), std::move(localSnapshot), std::move(remoteSnapshot),
                    *detectedAt, *side,               *resolved->boolValue()};
}

}  // namespace quillmere
