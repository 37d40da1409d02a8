#pragma once

#include "SyncCore/Engine/PinRole.hpp"
#include "SyncCore/Model/JSONValue.hpp"

#include <functional>
#include <set>
#include <string>

namespace quillmere {

// What an engine is told for its whole life: the items automatic sync covers
// and the items pinned to one Mac. A changed configuration means a new engine.
struct EngineConfig {
    std::set<std::string, std::less<>> enabledItems;
    PinMap pins;

    // {"enabledItems": [names], "pins": {item: machine}}. config.json has a file
    // form of its own (ConfigStore); this one is for carrying a configuration.
    JSONValue jsonValue() const;
    // Both keys are required with their types; anything else is
    // PersistenceError::malformedConfig.
    static EngineConfig fromJSON(const JSONValue& document);

    friend bool operator==(const EngineConfig&, const EngineConfig&) = default;
};

}  // namespace quillmere
