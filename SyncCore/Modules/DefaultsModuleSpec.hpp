#pragma once

#include "SyncCore/Modules/DomainSpec.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// A settings area made of plain keys in one or more defaults domains.
struct DefaultsModuleSpec {
    // The settings item name of the area.
    std::string id;
    std::string displayName;
    // In capture and apply order.
    std::vector<DomainSpec> domains;
    std::vector<std::string> restartTargets;
    bool requiresLogout = false;
    // Seconds between polls; nothing means no polling.
    std::optional<double> pollInterval;
    // Reading or writing the domains needs the Full Disk Access permission.
    bool requiresFullDiskAccess = false;

    DefaultsModuleSpec() = default;
    DefaultsModuleSpec(std::string id, std::string displayName, std::vector<DomainSpec> domains,
                       std::vector<std::string> restartTargets, bool requiresLogout,
                       std::optional<double> pollInterval, bool requiresFullDiskAccess);

    // The first domain spec with exactly this name.
    std::optional<DomainSpec> domain(std::string_view named) const;

    std::size_t hash() const noexcept;
    friend bool operator==(const DefaultsModuleSpec&, const DefaultsModuleSpec&) = default;
};

struct DefaultsModuleSpecHash {
    std::size_t operator()(const DefaultsModuleSpec& spec) const noexcept { return spec.hash(); }
};

}  // namespace quillmere
