/*
 * Derives two direction keys from one session key and seals or opens messages with them. The
 * constructor does all the derivation and assigns the keys by role; afterwards the methods only
 * read them. What one role seals, the other opens, provided both pass the same associated data. An
 * unusable key is noted in validKey_, which seal and both open methods check first.
 */
#include "SyncCore/Secure/SecureSession.hpp"

#include "Platform/Crypto.hpp"
#include "SyncCore/Secure/SecureError.hpp"
#include "SyncCore/Secure/SecureLabels.hpp"

#include <optional>

namespace quillmere {

namespace {

// HKDF with an empty salt and 32 bytes of output; the info label alone makes the two directions
// differ.
SymmetricKey directionKey(const SymmetricKey& key, std::string_view info) {
    return SymmetricKey(Crypto::hkdfSHA256(key.bytes(), {}, info, 32));
}

}  // namespace

std::string_view SecureSession::clientToServerInfo() { return SecureLabels::clientToServer; }
std::string_view SecureSession::serverToClientInfo() { return SecureLabels::serverToClient; }

SecureSession::SecureSession(const SymmetricKey& key, Role role)
    : role_(role), validKey_(key.bitCount() == 256) {
    // Both keys are derived whatever the length, so a short key costs the same.
    SymmetricKey clientToServer;
    SymmetricKey serverToClient;
    try {
        clientToServer = directionKey(key, clientToServerInfo());
        serverToClient = directionKey(key, serverToClientInfo());
    } catch (const std::exception&) {
        // Only an unusable key (an empty one) can make HKDF refuse; such a
        // session refuses everything.
        validKey_ = false;
    }
    // The roles mirror each other: the client's sending key is the server's receiving key.
    // Swapping one branch alone would make every message between them fail to open.
    if (role == Role::client) {
        sendKey_ = std::move(clientToServer);
        receiveKey_ = std::move(serverToClient);
    } else {
        sendKey_ = std::move(serverToClient);
        receiveKey_ = std::move(clientToServer);
    }
}

std::string SecureSession::seal(std::string_view plaintext, std::string_view aad) const {
    if (!validKey_) throw SecureError::badKey();
    // A fresh nonce for each call, since ChaCha20-Poly1305 must not see the same nonce twice under
    // one key.
    std::string nonce = Crypto::randomBytes(Crypto::ChaChaPoly::nonceLength);
    std::optional<std::string> sealed = Crypto::ChaChaPoly::seal(sendKey_.bytes(), nonce, plaintext, aad);
    if (!sealed) throw SecureError::badKey();
    return std::move(*sealed);
}

std::string SecureSession::open(std::string_view sealed, std::string_view aad) const {
    if (!validKey_) throw SecureError::badKey();
    // Must precede the substr calls, which throw std::out_of_range past the end. Exactly 28 bytes
    // is allowed: nonce and tag around an empty plaintext.
    if (sealed.size() < overhead) throw SecureError::malformed();
    const std::string_view nonce = sealed.substr(0, Crypto::ChaChaPoly::nonceLength);
    const std::string_view rest = sealed.substr(Crypto::ChaChaPoly::nonceLength);
    std::optional<std::string> plain = Crypto::ChaChaPoly::open(receiveKey_.bytes(), nonce, rest, aad);
    if (!plain) throw SecureError::tampered();
    return std::move(*plain);
}

std::string_view SecureSession::openInPlace(std::string& sealed, std::string_view aad) const {
    if (!validKey_) throw SecureError::badKey();
    if (sealed.size() < overhead) throw SecureError::malformed();
    constexpr std::size_t nonceLength = Crypto::ChaChaPoly::nonceLength;
    const std::string_view nonce = std::string_view(sealed).substr(0, nonceLength);
    // Decryption starts after the nonce, so the nonce view into the same buffer stays intact while
    // the rest is overwritten.
    char* const rest = sealed.data() + nonceLength;
    const std::size_t restSize = sealed.size() - nonceLength;
    if (!Crypto::ChaChaPoly::openInPlace(receiveKey_.bytes(), nonce, rest, restSize, aad)) {
        throw SecureError::tampered();
    }
    // For 100 sealed bytes, rest holds 88 and the view covers 72, starting at offset 12. It is
    // valid only while the caller keeps `sealed` alive and unchanged.
    return {rest, restSize - Crypto::ChaChaPoly::tagLength};
}

}  // namespace quillmere
