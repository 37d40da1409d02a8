/*
 * Converts between raw bytes and base64 text, leaving the bit work to OpenSSL's EVP block
 * functions and adding the strictness they lack. Both directions cut the input into whole-block
 * chunks, so the converted pieces can simply be joined. Decoding first settles the padding and
 * checks each character, then converts, and finally drops the bytes that padding stood for.
 */
#include "Platform/Base64.hpp"

#include <openssl/evp.h>

#include <climits>

namespace quillmere::Base64 {

namespace {

bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// OpenSSL's block functions take int lengths; longer input is handled in whole
// blocks of this size (a multiple of both 3 and 4 bytes' worth).
constexpr std::size_t encodeChunk = 3 * (1u << 24);
// Four characters per three bytes: both chunk sizes stay below the int limit, and no chunk splits
// a group.
constexpr std::size_t decodeChunk = 4 * (1u << 24);

}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 5 bytes give (5 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += encodeChunk) {
        const std::string_view piece = bytes.substr(at, encodeChunk);
        // The extra byte takes the terminating NUL that EVP_EncodeBlock writes; `written` does not
        // count it, so the append leaves it out.
        std::string block((piece.size() + 2) / 3 * 4 + 1, '\0');
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(block.data()),
                                            reinterpret_cast<const unsigned char*>(piece.data()),
                                            static_cast<int>(piece.size()));
        out.append(block.data(), static_cast<std::size_t>(written));
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // An "=" further forward is not counted here, so the alphabet check below refuses it.
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    // EVP_DecodeBlock skips whitespace at the ends of its input, so strictness has to come from
    // this check.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!inAlphabet(text[i])) return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += decodeChunk) {
        const std::string_view piece = text.substr(at, decodeChunk);
        std::string block(piece.size() / 4 * 3, '\0');
        const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(block.data()),
                                            reinterpret_cast<const unsigned char*>(piece.data()),
                                            static_cast<int>(piece.size()));
        if (written < 0 || static_cast<std::size_t>(written) != block.size()) return std::nullopt;
        out += block;
    }
    // The block decoder counts padding characters as zero bytes.
    if (padding > out.size()) return std::nullopt;
    // "TQ==" decodes to 4D 00 00; removing its two padding bytes leaves "M".
    out.erase(out.size() - padding);
    return out;
}

int digit(char c) noexcept {
    // The ranges follow one another: A-Z is 0-25, a-z 26-51, 0-9 52-61, so 'b' gives 1 + 26 = 27.
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace quillmere::Base64
