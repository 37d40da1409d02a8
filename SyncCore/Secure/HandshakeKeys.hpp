#pragma once

#include "Platform/SymmetricKey.hpp"

#include <string>

namespace quillmere {

// What a pairing handshake yields: the session key both Macs keep, and the two
// confirmations that prove each side derived it from the same code and messages.
struct HandshakeKeys {
    SymmetricKey sessionKey;
    std::string clientConfirm;  // 32 bytes
    std::string serverConfirm;  // 32 bytes

    friend bool operator==(const HandshakeKeys&, const HandshakeKeys&) = default;
};

}  // namespace quillmere
