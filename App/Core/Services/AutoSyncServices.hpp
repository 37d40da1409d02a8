#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {

struct FileURL;
class Logger;
class SyncEngine;

// One settings area that automatic sync can carry.
struct ModuleInfo {
    std::string id;
    std::string displayName;
    bool operator==(const ModuleInfo&) const = default;
};

// What automatic-sync control needs of the services object. AppServices
// implements it; tests of the controller give it a fake.
class AutoSyncServices {
public:
    virtual ~AutoSyncServices() = default;

    // A new engine over this Mac's modules, state and cloud folder (creating
    // the cloud folder). Throws what building it throws (an unreadable
    // config.json among others). Main thread.
    virtual std::shared_ptr<SyncEngine> makeEngine() = 0;
    // Adds or removes `item` among config.json's enabled items. Main thread.
    virtual void setAutoSync(const std::string& item, bool enabled) = 0;
    // The areas automatic sync can carry, in module order. Main thread.
    virtual std::vector<ModuleInfo> moduleList() const = 0;

    // Has the services' shutdown call `stop` before it stops anything of its
    // own: automatic sync runs on the services' scheduler and pools, so it
    // ends first. Called at once when the services are shut down already.
    // Main thread.
    virtual void stopFirstAtShutdown(std::function<void()> stop) = 0;

    virtual FileURL iCloudRoot() const = 0;
    virtual FileURL supportDirectory() const = 0;
    virtual Logger logger() const = 0;
};

// What `setAutoSync` does to config.json in the support folder: adds or
// removes `item` among its enabled items (a missing file starts from the
// store's default) and keeps the rest. Throws what reading or writing it throws.
void saveAutoSyncChoice(const std::filesystem::path& supportDirectory, const std::string& item, bool enabled);

}  // namespace quillmere
