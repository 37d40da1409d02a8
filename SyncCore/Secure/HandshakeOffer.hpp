#pragma once

#include <string>

namespace quillmere {

// One side's contribution to a pairing handshake: the raw X25519 public key of
// a fresh key pair and 16 random bytes. Lengths are checked where offers are
// used, not where they are read.
struct HandshakeOffer {
    std::string publicKey;
    std::string nonce;

    friend bool operator==(const HandshakeOffer&, const HandshakeOffer&) = default;
};

}  // namespace quillmere
