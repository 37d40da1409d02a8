#pragma once

#include "App/Core/Discovery/PeerAddress.hpp"
#include "Platform/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere {

// The Mac the pair sheet is to pair with. Every press of a pair button makes
// a new one (a fresh `id`), so each sheet starts with nothing typed.
struct PairTarget {
    // The port assumed when pairing by address.
    static constexpr std::uint16_t defaultPort = PeerAddress::defaultPort;

    UUID id = UUID::random();
    std::optional<std::string> name;  // absent when pairing by address
    std::string host;                 // empty when pairing by address: the sheet asks for it
    std::uint16_t port = defaultPort;

    static PairTarget discovered(std::string name, std::string host, std::uint16_t port) {
        return PairTarget{UUID::random(), std::move(name), std::move(host), port};
    }
    static PairTarget byAddress() { return PairTarget{}; }
};

}  // namespace quillmere
