/*
 * Converts the state kept for one item to a JSON object and back. Apart from the item name, each
 * field is optional, and an absent key stands for an empty one in both directions. Reading is
 * strict about the name, the snapshot and the conflict, but lets a hash or time of the wrong type
 * count as absent.
 */
#include "SyncCore/Model/ItemState.hpp"

#include "Platform/ISO8601.hpp"
#include "Platform/PersistenceError.hpp"
#include "SyncCore/Model/ItemName.hpp"
#include "SyncCore/Model/SnapshotError.hpp"

namespace quillmere {

JSONValue ItemState::jsonValue() const {
    JSONObject object;
    object.set("item", item);
    if (lastSynced) object.set("lastSynced", lastSynced->jsonValue());
    if (appliedHash) object.set("appliedHash", *appliedHash);
    if (lastLocalHash) object.set("lastLocalHash", *lastLocalHash);
    if (conflict) object.set("conflict", conflict->jsonValue());
    if (lastSyncedAt) object.set("lastSyncedAt", ISO8601::formatWithFractionalSeconds(*lastSyncedAt));
    if (lastLocalChangeAt) {
        object.set("lastLocalChangeAt", ISO8601::formatWithFractionalSeconds(*lastLocalChangeAt));
    }
    return JSONValue(std::move(object));
}

ItemState ItemState::fromJSON(const JSONValue& document) {
    const auto fail = [](std::string message) { return PersistenceError::malformedItemState(std::move(message)); };
    if (!document.objectValue()) throw fail("Top-level value is not an object");

    ItemState state;
    state.item = ItemName::member(document, fail);

    if (const JSONValue* synced = document.member("lastSynced")) {
        // Once the key is present its value has to parse; a failure rejects the whole state
        // instead of leaving lastSynced empty.
        try {
            state.lastSynced = Snapshot::fromJSON(*synced);
        } catch (const SnapshotError& e) {
            throw fail("Malformed 'lastSynced': " + e.description());
        }
    }
    if (const JSONValue* conflict = document.member("conflict")) {
        state.conflict = Conflict::fromJSON(*conflict);  // its own error passes on unwrapped
    }
    // Three outcomes: a missing or non-string member means no date, a string that parses gives
    // one, and a string that does not parse throws.
    const auto date = [&](const char* key, const char* message) -> std::optional<Date> {
        const JSONValue* value = document.member(key);
        if (!value || !value->stringValue()) return std::nullopt;
        auto parsed = ISO8601::parseWithFractionalSeconds(*value->stringValue());
        if (!parsed) throw fail(message);
        return parsed;
    };
    state.lastSyncedAt = date("lastSyncedAt", "Unparseable 'lastSyncedAt'");
    state.lastLocalChangeAt = date("lastLocalChangeAt", "Unparseable 'lastLocalChangeAt'");
    // A value of another type, such as a number, reads as no hash and raises no error.
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const JSONValue* value = document.member(key);
        if (value && value->stringValue()) return *value->stringValue();
        return std::nullopt;
    };
    state.appliedHash = text("appliedHash");
    state.lastLocalHash = text("lastLocalHash");
    return state;
}

}  // namespace quillmere
