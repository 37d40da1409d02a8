// The SHA-256 block functions held to known digests, without GoogleTest, so
// it can be built for another processor with nothing but a cross compiler and
// run under an emulator (scripts/test-aarch64.sh). Every path this processor
// runs gets the same inputs; `--require NAME` fails unless the path of that
// name is among them and is the one digest() takes, so an emulator that
// quietly lacks the instructions can't turn the run into a portable-only one.
#include "SyncCore/Model/SHA256.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quillmere::SHA256::Digest;
using quillmere::SHA256::Path;

std::string hexOf(const Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0f];
    }
    return out;
}

struct Tally {
    int passed = 0;
    int failed = 0;

    void check(bool ok, const std::string& what) {
        if (ok) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAILED: %s\n", what.c_str());
        }
    }
};

struct KnownDigest {
    const char* name;
    std::string message;
    const char* hex;
};

// Bytes that differ from block to block, so a mix-up of blocks or of the
// order of words in one shows.
std::string patternBytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(((i * 131 + 17) ^ (i >> 8)) & 0xff);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    namespace SHA256 = quillmere::SHA256;
    const char* required = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--require") == 0 && i + 1 < argc) {
            required = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--require PATH-NAME]\n", argv[0]);
            return 2;
        }
    }

    Tally tally;
    const std::vector<Path> paths = SHA256::availablePaths();
    std::string names;
    for (const Path path : paths) names += std::string(names.empty() ? "" : ", ") + SHA256::pathName(path);
    std::printf("paths this processor runs: %s; digest() takes %s\n", names.c_str(),
                SHA256::pathName(SHA256::selectedPath()));
    if (required != nullptr) {
        bool present = false;
        for (const Path path : paths) present = present || std::strcmp(SHA256::pathName(path), required) == 0;
        tally.check(present, std::string("the processor runs the ") + required + " path");
        tally.check(std::strcmp(SHA256::pathName(SHA256::selectedPath()), required) == 0,
                    std::string("digest() takes the ") + required + " path");
    }

    // The standard's own examples (one block, two blocks, a long message).
    const std::vector<KnownDigest> known{
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"a million a", std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The digest of the digests of the pattern's first 0 to 1,100 bytes, one
    // after another, as OpenSSL computes it: every way a message ends within
    // and across seventeen blocks.
    constexpr std::size_t longestPrefix = 1100;
    constexpr const char* prefixDigestsHex = "16be1cc774a4bea6aeac5331fb66a7c00a6130d713de732828fc8656c5a49214";
    const std::string pattern = patternBytes(longestPrefix);

    for (const Path path : paths) {
        const std::string name = SHA256::pathName(path);
        for (const KnownDigest& vector : known) {
            const std::string got = hexOf(SHA256::digest(vector.message, path));
            tally.check(got == vector.hex, name + ": " + vector.name + " gave " + got);
        }
        std::string digests;
        for (std::size_t length = 0; length <= longestPrefix; ++length) {
            const std::string_view prefix(pattern.data(), length);
            const Digest got = SHA256::digest(prefix, path);
            tally.check(got == SHA256::portableDigest(prefix),
                        name + ": " + std::to_string(length) + " bytes differ from the portable path");
            digests.append(reinterpret_cast<const char*>(got.data()), got.size());
        }
        const std::string all = hexOf(SHA256::digest(digests, Path::portable));
        tally.check(all == prefixDigestsHex, name + ": the prefixes' digests gave " + all);
    }
    tally.check(SHA256::hex("abc") == known[1].hex, "hex() of abc");

    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}
