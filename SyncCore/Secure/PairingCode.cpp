#include "SyncCore/Secure/PairingCode.hpp"

#include "Platform/Crypto.hpp"
#include "Platform/LocalizedText.hpp"

namespace quillmere::PairingCode {

static_assert(alphabet.size() == 32);

namespace {
__extension__ typedef unsigned __int128 UInt128;
}  // namespace

const std::array<char, 32>& symbols() {
    static const std::array<char, 32> list = [] {
        std::array<char, 32> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = alphabet[i];
        return out;
    }();
    return list;
}

std::string generate(const std::function<std::uint64_t()>& random) {
    const auto& list = symbols();
    std::string code;
    code.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Multiply-and-reject for a uniform index below 32: the index is the high
        // word of r × 32, and the rejection bound (2^64 − 32) mod 32 is 0, so no
        // draw is ever rejected and the index is the top five bits of r.
        const std::uint64_t r = random();
        const UInt128 product = static_cast<UInt128>(r) * list.size();
        code += list[static_cast<std::size_t>(product >> 64)];
    }
    return code;
}

std::string generate() {
    return generate([] {
        std::uint64_t r = 0;
        Crypto::randomFill(&r, sizeof r);
        return r;
    });
}

std::string display(std::string_view code) {
    if (code.size() != length) return std::string(code);
    std::string out(code.substr(0, 4));
    out += '-';
    out += code.substr(4);
    return out;
}

std::optional<std::string> normalise(std::string_view text) {
    const std::string upper = LocalizedText::uppercased(text);
    std::string code;
    code.reserve(length);
    // Every character outside ASCII is refused, so a byte walk of the UTF-8 text
    // sees the same characters as a walk by character would.
    for (const char c : upper) {
        if (c == ' ' || c == '-' || c == '\t') continue;
        char symbol = c;
        if (c == 'O') {
            symbol = '0';
        } else if (c == 'I' || c == 'L') {
            symbol = '1';
        } else if (alphabet.find(c) == std::string_view::npos) {
            return std::nullopt;
        }
        if (code.size() == length) return std::nullopt;
        code += symbol;
    }
    if (code.size() != length) return std::nullopt;
    return code;
}

std::optional<Code> parse(std::string_view text) {
    std::optional<std::string> code = normalise(text);
    if (!code) return std::nullopt;
    return Code(std::move(*code));
}

}  // namespace quillmere::PairingCode
