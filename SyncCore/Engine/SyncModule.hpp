#pragma once

#include "Platform/FileURL.hpp"
#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Model/Snapshot.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// One settings area: captures this Mac's settings of the area as a JSON payload
// and writes a payload back. Configuration never changes after construction;
// capture and apply may run concurrently, and a module that needs exclusion
// provides it itself.
class SyncModule {
public:
    virtual ~SyncModule() = default;

    // The identifier of the module kind (all preset modules share "defaults").
    virtual std::string id() const = 0;
    // The settings area this instance handles; the sync item name.
    virtual std::string itemID() const { return id(); }
    virtual std::string displayName() const = 0;
    // Files, or folders (directory URLs), whose change means the area may have changed.
    virtual std::vector<FileURL> watchPaths() const = 0;
    // Seconds between polls, or nothing for no polling.
    virtual std::optional<double> pollInterval() const = 0;
    virtual bool requiresLogout() const { return false; }
    virtual bool requiresAdmin() const { return false; }

    virtual JSONValue capture() = 0;
    virtual void apply(const Snapshot& snapshot) = 0;
    // Processes the caller restarts after a successful apply.
    virtual std::vector<std::string> restartTargets() const = 0;
};

using SyncModuleList = std::vector<std::shared_ptr<SyncModule>>;

}  // namespace quillmere
