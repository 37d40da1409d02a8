/*
 * Builds a spec from its parts, finds one of its domains by name and hashes it. The hash mixes in
 * each field that the defaulted equality compares, in a fixed order.
 */
#include "SyncCore/Modules/DefaultsModuleSpec.hpp"

#include <functional>

namespace quillmere {

namespace {

// Folding in the shifted seed makes the result depend on call order, so the same restart targets
// listed in another order will normally hash differently, just as they compare unequal.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

DefaultsModuleSpec::DefaultsModuleSpec(std::string id, std::string displayName, std::vector<DomainSpec> domains,
                                       std::vector<std::string> restartTargets, bool requiresLogout,
                                       std::optional<double> pollInterval, bool requiresFullDiskAccess)
    : id(std::move(id)), displayName(std::move(displayName)), domains(std::move(domains)),
      restartTargets(std::move(restartTargets)), requiresLogout(requiresLogout), pollInterval(pollInterval),
      requiresFullDiskAccess(requiresFullDiskAccess) {}

std::optional<DomainSpec> DefaultsModuleSpec::domain(std::string_view named) const {
    for (const auto& d : domains) {
        if (d.domain == named) return d;
    }
    return std::nullopt;
}

std::size_t DefaultsModuleSpec::hash() const noexcept {
    std::size_t seed = std::hash<std::string>{}(id);
    combine(seed, std::hash<std::string>{}(displayName));
    // The count goes in before the elements to mark where this list ends and the next field
    // begins.
    combine(seed, domains.size());
    for (const auto& d : domains) combine(seed, d.hash());
    combine(seed, restartTargets.size());
    for (const auto& t : restartTargets) combine(seed, std::hash<std::string>{}(t));
    combine(seed, requiresLogout ? 1 : 0);
    // Equal optionals must hash alike; -0.0 == 0.0, so hash through a normalised value.
    if (pollInterval) {
        const double v = *pollInterval == 0.0 ? 0.0 : *pollInterval;
        // The added 1 keeps an interval of 0.0, whose own hash is commonly 0, apart from no
        // interval at all.
        combine(seed, 1 + std::hash<double>{}(v));
    } else {
        combine(seed, 0);
    }
    combine(seed, requiresFullDiskAccess ? 1 : 0);
    return seed;
}

}  // namespace quillmere
