#pragma once

// Decoding of string bytes dense with one-letter escapes, with instructions
// that not every x86-64 CPU has; the reader asks once which decoder this CPU
// runs. Internal to the canonical JSON reader.

#include <cstddef>

namespace quillmere::CanonicalJSON::Escapes {

struct Progress {
    std::size_t read;     // input bytes taken
    std::size_t written;  // decoded bytes stored
};

// Decodes the string bytes at `in`, whose first byte is not the one after a
// reverse solidus, in whole 64-byte blocks lying within the first `count`
// bytes, into `out`, which has room for `count` bytes. It takes plain ASCII
// (raw control bytes included) and one-letter escapes, and stops at the first
// byte it leaves to the reader: a quotation mark that ends the string, the
// reverse solidus of any other escape, a byte of 0x80 or above; or when less
// than a block is left. The byte at the stop is never the one after a reverse
// solidus.
using BlockDecoder = Progress (*)(const unsigned char* in, std::size_t count, char* out) noexcept;

// The decoder for this CPU, or null where the reader's own blocks are the best
// there is. Setting QUILLMERE_PORTABLE_JSON_SCAN in the environment (or
// defining it at build time) leaves the reader's own blocks to do it all.
BlockDecoder blockDecoder() noexcept;

}  // namespace quillmere::CanonicalJSON::Escapes
