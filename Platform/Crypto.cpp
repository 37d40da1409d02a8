/*
 * Wraps OpenSSL for random bytes, comparison, wiping, HMAC, key derivation, X25519 agreement and
 * ChaCha20-Poly1305. Contexts and keys sit in unique_ptrs with matching deleters, so early returns
 * and exceptions free them, while fetched algorithms stay in function-local statics for the life
 * of the process. Refused input to scrypt, sharedSecret and the ChaChaPoly functions comes back as
 * nothing or false, whereas a missing algorithm or a failed random source throws. Both ways of
 * opening a message share openable for the length checks and decrypt for the work, and wipe the
 * output when decrypt refuses.
 */
#include "Platform/Crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>
#include <unistd.h>

namespace quillmere::Crypto {

// Outside the anonymous namespace: X25519PrivateKey::Handle, a member of a
// public class, holds one.
struct PKeyFree {
    void operator()(EVP_PKEY* k) const noexcept { EVP_PKEY_free(k); }
};

namespace {

// These only reinterpret the pointer, without copying, so the result is valid only while the
// string lives and is not resized. The overload for std::string gives writable bytes.
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

struct KDFContextFree {
    void operator()(EVP_KDF_CTX* c) const noexcept { EVP_KDF_CTX_free(c); }
};
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const noexcept { EVP_CIPHER_CTX_free(c); }
};
struct PKeyContextFree {
    void operator()(EVP_PKEY_CTX* c) const noexcept { EVP_PKEY_CTX_free(c); }
};

// Algorithms are fetched once per process: fetching is the costly part of an
// implicit lookup, and the fetched objects are immutable and shared safely.
EVP_KDF* fetchedKDF(const char* name) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, name, nullptr);
    if (kdf == nullptr) throw std::runtime_error(std::string("OpenSSL has no ") + name);
    return kdf;
}

EVP_KDF* scryptKDF() {
    // Initialisation runs once even when threads arrive together. If the fetch throws, the static
    // stays unset and the next call tries again.
    static EVP_KDF* const kdf = fetchedKDF(OSSL_KDF_NAME_SCRYPT);
    return kdf;
}

EVP_KDF* hkdfKDF() {
    static EVP_KDF* const kdf = fetchedKDF(OSSL_KDF_NAME_HKDF);
    return kdf;
}

EVP_CIPHER* chachaPoly() {
    static EVP_CIPHER* const cipher = [] {
        EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
        if (c == nullptr) throw std::runtime_error("OpenSSL has no ChaCha20-Poly1305");
        return c;
    }();
    return cipher;
}

// The parameter keeps a pointer to the value, not a copy, so the value must outlive the derive
// call that reads it.
OSSL_PARAM octets(const char* key, std::string_view value) {
    // OpenSSL reads these parameters without changing them.
    return OSSL_PARAM_construct_octet_string(key, const_cast<char*>(value.data()), value.size());
}

// Several OpenSSL calls take lengths as int; a larger size would be mangled by the cast, so it is
// checked first.
bool fitsInt(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

void randomFill(void* out, std::size_t count) {
    auto* p = static_cast<unsigned char*>(out);
    while (count > 0) {
        // RAND_bytes counts in int, so a large request is split: 3,221,225,472 bytes are drawn as
        // 2,147,483,647 and then 1,073,741,825.
        const std::size_t chunk = count > static_cast<std::size_t>(INT_MAX) ? static_cast<std::size_t>(INT_MAX) : count;
        if (RAND_bytes(p, static_cast<int>(chunk)) != 1) {
            throw std::runtime_error("the secure random source failed");
        }
        p += chunk;
        count -= chunk;
    }
}

std::string randomBytes(std::size_t count) {
    std::string out(count, '\0');
    if (count > 0) randomFill(out.data(), count);
    return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    // An empty view may hold a null pointer, which is thus never passed on.
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void wipe(void* data, std::size_t count) noexcept {
    if (count > 0) OPENSSL_cleanse(data, count);
}

void wipe(std::string& bytes) noexcept { wipe(bytes.data(), bytes.size()); }

std::string hmacSHA256(std::string_view key, std::string_view data) {
    std::string out(32, '\0');
    unsigned int length = 0;
    // The key's size is tested before the cast in the next operand, and || stops there if it
    // doesn't fit. The data's length is passed as size_t and needs no such test.
    if (!fitsInt(key.size()) ||
        HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(), bytes(out), &length) ==
            nullptr ||
        length != out.size()) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return out;
}

std::string hkdfSHA256(std::string_view inputKeyingMaterial, std::string_view salt, std::string_view info,
                       std::size_t length) {
    std::unique_ptr<EVP_KDF_CTX, KDFContextFree> ctx(EVP_KDF_CTX_new(hkdfKDF()));
    if (!ctx) throw std::runtime_error("HKDF context failed");
    // The constructor below takes a pointer to non-const char, hence an array instead of a
    // literal; its size argument 0 means that the length is taken from the terminator.
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end marker. Counting with n leaves no gap when the
    // salt is left out, which matters because OpenSSL stops at the end marker.
    OSSL_PARAM params[5];
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = octets(OSSL_KDF_PARAM_KEY, inputKeyingMaterial);
    // An absent salt is HashLen zero bytes, which is what an empty salt means.
    if (!salt.empty()) params[n++] = octets(OSSL_KDF_PARAM_SALT, salt);
    params[n++] = octets(OSSL_KDF_PARAM_INFO, info);
    params[n] = OSSL_PARAM_construct_end();
    std::string out(length, '\0');
    // A length above 255 × 32 = 8160 bytes is refused here and so throws.
    if (EVP_KDF_derive(ctx.get(), bytes(out), out.size(), params) != 1) {
        throw std::runtime_error("HKDF-SHA256 failed");
    }
    return out;
}

std::optional<std::string> scrypt(std::string_view password, std::string_view salt,
                                  const ScryptParameters& parameters, std::size_t length) {
    std::unique_ptr<EVP_KDF_CTX, KDFContextFree> ctx(EVP_KDF_CTX_new(scryptKDF()));
    if (!ctx) return std::nullopt;
    // The parameters below point at these locals, since their constructors want non-const
    // pointers; they must stay in scope until the derive call.
    std::uint64_t n = parameters.n;
    std::uint32_t r = parameters.r;
    std::uint32_t p = parameters.p;
    std::uint64_t maxMemory = parameters.maxMemoryBytes;
    OSSL_PARAM params[] = {
        octets(OSSL_KDF_PARAM_PASSWORD, password),
        octets(OSSL_KDF_PARAM_SALT, salt),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxMemory),
        OSSL_PARAM_construct_end(),
    };
    std::string out(length, '\0');
    // The memory limit is enforced here. With n = 32768 and r = 8 the main table alone takes 128 ×
    // 32768 × 8 bytes = 32 MiB, so maxMemoryBytes has to be somewhat higher than that.
    if (EVP_KDF_derive(ctx.get(), bytes(out), out.size(), params) != 1) return std::nullopt;
    return out;
}

std::size_t memoryPageSize() noexcept {
    const long size = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 when it can't tell; 4096 then stands in, so callers never get zero.
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// Defined here so that the header needs no OpenSSL types. The key is freed when the last
// X25519PrivateKey sharing the handle goes.
struct X25519PrivateKey::Handle {
    std::unique_ptr<EVP_PKEY, PKeyFree> key;
};

// The two arguments must belong together; both factories ensure it by reading the public key from
// the handle's own key.
X25519PrivateKey::X25519PrivateKey(std::shared_ptr<Handle> handle, std::string publicKey)
    : handle_(std::move(handle)), publicKey_(std::move(publicKey)) {}

namespace {

std::string rawPublicKey(EVP_PKEY* key) {
    std::string out(X25519PrivateKey::keyLength, '\0');
    // Holds the buffer's capacity going in and the number of bytes written coming out, so it is
    // checked again after the call.
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_public_key(key, bytes(out), &length) != 1 || length != out.size()) {
        throw std::runtime_error("X25519 public key unavailable");
    }
    return out;
}

}  // namespace

X25519PrivateKey X25519PrivateKey::generate() {
    auto handle = std::make_shared<Handle>();
    handle->key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    if (!handle->key) throw std::runtime_error("X25519 key generation failed");
    std::string publicKey = rawPublicKey(handle->key.get());
    return X25519PrivateKey(std::move(handle), std::move(publicKey));
}

std::optional<X25519PrivateKey> X25519PrivateKey::fromRawRepresentation(std::string_view raw) {
    if (raw.size() != keyLength) return std::nullopt;
    auto handle = std::make_shared<Handle>();
    // Any 32 bytes are accepted as a private key, because X25519 clamps the scalar during the
    // computation.
    handle->key.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(raw), raw.size()));
    if (!handle->key) return std::nullopt;
    std::string publicKey = rawPublicKey(handle->key.get());
    return X25519PrivateKey(std::move(handle), std::move(publicKey));
}

std::optional<std::string> X25519PrivateKey::sharedSecret(std::string_view theirPublicKey) const {
    if (theirPublicKey.size() != keyLength) return std::nullopt;
    std::unique_ptr<EVP_PKEY, PKeyFree> peer(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(theirPublicKey), theirPublicKey.size()));
    if (!peer) return std::nullopt;
    // The context is made anew for each call, so agreements running on copies of one key share no
    // working state.
    std::unique_ptr<EVP_PKEY_CTX, PKeyContextFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, handle_->key.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
        return std::nullopt;
    }
    std::string secret(keyLength, '\0');
    std::size_t length = secret.size();
    if (EVP_PKEY_derive(ctx.get(), bytes(secret), &length) != 1 || length != keyLength) {
        // A failed derivation may have left part of a secret in the buffer.
        wipe(secret);
        return std::nullopt;
    }
    return secret;
}

namespace ChaChaPoly {

// The caller chooses the nonce and must never use it twice under one key: nothing here detects a
// repeat, which would reveal the XOR of the two plaintexts.
std::optional<std::string> seal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                                std::string_view aad) {
    // OpenSSL gets the key and nonce as bare pointers and reads 32 and 12 bytes from them, so
    // shorter ones would be read past their end.
    if (key.size() != keyLength || nonce.size() != nonceLength || !fitsInt(plaintext.size()) || !fitsInt(aad.size())) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), chachaPoly(), bytes(key), bytes(nonce), nullptr) != 1) {
        return std::nullopt;
    }
    int written = 0;
    // A null output marks the input as associated data: authenticated but not encrypted. It has to
    // go in before any of the text.
    if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &written, bytes(aad), static_cast<int>(aad.size())) != 1) {
        return std::nullopt;
    }
    // A 5-byte plaintext gives 33 bytes: the nonce at 0 to 11, ciphertext at 12 to 16 and tag at
    // 17 to 32. An empty one still gives 28.
    std::string out(nonceLength + plaintext.size() + tagLength, '\0');
    out.replace(0, nonceLength, nonce);
    unsigned char* cipherText = bytes(out) + nonceLength;
    if (!plaintext.empty() &&
        (EVP_EncryptUpdate(ctx.get(), cipherText, &written, bytes(plaintext), static_cast<int>(plaintext.size())) != 1 ||
         static_cast<std::size_t>(written) != plaintext.size())) {
        return std::nullopt;
    }
    int finalLength = 0;
    // The cipher works as a stream, so finishing adds no bytes, but it completes the tag, which
    // can be fetched only afterwards.
    if (EVP_EncryptFinal_ex(ctx.get(), cipherText + plaintext.size(), &finalLength) != 1 || finalLength != 0) {
        return std::nullopt;
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tagLength),
                            cipherText + plaintext.size()) != 1) {
        return std::nullopt;
    }
    return out;
}

namespace {

// Decrypts `cipherText` into `out` (which may be the ciphertext itself) and
// checks `tag`; false when the library fails or the tag does not verify.
bool decrypt(std::string_view key, std::string_view nonce, const unsigned char* cipherText, std::size_t size,
             unsigned char* tag, std::string_view aad, unsigned char* out) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex2(ctx.get(), chachaPoly(), bytes(key), bytes(nonce), nullptr) != 1) {
        return false;
    }
    int written = 0;
    if (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &written, bytes(aad), static_cast<int>(aad.size())) != 1) {
        return false;
    }
    if (size != 0 && (EVP_DecryptUpdate(ctx.get(), out, &written, cipherText, static_cast<int>(size)) != 1 ||
                      static_cast<std::size_t>(written) != size)) {
        return false;
    }
    // The expected tag must be set before the final call, which does the comparing. By now `out`
    // already holds unverified plaintext, so on false the caller has to wipe it.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tagLength), tag) != 1) {
        return false;
    }
    int finalLength = 0;
    return EVP_DecryptFinal_ex(ctx.get(), out + size, &finalLength) == 1;
}

bool openable(std::string_view key, std::string_view nonce, std::size_t ciphertextAndTagSize, std::string_view aad) {
    // Requiring at least tagLength bytes keeps the callers' subtraction from wrapping round: 10 −
    // 16 in size_t would be a huge length. Exactly 16 bytes is an empty message with its tag.
    return key.size() == keyLength && nonce.size() == nonceLength && ciphertextAndTagSize >= tagLength &&
           fitsInt(ciphertextAndTagSize) && fitsInt(aad.size());
}

}  // namespace

std::optional<std::string> open(std::string_view key, std::string_view nonce, std::string_view ciphertextAndTag,
                                std::string_view aad) {
    if (!openable(key, nonce, ciphertextAndTag.size(), aad)) return std::nullopt;
    const std::string_view cipherText = ciphertextAndTag.substr(0, ciphertextAndTag.size() - tagLength);
    // Copied because decrypt wants a writable pointer for the tag, while the view is read-only.
    std::string tag(ciphertextAndTag.substr(cipherText.size()));
    std::string plain(cipherText.size(), '\0');
    if (!decrypt(key, nonce, bytes(cipherText), cipherText.size(), bytes(tag), aad, bytes(plain))) {
        // The plaintext of a forged message is never handed out.
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

bool openInPlace(std::string_view key, std::string_view nonce, char* ciphertextAndTag, std::size_t size,
                 std::string_view aad) {
    if (!openable(key, nonce, size, aad)) return false;
    auto* text = reinterpret_cast<unsigned char*>(ciphertextAndTag);
    const std::size_t cipherSize = size - tagLength;
    // Input and output are the same memory, and the plaintext is as long as the ciphertext, so the
    // tag behind it isn't overwritten before it is checked.
    if (!decrypt(key, nonce, text, cipherSize, text + cipherSize, aad, text)) {
        wipe(ciphertextAndTag, cipherSize);
        return false;
    }
    return true;
}

}  // namespace ChaChaPoly

}  // namespace quillmere::Crypto
