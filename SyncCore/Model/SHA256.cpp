#include "SyncCore/Model/SHA256.hpp"

#include "Platform/CPUFeatures.hpp"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLMERE_SHA256_AVX2 1
#define QUILLMERE_SHA256_X86SHA 1
#include <immintrin.h>
#endif

#if defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__)) && defined(__linux__)
#define QUILLMERE_SHA256_ARMSHA2 1
#include <arm_neon.h>
#endif

namespace quillmere::SHA256 {

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInitial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr std::size_t kBlock = 64;

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t loadBigEndian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

inline std::uint32_t smallSigma0(std::uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t smallSigma1(std::uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }

inline void storeBigEndian(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// One compression round. Maj(a,b,c) is written as ((a^b)&(b^c))^b so that a^b
// of this round is the b^c of the next one; compilers pick that up across the
// unrolled rounds. `wk` is the schedule word with its round constant added.
#define QM_SHA256_ROUND(a, b, c, d, e, f, g, h, wk)                                               \
    do {                                                                                         \
        const std::uint32_t t1 =                                                                 \
            (h) + (rotr((e), 6) ^ rotr((e), 11) ^ rotr((e), 25)) + ((g) ^ ((e) & ((f) ^ (g)))) + \
            (wk);                                                                                \
        const std::uint32_t t2 =                                                                 \
            (rotr((a), 2) ^ rotr((a), 13) ^ rotr((a), 22)) + ((((a) ^ (b)) & ((b) ^ (c))) ^ (b)); \
        (d) += t1;                                                                               \
        (h) = t1 + t2;                                                                           \
    } while (0)

// Eight rounds with the working variables rotating through the names, so no
// value is ever moved between registers.
#define QM_SHA256_EIGHT_ROUNDS(WK, i)                         \
    QM_SHA256_ROUND(a, b, c, d, e, f, g, h, WK((i) + 0));     \
    QM_SHA256_ROUND(h, a, b, c, d, e, f, g, WK((i) + 1));     \
    QM_SHA256_ROUND(g, h, a, b, c, d, e, f, WK((i) + 2));     \
    QM_SHA256_ROUND(f, g, h, a, b, c, d, e, WK((i) + 3));     \
    QM_SHA256_ROUND(e, f, g, h, a, b, c, d, WK((i) + 4));     \
    QM_SHA256_ROUND(d, e, f, g, h, a, b, c, WK((i) + 5));     \
    QM_SHA256_ROUND(c, d, e, f, g, h, a, b, WK((i) + 6));     \
    QM_SHA256_ROUND(b, c, d, e, f, g, h, a, WK((i) + 7))

#define QM_SHA256_ALL_ROUNDS(WK)    \
    QM_SHA256_EIGHT_ROUNDS(WK, 0);  \
    QM_SHA256_EIGHT_ROUNDS(WK, 8);  \
    QM_SHA256_EIGHT_ROUNDS(WK, 16); \
    QM_SHA256_EIGHT_ROUNDS(WK, 24); \
    QM_SHA256_EIGHT_ROUNDS(WK, 32); \
    QM_SHA256_EIGHT_ROUNDS(WK, 40); \
    QM_SHA256_EIGHT_ROUNDS(WK, 48); \
    QM_SHA256_EIGHT_ROUNDS(WK, 56)

using Compress = void (*)(std::uint32_t state[8], const unsigned char* data, std::size_t blocks);

// Portable form: the schedule lives in a 16-word ring and is extended inside
// the rounds that consume it.
void compressPortable(std::uint32_t state[8], const unsigned char* data, std::size_t blocks) {
    std::uint32_t w[16];
    for (; blocks > 0; --blocks, data += kBlock) {
        for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(data + 4 * i);

        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

#define QM_SHA256_W_FIRST(i) (w[(i)] + kRound[(i)])
        QM_SHA256_EIGHT_ROUNDS(QM_SHA256_W_FIRST, 0);
        QM_SHA256_EIGHT_ROUNDS(QM_SHA256_W_FIRST, 8);
#undef QM_SHA256_W_FIRST

        for (int base = 16; base < 64; base += 16) {
#define QM_SHA256_W_NEXT(i)                                                                       \
    (w[(i) & 15] += smallSigma1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + smallSigma0(w[((i) + 1) & 15])) + \
        kRound[base + (i)]
            QM_SHA256_EIGHT_ROUNDS(QM_SHA256_W_NEXT, 0);
            QM_SHA256_EIGHT_ROUNDS(QM_SHA256_W_NEXT, 8);
#undef QM_SHA256_W_NEXT
        }

        state[0] += a; state[1] += b; state[2] += c; state[3] += d;
        state[4] += e; state[5] += f; state[6] += g; state[7] += h;
    }
}

#if defined(QUILLMERE_SHA256_AVX2)

// x86-64 with AVX2: the message schedules of two blocks are computed together,
// one block per 128-bit half, four words at a time, and stored with the round
// constants already added; the rounds then read one word per round. This takes
// the schedule, about a third of the work, off the scalar units. BMI2 gives the
// rounds a rotate that leaves its source intact.
#define QM_AVX2 __attribute__((target("avx2,bmi2")))

QM_AVX2 inline __m256i rotr32x8(__m256i x, int n) {
    return _mm256_or_si256(_mm256_srli_epi32(x, n), _mm256_slli_epi32(x, 32 - n));
}

// The next four schedule words of both blocks, from the previous sixteen held
// in x0 (oldest) .. x3 (newest).
QM_AVX2 inline __m256i nextFour(__m256i x0, __m256i x1, __m256i x2, __m256i x3) {
    const __m256i w15 = _mm256_alignr_epi8(x1, x0, 4);  // W[t-15 .. t-12]
    const __m256i w7 = _mm256_alignr_epi8(x3, x2, 4);   // W[t-7 .. t-4]
    const __m256i s0 = _mm256_xor_si256(_mm256_xor_si256(rotr32x8(w15, 7), rotr32x8(w15, 18)),
                                        _mm256_srli_epi32(w15, 3));
    __m256i partial = _mm256_add_epi32(_mm256_add_epi32(x0, s0), w7);

    // sigma1 over W[t-2], W[t-1]: each word is doubled into a 64-bit lane, where
    // a 64-bit right shift leaves the 32-bit rotation in the low half.
    __m256i dup = _mm256_shuffle_epi32(x3, 0xFA);  // w14 w14 w15 w15
    __m256i s1 = _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi64(dup, 17), _mm256_srli_epi64(dup, 19)),
                                  _mm256_srli_epi32(dup, 10));
    s1 = _mm256_shuffle_epi8(s1, _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1,
                                                  0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i low = _mm256_add_epi32(partial, s1);  // W[t], W[t+1] are final

    dup = _mm256_shuffle_epi32(low, 0x50);  // W[t] W[t] W[t+1] W[t+1]
    s1 = _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi64(dup, 17), _mm256_srli_epi64(dup, 19)),
                          _mm256_srli_epi32(dup, 10));
    s1 = _mm256_shuffle_epi8(s1, _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11,
                                                  -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11));
    return _mm256_add_epi32(low, s1);
}

// The 64 rounds of a block whose schedule words, constants added, were stored
// by compressAVX2: four at a time in every other group of four of `w`.
QM_AVX2 __attribute__((always_inline)) inline void roundsFromSchedule(std::uint32_t state[8],
                                                                      const std::uint32_t* w) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#define QM_SHA256_WK(i) w[((i) >> 2) * 8 + ((i) & 3)]
    QM_SHA256_ALL_ROUNDS(QM_SHA256_WK);
#undef QM_SHA256_WK
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
    state[4] += e; state[5] += f; state[6] += g; state[7] += h;
}

// Four rounds, in the two name rotations that eight rounds pass through.
#define QM_SHA256_FOUR_ROUNDS_A(WK, i)                    \
    QM_SHA256_ROUND(a, b, c, d, e, f, g, h, WK((i) + 0)); \
    QM_SHA256_ROUND(h, a, b, c, d, e, f, g, WK((i) + 1)); \
    QM_SHA256_ROUND(g, h, a, b, c, d, e, f, WK((i) + 2)); \
    QM_SHA256_ROUND(f, g, h, a, b, c, d, e, WK((i) + 3))
#define QM_SHA256_FOUR_ROUNDS_B(WK, i)                    \
    QM_SHA256_ROUND(e, f, g, h, a, b, c, d, WK((i) + 0)); \
    QM_SHA256_ROUND(d, e, f, g, h, a, b, c, WK((i) + 1)); \
    QM_SHA256_ROUND(c, d, e, f, g, h, a, b, WK((i) + 2)); \
    QM_SHA256_ROUND(b, c, d, e, f, g, h, a, WK((i) + 3))

QM_AVX2 void compressAVX2(std::uint32_t state[8], const unsigned char* data, std::size_t blocks) {
    // Per group of four rounds: the first block's four words, then the second's.
    alignas(32) std::uint32_t wk[64 * 2];
    const __m256i byteSwap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                              3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    while (blocks > 0) {
        // A lone last block is scheduled twice over; only its first copy is used.
        const bool pair = blocks >= 2;
        const unsigned char* second = pair ? data + kBlock : data;
        __m256i x0, x1, x2, x3;
        const auto load = [&](int i) QM_AVX2 {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * i));
            return _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), byteSwap);
        };
        const auto keep = [&](int group, __m256i words) QM_AVX2 {
            const __m256i k = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 8 * group), _mm256_add_epi32(words, k));
        };
        x0 = load(0), x1 = load(1), x2 = load(2), x3 = load(3);
        keep(0, x0), keep(1, x1), keep(2, x2), keep(3, x3);

        // The first block's rounds run while the rest of both schedules is
        // computed, so the vector and scalar work overlap.
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#define QM_SHA256_WK(i) wk[((i) >> 2) * 8 + ((i) & 3)]
#define QM_SHA256_SCHEDULE(group, y0, y1, y2, y3) \
    y0 = nextFour(y0, y1, y2, y3);                \
    keep((group) + 4, y0)
        QM_SHA256_FOUR_ROUNDS_A(QM_SHA256_WK, 0);  QM_SHA256_SCHEDULE(0, x0, x1, x2, x3);
        QM_SHA256_FOUR_ROUNDS_B(QM_SHA256_WK, 4);  QM_SHA256_SCHEDULE(1, x1, x2, x3, x0);
        QM_SHA256_FOUR_ROUNDS_A(QM_SHA256_WK, 8);  QM_SHA256_SCHEDULE(2, x2, x3, x0, x1);
        QM_SHA256_FOUR_ROUNDS_B(QM_SHA256_WK, 12); QM_SHA256_SCHEDULE(3, x3, x0, x1, x2);
        QM_SHA256_FOUR_ROUNDS_A(QM_SHA256_WK, 16); QM_SHA256_SCHEDULE(4, x0, x1, x2, x3);
        QM_SHA256_FOUR_ROUNDS_B(QM_SHA256_WK, 20); QM_SHA256_SCHEDULE(5, x1, x2, x3, x0);
        QM_SHA256_FOUR_ROUNDS_A(QM_SHA256_WK, 24); QM_SHA256_SCHEDULE(6, x2, x3, x0, x1);
        QM_SHA256_FOUR_ROUNDS_B(QM_SHA256_WK, 28); QM_SHA256_SCHEDULE(7, x3, x0, x1, x2);
        QM_SHA256_FOUR_ROUNDS_A(QM_SHA256_WK, 32); QM_SHA256_SCHEDULE(8, x0, x1, x2, x3);
        QM_SHA256_FOUR_ROUNDS_B(QM_SHA256_WK, 36); QM_SHA256_SCHEDULE(9, x1, x2, x3, x0);
        QM_SHA256_FOUR_ROUNDS_A(QM_SHA256_WK, 40); QM_SHA256_SCHEDULE(10, x2, x3, x0, x1);
        QM_SHA256_FOUR_ROUNDS_B(QM_SHA256_WK, 44); QM_SHA256_SCHEDULE(11, x3, x0, x1, x2);
        QM_SHA256_FOUR_ROUNDS_A(QM_SHA256_WK, 48);
        QM_SHA256_FOUR_ROUNDS_B(QM_SHA256_WK, 52);
        QM_SHA256_FOUR_ROUNDS_A(QM_SHA256_WK, 56);
        QM_SHA256_FOUR_ROUNDS_B(QM_SHA256_WK, 60);
#undef QM_SHA256_SCHEDULE
#undef QM_SHA256_WK
        state[0] += a; state[1] += b; state[2] += c; state[3] += d;
        state[4] += e; state[5] += f; state[6] += g; state[7] += h;

        if (pair) roundsFromSchedule(state, wk + 4);

        const std::size_t done = pair ? 2 : 1;
        data += done * kBlock;
        blocks -= done;
    }
}

#undef QM_AVX2

#endif

#if defined(QUILLMERE_SHA256_X86SHA)

// x86 SHA extensions: two rounds per instruction on the state held as ABEF and
// CDGH, the message schedule extended four words at a time by msg1/msg2.
#define QM_X86SHA __attribute__((target("sha,sse4.1,ssse3")))

QM_X86SHA void compressX86SHA(std::uint32_t state[8], const unsigned char* data, std::size_t blocks) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blocks > 0; --blocks, data += kBlock) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i w[4];
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            __m128i& current = w[group & 3];
            if (group < 4) {
                current = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), byteSwap);
            }
            __m128i wk = _mm_add_epi32(current,
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
            if (group >= 3 && group <= 14) {
                // The words of the group after next but one are finished.
                __m128i& next = w[(group + 1) & 3];
                next = _mm_add_epi32(next, _mm_alignr_epi8(current, w[(group - 1) & 3], 4));
                next = _mm_sha256msg2_epu32(next, current);
            }
            wk = _mm_shuffle_epi32(wk, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
            if (group >= 1 && group <= 12) {
                __m128i& previous = w[(group - 1) & 3];
                previous = _mm_sha256msg1_epu32(previous, current);
            }
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#undef QM_X86SHA

#endif

#if defined(QUILLMERE_SHA256_ARMSHA2)

// ARMv8 SHA2 instructions: four rounds per pair of instructions, the schedule
// extended by su0/su1.
// The compilers name the feature differently: clang's intrinsics ask for
// "sha2"; GCC declares its SHA intrinsics under "+crypto" (SHA2 and AES, as
// ARMv8.0 groups them), and "+sha2" alone doesn't let them be inlined here.
#if defined(__clang__)
#define QM_ARMSHA2 __attribute__((target("sha2")))
#else
#define QM_ARMSHA2 __attribute__((target("+crypto")))
#endif

QM_ARMSHA2 void compressARMSHA2(std::uint32_t state[8], const unsigned char* data, std::size_t blocks) {
    uint32x4_t abcd = vld1q_u32(state);
    uint32x4_t efgh = vld1q_u32(state + 4);
    for (; blocks > 0; --blocks, data += kBlock) {
        const uint32x4_t abcdBefore = abcd;
        const uint32x4_t efghBefore = efgh;
        uint32x4_t w[4];
        for (int i = 0; i < 4; ++i) w[i] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(data + 16 * i)));
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            const uint32x4_t wk = vaddq_u32(w[group & 3], vld1q_u32(kRound + 4 * group));
            if (group < 12) {
                w[group & 3] = vsha256su0q_u32(w[group & 3], w[(group + 1) & 3]);
                w[group & 3] = vsha256su1q_u32(w[group & 3], w[(group + 2) & 3], w[(group + 3) & 3]);
            }
            const uint32x4_t abcdRound = abcd;
            abcd = vsha256hq_u32(abcd, efgh, wk);
            efgh = vsha256h2q_u32(efgh, abcdRound, wk);
        }
        abcd = vaddq_u32(abcd, abcdBefore);
        efgh = vaddq_u32(efgh, efghBefore);
    }
    vst1q_u32(state, abcd);
    vst1q_u32(state + 4, efgh);
}

#undef QM_ARMSHA2

#endif

Compress compressFor(Path path) {
    switch (path) {
    case Path::portable: return compressPortable;
    case Path::avx2:
#if defined(QUILLMERE_SHA256_AVX2)
        return compressAVX2;
#else
        break;
#endif
    case Path::x86SHA:
#if defined(QUILLMERE_SHA256_X86SHA)
        return compressX86SHA;
#else
        break;
#endif
    case Path::armSHA2:
#if defined(QUILLMERE_SHA256_ARMSHA2)
        return compressARMSHA2;
#else
        break;
#endif
    }
    return nullptr;
}

bool processorRuns(Path path) {
    switch (path) {
    case Path::portable: return true;
    case Path::avx2:
#if defined(QUILLMERE_SHA256_AVX2)
        return CPUFeatures::hasAVX2();
#else
        return false;
#endif
    case Path::x86SHA:
#if defined(QUILLMERE_SHA256_X86SHA)
        return CPUFeatures::hasX86SHA();
#else
        return false;
#endif
    case Path::armSHA2:
#if defined(QUILLMERE_SHA256_ARMSHA2)
        return CPUFeatures::hasARMSHA2();
#else
        return false;
#endif
    }
    return false;
}

constexpr Path allPaths[] = {Path::portable, Path::avx2, Path::x86SHA, Path::armSHA2};

Path choosePath() {
    // The SHA instructions first: they beat any scheduling trick on the plain units.
    for (const Path path : {Path::x86SHA, Path::armSHA2, Path::avx2}) {
        if (compressFor(path) && processorRuns(path)) return path;
    }
    return Path::portable;
}

Digest digestWith(std::string_view bytes, Compress compress) {
    std::uint32_t state[8];
    std::memcpy(state, kInitial, sizeof state);

    // Whole blocks are hashed straight from the input; only the tail is copied,
    // padded with 0x80, zeros and the bit length, into one or two final blocks.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() / kBlock;
    if (whole > 0) compress(state, data, whole);

    unsigned char tail[2 * kBlock] = {};
    const std::size_t rest = bytes.size() - whole * kBlock;
    if (rest > 0) std::memcpy(tail, data + whole * kBlock, rest);
    tail[rest] = 0x80;
    const std::size_t tailBlocks = rest < kBlock - 8 ? 1 : 2;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    unsigned char* length = tail + tailBlocks * kBlock - 8;
    storeBigEndian(length, static_cast<std::uint32_t>(bits >> 32));
    storeBigEndian(length + 4, static_cast<std::uint32_t>(bits));
    compress(state, tail, tailBlocks);

    Digest out;
    for (int i = 0; i < 8; ++i) storeBigEndian(out.data() + 4 * i, state[i]);
    return out;
}

}  // namespace

const char* pathName(Path path) noexcept {
    switch (path) {
    case Path::portable: return "portable";
    case Path::avx2: return "avx2";
    case Path::x86SHA: return "x86-sha";
    case Path::armSHA2: return "armv8-sha2";
    }
    return "unknown";
}

Path selectedPath() noexcept {
    static const Path chosen = choosePath();
    return chosen;
}

std::vector<Path> availablePaths() {
    std::vector<Path> paths;
    for (const Path path : allPaths) {
        if (compressFor(path) && processorRuns(path)) paths.push_back(path);
    }
    return paths;
}

std::vector<Path> builtPaths() {
    std::vector<Path> paths;
    for (const Path path : allPaths) {
        if (compressFor(path)) paths.push_back(path);
    }
    return paths;
}

Digest digest(std::string_view bytes) {
    static const Compress chosen = compressFor(selectedPath());
    return digestWith(bytes, chosen);
}

Digest digest(std::string_view bytes, Path path) {
    const Compress compress = compressFor(path);
    if (!compress || !processorRuns(path)) {
        throw std::invalid_argument(std::string("SHA-256 path ") + pathName(path) + " can't run on this processor");
    }
    return digestWith(bytes, compress);
}

Digest portableDigest(std::string_view bytes) { return digestWith(bytes, compressPortable); }

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    const Digest d = digest(bytes);
    std::string out(64, '0');
    for (std::size_t i = 0; i < d.size(); ++i) {
        out[2 * i] = digits[d[i] >> 4];
        out[2 * i + 1] = digits[d[i] & 0x0f];
    }
    return out;
}

}  // namespace quillmere::SHA256
