#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::SHA256 {

using Digest = std::array<std::uint8_t, 32>;

// FIPS 180-4 SHA-256 of any number of bytes.
Digest digest(std::string_view bytes);

// The digest as 64 lower-case hexadecimal characters.
std::string hex(std::string_view bytes);

// The digest computed with the portable block function only, whatever the
// processor offers, so tests can hold both forms to the same results.
Digest portableDigest(std::string_view bytes);

}  // namespace quillmere::SHA256
