#include "App/Core/Records/RecordScan.hpp"

#include "SyncCore/Model/CanonicalJSONUTF8.hpp"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere {

namespace {

constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr bool isPlainStringByte(char c) noexcept {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
}

// The first byte from `p` on that ends a plain run of string bytes: a
// quotation mark, a reverse solidus, a control byte or a non-ASCII byte.
inline const char* plainRunEnd(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    // Sixteen bytes at a time; as signed bytes, control and non-ASCII bytes
    // are all below the space.
    while (end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i stops = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
            _mm_cmplt_epi8(block, _mm_set1_epi8(0x20)));
        const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(stops));
        if (mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time: the high bit of a byte flags it. A borrow
        // can only flag bytes above a true stop, so the lowest flag is exact.
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t quote = word ^ (ones * '"');
            const std::uint64_t backslash = word ^ (ones * '\\');
            const std::uint64_t stops = (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                                         ((word - ones * 0x20) & ~word) | word) &
                                        highs;
            if (stops != 0) return p + std::countr_zero(stops) / 8;
            p += 8;
        }
    }
#endif
    while (p != end && isPlainStringByte(*p)) ++p;
    return p;
}

// Keys are short and mostly differ in their first byte: a loop kept inline
// beats a call to memcmp here.
inline bool sameBytes(const char* at, std::string_view key) noexcept {
    for (const char c : key) {
        if (*at++ != c) return false;
    }
    return true;
}

// Whether a division of doubles is rounded once, to a double (not first to
// a wider type).
constexpr bool exactDivision = FLT_EVAL_METHOD == 0;

// Powers of ten that a double holds exactly.
constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

RecordScan::RecordScan(std::string_view bytes, const RecordShape& shape) noexcept
    : begin_(bytes.data()), at_(bytes.data()), end_(bytes.data() + bytes.size()), shape_(shape) {}

RecordScan::Step RecordScan::next(RecordSlots& slots) noexcept {
    if (at_ == end_) return Step::giveUp;
    if (!started_) {
        started_ = true;
        if (*at_++ != '[') return Step::giveUp;
        if (at_ != end_ && *at_ == ']') return ++at_ == end_ ? Step::end : Step::giveUp;
    } else {
        const char c = *at_++;
        if (c == ']') return at_ == end_ ? Step::end : Step::giveUp;
        if (c != ',') return Step::giveUp;
    }
    for (std::size_t i = 0; i < shape_.slots; ++i) slots[i].type = RecordField::Type::absent;
    return readRecord(shape_, slots, 0) ? Step::record : Step::giveUp;
}

// At "{". Keys are matched against the shape's in one walk, both in byte
// order, so a key that is unknown, repeated or out of order finds no match.
bool RecordScan::readRecord(const RecordShape& shape, RecordSlots& slots, std::size_t first) noexcept {
    if (at_ == end_ || *at_ != '{') return false;
    ++at_;
    if (at_ == end_) return false;
    if (*at_ == '}') {
        ++at_;
        return true;
    }
    std::size_t k = 0;
    for (;;) {
        if (*at_ != '"') return false;
        ++at_;
        if (!matchKey(shape, k)) return false;
        at_ += shape.keys[k].size() + 1;
        if (at_ == end_ || *at_ != ':') return false;
        ++at_;
        if (at_ == end_) return false;
        RecordField& field = slots[first + k];
        switch (*at_) {
        case '"':
            ++at_;
            field.type = RecordField::Type::string;
            if (!readString(field.text)) return false;
            break;
        case 'n':
            if (end_ - at_ < 4 || std::memcmp(at_, "null", 4) != 0) return false;
            at_ += 4;
            field.type = RecordField::Type::null;
            break;
        case '{': {
            std::size_t nestedFirst = 0;
            const RecordShape* nested = shape.nestedAt(k, nestedFirst);
            if (!nested) return false;
            for (std::size_t i = 0; i < nested->slots; ++i) slots[nestedFirst + i].type = RecordField::Type::absent;
            if (!readRecord(*nested, slots, nestedFirst)) return false;
            field.type = RecordField::Type::record;
            break;
        }
        default:
            field.type = RecordField::Type::number;
            if (!readNumber(field.number)) return false;
            break;
        }
        ++k;
        if (at_ == end_) return false;
        const char c = *at_++;
        if (c == '}') return true;
        if (c != ',' || at_ == end_) return false;
    }
}

// After a key's opening quotation mark: moves `k` on to the shape's key that
// stands there, or false when none of those from `k` on does.
bool RecordScan::matchKey(const RecordShape& shape, std::size_t& k) const noexcept {
    const std::size_t count = shape.keys.size();
    const auto left = static_cast<std::size_t>(end_ - at_);
    if (std::endian::native == std::endian::little && left >= 16) {
        std::uint64_t words[2];
        std::memcpy(words, at_, 16);
        for (; k < count; ++k) {
            const RecordKeyPattern& p = shape.patterns[k];
            if ((((words[0] ^ p.words[0]) & p.masks[0]) | ((words[1] ^ p.words[1]) & p.masks[1])) == 0) return true;
        }
        return false;
    }
    // Near the end of the bytes, one byte at a time.
    for (; k < count; ++k) {
        const std::string_view key = shape.keys[k];
        if (left > key.size() + 1 && at_[key.size()] == '"' && sameBytes(at_, key)) return true;
    }
    return false;
}

// After the opening quotation mark: the bytes up to the closing one, which
// must be plain or well-formed UTF-8 sequences, checked by the JSON reader's
// own rule.
bool RecordScan::readString(std::string_view& text) noexcept {
    const char* const start = at_;
    const char* p = at_;
    for (;;) {
        p = plainRunEnd(p, end_);
        if (p == end_) return false;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') break;
        if (c < 0x80) return false;  // an escape or a control byte
        const CanonicalJSON::UTF8::UTF8Step step = CanonicalJSON::UTF8::multiByteStep(
            reinterpret_cast<const unsigned char*>(p), static_cast<std::size_t>(end_ - p));
        if (step.fault != CanonicalJSON::UTF8::UTF8Fault::none) return false;
        p += step.length;
    }
    text = std::string_view(start, static_cast<std::size_t>(p - start));
    at_ = p + 1;
    return true;
}

// A JSON number, valued as the JSON reader values it: an integer of up to 18
// digits exactly, anything with a fraction or an exponent by the nearest
// double. Longer integers, and numbers beyond a double's range, are left to
// the reader.
bool RecordScan::readNumber(double& number) noexcept {
    const char* const start = at_;
    const char* p = at_;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (p == end_ || !isDigit(*p)) return false;
    const char* const integer = p;
    std::uint64_t digits = 0;  // all digits read, as one integer; exact up to 19 of them
    if (*p == '0') {
        ++p;
    } else {
        while (p != end_ && isDigit(*p)) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
        if (p - integer > 18) return false;
    }
    const auto integerDigits = p - integer;
    std::ptrdiff_t fractionDigits = 0;
    if (p != end_ && *p == '.') {
        const char* const fraction = ++p;
        if (p == end_ || !isDigit(*p)) return false;
        while (p != end_ && isDigit(*p)) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
        fractionDigits = p - fraction;
    }
    bool exponent = false;
    if (p != end_ && (*p == 'e' || *p == 'E')) {
        exponent = true;
        ++p;
        if (p != end_ && (*p == '+' || *p == '-')) ++p;
        if (p == end_ || !isDigit(*p)) return false;
        while (p != end_ && isDigit(*p)) ++p;
    }
    at_ = p;
    if (!exponent && fractionDigits == 0) {
        const auto value = static_cast<std::int64_t>(digits);
        number = static_cast<double>(negative ? -value : value);
        return true;
    }
    // A decimal of at most 15 digits without exponent, like 0.25 or 1.0: its
    // digits and the power of ten are exact doubles, so one division rounds
    // it correctly, to the double the full conversion finds.
    if (exactDivision && !exponent && integerDigits + fractionDigits <= 15) {
        const double value = static_cast<double>(digits) / exactPowersOfTen[fractionDigits];
        number = negative ? -value : value;
        return true;
    }
    const auto [end, error] = std::from_chars(start, p, number);
    return error == std::errc() && end == p && std::isfinite(number);
}

}  // namespace quillmere
