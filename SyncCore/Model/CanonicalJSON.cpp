#include "SyncCore/Model/CanonicalJSON.hpp"

#include "Platform/UnicodeText.hpp"
#include "SyncCore/Model/SnapshotError.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace quillmere::CanonicalJSON {

namespace {

constexpr int maximumDepth = 128;
constexpr double twoTo53 = 9007199254740992.0;

// ---------------------------------------------------------------------------
// UTF-8 shape shared by the reader and the writer: the one well-formed form of
// a scalar, no overlong forms, no surrogates, nothing above U+10FFFF.

enum class UTF8Fault { none, leadByte, truncated, sequence };

struct UTF8Step {
    std::size_t length = 0;
    UTF8Fault fault = UTF8Fault::none;
};

// Looks at the multi-byte sequence whose lead byte (0x80 or above) is bytes[0].
inline UTF8Step multiByteStep(const unsigned char* bytes, std::size_t remaining) noexcept {
    const unsigned char lead = bytes[0];
    std::size_t length;
    std::uint32_t scalar;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        scalar = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        scalar = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        scalar = lead & 0x07;
    } else {
        return {0, UTF8Fault::leadByte};
    }
    if (remaining < length) return {0, UTF8Fault::truncated};
    for (std::size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return {0, UTF8Fault::sequence};
        scalar = (scalar << 6) | (bytes[i] & 0x3F);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (scalar < smallest[length] || (scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) {
        return {0, UTF8Fault::sequence};
    }
    return {length, UTF8Fault::none};
}

void appendUTF8(std::string& out, std::uint32_t scalar) {
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        const char bytes[] = {static_cast<char>(0xC0 | (scalar >> 6)), static_cast<char>(0x80 | (scalar & 0x3F))};
        out.append(bytes, 2);
    } else if (scalar < 0x10000) {
        const char bytes[] = {static_cast<char>(0xE0 | (scalar >> 12)),
                              static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (scalar & 0x3F))};
        out.append(bytes, 3);
    } else {
        const char bytes[] = {static_cast<char>(0xF0 | (scalar >> 18)),
                              static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)),
                              static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (scalar & 0x3F))};
        out.append(bytes, 4);
    }
}

bool isWellFormedUTF8(std::string_view text) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const UTF8Step step = multiByteStep(bytes + i, size - i);
        if (step.fault != UTF8Fault::none) return false;
        i += step.length;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Reader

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

// Decides whether a number that the double conversion reported as out of range
// lies below the smallest subnormal (rounds to zero) or above the largest
// finite double. Its decimal order, the power of ten of its leading non-zero
// digit, is negative for the first and positive for the second.
bool isBelowDoubleRange(std::string_view text) {
    std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
    const std::size_t integerStart = i;
    while (i < text.size() && isDigit(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t integerEnd = i;
    std::size_t fractionStart = i;
    std::size_t fractionEnd = i;
    if (i < text.size() && text[i] == '.') {
        fractionStart = ++i;
        while (i < text.size() && isDigit(static_cast<unsigned char>(text[i]))) ++i;
        fractionEnd = i;
    }
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        constexpr std::int64_t ceiling = std::int64_t{1} << 50;  // far beyond any order a digit count can offset
        for (; i < text.size(); ++i) {
            exponent = std::min(exponent * 10 + (text[i] - '0'), ceiling);
        }
        if (negative) exponent = -exponent;
    }
    for (std::size_t k = integerStart; k < integerEnd; ++k) {
        if (text[k] != '0') return static_cast<std::int64_t>(integerEnd - k - 1) + exponent < 0;
    }
    for (std::size_t k = fractionStart; k < fractionEnd; ++k) {
        if (text[k] != '0') return -static_cast<std::int64_t>(k - fractionStart + 1) + exponent < 0;
    }
    return true;  // all digits zero
}

// The reader's state: the input bytes, the offset of the next byte and the
// nesting depth. Members and elements of the containers being read wait on two
// shared stacks, so each finished container is built with one exact allocation.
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
        std::size_t runStart = offset_;
        scanRun();
        if (data_[offset_] == '"') {
            return std::string(reinterpret_cast<const char*>(data_ + runStart), offset_++ - runStart);
        }
        std::string out;
        for (;;) {
            out.append(reinterpret_cast<const char*>(data_ + runStart), offset_ - runStart);
            if (data_[offset_++] == '"') return out;
            parseEscape(out);
            runStart = offset_;
            scanRun();
        }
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

    // The end of the run of plain string bytes from `i`, eight bytes at a time
    // while they last.
    std::size_t plainRunEnd(std::size_t i) const noexcept {
        const unsigned char* const data = data_;
        const std::size_t size = size_;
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

    // After the reverse solidus.
    void parseEscape(std::string& out) {
        if (offset_ >= size_) fail("Unterminated escape");
        const unsigned char c = data_[offset_];
        char simple;
        switch (c) {
        case '"': simple = '"'; break;
        case '/': simple = '/'; break;
        case '\\': simple = '\\'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': {
            ++offset_;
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
            appendUTF8(out, scalar);
            return;
        }
        default: fail("Invalid escape character" + atOffset(offset_));
        }
        out.push_back(simple);
        ++offset_;
    }

    std::uint32_t parseHex4() {
        if (size_ - offset_ < 4) fail("Truncated \\u escape" + atOffset(offset_));
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const unsigned char c = data_[offset_ + i];
            std::uint32_t digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                fail("Invalid hex digit" + atOffset(offset_ + i));
            }
            value = (value << 4) | digit;
        }
        offset_ += 4;
        return value;
    }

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

    // After "{".
    JSONValue parseObject() {
        skipWhitespace();
        if (offset_ < size_ && data_[offset_] == '}') {
            ++offset_;
            return JSONValue(JSONObject{});
        }
        const std::size_t base = members_.size();
        bool normalKeys = true;
        for (;;) {
            skipWhitespace();
            if (offset_ >= size_ || data_[offset_] != '"') fail("Expected string key" + atOffset(offset_));
            ++offset_;
            sawNonASCII_ = false;
            std::string key = parseString();
            // A key in NFC is equivalent to another only when their bytes are equal.
            if (sawNonASCII_ && normalKeys) normalKeys = UnicodeText::isNFC(key, true);
            expect(':', "Expected ':'");
            JSONValue value = parseValue();
            members_.emplace_back(std::move(key), std::move(value));
            skipWhitespace();
            if (offset_ >= size_) fail("Unterminated object");
            const unsigned char c = data_[offset_++];
            if (c == ',') continue;
            if (c == '}') break;
            fail("Expected ',' or '}'" + atOffset(offset_ - 1));
        }
        const std::size_t count = members_.size() - base;
        JSONObject::Member* read = members_.data() + base;
        std::vector<JSONObject::Member> members;
        members.reserve(count);
        if (!normalKeys) {
            // Keys in reading order: the object groups keys that are
            // canonically equivalent, keeping the first spelling it reads.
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
        if (!std::is_sorted(order_.begin(), order_.end(), before)) std::sort(order_.begin(), order_.end(), before);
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

    const unsigned char* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    int depth_ = 0;
    std::vector<JSONValue> elements_;
    std::vector<JSONObject::Member> members_;
    std::vector<SortKey> order_;
    bool sawNonASCII_ = false;  // set while reading a string that holds a non-ASCII scalar
};

// ---------------------------------------------------------------------------
// Writer

// The text being written: one growing buffer (256 characters at the start),
// written through a cursor so that small pieces cost one bounds check each.
// It grows with realloc, which neither fills nor (for large blocks) copies,
// and becomes a string once at the end.
class TextBuffer {
public:
    TextBuffer() : data_(static_cast<char*>(std::malloc(256))), capacity_(256) {
        if (!data_) throw std::bad_alloc();
    }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() { std::free(data_); }

    // Room for at least `n` more characters; gives where they go.
    char* reserve(std::size_t n) {
        if (capacity_ - length_ < n) [[unlikely]] grow(n);
        return data_ + length_;
    }
    void advance(std::size_t n) noexcept { length_ += n; }

    void put(char c) {
        if (length_ == capacity_) [[unlikely]] grow(1);
        data_[length_++] = c;
    }
    void append(const char* bytes, std::size_t n) {
        std::memcpy(reserve(n), bytes, n);
        length_ += n;
    }
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }

    std::size_t length() const noexcept { return length_; }
    void truncate(std::size_t length) noexcept { length_ = length; }

    // For writers that fill the buffer through their own cursor: keeps what
    // was written up to `cursor` and gives a cursor with room for `n` more.
    char* makeRoom(char* cursor, std::size_t n) {
        length_ = static_cast<std::size_t>(cursor - data_);
        return reserve(n);
    }
    char* limit() const noexcept { return data_ + capacity_; }
    void commit(char* cursor) noexcept { length_ = static_cast<std::size_t>(cursor - data_); }

    std::string text() const { return std::string(data_, length_); }

private:
    [[gnu::noinline]] void grow(std::size_t n) {
        const std::size_t capacity = std::max(capacity_ * 2, length_ + n);
        char* data = static_cast<char*>(std::realloc(data_, capacity));
        if (!data) throw std::bad_alloc();
        data_ = data;
        capacity_ = capacity;
    }

    char* data_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

// What each byte becomes inside a written string: 0 stays as it is, 'u' is
// written as \u00XX, 'M' starts a multi-byte sequence, any other letter
// follows a reverse solidus.
constexpr std::array<char, 256> stringEscapes = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    for (int c = 0x80; c < 0x100; ++c) table[c] = 'M';
    return table;
}();

// Writes `text` quoted; gives false, with `out` partly written, when the text
// is not well-formed UTF-8. Plain ASCII is checked and copied eight bytes at a
// time.
bool writeWellFormedString(std::string_view text, TextBuffer& out) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    constexpr std::size_t room = 8 * 6;  // one word, each byte written as \u00XX at worst
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    char* cursor = out.reserve(room + 1);
    char* limit = out.limit();
    *cursor++ = '"';
    std::size_t i = 0;
    while (i < size) {
        if (static_cast<std::size_t>(limit - cursor) < room) {
            cursor = out.makeRoom(cursor, room);
            limit = out.limit();
        }
        if constexpr (std::endian::native == std::endian::little) {
            if (size - i >= 8) {
                std::uint64_t word;
                std::memcpy(&word, bytes + i, 8);
                const std::uint64_t quote = word ^ (ones * '"');
                const std::uint64_t backslash = word ^ (ones * '\\');
                // Flags bytes below 0x20, quotation marks, reverse solidi and
                // non-ASCII bytes; a borrow can only flag bytes above a true
                // stop, so the lowest flag is exact.
                const std::uint64_t stops = (((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) |
                                             ((backslash - ones) & ~backslash) | word) &
                                            highs;
                std::memcpy(cursor, &word, 8);
                const std::size_t plain = stops == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(stops)) / 8;
                cursor += plain;
                i += plain;
                if (plain == 8) continue;
            }
        }
        const unsigned char c = bytes[i];
        const char escape = stringEscapes[c];
        if (escape == 0) {
            *cursor++ = static_cast<char>(c);
            ++i;
        } else if (escape == 'M') {
            const UTF8Step step = multiByteStep(bytes + i, size - i);
            if (step.fault != UTF8Fault::none) {
                out.commit(cursor);
                return false;
            }
            std::memcpy(cursor, bytes + i, step.length);
            cursor += step.length;
            i += step.length;
        } else if (escape == 'u') {
            const char sequence[] = {'\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0xF]};
            std::memcpy(cursor, sequence, sizeof sequence);
            cursor += sizeof sequence;
            ++i;
        } else {
            cursor[0] = '\\';
            cursor[1] = escape;
            cursor += 2;
            ++i;
        }
    }
    if (cursor == limit) cursor = out.makeRoom(cursor, 1);
    *cursor++ = '"';
    out.commit(cursor);
    return true;
}

// A string is a sequence of Unicode scalars, so the text always is well-formed
// UTF-8. Bytes that are not (which only code can put into a string) are written
// as U+FFFD, as a string made from them would hold, so the text reads back.
void writeString(std::string_view text, TextBuffer& out) {
    const std::size_t mark = out.length();
    if (writeWellFormedString(text, out)) return;
    out.truncate(mark);
    writeWellFormedString(UnicodeText::repairUTF8(text), out);
}

// The members in canonical key order. An object keeps its keys in that order
// already; only keys that are not well-formed UTF-8 change when written, and
// then the written keys are sorted again (a JSONObject never holds two keys
// that repair to the same text, but the last one would win as in the reader).
using OrderedMembers = std::vector<std::pair<std::string, const JSONValue*>>;

bool hasIllFormedKey(const JSONObject& object) {
    return std::any_of(object.begin(), object.end(),
                       [](const JSONObject::Member& m) { return !isWellFormedUTF8(m.first); });
}

OrderedMembers sortedKeys(const JSONObject& object) {
    OrderedMembers members;
    members.reserve(object.size());
    for (const auto& [key, value] : object) members.emplace_back(UnicodeText::repairUTF8(key), &value);
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
        // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
        return a.first < b.first;
    });
    OrderedMembers unique;
    unique.reserve(members.size());
    for (auto& member : members) {
        if (!unique.empty() && unique.back().first == member.first) {
            unique.back().second = member.second;
        } else {
            unique.push_back(std::move(member));
        }
    }
    return unique;
}

void appendInteger(std::int64_t value, TextBuffer& out) {
    char* cursor = out.reserve(20);
    out.advance(static_cast<std::size_t>(std::to_chars(cursor, cursor + 20, value).ptr - cursor));
}

void encodeDouble(double value, TextBuffer& out) {
    if (!std::isfinite(value)) {
        out.append("null", 4);
        return;
    }
    const double magnitude = std::fabs(value);
    if (magnitude <= twoTo53 && std::trunc(value) == value) {
        if (value < 0) out.put('-');  // negative zero is not below zero
        char* cursor = out.reserve(20);
        out.advance(static_cast<std::size_t>(
            std::to_chars(cursor, cursor + 20, static_cast<std::uint64_t>(magnitude)).ptr - cursor));
        out.append(".0", 2);
        return;
    }
    // The shortest digits that read back as this double, nearest to it when
    // several qualify, in the form [-]d[.ddd]e(+|-)XX.
    char scientific[32];
    const auto end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    const std::string_view text(scientific, static_cast<std::size_t>(end - scientific));
    const std::size_t marker = text.find('e');
    int exponent = 0;  // the power of ten of the first digit
    std::from_chars(text.data() + marker + (text[marker + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    // Integral doubles above 2^53 are written in exponential notation, the
    // same notation as above 2^54: such a value is not exactly a count of
    // units any more, and one rule from 2^53 up keeps every writer alike.
    if (exponent < -4 || magnitude > twoTo53) {
        out.append(text);
        return;
    }
    std::string_view mantissa = text.substr(0, marker);
    if (mantissa[0] == '-') {
        out.put('-');
        mantissa.remove_prefix(1);
    }
    char digits[20];
    std::size_t count = 0;
    for (const char c : mantissa) {
        if (c != '.') digits[count++] = c;
    }
    const int pointAfter = exponent + 1;  // digits before the decimal point
    if (pointAfter <= 0) {
        out.append("0.", 2);
        for (int i = pointAfter; i < 0; ++i) out.put('0');
        out.append(digits, count);
    } else if (static_cast<std::size_t>(pointAfter) < count) {
        out.append(digits, static_cast<std::size_t>(pointAfter));
        out.put('.');
        out.append(digits + pointAfter, count - static_cast<std::size_t>(pointAfter));
    } else {
        out.append(digits, count);
        for (std::size_t i = count; i < static_cast<std::size_t>(pointAfter); ++i) out.put('0');
        out.append(".0", 2);
    }
}

void writeScalar(const JSONValue& value, TextBuffer& out) {
    switch (value.kind()) {
    case JSONValue::Kind::Null: out.append("null", 4); break;
    case JSONValue::Kind::Bool: *value.boolValue() ? out.append("true", 4) : out.append("false", 5); break;
    case JSONValue::Kind::Int: appendInteger(*value.intValue(), out); break;
    case JSONValue::Kind::Double: encodeDouble(*value.doubleValue(), out); break;
    case JSONValue::Kind::String: writeString(*value.stringValue(), out); break;
    case JSONValue::Kind::Array:
    case JSONValue::Kind::Object: break;
    }
}

void write(const JSONValue& value, TextBuffer& out) {
    switch (value.kind()) {
    case JSONValue::Kind::Array: {
        out.put('[');
        bool first = true;
        for (const auto& element : *value.arrayValue()) {
            if (!first) out.put(',');
            first = false;
            write(element, out);
        }
        out.put(']');
        return;
    }
    case JSONValue::Kind::Object: {
        const JSONObject& object = *value.objectValue();
        out.put('{');
        const std::size_t mark = out.length();
        bool first = true;
        for (const auto& [key, member] : object) {
            if (!first) out.put(',');
            first = false;
            if (!writeWellFormedString(key, out)) {
                out.truncate(mark);
                first = true;
                for (const auto& [written, repaired] : sortedKeys(object)) {
                    if (!first) out.put(',');
                    first = false;
                    writeWellFormedString(written, out);
                    out.put(':');
                    write(*repaired, out);
                }
                break;
            }
            out.put(':');
            write(member, out);
        }
        out.put('}');
        return;
    }
    default: writeScalar(value, out);
    }
}

void appendIndent(int level, TextBuffer& out) {
    for (int i = 0; i < level; ++i) out.append("  ", 2);
}

void writePretty(const JSONValue& value, int indent, TextBuffer& out) {
    switch (value.kind()) {
    case JSONValue::Kind::Array: {
        const auto& array = *value.arrayValue();
        if (array.empty()) {
            out.append("[]", 2);
            return;
        }
        out.append("[\n", 2);
        bool first = true;
        for (const auto& element : array) {
            if (!first) out.append(",\n", 2);
            first = false;
            appendIndent(indent + 1, out);
            writePretty(element, indent + 1, out);
        }
        out.put('\n');
        appendIndent(indent, out);
        out.put(']');
        return;
    }
    case JSONValue::Kind::Object: {
        const JSONObject& object = *value.objectValue();
        if (object.empty()) {
            out.append("{}", 2);
            return;
        }
        out.append("{\n", 2);
        bool first = true;
        const auto writeMember = [&](std::string_view key, const JSONValue& member) {
            if (!first) out.append(",\n", 2);
            first = false;
            appendIndent(indent + 1, out);
            writeWellFormedString(key, out);
            out.append(": ", 2);
            writePretty(member, indent + 1, out);
        };
        if (hasIllFormedKey(object)) {
            for (const auto& [key, member] : sortedKeys(object)) writeMember(key, *member);
        } else {
            for (const auto& [key, member] : object) writeMember(key, member);
        }
        out.put('\n');
        appendIndent(indent, out);
        out.put('}');
        return;
    }
    default: writeScalar(value, out);
    }
}

}  // namespace

std::string encode(const JSONValue& value) {
    TextBuffer out;
    write(value, out);
    return out.text();
}

JSONValue decode(std::string_view bytes) {
    return JSONParser(bytes).parseDocument();
}

std::string prettyString(const JSONValue& value) {
    TextBuffer out;
    writePretty(value, 0, out);
    return out.text();
}

}  // namespace quillmere::CanonicalJSON
