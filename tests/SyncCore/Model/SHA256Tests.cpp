#include "SyncCore/Model/SHA256.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <vector>
#include <random>
#include <string>

namespace quillmere {
namespace {

std::string toHex(const SHA256::Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0f];
    }
    return out;
}

// The reference digest from OpenSSL, used here as an independent oracle only.
SHA256::Digest referenceDigest(std::string_view bytes) {
    SHA256::Digest out{};
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(length, 32u);
    return out;
}

std::string pseudoRandomBytes(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

bool isLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Each form of the block function built into this program either runs here
// (and is held to the vectors below) or is reported as one this processor
// can't run, and the path digest() takes is one of those that run.
TEST(SHA256Test, EveryBuiltPathRunsHereOrSaysWhyNot) {
    const std::vector<SHA256::Path> available = SHA256::availablePaths();
    ASSERT_FALSE(available.empty());
    EXPECT_EQ(available.front(), SHA256::Path::portable);
    EXPECT_NE(std::find(available.begin(), available.end(), SHA256::selectedPath()), available.end());
    for (const SHA256::Path path : SHA256::builtPaths()) {
        if (std::find(available.begin(), available.end(), path) != available.end()) continue;
        EXPECT_THROW(SHA256::digest("abc", path), std::invalid_argument) << SHA256::pathName(path);
        std::cout << "[ SKIPPED  ] SHA-256 path " << SHA256::pathName(path)
                  << ": this processor lacks its instructions, so it is built but can't be run here\n";
    }
}

TEST(SHA256Test, KnownAnswers) {
    const struct {
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // The identity of a settings payload is the hash of its canonical text.
        {R"({"autohide":true})", "48198144d6ec5d77d2033a9a4a928c11bd320152c9e523cecc515e2e63c22c7d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        EXPECT_EQ(SHA256::hex(c.input), c.hex);
        EXPECT_EQ(toHex(SHA256::digest(c.input)), c.hex);
        EXPECT_EQ(toHex(SHA256::portableDigest(c.input)), c.hex);
        for (const SHA256::Path path : SHA256::availablePaths()) {
            SCOPED_TRACE(SHA256::pathName(path));
            EXPECT_EQ(toHex(SHA256::digest(c.input, path)), c.hex);
        }
    }
}

// Every length up to seventeen blocks and a bit: all padding boundaries (55, 56,
// 63, 64, 65 ...), odd and even block counts, and inputs that start at every
// alignment, for the processor-specific and the portable block function.
TEST(SHA256Test, EveryLengthMatchesTheReference) {
    const std::string source = pseudoRandomBytes(1100 + 8, 0x5eed);
    for (std::size_t length = 0; length <= 1100; ++length) {
        const std::string_view input(source.data() + length % 8, length);
        SCOPED_TRACE("length " + std::to_string(length));
        const SHA256::Digest expected = referenceDigest(input);
        ASSERT_EQ(SHA256::digest(input), expected);
        ASSERT_EQ(SHA256::portableDigest(input), expected);
        for (const SHA256::Path path : SHA256::availablePaths()) {
            ASSERT_EQ(SHA256::digest(input, path), expected) << SHA256::pathName(path);
        }
        const std::string hex = SHA256::hex(input);
        ASSERT_EQ(hex.size(), 64u);
        ASSERT_TRUE(isLowerHex(hex)) << hex;
        ASSERT_EQ(hex, toHex(expected));
    }
}

TEST(SHA256Test, OneMebibyteOfRandomBytesMatchesTheReference) {
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string input = pseudoRandomBytes(1 << 20, seed);
    const SHA256::Digest expected = referenceDigest(input);
    EXPECT_EQ(SHA256::digest(input), expected);
    EXPECT_EQ(SHA256::portableDigest(input), expected);
}

}  // namespace
}  // namespace quillmere
