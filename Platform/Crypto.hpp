#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The cryptographic primitives the pairing and sealing code builds on, each a
// thin call into OpenSSL 3's libcrypto. Byte strings travel in std::string.
namespace quillmere::Crypto {

// Fills `out` from the system's cryptographically secure random source.
// Throws std::runtime_error when the source fails (never silently weak bytes).
void randomFill(void* out, std::size_t count);
std::string randomBytes(std::size_t count);

// Compares two byte strings of equal length without an early exit; strings of
// different lengths are unequal at once.
bool constantTimeEquals(std::string_view a, std::string_view b) noexcept;

// Overwrites memory in a way the optimiser keeps.
void wipe(void* data, std::size_t count) noexcept;
void wipe(std::string& bytes) noexcept;

std::string hmacSHA256(std::string_view key, std::string_view data);

// RFC 5869 extract-and-expand; `length` at most 255 × 32.
std::string hkdfSHA256(std::string_view inputKeyingMaterial, std::string_view salt, std::string_view info,
                       std::size_t length);

struct ScryptParameters {
    std::uint64_t n;
    std::uint32_t r;
    std::uint32_t p;
    std::uint64_t maxMemoryBytes;
};

// RFC 7914 scrypt; nothing when the library refuses (for example because the
// parameters need more than `maxMemoryBytes`).
std::optional<std::string> scrypt(std::string_view password, std::string_view salt,
                                  const ScryptParameters& parameters, std::size_t length);

// The size of one page of memory.
std::size_t memoryPageSize() noexcept;

// An X25519 private key. Copies share the underlying key, which is immutable.
class X25519PrivateKey {
public:
    static constexpr std::size_t keyLength = 32;

    // A fresh key pair from the secure random source.
    static X25519PrivateKey generate();
    // A key from its 32 raw bytes; nothing for another length.
    static std::optional<X25519PrivateKey> fromRawRepresentation(std::string_view raw);

    // The raw 32-byte public key.
    const std::string& publicKey() const { return publicKey_; }

    // The X25519 shared secret with the other side's raw public key; nothing when
    // that key is unusable or the agreement fails (OpenSSL refuses an all-zero result).
    std::optional<std::string> sharedSecret(std::string_view theirPublicKey) const;

private:
    struct Handle;
    explicit X25519PrivateKey(std::shared_ptr<Handle> handle, std::string publicKey);

    std::shared_ptr<Handle> handle_;
    std::string publicKey_;
};

// ChaCha20-Poly1305 (RFC 8439) with a 32-byte key and a 12-byte nonce.
namespace ChaChaPoly {
constexpr std::size_t keyLength = 32;
constexpr std::size_t nonceLength = 12;
constexpr std::size_t tagLength = 16;

// Writes nonce ‖ ciphertext ‖ tag: `nonce` is copied to the front of the output.
// Nothing when the library fails or a length is wrong.
std::optional<std::string> seal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                                std::string_view aad);

// Opens ciphertext ‖ tag under the given nonce; nothing when the tag does not
// verify or a length is wrong.
std::optional<std::string> open(std::string_view key, std::string_view nonce, std::string_view ciphertextAndTag,
                                std::string_view aad);

// The same, where the message lies: on success the first size − 16 bytes of
// `ciphertextAndTag` hold the plaintext; on failure they are wiped and false
// comes back. `nonce` must not overlap them.
bool openInPlace(std::string_view key, std::string_view nonce, char* ciphertextAndTag, std::size_t size,
                 std::string_view aad);
}  // namespace ChaChaPoly

}  // namespace quillmere::Crypto
