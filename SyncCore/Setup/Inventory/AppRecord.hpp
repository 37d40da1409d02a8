#pragma once

#include "SyncCore/Setup/Inventory/AppRoot.hpp"
#include "SyncCore/Setup/Inventory/AppSource.hpp"
#include "SyncCore/Setup/Inventory/InventoryHashing.hpp"

#include <functional>
#include <string>
#include <utility>

namespace quillmere {

// One installed app as an inventory lists it.
struct AppRecord {
    std::string bundleID;
    std::string name;
    std::string version;
    AppRoot root = AppRoot::system;
    // The bundle's path below its Applications folder, pieces joined by "/".
    std::string relativePath;
    // The entry directly inside the Applications folder through which the app
    // is reached: its vendor folder, or the bundle itself.
    std::string container;
    AppSource source = AppSource::direct();
    // The bundle carries system extensions, launch services or kernel
    // extensions, which an installer has to put in place.
    bool needsInstaller = false;

    AppRecord() = default;
    AppRecord(std::string bundleID, std::string name, std::string version, AppRoot root, std::string relativePath,
              std::string container, AppSource source, bool needsInstaller)
        : bundleID(std::move(bundleID)), name(std::move(name)), version(std::move(version)), root(root),
          relativePath(std::move(relativePath)), container(std::move(container)), source(std::move(source)),
          needsInstaller(needsInstaller) {}

    const std::string& id() const noexcept { return bundleID; }

    friend bool operator==(const AppRecord&, const AppRecord&) = default;
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::AppRecord> {
    std::size_t operator()(const quillmere::AppRecord& r) const noexcept {
        using quillmere::inventoryhash::add;
        std::size_t seed = 0;
        add(seed, r.bundleID);
        add(seed, r.name);
        add(seed, r.version);
        add(seed, r.root);
        add(seed, r.relativePath);
        add(seed, r.container);
        add(seed, r.source);
        add(seed, r.needsInstaller);
        return seed;
    }
};
