#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// An address the user typed to pair with: a host name or address, with or
// without the port the other copy listens on (it tells its port on its
// Overview when the usual one was taken). Accepted forms:
//   Mac-Name.local         192.168.1.112         (the usual port)
//   Mac-Name.local:40985   192.168.1.112:40985
//   fe80::1                [fe80::1]             (IPv6, the usual port)
//   [fe80::1]:40985        [fe80::1%en0]:40985   (IPv6 with a port, a zone)
// Spaces and tabs at both ends are ignored. `host` is ready for the peer
// client: an IPv6 address comes in brackets, with a zone written "%25".
struct PeerAddress {
    static constexpr std::uint16_t defaultPort = 47831;
    // What the user is told when a text is refused.
    static constexpr std::string_view expectedForm =
        "Type a name or address, with the port after a colon when the other Mac shows one: Mac-Name.local, "
        "192.168.1.112:40985 or [fe80::1]:40985.";

    std::string host;
    std::uint16_t port = defaultPort;

    // Nothing when the text is empty or not one of the forms above (a port
    // outside 1…65535, a character that would reshape an address, an IPv6
    // address that isn't one).
    static std::optional<PeerAddress> parse(std::string_view typed, std::uint16_t fallbackPort = defaultPort);

    // The text to type for this address: the host, then ":" and the port
    // unless it is the usual one. `parse` reads it back as this address.
    std::string typed() const;

    // The most addresses `toReachHere` gives: a computer with more interfaces
    // than this (bridges, tunnels) would crowd out what the user needs.
    static constexpr std::size_t mostToReachHere = 4;

    // What another Mac types to reach this one's server listening on `port`:
    // 127.0.0.1 alone when the server listens there only or the computer has
    // no network address (only another copy on this computer reaches it
    // then), else this computer's `interfaceAddresses`, the first
    // `mostToReachHere` of them. Nothing without a port (0) to tell, and no
    // address `parse` would not read back as itself.
    static std::vector<std::string> toReachHere(const std::vector<std::string>& interfaceAddresses,
                                                bool loopbackOnly, std::uint16_t port);

    friend bool operator==(const PeerAddress&, const PeerAddress&) = default;
};

}  // namespace quillmere
