#pragma once

#include "Platform/SymmetricKey.hpp"

#include <string>
#include <string_view>

namespace quillmere {

// Seals and opens the bodies of one sealed request and its reply. From the
// peer's session key it derives one key per direction, so that what one side
// seals only the other side can open. A sealed message is a 12-byte random
// nonce, the ChaCha20-Poly1305 ciphertext and the 16-byte tag: 28 bytes more
// than its plaintext. Immutable; safe to share between threads.
class SecureSession {
public:
    enum class Role { client, server };

    static constexpr std::size_t overhead = 28;

    // Never fails: a key that is not 256 bits gives a session whose every seal
    // and open fails with badKey.
    SecureSession(const SymmetricKey& key, Role role);

    // The two 16-byte HKDF info labels of the direction keys.
    static std::string_view clientToServerInfo();
    static std::string_view serverToClientInfo();

    Role role() const { return role_; }
    bool validKey() const { return validKey_; }

    // SecureError::badKey when the key is unusable.
    std::string seal(std::string_view plaintext, std::string_view aad) const;
    // SecureError::badKey, ::malformed (shorter than 28 bytes) or ::tampered.
    std::string open(std::string_view sealed, std::string_view aad) const;
    // The same, where the message lies (a large reply is opened without a
    // second buffer): the plaintext is a view into `sealed`. On tampered the
    // bytes that would have held it are wiped.
    std::string_view openInPlace(std::string& sealed, std::string_view aad) const;

private:
    Role role_;
    SymmetricKey sendKey_;
    SymmetricKey receiveKey_;
    bool validKey_;
};

}  // namespace quillmere
