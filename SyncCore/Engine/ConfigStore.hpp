#pragma once

#include "SyncCore/Engine/EngineConfig.hpp"

#include <filesystem>

namespace quillmere {

// config.json in the support folder: the items automatic sync covers and the
// items pinned to one Mac. Caches nothing; every call reads or writes the file.
// Nothing in the program writes pins, but pins entered by hand survive every save.
struct ConfigStore {
    std::filesystem::path fileURL;           // <supportDirectory>/config.json
    std::filesystem::path supportDirectory;

    // Touches no file.
    explicit ConfigStore(std::filesystem::path supportDirectory);

    // Enabled {"dock"}, no pins: what a missing config.json becomes.
    static inline const EngineConfig defaultConfig{{"dock"}, {}};

    // The configuration in config.json; when there is no file, the default is
    // written and returned. A file that can't be read or decoded, or that holds
    // an invalid item name, is PersistenceError::malformedConfig and stays as
    // it is; a failed write is PersistenceError::io.
    EngineConfig loadOrCreate() const;

    // Writes config.json atomically, pretty-printed with sorted keys and the
    // enabled items in ascending order. Names are not checked here.
    void save(const EngineConfig& config) const;
};

}  // namespace quillmere
