#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::SHA256 {

using Digest = std::array<std::uint8_t, 32>;

// FIPS 180-4 SHA-256 of any number of bytes.
Digest digest(std::string_view bytes);

// The digest as 64 lower-case hexadecimal characters.
std::string hex(std::string_view bytes);

// The block functions: plain C++, and the forms that use what the processor
// offers (AVX2 for the message schedule; the SHA instructions of x86 and of
// ARMv8). digest() uses the fastest one this processor has, chosen once.
enum class Path { portable, avx2, x86SHA, armSHA2 };

// "portable", "avx2", "x86-sha", "armv8-sha2".
const char* pathName(Path path) noexcept;
// The path digest() uses on this processor.
Path selectedPath() noexcept;
// Every path this processor can run, the portable one first.
std::vector<Path> availablePaths();
// Every path built into this program, whether or not this processor can run it.
std::vector<Path> builtPaths();

// The digest through one given path, so tests can hold every form to the same
// results. A path this processor can't run throws std::invalid_argument.
Digest digest(std::string_view bytes, Path path);
// The digest through the portable path, whatever the processor offers.
Digest portableDigest(std::string_view bytes);

}  // namespace quillmere::SHA256
