#pragma once

#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Modules/Dock/CarriedTile.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmere {

// Remembers the Dock app tiles that an apply could not place because their apps
// are missing here, and puts them back into every capture, so this Mac keeps
// publishing them and the user's other Macs don't lose them from their Docks.
//
// The tiles live in "modules/dock.json" of the support folder (or only in memory
// when there is no file). One plain lock guards the tiles and the file; it is
// held across the file's read and write so memory and file never disagree, and
// nothing else is called while it is held.
class DockQuillmere {
public:
    explicit DockQuillmere(std::optional<std::filesystem::path> stateFile = std::nullopt);

    DockQuillmere(const DockQuillmere&) = delete;
    DockQuillmere& operator=(const DockQuillmere&) = delete;

    const std::optional<std::filesystem::path>& stateFile() const { return stateFile_; }

    // The payload with every remembered tile inserted into "persistent-apps" at its
    // index (clamped to the list). Tiles whose app now shows up in the payload are
    // forgotten first. Throws ModuleError::stateIO or ::corruptState.
    JSONValue reinsert(JSONValue payload);

    // Makes `tiles` the remembered tiles (sorted by index, stably). Writes the file
    // only when the list differs; on a failed write the old tiles stay.
    void replace(std::vector<CarriedTile> tiles);

    // A copy of the remembered tiles, loading the file first when needed; the Dock
    // module keeps it to restore the store when its own write fails.
    std::vector<CarriedTile> tiles();

private:
    // Both run with the lock held and never take it.
    void loadIfNeeded();
    void persist(const std::vector<CarriedTile>& tiles);

    static std::optional<std::vector<CarriedTile>> decode(std::string_view bytes);
    static JSONValue encode(const std::vector<CarriedTile>& tiles);

    const std::optional<std::filesystem::path> stateFile_;
    std::mutex lock_;
    bool loaded_ = false;
    std::vector<CarriedTile> tiles_;
};

}  // namespace quillmere
