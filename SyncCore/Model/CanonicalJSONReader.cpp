#include "SyncCore/Model/CanonicalJSON.hpp"

#include "Platform/UnicodeText.hpp"
#include "SyncCore/Model/CanonicalJSONEscapes.hpp"
#include "SyncCore/Model/CanonicalJSONNumbers.hpp"
#include "SyncCore/Model/CanonicalJSONUTF8.hpp"
#include "SyncCore/Model/SnapshotError.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__SSE2__) && !defined(QUILLMERE_PORTABLE_JSON_SCAN)
#include <emmintrin.h>
#define QUILLMERE_JSON_SSE2 1
#else
#define QUILLMERE_JSON_SSE2 0
#endif

namespace quillmere::CanonicalJSON {

namespace {

using namespace UTF8;

[[noreturn]] void fail(std::string message) {
    throw SnapshotError::malformedJSON(std::move(message));
}

std::string atOffset(std::size_t offset) {
    return " at offset " + std::to_string(offset);
}

constexpr bool isDigit(unsigned char c) noexcept {
    return c >= '0' && c <= '9';
}

// Bytes that a string run can take without a closer look: everything below
// 0x80 except the quotation mark and the reverse solidus (raw control bytes
// are taken as they are).
constexpr std::array<bool, 256> plainStringBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
    return table;
}();

// The byte each one-letter escape stands for, indexed by the letter after the
// reverse solidus.
constexpr const std::array<char, 256>& simpleEscapes = escapeLetters.bytes;

// Strings are scanned with SSE2 where the target has it (every x86-64 does);
// elsewhere portable word-at-a-time scans run. Strings with escapes are
// decoded in blocks of 64 bytes, one bit per byte.
constexpr std::size_t blockBytes = 64;
// A block is decoded in place only this far from the end of the input: its
// copies may run up to three bytes into the next block (the end of a UTF-8
// sequence) and read up to 16 bytes past that.
constexpr std::size_t blockReach = blockBytes + 32;
// Room after the decoded bytes for the copies' whole 16-byte stores.
constexpr std::size_t copySlack = 16;

// Bit i stands for byte i of a 64-byte block: its reverse solidi, and every
// byte that ends a plain run (reverse solidus, quotation mark, non-ASCII).
struct BlockMasks {
    std::uint64_t backslashes;
    std::uint64_t stops;
};

#if QUILLMERE_JSON_SSE2
inline BlockMasks blockMasks(const unsigned char* block) noexcept {
    BlockMasks masks{0, 0};
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i quote = _mm_set1_epi8('"');
    for (unsigned part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const __m128i backslashes = _mm_cmpeq_epi8(bytes, backslash);
        // The sign bit of each byte marks the non-ASCII ones.
        const __m128i stops = _mm_or_si128(_mm_or_si128(backslashes, _mm_cmpeq_epi8(bytes, quote)), bytes);
        const auto shift = 16 * part;
        masks.backslashes |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(backslashes))} << shift;
        masks.stops |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(stops))} << shift;
    }
    return masks;
}
#else
// Eight bytes at a time: a byte of `word ^ pattern` is zero exactly where
// the word holds the pattern's byte, and the high bit of each flag is exact
// (no borrow crosses bytes). The flags are then gathered into eight bits.
inline BlockMasks blockMasks(const unsigned char* block) noexcept {
    constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    const auto zeroBytes = [](std::uint64_t x) noexcept { return ~(((x & lows) + lows) | x | lows); };
    const auto gather = [](std::uint64_t highs) noexcept {
        return ((highs >> 7) * 0x0102040810204080ULL) >> 56;
    };
    BlockMasks masks{0, 0};
    for (unsigned part = 0; part < 8; ++part) {
        std::uint64_t word = 0;
        for (unsigned b = 0; b < 8; ++b) word |= std::uint64_t{block[8 * part + b]} << (8 * b);
        const std::uint64_t backslashes = zeroBytes(word ^ (ones * '\\'));
        const std::uint64_t stops = backslashes | zeroBytes(word ^ (ones * '"')) | (word & ~lows);
        const auto shift = 8 * part;
        masks.backslashes |= gather(backslashes) << shift;
        masks.stops |= gather(stops) << shift;
    }
    return masks;
}
#endif

// The reader's state: the input bytes, the offset of the next byte and the
// nesting depth. Containers are read in place, or on two shared stacks when
// they do not look like the last one read at their depth (see parseArray).
class JSONParser {
public:
    explicit JSONParser(std::string_view bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {
        elements_.reserve(64);
        members_.reserve(64);
    }

    JSONValue parseDocument() {
        JSONValue value = parseValue();
        skipWhitespace();
        if (offset_ < size_) fail("Unexpected trailing data" + atOffset(offset_));
        return value;
    }

private:
    // The hot loops work on local copies: the input is read through an
    // unsigned char pointer, which may alias the parser's own fields, so the
    // compiler would otherwise store and reload the offset at every byte.
    void skipWhitespace() noexcept {
        const unsigned char* const data = data_;
        std::size_t i = offset_;
        if (i < size_ && data[i] > ' ') return;  // the common case: no whitespace at all
        while (i < size_ && (data[i] == ' ' || data[i] == '\n' || data[i] == '\r' || data[i] == '\t')) ++i;
        offset_ = i;
    }

    void expect(unsigned char byte, const char* message) {
        skipWhitespace();
        if (offset_ >= size_ || data_[offset_] != byte) fail(message + atOffset(offset_));
        ++offset_;
    }

    // The depth limit bounds the recursion, so hostile nesting cannot exhaust the stack.
    JSONValue parseValue() {
        if (++depth_ > maximumDepth) {
            fail("Exceeded maximum nesting depth of " + std::to_string(maximumDepth) + atOffset(offset_));
        }
        skipWhitespace();
        if (offset_ >= size_) fail("Unexpected end of input");
        JSONValue value = parseValueAtByte();
        --depth_;
        return value;
    }

    JSONValue parseValueAtByte() {
        const unsigned char c = data_[offset_];
        switch (c) {
        case '"': ++offset_; return JSONValue(parseString());
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': return parseNumber();
        case '[': ++offset_; return parseArray();
        case '{': ++offset_; return parseObject();
        case 't': parseLiteral("true"); return JSONValue(true);
        case 'f': parseLiteral("false"); return JSONValue(false);
        case 'n': parseLiteral("null"); return JSONValue(nullptr);
        default: {
            char hex[2];
            const auto written = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned>(c), 16).ptr;
            fail("Unexpected byte 0x" + std::string(hex, written) + atOffset(offset_));
        }
        }
    }

    void parseLiteral(std::string_view word) {
        for (const char expected : word) {
            if (offset_ >= size_ || data_[offset_] != static_cast<unsigned char>(expected)) {
                fail("Expected literal '" + std::string(word) + "'" + atOffset(offset_));
            }
            ++offset_;
        }
    }

    JSONValue parseNumber() {
        const unsigned char* const data = data_;
        const std::size_t size = size_;
        const std::size_t start = offset_;
        std::size_t i = start;
        const bool negative = data[i] == '-';
        if (negative) {
            ++i;
            if (i >= size || !isDigit(data[i])) fail("Invalid number" + atOffset(start));
        }
        const std::size_t integerStart = i;
        std::uint64_t magnitude = 0;  // exact while there are at most 19 digits
        if (data[i] == '0') {
            ++i;
        } else {
            while (i < size && isDigit(data[i])) magnitude = magnitude * 10 + (data[i++] - '0');
        }
        const std::size_t integerDigits = i - integerStart;
        bool integral = true;
        if (i < size && data[i] == '.') {
            integral = false;
            ++i;
            if (i >= size || !isDigit(data[i])) fail("Invalid fraction" + atOffset(i));
            while (i < size && isDigit(data[i])) ++i;
        }
        if (i < size && (data[i] == 'e' || data[i] == 'E')) {
            integral = false;
            ++i;
            if (i < size && (data[i] == '+' || data[i] == '-')) ++i;
            if (i >= size || !isDigit(data[i])) fail("Invalid exponent" + atOffset(i));
            while (i < size && isDigit(data[i])) ++i;
        }
        offset_ = i;
        if (integral && integerDigits <= 19) {
            constexpr std::uint64_t int64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (!negative && magnitude <= int64Max) return JSONValue(static_cast<std::int64_t>(magnitude));
            if (negative && magnitude <= int64Max + 1) {
                // Negate in unsigned arithmetic so that -2^63 needs no overflowing step.
                return JSONValue(static_cast<std::int64_t>(~magnitude + 1));
            }
        }
        return parseDouble(start);
    }

    JSONValue parseDouble(std::size_t start) {
        const auto* first = reinterpret_cast<const char*>(data_ + start);
        const auto* last = reinterpret_cast<const char*>(data_ + offset_);
        double number = 0.0;
        const auto [end, error] = std::from_chars(first, last, number);
        if (error == std::errc() && end == last && std::isfinite(number)) return JSONValue(number);
        const std::string_view text(first, static_cast<std::size_t>(last - first));
        if (error == std::errc::result_out_of_range && end == last && isBelowDoubleRange(text)) {
            // Correct rounding takes a magnitude below half the smallest subnormal to zero.
            return JSONValue(text[0] == '-' ? -0.0 : 0.0);
        }
        fail("Invalid number literal '" + std::string(text) + "'" + atOffset(start));
    }

    // After the opening quotation mark. Runs of bytes that need no decoding are
    // copied as one piece; a string without escapes costs a single allocation.
    std::string parseString() {
        const std::size_t start = offset_;
        scanRun();
        if (data_[offset_] == '"') {
            return std::string(reinterpret_cast<const char*>(data_ + start), offset_++ - start);
        }
        return parseEscapedString(start);
    }

    // The rest of a string from its first reverse solidus at the offset,
    // decoded through a pointer into a scratch buffer and copied out whole.
    // Every rule and message is the same as for the plain run above.
    std::string parseEscapedString(std::size_t start) {
        // No escape decodes to more bytes than it takes, so the rest of the
        // input bounds every string still to come: one buffer of that size
        // serves a whole read (on the stack for short input). The slack takes
        // the whole 16-byte stores of the copies below.
        const std::size_t bound = size_ - start + copySlack;
        char* base = shortScratch_;
        if (bound > sizeof shortScratch_) {
            if (scratchSize_ < bound) {
                scratch_.reset(new char[bound]);
                scratchSize_ = bound;
            }
            base = scratch_.get();
        }
        std::memcpy(base, data_ + start, offset_ - start);
        char* dst = base + (offset_ - start);
        const unsigned char* const data = data_;
        const std::size_t size = size_;
        std::size_t i = offset_;
        for (;;) {
            i = decodeBlocks(i, dst);
            // One step at a time from here: the end of the input is near, or
            // the byte at `i` needs a closer look.
            i = copyPlainRun(i, dst);
            if (i >= size) fail("Unterminated string");
            const unsigned char c = data[i];
            if (c == '"') {
                offset_ = i + 1;
                return std::string(base, static_cast<std::size_t>(dst - base));
            }
            if (c == '\\') {
                ++i;
                if (i >= size) fail("Unterminated escape");
                const char simple = simpleEscapes[data[i]];
                if (simple != 0) {
                    *dst++ = simple;
                    ++i;
                    continue;
                }
                if (data[i] != 'u') fail("Invalid escape character" + atOffset(i));
                offset_ = i + 1;
                dst += writeUTF8(dst, parseUnicodeEscape());
                i = offset_;
                continue;
            }
            offset_ = i;
            const std::size_t length = parseMultiByteScalar();
            std::memcpy(dst, data + i, length);
            dst += length;
            i += length;
        }
    }

    // Decodes whole 64-byte blocks from `i`, which is not the byte after a
    // reverse solidus, while at least `blockReach` bytes are left, and stops at
    // the first byte it leaves to the caller: the closing quotation mark, a
    // "\u" escape, or anything at fault. In a block, the bytes that stop a
    // plain run come from bit masks, so an escape costs a few bit operations
    // instead of a scan.
    std::size_t decodeBlocks(std::size_t i, char*& dst) {
        const unsigned char* const data = data_;
        const std::size_t size = size_;
        char* out = dst;
        const Escapes::BlockDecoder decoder = Escapes::blockDecoder();
        while (size - i >= blockReach) {
            if (decoder != nullptr) {
                // Where it stops short of the end, the string ends or an
                // escape needs a closer look (both left to the caller), or
                // non-ASCII bytes come, which the block below checks.
                const Escapes::Progress progress = decoder(data + i, size - i - (blockReach - blockBytes), out);
                i += progress.read;
                out += progress.written;
                if (size - i < blockReach) break;
                if (data[i] == '"' || data[i] == '\\') {
                    dst = out;
                    return i;
                }
            }
            const unsigned char* const block = data + i;
            const BlockMasks masks = blockMasks(block);
            const std::uint64_t backslashes = masks.backslashes;
            // Each reverse solidus takes the byte after it. That is exact while
            // no two of them stand side by side; the block ends after the
            // first such pair (a "\\" escape), whose second byte is taken.
            const std::uint64_t taken = backslashes << 1;
            const std::uint64_t pairs = backslashes & taken;
            std::uint64_t stops = masks.stops & ~taken;
            std::size_t span = blockBytes;
            if (pairs != 0) {
                span = static_cast<std::size_t>(std::countr_zero(pairs)) + 1;
                if (span < blockBytes) stops &= (std::uint64_t{1} << span) - 1;
            }
            std::size_t run = 0;   // where the current run of bytes to copy starts
            std::size_t next = span;  // where the next block starts
            while (stops != 0) {
                const auto k = static_cast<std::size_t>(std::countr_zero(stops));
                const unsigned char c = block[k];
                if (c == '\\') {
                    const char simple = simpleEscapes[block[k + 1]];
                    if (simple == 0) break;
                    copyBytes(out, block + run, k - run);
                    out += k - run;
                    *out++ = simple;
                    run = k + 2;
                    stops &= stops - 1;
                    continue;
                }
                if (c == '"') break;
                const UTF8Step step = multiByteStep(block + k, size - i - k);
                if (step.fault != UTF8Fault::none) break;
                // A well-formed sequence stays in the run; its trailing bytes
                // may reach into the next block.
                sawNonASCII_ = true;
                stops &= ~(((std::uint64_t{1} << step.length) - 1) << k);
                next = std::max(next, k + step.length);
            }
            if (stops != 0) {
                const auto k = static_cast<std::size_t>(std::countr_zero(stops));
                copyBytes(out, block + run, k - run);
                out += k - run;
                dst = out;
                return i + k;
            }
            // The last escape may have taken the first byte of the next block.
            next = std::max(next, run);
            copyBytes(out, block + run, next - run);
            out += next - run;
            i += next;
        }
        dst = out;
        return i;
    }

    // Copies `count` bytes 16 at a time, at least once: up to 16 bytes past
    // both ends may be read and written, which the callers' reach and slack
    // allow for. Most runs between escapes take a single step.
    static void copyBytes(char* to, const unsigned char* from, std::size_t count) noexcept {
        std::size_t n = 0;
        do {
#if QUILLMERE_JSON_SSE2
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n)));
#else
            std::memcpy(to + n, from + n, 16);
#endif
            n += 16;
        } while (n < count);
    }

    // Copies the run of plain string bytes from `i` to `dst` and gives the
    // offset where it stops.
    std::size_t copyPlainRun(std::size_t i, char*& dst) const noexcept {
        const std::size_t end = plainRunEnd(i);
        std::memcpy(dst, data_ + i, end - i);
        dst += end - i;
        return end;
    }

    // Advances to the next quotation mark or reverse solidus, checking the
    // multi-byte sequences on the way.
    void scanRun() {
        for (;;) {
            offset_ = plainRunEnd(offset_);
            if (offset_ >= size_) fail("Unterminated string");
            const unsigned char c = data_[offset_];
            if (c == '"' || c == '\\') return;
            offset_ += parseMultiByteScalar();
        }
    }

    // The end of the run of plain string bytes from `i`, 16 or 8 bytes at a
    // time while they last.
    std::size_t plainRunEnd(std::size_t i) const noexcept {
        const unsigned char* const data = data_;
        const std::size_t size = size_;
#if QUILLMERE_JSON_SSE2
        while (size - i >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i stops = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                block);
            const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(stops));
            if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
            i += 16;
        }
#endif
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        while (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            const std::uint64_t quote = word ^ (ones * '"');
            const std::uint64_t backslash = word ^ (ones * '\\');
            // A byte of `quote` or `backslash` is zero exactly where the word
            // holds that byte; high bits mark non-ASCII bytes. A borrow can
            // only flag bytes above a true stop, so the lowest flag is exact.
            const std::uint64_t stops =
                (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | word) & highs;
            if (stops != 0) {
                if constexpr (std::endian::native == std::endian::little) {
                    return i + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
                } else {
                    break;
                }
            }
            i += 8;
        }
        while (i < size && plainStringBytes[data[i]]) ++i;
        return i;
    }

    // Checks the multi-byte sequence at the offset and gives its length; its
    // bytes stay in the current run.
    std::size_t parseMultiByteScalar() {
        const UTF8Step step = multiByteStep(data_ + offset_, size_ - offset_);
        switch (step.fault) {
        case UTF8Fault::none: sawNonASCII_ = true; return step.length;
        case UTF8Fault::leadByte: fail("Invalid UTF-8 lead byte" + atOffset(offset_));
        case UTF8Fault::truncated: fail("Truncated UTF-8 sequence" + atOffset(offset_));
        case UTF8Fault::sequence: fail("Invalid UTF-8 sequence" + atOffset(offset_));
        }
        return step.length;
    }

    // After "\\u": the scalar of one escape, or of a surrogate pair written as two.
    std::uint32_t parseUnicodeEscape() {
        std::uint32_t scalar = parseHex4();
        if (scalar >= 0xD800 && scalar <= 0xDBFF) {
            if (size_ - offset_ < 2 || data_[offset_] != '\\' || data_[offset_ + 1] != 'u') {
                fail("Expected low surrogate" + atOffset(offset_));
            }
            offset_ += 2;
            const std::uint32_t low = parseHex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("Invalid low surrogate" + atOffset(offset_));
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (low - 0xDC00);
        } else if (scalar >= 0xDC00 && scalar <= 0xDFFF) {
            fail("Invalid \\u escape" + atOffset(offset_));
        }
        if (scalar >= 0x80) sawNonASCII_ = true;
        return scalar;
    }

    std::uint32_t parseHex4() {
        if (size_ - offset_ < 4) fail("Truncated \\u escape" + atOffset(offset_));
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(data_[offset_ + i]);
            if (digit < 0) fail("Invalid hex digit" + atOffset(offset_ + i));
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        offset_ += 4;
        return value;
    }

    // Arrays wait on the shared stack of elements until they are made at their
    // exact size. Objects do too, unless they are expected to be like the
    // last ones at their depth (the records of a list are alike; see
    // SizeGuess): then an object is built in its own vector, made at their
    // size, so that each member moves once. When that guess fails (more
    // members come, or the keys come out of order), what was read so far
    // moves to the shared stack of members and the object is finished there,
    // and the next object at its depth starts on the stack too. Either way an
    // object holds exactly what it was given.
    //
    // Values for the shared stacks are read whole before they are pushed: the
    // containers inside them use the same stacks while they are read.

    // After "[".
    JSONValue parseArray() {
        skipWhitespace();
        if (offset_ < size_ && data_[offset_] == ']') {
            ++offset_;
            return JSONValue(JSONValue::Array{});
        }
        const std::size_t base = elements_.size();
        for (;;) {
            elements_.push_back(parseValue());
            skipWhitespace();
            if (offset_ >= size_) fail("Unterminated array");
            const unsigned char c = data_[offset_++];
            if (c == ',') continue;
            if (c == ']') break;
            fail("Expected ',' or ']'" + atOffset(offset_ - 1));
        }
        const auto first = elements_.begin() + static_cast<std::ptrdiff_t>(base);
        JSONValue::Array array(std::make_move_iterator(first), std::make_move_iterator(elements_.end()));
        elements_.erase(first, elements_.end());
        return JSONValue(std::move(array));
    }

    struct SortKey {
        std::uint64_t prefix;
        std::size_t index;
    };

    // Shorter keys are padded with zero bytes, so equal prefixes still need the
    // full comparison and different ones order as the keys do.
    static std::uint64_t keyPrefix(const std::string& key) noexcept {
        unsigned char bytes[8] = {};
        std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), 8));
        std::uint64_t prefix = 0;
        for (const unsigned char b : bytes) prefix = (prefix << 8) | b;  // compiles to a byte swap
        return prefix;
    }

    // Byte order, as unsigned bytes. Keys are short and the keys of a record
    // mostly differ in their first bytes: a loop kept inline beats a call to
    // memcmp here.
    static bool keyBefore(const std::string& a, const std::string& b) noexcept {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        }
        return a.size() < b.size();
    }

    // After "{".
    JSONValue parseObject() {
        skipWhitespace();
        if (offset_ < size_ && data_[offset_] == '}') {
            ++offset_;
            return JSONValue(JSONObject{});
        }
        SizeGuess& guess = objectGuess_[static_cast<std::size_t>(depth_)];
        std::vector<JSONObject::Member> inPlaceMembers;
        bool inPlace = guess.expected != 0;  // keys so far in byte order, within the guess
        if (inPlace) inPlaceMembers.reserve(guess.expected);
        const std::size_t base = members_.size();  // where this object's members start on the stack
        bool normalKeys = true;
        for (;;) {
            skipWhitespace();
            if (offset_ >= size_ || data_[offset_] != '"') fail("Expected string key" + atOffset(offset_));
            ++offset_;
            sawNonASCII_ = false;
            std::string key = parseString();
            // A key in NFC is equivalent to another only when their bytes are equal.
            if (sawNonASCII_ && normalKeys) normalKeys = UnicodeText::isNFC(key, true);
            if (inPlace && (inPlaceMembers.size() == inPlaceMembers.capacity() ||
                            (!inPlaceMembers.empty() && !keyBefore(inPlaceMembers.back().first, key)))) {
                inPlace = false;
                std::move(inPlaceMembers.begin(), inPlaceMembers.end(), std::back_inserter(members_));
            }
            expect(':', "Expected ':'");
            if (inPlace) {
                inPlaceMembers.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                            std::forward_as_tuple(ParsedValue{*this}));
            } else {
                JSONValue value = parseValue();
                members_.emplace_back(std::move(key), std::move(value));
            }
            skipWhitespace();
            if (offset_ >= size_) fail("Unterminated object");
            const unsigned char c = data_[offset_++];
            if (c == ',') continue;
            if (c == '}') break;
            fail("Expected ',' or '}'" + atOffset(offset_ - 1));
        }
        if (inPlace) {
            // In byte order, each key once.
            guess.record(inPlaceMembers.size());
            if (inPlaceMembers.size() != inPlaceMembers.capacity()) inPlaceMembers.shrink_to_fit();
            if (!normalKeys) return JSONValue(JSONObject::fromMembers(std::move(inPlaceMembers)));
            return JSONValue(JSONObject::fromCanonicalMembers(std::move(inPlaceMembers)));
        }
        const std::size_t count = members_.size() - base;
        JSONObject::Member* read = members_.data() + base;
        std::vector<JSONObject::Member> members;
        members.reserve(count);
        if (!normalKeys) {
            // Keys in reading order: the object groups keys that are
            // canonically equivalent, keeping the first spelling it reads.
            guess.reset();
            for (std::size_t i = 0; i < count; ++i) members.push_back(std::move(read[i]));
            members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end());
            return JSONValue(JSONObject::fromMembers(std::move(members)));
        }
        // Keys in NFC are sorted here by their bytes, through indices so that
        // each member moves only once; equal keys stay in reading order and the
        // last value wins. The first eight bytes of each key, as a big-endian
        // number, decide most comparisons without touching the strings.
        order_.resize(count);
        for (std::size_t i = 0; i < count; ++i) order_[i] = {keyPrefix(read[i].first), i};
        const auto before = [read](const SortKey& a, const SortKey& b) {
            if (a.prefix != b.prefix) return a.prefix < b.prefix;
            const int c = read[a.index].first.compare(read[b.index].first);
            return c != 0 ? c < 0 : a.index < b.index;
        };
        const bool sorted = std::is_sorted(order_.begin(), order_.end(), before);
        if (!sorted) std::sort(order_.begin(), order_.end(), before);
        // Objects like this one are read in place next time only if they may
        // be in order.
        if (sorted) {
            guess.record(count);
        } else {
            guess.reset();
        }
        for (const SortKey& key : order_) {
            JSONObject::Member& member = read[key.index];
            if (!members.empty() && members.back().first == member.first) {
                members.back().second = std::move(member.second);
            } else {
                members.push_back(std::move(member));
            }
        }
        members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end());
        return JSONValue(JSONObject::fromCanonicalMembers(std::move(members)));
    }

    // Converts to the next value read, so that a value is made in its place
    // in the container instead of being moved there.
    struct ParsedValue {
        JSONParser& parser;
        operator JSONValue() const { return parser.parseValue(); }
    };

    // Larger objects are read on the stack: for them one move more is little
    // beside their reading, and a missed guess would make a large vector in
    // vain.
    static constexpr std::size_t guessLimit = 4096;

    // The objects read at one depth: an object is read in place when the last
    // two there had the same size and their keys in order, so that objects of
    // sizes that vary stay on the stack and pay no missed guesses.
    struct SizeGuess {
        std::uint32_t last = 0;
        std::uint32_t expected = 0;  // nothing when zero

        void record(std::size_t size) noexcept {
            const auto count = static_cast<std::uint32_t>(std::min(size, guessLimit));
            expected = count == last && size <= guessLimit ? count : 0;
            last = count;
        }
        void reset() noexcept { last = expected = 0; }
    };

    const unsigned char* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    int depth_ = 0;
    std::vector<JSONValue> elements_;
    std::vector<JSONObject::Member> members_;
    std::vector<SortKey> order_;
    // The sizes of the last objects read at each depth.
    std::array<SizeGuess, maximumDepth + 1> objectGuess_{};
    bool sawNonASCII_ = false;  // set while reading a string that holds a non-ASCII scalar
    // Where strings with escapes are decoded before they are copied out whole.
    std::unique_ptr<char[]> scratch_;
    std::size_t scratchSize_ = 0;
    char shortScratch_[4096];
};

}  // namespace

JSONValue decode(std::string_view bytes) {
    return JSONParser(bytes).parseDocument();
}

int nestingDepth(const JSONValue& value) {
    // Walked with a stack of its own: a value built in memory has no depth limit.
    int deepest = 0;
    std::vector<std::pair<const JSONValue*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [next, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (const auto* array = next->arrayValue()) {
            for (const auto& element : *array) pending.emplace_back(&element, depth + 1);
        } else if (const auto* object = next->objectValue()) {
            for (const auto& member : *object) pending.emplace_back(&member.second, depth + 1);
        }
    }
    return deepest;
}


}  // namespace quillmere::CanonicalJSON
