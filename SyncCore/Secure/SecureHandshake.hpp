#pragma once

#include "Platform/Crypto.hpp"
#include "SyncCore/Peer/PeerIdentity.hpp"
#include "SyncCore/Secure/HandshakeKeys.hpp"
#include "SyncCore/Secure/HandshakeOffer.hpp"
#include "SyncCore/Secure/PairingCode.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere {

// The pairing handshake: both Macs turn their own X25519 key, the other's
// public key, both nonces, a transcript of the exchange and the pairing code
// into the same session key and confirmations. Every function is free of
// shared state. Failures are SecureError.
namespace SecureHandshake {

inline constexpr std::size_t nonceLength = 16;
inline constexpr std::size_t publicKeyLength = 32;
inline constexpr std::size_t transcriptLength = 32;

// The HKDF salt: 17 ASCII bytes naming the program and the protocol.
std::string_view hkdfSalt();

// scrypt's cost, and the memory ceiling these need: 128·N·r·p plus one page
// (a ceiling of exactly 32 MiB is too small).
inline constexpr std::uint64_t scryptN = 32768;
inline constexpr std::uint32_t scryptR = 8;
inline constexpr std::uint32_t scryptP = 1;
std::uint64_t scryptMemoryCeiling();

// SHA-256 over both identities (identifier, name, port; not the protocol
// version) and both offers, each field prefixed by its 4-byte big-endian length.
std::string transcript(const PeerIdentity& client, const PeerIdentity& server, const HandshakeOffer& clientOffer,
                       const HandshakeOffer& serverOffer);

// Derives the keys. `code` must already be canonical (badCode otherwise);
// wrong lengths or equal nonces are malformed; an unusable, own or all-zero-
// secret public key is badKey; a failed scrypt is malformed. Slow: scrypt
// takes noticeable processor time and about 32 MiB.
HandshakeKeys derive(std::string_view code, const Crypto::X25519PrivateKey& myPrivate, std::string_view theirPublic,
                     std::string_view clientNonce, std::string_view serverNonce, std::string_view transcript);

// The same derivation on a new thread of its own, never on a shared pool; the
// caller waits for it. Once started, the derivation runs to its end.
HandshakeKeys deriveOffPool(std::string_view code, const Crypto::X25519PrivateKey& myPrivate,
                            std::string_view theirPublic, std::string_view clientNonce, std::string_view serverNonce,
                            std::string_view transcript);

// The same two with a code parsed already (never badCode).
HandshakeKeys derive(const PairingCode::Code& code, const Crypto::X25519PrivateKey& myPrivate,
                     std::string_view theirPublic, std::string_view clientNonce, std::string_view serverNonce,
                     std::string_view transcript);
HandshakeKeys deriveOffPool(const PairingCode::Code& code, const Crypto::X25519PrivateKey& myPrivate,
                            std::string_view theirPublic, std::string_view clientNonce, std::string_view serverNonce,
                            std::string_view transcript);

// Equality in time that depends only on the length; different lengths are unequal.
bool confirmationsMatch(std::string_view a, std::string_view b) noexcept;

}  // namespace SecureHandshake

}  // namespace quillmere
