#include "Platform/UUID.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace quillmere {

UUID UUID::random() {
    UUID id;
    if (RAND_bytes(id.bytes.data(), static_cast<int>(id.bytes.size())) != 1) {
        throw std::runtime_error("the system's random source failed");
    }
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);
    return id;
}

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

// Eight text digits, the first in the lowest byte, into the four bytes they
// spell (the first digit the high half of the first byte); `valid` loses its
// high bits when any is no hexadecimal digit. Every byte is checked against
// the three ranges at once: with the high bits clear, adding 0x80 - lo sets a
// byte's high bit exactly when it is at least lo, and no sum carries into the
// next byte.
[[gnu::always_inline]] inline std::uint32_t hexWord(std::uint64_t word, std::uint64_t& valid) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t ascii = word & ~highs;
    const auto inRange = [ascii](unsigned lo, unsigned hi) {
        return (ascii + ones * (0x80 - lo)) & ~(ascii + ones * (0x7F - hi)) & highs;
    };
    const std::uint64_t letters = inRange('A', 'F') | inRange('a', 'f');
    valid &= (inRange('0', '9') | letters) & ~word;
    // A letter's low four bits are 1 to 6: nine more make its value.
    const std::uint64_t nibbles = (word & (ones * 0x0F)) + (letters >> 7) * 9;
    // Pairs into bytes (first digit high), then the four bytes side by side.
    constexpr std::uint64_t lowOfPairs = 0x000F000F000F000FULL;
    std::uint64_t pairs = ((nibbles & lowOfPairs) << 4) | ((nibbles >> 8) & lowOfPairs);
    pairs = (pairs | (pairs >> 8)) & 0x0000FFFF0000FFFFULL;
    pairs = (pairs | (pairs >> 16)) & 0xFFFFFFFFULL;
    return static_cast<std::uint32_t>(pairs);
}

std::uint64_t load8(const char* at) noexcept {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

std::uint64_t load4(const char* at) noexcept {
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

#else

// The value of each byte as a hexadecimal digit, or 0xff: records carry
// identifiers by the hundred, and a lookup keeps random digits from making
// every comparison a mispredicted branch.
constexpr std::array<std::uint8_t, 256> hexDigits = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(0xff);
    for (int c = 0; c < 10; ++c) table['0' + c] = static_cast<std::uint8_t>(c);
    for (int c = 0; c < 6; ++c) {
        table['a' + c] = static_cast<std::uint8_t>(10 + c);
        table['A' + c] = static_cast<std::uint8_t>(10 + c);
    }
    return table;
}();

#endif

}  // namespace

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return std::nullopt;
    }
    UUID id;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Records carry identifiers by the hundred: eight digits at a time.
    const char* at = text.data();
    std::uint64_t valid = 0x8080808080808080ULL;
    const std::uint32_t words[4] = {hexWord(load8(at), valid), hexWord(load4(at + 9) | load4(at + 14) << 32, valid),
                                    hexWord(load4(at + 19) | load4(at + 24) << 32, valid),
                                    hexWord(load8(at + 28), valid)};
    if (valid != 0x8080808080808080ULL) return std::nullopt;
    std::memcpy(id.bytes.data(), words, sizeof words);
#else
    const auto* digits = reinterpret_cast<const unsigned char*>(text.data());
    unsigned bad = 0;
    const auto byteAt = [digits, &bad](std::size_t at) {
        const unsigned hi = hexDigits[digits[at]];
        const unsigned lo = hexDigits[digits[at + 1]];
        bad |= hi | lo;
        return static_cast<std::uint8_t>((hi << 4) | (lo & 0x0f));
    };
    id.bytes = {byteAt(0),  byteAt(2),  byteAt(4),  byteAt(6),  byteAt(9),  byteAt(11), byteAt(14), byteAt(16),
                byteAt(19), byteAt(21), byteAt(24), byteAt(26), byteAt(28), byteAt(30), byteAt(32), byteAt(34)};
    // A non-digit sets the high bits of `bad`; digits never do.
    if (bad & 0xf0) return std::nullopt;
#endif
    return id;
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0f];
    }
    return out;
}

}  // namespace quillmere
