#pragma once

#include "Platform/FileURL.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// The fixed facts a settings module states about itself: who it is, what to
// watch and poll, what applying it needs and what must restart afterwards.
// A module is built with them once; they never change after that.
// Every member has a default, so a descriptor names only what differs.
struct ModuleDescriptor {
    // The identifier of the module kind.
    std::string id{};
    // The settings area this instance handles; nothing means the kind's `id`.
    std::optional<std::string> itemID{};
    std::string displayName{};
    // A module that works its paths out when asked leaves this empty and
    // answers `watchPaths()` itself.
    std::vector<FileURL> watchPaths{};
    // Seconds between polls, or nothing for no polling.
    std::optional<double> pollInterval{};
    bool requiresLogout = false;
    bool requiresAdmin = false;
    std::vector<std::string> restartTargets{};

    friend bool operator==(const ModuleDescriptor&, const ModuleDescriptor&) = default;
};

}  // namespace quillmere
