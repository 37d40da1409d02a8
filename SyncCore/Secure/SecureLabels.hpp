#pragma once

#include <string_view>

// The fixed byte strings both ends of the sealed protocol must share. They are
// not secrets: they only keep the keys of this program and its directions apart
// from keys derived elsewhere. Changing any of them breaks every existing pairing.
namespace quillmere::SecureLabels {

// HKDF salt of the pairing handshake: 17 ASCII bytes naming the program and the protocol.
inline constexpr std::string_view handshakeSalt = "Quillmere-pair-v2";

// HKDF info of the two per-direction session keys: 16 ASCII bytes each, different.
inline constexpr std::string_view clientToServer = "quillmere c2s v2";
inline constexpr std::string_view serverToClient = "quillmere s2c v2";

static_assert(handshakeSalt.size() == 17);
static_assert(clientToServer.size() == 16 && serverToClient.size() == 16);
static_assert(clientToServer != serverToClient);

}  // namespace quillmere::SecureLabels
