/*
 * Tells whether a host and port lead back to this computer's own server, by the port first and
 * then by the host's IPv4 addresses.
 */
#include "SyncCore/Secure/OwnServer.hpp"

#include "Platform/LocalAddresses.hpp"

#include <algorithm>
#include <vector>

namespace quillmere {

bool OwnServer::reachedBy(const std::string& host, std::uint16_t targetPort) const {
    if (port == 0 || targetPort != port) return false;
    const std::vector<std::string> addresses = LocalAddresses::ipv4(host);
    // all_of is true for an empty list, so without the empty test a host with no address would
    // count as this server.
    return !addresses.empty() && std::all_of(addresses.begin(), addresses.end(), [this](const std::string& address) {
        return LocalAddresses::answeredHere(address, loopbackOnly);
    });
}

}  // namespace quillmere
