#include "SyncCore/Model/CanonicalJSONEscapes.hpp"

#include "SyncCore/Model/CanonicalJSONUTF8.hpp"

#include <bit>
#include <cstdint>
#include <cstdlib>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(QUILLMERE_PORTABLE_JSON_SCAN)
#include <immintrin.h>
#define QUILLMERE_JSON_AVX512 1
#else
#define QUILLMERE_JSON_AVX512 0
#endif

namespace quillmere::CanonicalJSON::Escapes {

namespace {

#if QUILLMERE_JSON_AVX512

#define QUILLMERE_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt,bmi")))

// One compare per kind of byte gives a bit per byte of the block. A reverse
// solidus starts an escape when an even number of them stand right before it,
// and the byte after an escape's start is its letter; an escape that starts
// on a block's last byte carries its letter into the next block. The letters
// become their bytes through a table, the escapes' reverse solidi drop out in
// one compression, and the block is stored whole: the caller's room allows
// for the bytes past its end. The blocks follow each other at a fixed stride,
// so only the carried bit links one block to the next.
QUILLMERE_AVX512_TARGET
Progress decodeAVX512(const unsigned char* in, std::size_t count, char* out) noexcept {
    constexpr std::uint64_t oddBits = 0xAAAAAAAAAAAAAAAAULL;
    const __m512i backslash = _mm512_set1_epi8('\\');
    const __m512i quote = _mm512_set1_epi8('"');
    // The letters' table, indexed by their seven low bits: two registers of
    // 64 bytes for the two-table byte permutation.
    const __m512i lowTable = _mm512_load_si512(UTF8::escapeLetters.bytes.data());
    const __m512i highTable = _mm512_load_si512(UTF8::escapeLetters.bytes.data() + 64);
    std::size_t read = 0;
    std::size_t written = 0;
    std::uint64_t carried = 0;  // bit 0: the block's first byte is a letter
    while (count - read >= 64) {
        const __m512i bytes = _mm512_loadu_si512(in + read);
        const std::uint64_t backslashes = _mm512_cmpeq_epi8_mask(bytes, backslash);
        const std::uint64_t quotes = _mm512_cmpeq_epi8_mask(bytes, quote);
        const std::uint64_t nonASCII = _mm512_movepi8_mask(bytes);
        // Subtracting each run of reverse solidi that can start an escape
        // from the bit just past it flips the run's bits, so that, against
        // the odd positions, its escape starts and its letter stand out.
        const std::uint64_t leaders = backslashes & ~carried;
        const std::uint64_t startsAndLetter = (((leaders << 1) | oddBits) - leaders) ^ oddBits;
        const std::uint64_t starts = startsAndLetter & backslashes;
        const std::uint64_t letters = startsAndLetter ^ (backslashes | carried);
        const __m512i decoded = _mm512_permutex2var_epi8(lowTable, bytes, highTable);
        const std::uint64_t known = _mm512_test_epi8_mask(decoded, decoded);
        const std::uint64_t stops = (quotes & ~letters) | nonASCII | (letters & ~known);
        const __m512i translated = _mm512_mask_blend_epi8(letters, bytes, decoded);
        if (stops != 0) {
            // Up to the first stop, or to the reverse solidus of an escape
            // whose letter is the stop (perhaps the last byte of the block
            // before, whose bytes are all stored already).
            const auto first = static_cast<unsigned>(std::countr_zero(stops));
            const std::uint64_t keep = ~starts & ((std::uint64_t{1} << first) - 1);
            _mm512_storeu_si512(out + written, _mm512_maskz_compress_epi8(keep, translated));
            written += static_cast<std::size_t>(std::popcount(keep));
            read += first;
            read -= static_cast<std::size_t>((letters >> first) & 1);
            return {read, written};
        }
        _mm512_storeu_si512(out + written, _mm512_maskz_compress_epi8(~starts, translated));
        written += static_cast<std::size_t>(std::popcount(~starts));
        read += 64;
        carried = starts >> 63;
    }
    // An escape whose letter is still to come is left whole to the caller.
    return {read - carried, written};
}

bool cpuRunsAVX512() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}

#undef QUILLMERE_AVX512_TARGET
#endif

BlockDecoder chooseDecoder() noexcept {
    if (std::getenv("QUILLMERE_PORTABLE_JSON_SCAN") != nullptr) return nullptr;
#if QUILLMERE_JSON_AVX512
    if (cpuRunsAVX512()) return decodeAVX512;
#endif
    return nullptr;
}

}  // namespace

BlockDecoder blockDecoder() noexcept {
    static const BlockDecoder chosen = chooseDecoder();
    return chosen;
}

}  // namespace quillmere::CanonicalJSON::Escapes
