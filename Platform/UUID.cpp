#include "Platform/UUID.hpp"

#include <openssl/rand.h>

#include <array>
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

}  // namespace

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return std::nullopt;
    }
    const auto* digits = reinterpret_cast<const unsigned char*>(text.data());
    unsigned bad = 0;
    const auto byteAt = [digits, &bad](std::size_t at) {
        const unsigned hi = hexDigits[digits[at]];
        const unsigned lo = hexDigits[digits[at + 1]];
        bad |= hi | lo;
        return static_cast<std::uint8_t>((hi << 4) | (lo & 0x0f));
    };
    UUID id;
    id.bytes = {byteAt(0),  byteAt(2),  byteAt(4),  byteAt(6),  byteAt(9),  byteAt(11), byteAt(14), byteAt(16),
                byteAt(19), byteAt(21), byteAt(24), byteAt(26), byteAt(28), byteAt(30), byteAt(32), byteAt(34)};
    // A non-digit sets the high bits of `bad`; digits never do.
    if (bad & 0xf0) return std::nullopt;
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
