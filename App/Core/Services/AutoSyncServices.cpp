/*
 * Records one item's automatic sync choice by a load, edit and save of the configuration.
 */
#include "App/Core/Services/AutoSyncServices.hpp"

#include "SyncCore/Engine/ConfigStore.hpp"
#include "SyncCore/Engine/EngineConfig.hpp"

namespace quillmere {

void saveAutoSyncChoice(const std::filesystem::path& supportDirectory, const std::string& item, bool enabled) {
    const ConfigStore store(supportDirectory);
    // The edit starts from the loaded configuration, so the save below carries the other settings
    // along.
    EngineConfig config = store.loadOrCreate();
    if (enabled) {
        config.enabledItems.insert(item);
    } else {
        config.enabledItems.erase(item);
    }
    store.save(config);
}

}  // namespace quillmere
