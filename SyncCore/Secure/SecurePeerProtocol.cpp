/*
 * Defines the exact bytes both ends must agree on: the text that a sealed request or reply is
 * bound to, and the spelling of the IDs and times in it. The two AAD builders write times through
 * canonicalDecimal, while the readers turn received text back into range-checked numbers. No state
 * is kept between calls.
 */
#include "SyncCore/Secure/SecurePeerProtocol.hpp"

#include "Platform/Crypto.hpp"

#include <limits>

namespace quillmere::SecurePeerProtocol {

std::string requestAAD(const MachineID& machine, std::int64_t time, std::string_view requestID) {
    std::string out = "POST /v2/inventory|";
    out += machine.rawValue;
    out += '|';
    out += canonicalDecimal(time);
    out += '|';
    out += requestID;
    return out;
}

std::string replyAAD(std::int64_t time, std::string_view requestID) {
    std::string out = "reply|";
    out += canonicalDecimal(time);
    out += '|';
    out += requestID;
    return out;
}

bool isMachineID(std::string_view text) {
    // requestAAD separates its fields with a bar, so an ID holding one could pass for two fields.
    return !text.empty() && text.size() <= 128 && text.find('|') == std::string_view::npos;
}

bool isRequestID(std::string_view text) {
    if (text.size() != 2 * requestIDBytes) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string randomBytes(std::size_t count) { return Crypto::randomBytes(count); }

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Without the cast a byte such as ab could be negative and index before the table.
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0x0f];
    }
    return out;
}

std::string canonicalDecimal(std::int64_t value) { return std::to_string(value); }

std::optional<std::int64_t> readSignedDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range holds the minimum too.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Division rounds towards zero, which makes this limit exact: after the digits
        // 922337203685477580 an 8 still fits and reaches the minimum, while a 9 is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 is refused without a
        // minus sign and accepted with one.
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<std::int64_t> readRequestTime(std::string_view text) {
    const std::optional<std::int64_t> value = readSignedDecimal(text);
    if (!value || *value < 0 || *value > maxRequestTime) return std::nullopt;
    return value;
}

}  // namespace quillmere::SecurePeerProtocol
