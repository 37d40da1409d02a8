/*
 * Converts a configuration to and from its carrying JSON form. fromJSON tests the type of each
 * part before reading it and throws at the first mismatch, so a caller gets a complete
 * configuration or none. Item names pass through without a validity check.
 */
#include "SyncCore/Engine/EngineConfig.hpp"

#include "Platform/PersistenceError.hpp"

namespace quillmere {

JSONValue EngineConfig::jsonValue() const {
    JSONValue::Array items;
    items.reserve(enabledItems.size());
    // The set iterates in ascending order, so equal configurations give the same array.
    for (const auto& item : enabledItems) items.emplace_back(item);
    JSONObject pinned;
    for (const auto& [item, machine] : pins) pinned.set(item, machine.rawValue);
    JSONObject object;
    object.set("enabledItems", JSONValue(std::move(items)));
    object.set("pins", JSONValue(std::move(pinned)));
    return JSONValue(std::move(object));
}

EngineConfig EngineConfig::fromJSON(const JSONValue& document) {
    const auto fail = [](const char* message) { return PersistenceError::malformedConfig(message); };
    // The typed accessors return null for another JSON type, so each is tested before it is
    // dereferenced.
    if (!document.objectValue()) throw fail("Top-level value is not an object");

    const JSONValue* items = document.member("enabledItems");
    if (!items || !items->arrayValue()) throw fail("Missing or non-array 'enabledItems'");
    const JSONValue* pins = document.member("pins");
    if (!pins || !pins->objectValue()) throw fail("Missing or non-object 'pins'");

    EngineConfig config;
    for (const JSONValue& item : *items->arrayValue()) {
        if (!item.stringValue()) throw fail("Non-string entry in 'enabledItems'");
        // A name listed twice ends up once in the set: ["dock", "dock"] gives one enabled item.
        config.enabledItems.insert(*item.stringValue());
    }
    for (const auto& [item, machine] : *pins->objectValue()) {
        if (!machine.stringValue()) throw fail("Non-string machine identifier in 'pins'");
        config.pins.emplace(item, MachineID(*machine.stringValue()));
    }
    return config;
}

}  // namespace quillmere
