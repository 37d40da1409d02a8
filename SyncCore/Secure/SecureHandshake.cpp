/*
 * Turns a pairing code, an X25519 key and both sides' offers into one session key and two
 * confirmations that come out equal on both Macs. A caller first builds the transcript from both
 * identities and offers, then passes it to derive, or to deriveOffPool, which runs derive on a
 * thread of its own. Inputs are checked before the costly scrypt step. The code and the shared
 * secret both feed the HKDF, so a wrong code changes every output.
 */
#include "SyncCore/Secure/SecureHandshake.hpp"

#include "SyncCore/Model/SHA256.hpp"
#include "SyncCore/Secure/PairingCode.hpp"
#include "SyncCore/Secure/SecureError.hpp"
#include "SyncCore/Secure/SecureLabels.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>

namespace quillmere::SecureHandshake {

namespace {

std::string confirmation(std::string_view key, std::string_view label) { return Crypto::hmacSHA256(key, label); }

// Overwrites secrets on every way out of a derivation.
struct Wiped {
    std::string bytes;
    ~Wiped() { Crypto::wipe(bytes); }
};

// The length prefix keeps the field borders in the hash: without it "ab" then "c" would give the
// same bytes as "a" then "bc". "ab" is written as 00 00 00 02 61 62.
void appendField(std::string& out, std::string_view field) {
    const auto length = static_cast<std::uint32_t>(field.size());
    out += static_cast<char>((length >> 24) & 0xff);
    out += static_cast<char>((length >> 16) & 0xff);
    out += static_cast<char>((length >> 8) & 0xff);
    out += static_cast<char>(length & 0xff);
    out += field;
}

// High byte first, whatever the machine's own order: 8080 (0x1F90) gives 1F 90.
std::string portBytes(std::uint16_t port) {
    return std::string{static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
}

}  // namespace

std::string transcript(const PeerIdentity& client, const PeerIdentity& server, const HandshakeOffer& clientOffer,
                       const HandshakeOffer& serverOffer) {
    std::string fields;
    // The roles, not "mine" and "theirs", set the order, so both Macs hash the same bytes; moving
    // a field changes every derived key.
    appendField(fields, client.machineID.rawValue);
    appendField(fields, client.name);
    appendField(fields, portBytes(client.port));
    appendField(fields, server.machineID.rawValue);
    appendField(fields, server.name);
    appendField(fields, portBytes(server.port));
    appendField(fields, clientOffer.publicKey);
    appendField(fields, clientOffer.nonce);
    appendField(fields, serverOffer.publicKey);
    appendField(fields, serverOffer.nonce);
    const SHA256::Digest digest = SHA256::digest(fields);
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string_view hkdfSalt() { return SecureLabels::handshakeSalt; }

std::uint64_t scryptMemoryCeiling() {
    return 128 * scryptN * scryptR * scryptP + Crypto::memoryPageSize();
}

// Only a code that is canonical as it stands is taken.
static PairingCode::Code codeAlreadyCanonical(std::string_view code) {
    std::optional<PairingCode::Code> parsed = PairingCode::parse(code);
    if (!parsed || parsed->text() != code) throw SecureError::badCode();
    return std::move(*parsed);
}

HandshakeKeys derive(std::string_view code, const Crypto::X25519PrivateKey& myPrivate, std::string_view theirPublic,
                     std::string_view clientNonce, std::string_view serverNonce, std::string_view transcript) {
    return derive(codeAlreadyCanonical(code), myPrivate, theirPublic, clientNonce, serverNonce, transcript);
}

HandshakeKeys derive(const PairingCode::Code& code, const Crypto::X25519PrivateKey& myPrivate,
                     std::string_view theirPublic, std::string_view clientNonce, std::string_view serverNonce,
                     std::string_view transcript) {
    if (transcript.size() != transcriptLength) throw SecureError::malformed();
    if (clientNonce.size() != nonceLength) throw SecureError::malformed();
    if (serverNonce.size() != nonceLength || clientNonce == serverNonce) throw SecureError::malformed();

    const std::string& myPublic = myPrivate.publicKey();
    if (theirPublic.size() != publicKeyLength || theirPublic == myPublic) throw SecureError::badKey();

    std::optional<std::string> secret = myPrivate.sharedSecret(theirPublic);
    if (!secret) throw SecureError::badKey();
    Wiped keyingMaterial{std::move(*secret)};
    // Some public keys lead to an all-zero secret whatever the private key is, which would leave
    // the code as the only unknown in the keys.
    if (std::all_of(keyingMaterial.bytes.begin(), keyingMaterial.bytes.end(), [](char c) { return c == 0; })) {
        throw SecureError::badKey();
    }

    std::string salt;
    salt.reserve(2 * nonceLength);
    // The nonces go in by role, client first, so both sides give scrypt the same 32-byte salt.
    salt.append(clientNonce).append(serverNonce);
    std::optional<std::string> stretched =
        Crypto::scrypt(code.text(), salt, {scryptN, scryptR, scryptP, scryptMemoryCeiling()}, 32);
    if (!stretched) throw SecureError::malformed();
    // From here the material is 64 bytes, the X25519 secret and then the stretched code; both
    // sides must join them in this order.
    keyingMaterial.bytes += *stretched;
    Crypto::wipe(*stretched);

    // Both sides order the public keys the same way, so both build the same info.
    const bool mineIsLower = std::lexicographical_compare(
        myPublic.begin(), myPublic.end(), theirPublic.begin(), theirPublic.end(),
        [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); });
    // The comparison above is on unsigned bytes: a key starting with 7f sorts before one starting
    // with 80, which a signed char would turn round by reading 80 as -128.
    std::string info;
    info.reserve(2 * publicKeyLength + transcriptLength);
    if (mineIsLower) {
        info.append(myPublic).append(theirPublic);
    } else {
        info.append(theirPublic).append(myPublic);
    }
    info.append(transcript);

    // The 96 bytes split three ways: 0 to 31 are the session key, 32 to 63 and 64 to 95 the keys
    // of the two confirmations. The caller gets only the HMACs made with those two, not the keys
    // themselves.
    Wiped output{Crypto::hkdfSHA256(keyingMaterial.bytes, hkdfSalt(), info, 96)};
    Crypto::wipe(keyingMaterial.bytes);
    const std::string_view out = output.bytes;
    return HandshakeKeys{
        SymmetricKey(out.substr(0, 32)),
        confirmation(out.substr(32, 32), "client"),
        confirmation(out.substr(64, 32), "server"),
    };
}

HandshakeKeys deriveOffPool(std::string_view code, const Crypto::X25519PrivateKey& myPrivate,
                            std::string_view theirPublic, std::string_view clientNonce, std::string_view serverNonce,
                            std::string_view transcript) {
    return deriveOffPool(codeAlreadyCanonical(code), myPrivate, theirPublic, clientNonce, serverNonce, transcript);
}

HandshakeKeys deriveOffPool(const PairingCode::Code& code, const Crypto::X25519PrivateKey& myPrivate,
                            std::string_view theirPublic, std::string_view clientNonce, std::string_view serverNonce,
                            std::string_view transcript) {
    std::optional<HandshakeKeys> keys;
    std::exception_ptr failure;
    // The waiting caller keeps every argument alive until the thread has ended.
    std::thread worker([&] {
        try {
            keys = derive(code, myPrivate, theirPublic, clientNonce, serverNonce, transcript);
        } catch (...) {
            // An exception that left the thread function would end the program through
            // std::terminate, so it is carried across and thrown again in the caller.
            failure = std::current_exception();
        }
    });
    // Nothing may read keys or failure before the join; after it exactly one of them is set.
    worker.join();
    if (failure) std::rethrow_exception(failure);
    return std::move(*keys);
}

bool confirmationsMatch(std::string_view a, std::string_view b) noexcept { return Crypto::constantTimeEquals(a, b); }

}  // namespace quillmere::SecureHandshake
