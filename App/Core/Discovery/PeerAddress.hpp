#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

    friend bool operator==(const PeerAddress&, const PeerAddress&) = default;
};

}  // namespace quillmere
