// Cost of pairing and sealing, side by side with OpenSSL called bare on the
// same inputs in one run:
//   - one handshake derivation (X25519, scrypt N 32768 r 8 p 1, HKDF, two
//     HMACs) against EVP_KDF scrypt alone with the same parameters;
//   - sealing and opening a 256 KiB inventory through a secure session against
//     ChaCha20-Poly1305 through EVP with a fresh context per call.
// The floors are what the protocol cannot avoid; the goal is within 1.05× of each.
// The cases named "BesideFloor" run ours and the floor turn about in one case
// (bench/support/SideBySide.hpp), which is what to read on a busy machine.

#include "Platform/Crypto.hpp"
#include "SyncCore/Secure/SecureHandshake.hpp"
#include "SyncCore/Secure/SecurePeerProtocol.hpp"
#include "SyncCore/Secure/SecureSession.hpp"
#include "bench/support/SideBySide.hpp"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using namespace quillmere;

// Fixed nonces keep the inputs equal from run to run. Joined, client first, they are the 32-byte
// salt of the bare scrypt floor.
const std::string clientNonce(16, '\x01');
const std::string serverNonce(16, '\x02');

void BM_HandshakeDerive(benchmark::State& state) {
    // Both key pairs are made before the loop, so key generation is not part of the measured
    // derivation.
    const auto mine = Crypto::X25519PrivateKey::generate();
    const auto theirs = Crypto::X25519PrivateKey::generate();
    const std::string transcript(32, '\x07');
    for (auto _ : state) {
        HandshakeKeys keys = SecureHandshake::derive("K7M2P9QX", mine, theirs.publicKey(), clientNonce, serverNonce,
                                                     transcript);
        benchmark::DoNotOptimize(keys.clientConfirm.data());
    }
}
BENCHMARK(BM_HandshakeDerive)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// OpenSSL's scrypt called bare: fetched once, a fresh context per derivation.
class BareScrypt {
public:
    BareScrypt() : kdf_(EVP_KDF_fetch(nullptr, "SCRYPT", nullptr)) {
        if (kdf_ == nullptr) throw std::runtime_error("no scrypt");
    }
    ~BareScrypt() { EVP_KDF_free(kdf_); }
    // The object owns one fetched reference and frees it in its destructor; a copy would free it
    // twice.
    BareScrypt(const BareScrypt&) = delete;
    BareScrypt& operator=(const BareScrypt&) = delete;

    void derive() {
        EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf_);
        // The entries point at the members and copy nothing, so those must stay alive until the
        // derivation returns. OpenSSL takes non-const pointers even for inputs, hence the casts,
        // and the end entry is what stops its walk through the array.
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(password_.data()),
                                              password_.size()),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt_.data()), salt_.size()),
            OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n_),
            OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r_),
            OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p_),
            OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxMemory_),
            OSSL_PARAM_construct_end(),
        };
        if (EVP_KDF_derive(ctx, out_, sizeof out_, params) != 1) throw std::runtime_error("scrypt failed");
        EVP_KDF_CTX_free(ctx);
        benchmark::DoNotOptimize(out_);
    }

private:
    EVP_KDF* kdf_;
    const std::string password_ = "K7M2P9QX";
    const std::string salt_ = clientNonce + serverNonce;
    // The widths of the cost parameters follow the OSSL_PARAM constructors used above: N and the
    // memory limit are 64-bit, r and p 32-bit.
    std::uint64_t n_ = 32768;
    std::uint32_t r_ = 8;
    std::uint32_t p_ = 1;
    // Scrypt's large table takes 128 * N * r = 33,554,432 bytes. OpenSSL counts a few working
    // blocks on top, 3,072 bytes with r 8 and p 1, and refuses to derive when the sum passes this
    // limit; the extra page covers them.
    std::uint64_t maxMemory_ = 128ull * 32768 * 8 + static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    unsigned char out_[32];
};

void BM_BareScryptFloor(benchmark::State& state) {
    BareScrypt scrypt;
    for (auto _ : state) scrypt.derive();
}
BENCHMARK(BM_BareScryptFloor)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Both sides use the same password, nonces and cost parameters, so what remains between them is
// the key agreement, HKDF, the HMACs and our own overhead.
void BM_HandshakeDeriveBesideFloor(benchmark::State& state) {
    const auto mine = Crypto::X25519PrivateKey::generate();
    const auto theirs = Crypto::X25519PrivateKey::generate();
    const std::string transcript(32, '\x07');
    BareScrypt scrypt;
    bench::sideBySide(
        state,
        [&] {
            HandshakeKeys keys = SecureHandshake::derive("K7M2P9QX", mine, theirs.publicKey(), clientNonce,
                                                         serverNonce, transcript);
            benchmark::DoNotOptimize(keys.clientConfirm.data());
        },
        [&] { scrypt.derive(); }, 1e3, "ms");
}
BENCHMARK(BM_HandshakeDeriveBesideFloor)->Unit(benchmark::kMillisecond)->MinTime(10.0);

constexpr std::size_t inventorySize = 256 * 1024;

std::string inventoryBytes() {
    std::string bytes(inventorySize, '\0');
    // Repeats an 11-byte pattern. 262,144 is 11 * 23,831 + 3, so the last copy is cut after three
    // bytes: the result has the size of an inventory but is not valid JSON.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>("{\"apps\":[]}"[i % 11]);
    return bytes;
}

void BM_SessionSealOpen256KiB(benchmark::State& state) {
    const SymmetricKey key(std::string(32, '\x33'));
    // One key, two opposite roles: the server end seals and the client end opens, the direction a
    // reply takes. Both calls must get the same associated data, or the tag would not match.
    const SecureSession client(key, SecureSession::Role::client);
    const SecureSession server(key, SecureSession::Role::server);
    const std::string plain = inventoryBytes();
    const std::string aad = SecurePeerProtocol::replyAAD(1767225600, "0123456789abcdef0123456789abcdef");
    for (auto _ : state) {
        const std::string sealed = server.seal(plain, aad);
        const std::string opened = client.open(sealed, aad);
        benchmark::DoNotOptimize(opened.data());
    }
    // Each iteration passes the 262,144 bytes through the cipher twice, once sealing and once
    // opening, so it counts 524,288.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * inventorySize);
}
BENCHMARK(BM_SessionSealOpen256KiB)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// One seal and one open through EVP called bare, a fresh context per call,
// into buffers made once.
class BareChaChaPoly {
public:
    // Members are initialised in the order they are declared, not the order written here. plain_
    // has to stay declared before sealed_ and opened_, whose sizes come from it. The sealed
    // message is a 12-byte nonce, the ciphertext and a 16-byte tag: 262,172 bytes.
    BareChaChaPoly()
        : cipher_(EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr)),
          plain_(inventoryBytes()),
          aad_(SecurePeerProtocol::replyAAD(1767225600, "0123456789abcdef0123456789abcdef")),
          sealed_(12 + plain_.size() + 16, '\0'),
          opened_(plain_.size(), '\0') {
        if (cipher_ == nullptr) throw std::runtime_error("no ChaCha20-Poly1305");
    }
    ~BareChaChaPoly() { EVP_CIPHER_free(cipher_); }
    BareChaChaPoly(const BareChaChaPoly&) = delete;
    BareChaChaPoly& operator=(const BareChaChaPoly&) = delete;

    void sealAndOpen() {
        auto* out = reinterpret_cast<unsigned char*>(sealed_.data());
        const auto* k = reinterpret_cast<const unsigned char*>(key_.data());
        const auto* a = reinterpret_cast<const unsigned char*>(aad_.data());
        int length = 0;
        // The nonce is drawn straight into the front of the message, where opening reads it back.
        // It must be new for every message under one key, since a repeat would undo the cipher's
        // protection, so its cost belongs to the floor.
        if (RAND_bytes(out, 12) != 1) throw std::runtime_error("random");
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex2(ctx, cipher_, k, out, nullptr);
        // A null output marks these bytes as associated data: authenticated, not encrypted. They
        // have to go in before any plaintext.
        EVP_EncryptUpdate(ctx, nullptr, &length, a, static_cast<int>(aad_.size()));
        EVP_EncryptUpdate(ctx, out + 12, &length, reinterpret_cast<const unsigned char*>(plain_.data()),
                          static_cast<int>(plain_.size()));
        // This cipher has no padding, so the final call writes no bytes, but it completes the tag,
        // which can't be read before it.
        EVP_EncryptFinal_ex(ctx, out + 12 + plain_.size(), &length);
        // The tag follows the ciphertext, at 12 + 262,144 = 262,156, and fills the message to its
        // end.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, out + 12 + plain_.size());
        EVP_CIPHER_CTX_free(ctx);

        ctx = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex2(ctx, cipher_, k, out, nullptr);
        EVP_DecryptUpdate(ctx, nullptr, &length, a, static_cast<int>(aad_.size()));
        // The plaintext is written out before anything has been verified; it counts as genuine
        // only once the final call below returns 1.
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(opened_.data()), &length, out + 12,
                          static_cast<int>(plain_.size()));
        // The expected tag must be set before the final call, which compares it with the one
        // computed. That call writes no bytes either, so passing the start of opened_ leaves the
        // plaintext intact.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, out + 12 + plain_.size());
        if (EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(opened_.data()), &length) != 1) {
            throw std::runtime_error("tag");
        }
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(opened_.data());
    }

private:
    EVP_CIPHER* cipher_;
    const std::string key_ = std::string(32, '\x33');
    const std::string plain_;
    const std::string aad_;
    // Both buffers are overwritten by each call and never resized, which keeps allocation out of
    // the floor.
    std::string sealed_;
    std::string opened_;
};

// Opens into a fresh string, or where the message lies: the second is how an
// inventory travels (the answering Mac seals it, the asking Mac opens the
// reply where it arrived).
enum class Opening { copied, inPlace };

// The setup is shared by both ways of opening, so the two cases differ only in the branch inside
// the timed call. The bare floor always decrypts into its separate, reused buffer, whichever way
// is chosen.
void sealAndOpenBesideFloor(benchmark::State& state, Opening opening) {
    const SymmetricKey key(std::string(32, '\x33'));
    const SecureSession client(key, SecureSession::Role::client);
    const SecureSession server(key, SecureSession::Role::server);
    const std::string plain = inventoryBytes();
    const std::string aad = SecurePeerProtocol::replyAAD(1767225600, "0123456789abcdef0123456789abcdef");
    BareChaChaPoly bare;
    bench::sideBySide(
        state,
        [&] {
            // Not const, and made anew for each call, because opening in place works on the
            // message itself.
            std::string sealed = server.seal(plain, aad);
            if (opening == Opening::inPlace) {
                benchmark::DoNotOptimize(client.openInPlace(sealed, aad).data());
            } else {
                const std::string opened = client.open(sealed, aad);
                benchmark::DoNotOptimize(opened.data());
            }
        },
        [&] { bare.sealAndOpen(); }, 1e6, "us");
}

void BM_SessionSealOpenBesideFloor(benchmark::State& state) { sealAndOpenBesideFloor(state, Opening::copied); }
BENCHMARK(BM_SessionSealOpenBesideFloor)->Unit(benchmark::kMicrosecond)->MinTime(4.0);

void BM_SessionSealOpenInPlaceBesideFloor(benchmark::State& state) { sealAndOpenBesideFloor(state, Opening::inPlace); }
BENCHMARK(BM_SessionSealOpenInPlaceBesideFloor)->Unit(benchmark::kMicrosecond)->MinTime(4.0);

// The cipher fetch and the buffers are made once, ahead of the loop; contexts and nonces are still
// made per call.
void BM_BareChaChaPolyFloor(benchmark::State& state) {
    BareChaChaPoly bare;
    for (auto _ : state) bare.sealAndOpen();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * inventorySize);
}
BENCHMARK(BM_BareChaChaPolyFloor)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The same bare calls writing into output buffers made for each message, as any
// call that hands its result back must: the difference from the floor above is
// the allocator's (fresh pages from the system for each 256 KiB buffer).
void BM_BareChaChaPolyFreshBuffers(benchmark::State& state) {
    // Fetched once for the whole case, like the floor's, so that the buffers are the difference
    // between the two.
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    const std::string key(32, '\x33');
    const std::string plain = inventoryBytes();
    const std::string aad = SecurePeerProtocol::replyAAD(1767225600, "0123456789abcdef0123456789abcdef");
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* a = reinterpret_cast<const unsigned char*>(aad.data());
    for (auto _ : state) {
        // Besides allocating, this constructor writes zeros over all 262,172 bytes, and that is
        // timed too.
        std::string sealed(12 + plain.size() + 16, '\0');
        auto* out = reinterpret_cast<unsigned char*>(sealed.data());
        int length = 0;
        if (RAND_bytes(out, 12) != 1) throw std::runtime_error("random");
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex2(ctx, cipher, k, out, nullptr);
        EVP_EncryptUpdate(ctx, nullptr, &length, a, static_cast<int>(aad.size()));
        EVP_EncryptUpdate(ctx, out + 12, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
        EVP_EncryptFinal_ex(ctx, out + 12 + plain.size(), &length);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, out + 12 + plain.size());
        EVP_CIPHER_CTX_free(ctx);

        // Allocated while `sealed` is still alive, so each iteration holds two buffers of about
        // 256 KiB at once and releases both at its end.
        std::string opened(plain.size(), '\0');
        ctx = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex2(ctx, cipher, k, out, nullptr);
        EVP_DecryptUpdate(ctx, nullptr, &length, a, static_cast<int>(aad.size()));
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(opened.data()), &length, out + 12,
                          static_cast<int>(plain.size()));
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, out + 12 + plain.size());
        if (EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(opened.data()), &length) != 1) {
            throw std::runtime_error("tag");
        }
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(opened.data());
    }
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * inventorySize);
}
BENCHMARK(BM_BareChaChaPolyFreshBuffers)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be a global function.
BENCHMARK_MAIN();
