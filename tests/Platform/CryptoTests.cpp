/*
 * Compares the crypto wrappers with published vectors, then checks how they treat empty, damaged
 * and wrongly sized input. Keys, nonces and digests are raw bytes held in std::string, and the
 * helpers convert them to and from hex so that a mismatch is readable. A refusal is an empty
 * optional, kept distinct from an empty result. Strict Base64, key comparison and the ordering of
 * names are checked in the same way, with fixed inputs.
 */
#include "Platform/Base64.hpp"
#include "Platform/Crypto.hpp"
#include "Platform/LocalizedText.hpp"
#include "Platform/SymmetricKey.hpp"

#include "tests/support/HexBytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmere {
namespace {

using testkit::fromHex;

std::string toHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes. Byte 0xd3 gives 13 and
        // 3, hence "d3".
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// The upper end is excluded: range(0x80, 0xa0) yields the 32 bytes 0x80 to 0x9f, a whole key.
std::string range(int from, int to) {
    std::string out;
    for (int b = from; b < to; ++b) out += static_cast<char>(b);
    return out;
}

// Published vectors (RFC 8439, 7914, 5869, 7748, 4231) pin the way each call is
// wired into the library: parameter names, tag placement, salt handling.
TEST(Crypto, ChaChaPolySealsTheRFCVectorAndOpensOnlyTheUnchangedMessage) {
    const std::string key = range(0x80, 0xa0);
    const std::string nonce = fromHex("070000004041424344454647");
    const std::string aad = fromHex("50515253c0c1c2c3c4c5c6c7");
    const std::string plain =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
        "would be it.";
    const auto sealed = Crypto::ChaChaPoly::seal(key, nonce, plain, aad);
    ASSERT_TRUE(sealed);
    // The sealed message starts with the 12-byte nonce, followed by the ciphertext and the 16-byte
    // tag. As open takes the nonce as its own argument, the calls below cut those 12 bytes off.
    EXPECT_EQ(toHex(sealed->substr(0, 12)), toHex(nonce));
    EXPECT_EQ(toHex(sealed->substr(12)),
              "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a"
              "9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a"
              "9de576d26586cec64b61161ae10b594f09e26a7e902ecbd0600691");
    EXPECT_EQ(Crypto::ChaChaPoly::open(key, nonce, sealed->substr(12), aad), plain);

    std::string changed = sealed->substr(12);
    // Flips one bit in the tag and leaves the ciphertext intact; this must yield no plaintext at
    // all, just as the wrong associated data below.
    changed.back() = static_cast<char>(changed.back() ^ 1);
    EXPECT_EQ(Crypto::ChaChaPoly::open(key, nonce, changed, aad), std::nullopt);
    EXPECT_EQ(Crypto::ChaChaPoly::open(key, nonce, sealed->substr(12), "other"), std::nullopt);
    EXPECT_EQ(Crypto::ChaChaPoly::seal(key.substr(1), nonce, plain, aad), std::nullopt);
}

TEST(Crypto, ChaChaPolyHandlesEmptyPlaintextAndAssociatedData) {
    const std::string key(32, '\x42');
    const std::string nonce(12, '\x01');
    const auto sealed = Crypto::ChaChaPoly::seal(key, nonce, "", "");
    ASSERT_TRUE(sealed);
    // 12 bytes of nonce, no ciphertext and 16 bytes of tag.
    EXPECT_EQ(sealed->size(), 28u);
    // An authentic empty message opens to an empty string, which callers must be able to tell from
    // a refusal.
    EXPECT_EQ(Crypto::ChaChaPoly::open(key, nonce, sealed->substr(12), ""), std::string());
}

TEST(Crypto, ScryptMatchesTheRFCVectorAndHonoursTheMemoryCeiling) {
    // The braces hold N, r, p and the memory ceiling in bytes, here 64 MiB; the last argument is
    // the output length.
    const auto out = Crypto::scrypt("password", "NaCl", {1024, 8, 16, 64u << 20}, 64);
    ASSERT_TRUE(out);
    EXPECT_EQ(toHex(*out),
              "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb9"
              "4a83ee6d8360cbdfa2cc0640");
    // N 32768, r 8 needs a little more than 32 MiB: exactly 32 MiB refuses,
    // 128·N·r plus one page suffices.
    EXPECT_EQ(Crypto::scrypt("code", std::string(32, 's'), {32768, 8, 1, 32u << 20}, 32), std::nullopt);
    EXPECT_TRUE(Crypto::scrypt("code", std::string(32, 's'),
                               {32768, 8, 1, 128u * 32768u * 8u + Crypto::memoryPageSize()}, 32));
}

TEST(Crypto, HKDFMatchesTheRFCVectorWithAndWithoutSalt) {
    const std::string ikm(22, '\x0b');
    // The arguments are key material, salt, info and output length. 42 bytes need more than one
    // 32-byte SHA-256 block, so the chaining of blocks is covered too.
    EXPECT_EQ(toHex(Crypto::hkdfSHA256(ikm, range(0, 13), range(0xf0, 0xfa), 42)),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    EXPECT_EQ(toHex(Crypto::hkdfSHA256(ikm, "", "", 42)),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST(Crypto, HMACMatchesTheRFCVector) {
    EXPECT_EQ(toHex(Crypto::hmacSHA256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Crypto, X25519AgreesOnTheRFCVectorAndRefusesUnusableKeys) {
    const auto alice = Crypto::X25519PrivateKey::fromRawRepresentation(
        fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    const auto bob = Crypto::X25519PrivateKey::fromRawRepresentation(
        fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
    ASSERT_TRUE(alice && bob);
    EXPECT_EQ(toHex(alice->publicKey()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(toHex(bob->publicKey()), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    // value_or turns a refusal into a failed comparison, where reading an empty optional would be
    // undefined.
    EXPECT_EQ(toHex(alice->sharedSecret(bob->publicKey()).value_or("")), shared);
    EXPECT_EQ(toHex(bob->sharedSecret(alice->publicKey()).value_or("")), shared);

    // Low-order points give an all-zero secret, which the library refuses.
    EXPECT_EQ(alice->sharedSecret(std::string(32, '\0')), std::nullopt);
    // One byte short: the length of a public key is checked here, that of a private key on the
    // next line.
    EXPECT_EQ(alice->sharedSecret(std::string(31, '\x09')), std::nullopt);
    EXPECT_EQ(Crypto::X25519PrivateKey::fromRawRepresentation(std::string(31, 'k')), std::nullopt);

    const auto fresh = Crypto::X25519PrivateKey::generate();
    const auto other = Crypto::X25519PrivateKey::generate();
    EXPECT_NE(fresh.publicKey(), other.publicKey());
    EXPECT_EQ(fresh.sharedSecret(other.publicKey()), other.sharedSecret(fresh.publicKey()));
}

TEST(Crypto, ConstantTimeEqualityAndRandomBytes) {
    EXPECT_TRUE(Crypto::constantTimeEquals("", ""));
    EXPECT_TRUE(Crypto::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(Crypto::constantTimeEquals("abc", "abd"));
    // A common prefix isn't enough; the lengths count as well.
    EXPECT_FALSE(Crypto::constantTimeEquals("abc", "abcd"));
    EXPECT_EQ(Crypto::randomBytes(0), "");
    EXPECT_EQ(Crypto::randomBytes(33).size(), 33u);
    // Two equal draws of 16 random bytes have a chance of 1 in 2^128, so this doesn't fail by
    // accident.
    EXPECT_NE(Crypto::randomBytes(16), Crypto::randomBytes(16));
}

TEST(SymmetricKey, KeepsItsBytesThroughCopiesAndMovesAndComparesThem) {
    SymmetricKey key(std::string(32, '\x07'));
    SymmetricKey copy = key;
    SymmetricKey moved = std::move(copy);
    EXPECT_EQ(moved, key);
    EXPECT_EQ(moved.bitCount(), 256u);
    EXPECT_NE(moved, SymmetricKey(std::string(32, '\x08')));
    // The same fill byte at half the length must still compare as different.
    EXPECT_NE(moved, SymmetricKey(std::string(16, '\x07')));
}

struct Base64Case {
    std::string text;
    // nullopt marks text that must be refused; an empty string is the valid result for empty text.
    std::optional<std::string> bytes;
};

TEST(Base64, DecodesOnlyTheStrictStandardForm) {
    // "+/+/" covers the last two letters of the alphabet: the values 62, 63, 62, 63 join to the
    // bits 11111011 11111111 10111111, which are the bytes fb ff bf. Padding may only close the
    // text, so a group that follows it makes the whole input invalid.
    const Base64Case cases[] = {
        {"", std::string()},
        {"Zg==", std::string("f")},
        {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")},
        {"+/+/", fromHex("fbffbf")},
        {"Zg", std::nullopt},         // padding missing
        {"Zg=", std::nullopt},        // padding short
        {"Zg===", std::nullopt},      // too much
        {"Z===", std::nullopt},
        {"====", std::nullopt},
        {"Zm9v\n", std::nullopt},     // line break
        {"Zm 9v", std::nullopt},      // space
        {"Zm9v\r\nZm9v", std::nullopt},
        {"-_-_", std::nullopt},       // URL-safe alphabet
        {"Z=g=", std::nullopt},       // padding inside
        {"Zm9vYg==Zm9v", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64::decode(c.text), c.bytes) << c.text;
}

TEST(Base64, EncodesWithPaddingAndRoundTripsEveryLength) {
    EXPECT_EQ(Base64::encode(""), "");
    EXPECT_EQ(Base64::encode("f"), "Zg==");
    EXPECT_EQ(Base64::encode(fromHex("fbffbf")), "+/+/");
    std::string bytes;
    // The string grows by one byte per round, so lengths 0 to 69 pass through all three padding
    // forms again and again.
    for (int n = 0; n < 70; ++n) {
        EXPECT_EQ(Base64::decode(Base64::encode(bytes)), bytes) << n;
        // The product is cut to one byte, which spreads the values over high and low ones: n = 4
        // gives 0x94, n = 7 gives 259, stored as 3.
        bytes += static_cast<char>(n * 37);
    }
}

TEST(LocalizedText, UpperCasesFullyAndOrdersNamesAsFileListsDo) {
    // One letter becomes two here, which a mapping of single characters can't produce.
    EXPECT_EQ(LocalizedText::uppercased("straße"), "STRASSE");
    EXPECT_EQ(LocalizedText::uppercased("abc-xyz"), "ABC-XYZ");
    // Runs of digits compare as numbers. Byte by byte, "Mac 10" would come before "Mac 2", because
    // '1' is less than '2'.
    EXPECT_LT(LocalizedText::standardCompare("Mac 2", "Mac 10"), 0);
    EXPECT_GT(LocalizedText::standardCompare("Mac 10", "Mac 9"), 0);
    EXPECT_EQ(LocalizedText::standardCompare("studio", "Studio"), 0);
    // Plain byte order would put "Beta" first, since capitals come before small letters there.
    EXPECT_LT(LocalizedText::standardCompare("alpha", "Beta"), 0);
}

}  // namespace
}  // namespace quillmere
