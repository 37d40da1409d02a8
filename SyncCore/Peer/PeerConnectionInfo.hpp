#pragma once

#include <string>

namespace quillmere {

// What the server knows of the Mac at the other end of a connection.
struct PeerConnectionInfo {
    // Dotted-decimal IPv4 as accepted, or "unknown".
    std::string remoteAddress;

    friend bool operator==(const PeerConnectionInfo&, const PeerConnectionInfo&) = default;
};

}  // namespace quillmere
