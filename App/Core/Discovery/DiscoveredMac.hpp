#pragma once

#include "SyncCore/Model/MachineID.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillmere {

// A Mac seen on the local network: the name it advertises, the address it
// resolved to and the machine identifier it announced (absent when it
// announced none; its form is not checked).
struct DiscoveredMac {
    std::string name;
    std::string host;
    std::uint16_t port = 0;
    std::optional<MachineID> machineID;

    // Identifies the entry in lists: host and port.
    std::string id() const { return host + ":" + std::to_string(port); }

    friend bool operator==(const DiscoveredMac&, const DiscoveredMac&) = default;
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::DiscoveredMac> {
    std::size_t operator()(const quillmere::DiscoveredMac& mac) const noexcept {
        std::size_t seed = std::hash<std::string>{}(mac.name);
        const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(std::hash<std::string>{}(mac.host));
        mix(std::hash<std::uint16_t>{}(mac.port));
        mix(mac.machineID ? std::hash<quillmere::MachineID>{}(*mac.machineID) : 0x51ed27);
        return seed;
    }
};
