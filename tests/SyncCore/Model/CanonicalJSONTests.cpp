/*
 * Checks the JSON reader and writer against each other and against expectations worked out
 * independently of them. Reader tests pin values, failure messages and byte offsets, mostly
 * through malformedMessage, which turns a thrown SnapshotError into text to compare. Writer tests
 * pin the one canonical text of a value and test the digits of doubles with the C library. The
 * last part sends generated documents through encode and decode and checks the indented form. The
 * random generators have fixed seeds, so a failing sample comes back on the next run.
 */
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/SnapshotError.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {
namespace {

using namespace std::string_literals;

// Limit between two layouts of integral doubles: up to and including it the writer uses plain
// digits with ".0", above it an exponent. Beyond this value neighbouring doubles are at least 2
// apart.
constexpr double twoTo53 = 9007199254740992.0;

// Returns the message of the failure so that a table can compare it. If the text decodes, a marker
// string comes back instead and the caller's comparison fails with a readable result. Only
// SnapshotError is caught; another exception type ends the test as a failure.
std::string malformedMessage(std::string_view text) {
    try {
        CanonicalJSON::decode(text);
    } catch (const SnapshotError& error) {
        EXPECT_EQ(error.kind(), SnapshotError::Case::malformedJSON);
        EXPECT_EQ(error.description(), "Malformed JSON: " + error.message());
        return error.message();
    }
    return "(decoded without error)";
}

// A count of zero gives an empty string, which several tables and loops depend on for their
// shortest case.
std::string repeated(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// Makes arbitrary bytes readable in failure output: bytes outside 0x20 to 0x7E become \xNN. A
// backslash in the input is not doubled, so the result is for people and cannot be turned back
// into the bytes.
std::string printable(std::string_view bytes) {
    std::string out;
    // Unsigned on purpose: as a signed char, 0xC3 would be widened to a negative int and printed
    // as FFFFFFC3.
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            // The longest output is four characters and the terminator.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Reader failures

TEST(CanonicalJSONReaderTest, EveryFailureHasItsMessageAndOffset) {
    // Offsets count bytes from zero, and their meaning depends on the failure. A literal points at
    // its first wrong byte ("trUe" gives 2), an incomplete fraction at the missing digit ("1."
    // gives 2), but a number out of range at its first character. A bad second surrogate is
    // reported just behind its escape: quote at 0, two escapes of six bytes, hence 13. In "01" the
    // zero is a complete number, so the 1 is trailing data. Inputs are std::string so that one can
    // hold a zero byte.
    const struct {
        std::string input;
        std::string message;
    } cases[] = {
        // values
        {"", "Unexpected end of input"},
        {" \t\r\n", "Unexpected end of input"},
        {"[", "Unexpected end of input"},
        {"{\"a\":", "Unexpected end of input"},
        {"[1,]", "Unexpected byte 0x5d at offset 3"},
        {"}", "Unexpected byte 0x7d at offset 0"},
        {"{\"a\": }", "Unexpected byte 0x7d at offset 6"},
        {"\xEF\xBB\xBF{}", "Unexpected byte 0xef at offset 0"},
        {"\0"s, "Unexpected byte 0x0 at offset 0"},
        {" +1", "Unexpected byte 0x2b at offset 1"},
        {"'a'", "Unexpected byte 0x27 at offset 0"},
        {"\v1", "Unexpected byte 0xb at offset 0"},
        {"01", "Unexpected trailing data at offset 1"},
        {"1 2", "Unexpected trailing data at offset 2"},
        {"truex", "Unexpected trailing data at offset 4"},
        {"[] \n ]", "Unexpected trailing data at offset 5"},
        {"[01]", "Expected ',' or ']' at offset 2"},
        // literals
        {"tru", "Expected literal 'true' at offset 3"},
        {"trUe", "Expected literal 'true' at offset 2"},
        {"f", "Expected literal 'false' at offset 1"},
        {"[nulx]", "Expected literal 'null' at offset 4"},
        {"nil", "Expected literal 'null' at offset 1"},
        // numbers
        {"-", "Invalid number at offset 0"},
        {"[-a]", "Invalid number at offset 1"},
        {" -.5", "Invalid number at offset 1"},
        {"1.", "Invalid fraction at offset 2"},
        {"[1.e5]", "Invalid fraction at offset 3"},
        {"1e", "Invalid exponent at offset 2"},
        {"1e+", "Invalid exponent at offset 3"},
        {"[1E-x]", "Invalid exponent at offset 4"},
        {"1e400", "Invalid number literal '1e400' at offset 0"},
        {"[ -1.5E+999]", "Invalid number literal '-1.5E+999' at offset 2"},
        {"1.7976931348623159e308", "Invalid number literal '1.7976931348623159e308' at offset 0"},
        {"0.0000001e316", "Invalid number literal '0.0000001e316' at offset 0"},
        {repeated("9", 400), "Invalid number literal '" + repeated("9", 400) + "' at offset 0"},
        {"1" + repeated("0", 400) + "e-90", "Invalid number literal '1" + repeated("0", 400) + "e-90' at offset 0"},
        // strings and escapes
        {"\"abc", "Unterminated string"},
        {"\"", "Unterminated string"},
        {"\"abc\\", "Unterminated escape"},
        {"\"\\x\"", "Invalid escape character at offset 2"},
        {"\"\\U0041\"", "Invalid escape character at offset 2"},
        {"\"\\'\"", "Invalid escape character at offset 2"},
        {"\"\\u12\"", "Truncated \\u escape at offset 3"},
        {"\"\\u", "Truncated \\u escape at offset 3"},
        {"\"\\u12g4\"", "Invalid hex digit at offset 5"},
        {"\"\\u+123\"", "Invalid hex digit at offset 3"},
        {"\"\\uD83D\"", "Expected low surrogate at offset 7"},
        {"\"\\uD83D", "Expected low surrogate at offset 7"},
        {"\"\\uD83Dx\"", "Expected low surrogate at offset 7"},
        {"\"\\uD83D\\n\"", "Expected low surrogate at offset 7"},
        {"\"\\uD83D\\u0041\"", "Invalid low surrogate at offset 13"},
        {"\"\\uDBFF\\uD800\"", "Invalid low surrogate at offset 13"},
        {"\"\\uD83D\\u00\"", "Truncated \\u escape at offset 9"},
        {"\"\\uD83D\\uDZ00\"", "Invalid hex digit at offset 10"},
        {"\"\\uDE00\"", "Invalid \\u escape at offset 7"},
        {"\"\\udfff\"", "Invalid \\u escape at offset 7"},
        // UTF-8
        {"\"\x80\"", "Invalid UTF-8 lead byte at offset 1"},
        {"\"ab\xBF\"", "Invalid UTF-8 lead byte at offset 3"},
        {"\"\xF8\x88\x80\x80\x80\"", "Invalid UTF-8 lead byte at offset 1"},
        {"\"\xFF\"", "Invalid UTF-8 lead byte at offset 1"},
        {"\"\xE2\x82", "Truncated UTF-8 sequence at offset 1"},
        {"\"\xF0\x9F\x98", "Truncated UTF-8 sequence at offset 1"},
        {"\"\xC3\"", "Invalid UTF-8 sequence at offset 1"},
        {"\"\xC3\xC3\xA9\"", "Invalid UTF-8 sequence at offset 1"},
        {"\"\xC0\xAF\"", "Invalid UTF-8 sequence at offset 1"},
        {"\"\xC1\xBF\"", "Invalid UTF-8 sequence at offset 1"},
        {"\"\xE0\x80\xAF\"", "Invalid UTF-8 sequence at offset 1"},
        {"\"\xF0\x80\x80\xAF\"", "Invalid UTF-8 sequence at offset 1"},
        {"\"\xED\xA0\x80\"", "Invalid UTF-8 sequence at offset 1"},
        {"\"\xED\xBF\xBF\"", "Invalid UTF-8 sequence at offset 1"},
        {"\"\xF4\x90\x80\x80\"", "Invalid UTF-8 sequence at offset 1"},
        {"\"\xF7\xBF\xBF\xBF\"", "Invalid UTF-8 sequence at offset 1"},
        {"{\"k\xE9y\":1}", "Invalid UTF-8 sequence at offset 3"},
        // arrays
        {"[1", "Unterminated array"},
        {"[1 ", "Unterminated array"},
        {"[1 2]", "Expected ',' or ']' at offset 3"},
        {"[1}", "Expected ',' or ']' at offset 2"},
        // objects
        {"{\"a\":1,}", "Expected string key at offset 7"},
        {"{", "Expected string key at offset 1"},
        {"{ ", "Expected string key at offset 2"},
        {"{\"a\":1, ", "Expected string key at offset 8"},
        {"{1:2}", "Expected string key at offset 1"},
        {"{'a':2}", "Expected string key at offset 1"},
        {"{\"a\" 1}", "Expected ':' at offset 5"},
        {"{\"a\"", "Expected ':' at offset 4"},
        {"{\"a\"  ", "Expected ':' at offset 6"},
        {"{\"a", "Unterminated string"},
        {"{\"a\":1", "Unterminated object"},
        {"{\"a\":1 \n", "Unterminated object"},
        {"{\"a\":1]", "Expected ',' or '}' at offset 6"},
        {"{\"a\":1 \"b\":2}", "Expected ',' or '}' at offset 7"},
    };
    // The message is compared whole, offset included, and the loop goes on after a mismatch so
    // that one run lists them all.
    for (const auto& c : cases) {
        EXPECT_EQ(malformedMessage(c.input), c.message) << "input: " << printable(c.input);
    }
}

TEST(CanonicalJSONReaderTest, DepthCountsEveryValueUpTo128) {
    // The outermost value is at depth 1. In a run of opening brackets the 129th value therefore
    // starts behind 128 bytes, at offset 128.
    const std::string depthLimitAt128 = "Exceeded maximum nesting depth of 128 at offset 128";
    // 128 arrays, the innermost empty: accepted.
    const JSONValue deepest = CanonicalJSON::decode(repeated("[", 128) + repeated("]", 128));
    // Walks down through each first element and counts the arrays. The break at the empty array
    // keeps the loop from asking for an element that is not there.
    int depth = 0;
    for (const JSONValue* v = &deepest; v->arrayValue(); v = v->element(0)) {
        ++depth;
        if (v->arrayValue()->empty()) break;
    }
    EXPECT_EQ(depth, 128);
    // One more array, or a scalar inside the 128th, is a value at depth 129.
    EXPECT_EQ(malformedMessage(repeated("[", 129) + repeated("]", 129)), depthLimitAt128);
    // Scalars count as a level like containers do: 128 arrays are accepted when the innermost is
    // empty, but not with a number or string in it.
    EXPECT_EQ(malformedMessage(repeated("[", 128) + "1" + repeated("]", 128)), depthLimitAt128);
    EXPECT_EQ(malformedMessage(repeated("[", 128) + "\"s\"" + repeated("]", 128)), depthLimitAt128);
    // 127 objects: the members of the innermost are at depth 128.
    const std::string objects127 = repeated("{\"k\":", 126) + "{\"k\":1}" + repeated("}", 126);
    // 126 repeated openings and the inner object make 127 objects, so the number 1 sits at depth
    // 128, the last one allowed.
    EXPECT_NO_THROW(CanonicalJSON::decode(objects127));
    // One object more puts the number at depth 129. Each opening {"k": takes five bytes, and 128
    // of them end at offset 640.
    EXPECT_EQ(malformedMessage(repeated("{\"k\":", 127) + "{\"k\":1}" + repeated("}", 127)),
              "Exceeded maximum nesting depth of 128 at offset 640");
    // The offset is taken before the whitespace in front of the value is skipped.
    EXPECT_EQ(malformedMessage(repeated("[", 127) + "{\"a\": 1}" + repeated("]", 127)),
              "Exceeded maximum nesting depth of 128 at offset 132");
    // Here the space is already consumed: 128 pieces of two bytes end at 256, where the 129th
    // bracket stands. After an opening bracket the whitespace is skipped before the element is
    // read, unlike the whitespace after a colon in the case before.
    EXPECT_EQ(malformedMessage(repeated("[ ", 129) + repeated("]", 129)),
              "Exceeded maximum nesting depth of 128 at offset 256");
}

TEST(CanonicalJSONReaderTest, HostileNestingFailsWithoutExhaustingTheStack) {
    // The reported offset proves that reading stopped at the depth limit and did not go through
    // the million brackets first.
    EXPECT_EQ(malformedMessage(std::string(1'000'000, '[')), "Exceeded maximum nesting depth of 128 at offset 128");
    // The opening {"": takes four bytes, so the value at depth 129 starts at 4 times 128, which is
    // 512. Objects need a case of their own because their values are reached by way of a key and a
    // colon.
    EXPECT_EQ(malformedMessage(repeated("{\"\":", 500'000)), "Exceeded maximum nesting depth of 128 at offset 512");
}

// ---------------------------------------------------------------------------
// Reader values

TEST(CanonicalJSONReaderTest, ReadsNumbersAsIntWhenTheyFitAndAsCorrectlyRoundedDouble) {
    // Spelling picks the kind: a fraction or exponent gives a double even for a whole number, so
    // "1.0" and "1E2" are doubles. Digits alone give an int until they leave the 64-bit range;
    // 9223372036854775808 is one above the maximum and becomes a double. Ties go to the even
    // neighbour: 9007199254740993.0 lies midway between ...992 and ...994 and reads as ...992.
    // Without the ".0" the same digits stay exact as an int. "-0" is the int 0, which has no sign
    // to keep.
    const struct {
        const char* text;
        JSONValue expected;
    } cases[] = {
        {"0", JSONValue(0)},
        {"-0", JSONValue(0)},
        {"-42", JSONValue(-42)},
        {"9223372036854775807", JSONValue(std::numeric_limits<std::int64_t>::max())},
        {"-9223372036854775808", JSONValue(std::numeric_limits<std::int64_t>::min())},
        {"9223372036854775808", JSONValue(9223372036854775808.0)},
        {"-9223372036854775809", JSONValue(-9223372036854775808.0)},
        {"18446744073709551616", JSONValue(18446744073709551616.0)},
        {"99999999999999999999", JSONValue(1e20)},
        {"1.0", JSONValue(1.0)},
        {"1E2", JSONValue(100.0)},
        {"1e+2", JSONValue(100.0)},
        {"25e-1", JSONValue(2.5)},
        {"0.1", JSONValue(0.1)},
        {"-0.5", JSONValue(-0.5)},
        {"5e-324", JSONValue(std::numeric_limits<double>::denorm_min())},
        {"2.4703282292062328e-324", JSONValue(std::numeric_limits<double>::denorm_min())},
        {"1.7976931348623157e308", JSONValue(std::numeric_limits<double>::max())},
        {"1.7976931348623158e308", JSONValue(std::numeric_limits<double>::max())},
        {"9007199254740993", JSONValue(std::int64_t{9007199254740993})},
        {"9007199254740993.0", JSONValue(9007199254740992.0)},
        {"0.30000000000000004", JSONValue(0.30000000000000004)},
    };
    for (const auto& c : cases) {
        const JSONValue value = CanonicalJSON::decode(c.text);
        // Checked apart from the value, so that an int read where a double is expected fails no
        // matter how equality treats 1 and 1.0.
        EXPECT_EQ(value.kind(), c.expected.kind()) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

// Too small is not an error, while too large is ("1e400" is refused above). The literal
// 2.4703282292062327e-324 is just under half the smallest subnormal and rounds to zero; with 8 as
// its last digit it is just over half and reads as that subnormal in the previous test. A zero
// with a huge exponent is still zero, and an exponent too long for an integer type must not wrap
// around.
TEST(CanonicalJSONReaderTest, NumbersBelowTheSmallestSubnormalReadAsZero) {
    for (const char* text : {"1e-400", "2e-324", "2.4703282292062327e-324", "0.000001e-320", "0e999999999999999999999",
                             "-1e-400", "-0.0", "1e-99999999999999999999999"}) {
        const JSONValue value = CanonicalJSON::decode(text);
        // Has to end the test on failure, because the next lines dereference doubleValue().
        ASSERT_EQ(value.kind(), JSONValue::Kind::Double) << text;
        EXPECT_EQ(*value.doubleValue(), 0.0) << text;
        // The comparison with 0.0 also holds for negative zero, so the sign needs a check of its
        // own.
        EXPECT_EQ(std::signbit(*value.doubleValue()), text[0] == '-') << text;
    }
}

TEST(CanonicalJSONReaderTest, ReadsStringsEscapesAndUnicode) {
    // Both columns are std::string, since some entries contain a zero byte at which a C string
    // would end. The expected bytes show that each escape becomes UTF-8 and that a surrogate pair
    // becomes one four-byte scalar, not two three-byte ones.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {R"("")", ""},
        {"\"a\tb\"", "a\tb"},                                   // raw control bytes are taken as they are
        {"\"\x01\x1f\x7f\"", "\x01\x1f\x7f"},
        {"\"a\0b\""s, "a\0b"s},
        {R"("\"\/\\\b\f\n\r\t")", "\"/\\\b\f\n\r\t"},
        {R"("\u0000")", "\0"s},
        {R"("\u00e9\u00C9")", "\xC3\xA9\xC3\x89"},
        {R"("\u20AC")", "\xE2\x82\xAC"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},             // U+1F600
        {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},             // U+10FFFF
        {R"("\uFFFF")", "\xEF\xBF\xBF"},
        {"\"\xF0\x9F\x98\x80 \xE2\x80\xA8 \xC3\xA9\"", "\xF0\x9F\x98\x80 \xE2\x80\xA8 \xC3\xA9"},
        {"\"e\xCC\x81\"", "e\xCC\x81"},                        // no normalisation
        {R"("a\nb\u0041c")", "a\nbAc"},
    };
    for (const auto& c : cases) {
        const JSONValue value = CanonicalJSON::decode(c.text);
        ASSERT_NE(value.stringValue(), nullptr) << printable(c.text);
        EXPECT_EQ(*value.stringValue(), c.expected) << printable(c.text);  // byte for byte
    }
}

// Long strings are read in blocks; each piece below is read, or refused with
// its message and offset, at every place against the block edges: after plain
// bytes only or after an escape, ending the string or followed by more.
TEST(CanonicalJSONReaderTest, StringPiecesReadAlikeAtEveryPlaceInALongString) {
    // Offsets in the expected messages count from the start of the piece and are moved to the real
    // place by withOffset below. For example, forty escaped reverse solidi take 80 bytes, so the x
    // of the bad escape behind them is at 81. The pair that fails after forty \f escapes is
    // reported at 80 plus 12, which is 92.
    const struct {
        std::string piece;     // raw bytes inside the quotation marks
        std::string expected;  // decoded bytes, or the failure with its offset from the piece's start
        bool fails = false;
    } pieces[] = {
        {R"(\")", "\""},
        {R"(\\)", "\\"},
        {R"(\\\")", "\\\""},
        {R"(\\\\)", "\\\\"},
        {R"(\\\\\\\")", "\\\\\\\""},
        {R"(\/\b\f\n\r\t)", "/\b\f\n\r\t"},
        {repeated(R"(\")", 40), repeated("\"", 40)},
        {repeated(R"(a\\)", 30), repeated("a\\", 30)},
        {R"(\u00e9\u20AC)", "\xC3\xA9\xE2\x82\xAC"},
        {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {repeated("\xE2\x82\xAC", 30), repeated("\xE2\x82\xAC", 30)},
        {"\x01\x1f\x7f\0"s, "\x01\x1f\x7f\0"s},
        // Escapes side by side over whole blocks: runs of reverse solidi of
        // either parity across the edges, other escapes and bytes among them.
        {repeated(R"(\\)", 40), repeated("\\", 40)},
        {repeated(R"(\\)", 33) + R"(\")", repeated("\\", 33) + "\""},
        {repeated(R"(\"\/)", 20) + R"(\u00e9)", repeated("\"/", 20) + "\xC3\xA9"},
        {repeated(R"(\n)", 30) + "\xC3\xA9" + repeated(R"(\t)", 30), repeated("\n", 30) + "\xC3\xA9" + repeated("\t", 30)},
        {repeated("\x01\\r", 30), repeated("\x01\r", 30)},
        {R"(\x)", "Invalid escape character at offset 1", true},
        {"\\\xC3\xA9", "Invalid escape character at offset 1", true},
        {R"(\u12g4)", "Invalid hex digit at offset 4", true},
        {R"(\uDE00)", "Invalid \\u escape at offset 6", true},
        {R"(\uD83D\u0041)", "Invalid low surrogate at offset 12", true},
        {R"(\uD83D")", "Expected low surrogate at offset 6", true},
        {"\xC3(", "Invalid UTF-8 sequence at offset 0", true},
        {"\x80", "Invalid UTF-8 lead byte at offset 0", true},
        {repeated(R"(\\)", 40) + R"(\x)", "Invalid escape character at offset 81", true},
        {repeated(R"(\")", 40) + "\\\xC3\xA9", "Invalid escape character at offset 81", true},
        {repeated(R"(\b)", 40) + "\x80", "Invalid UTF-8 lead byte at offset 80", true},
        {repeated(R"(\f)", 40) + R"(\uD83D\u0041)", "Invalid low surrogate at offset 92", true},
    };
    // The input ends inside the string.
    const struct {
        // Such a piece is the last thing in the input, with no closing quote, so the outcome
        // depends on whether the final bytes form a complete escape or scalar. Two reverse solidi
        // are one finished escape and leave the string unterminated; a single one leaves the
        // escape unterminated.
        std::string piece;
        std::string message;  // an offset in it counts from the piece's start
    } endings[] = {
        {"", "Unterminated string"},
        {"\\", "Unterminated escape"},
        {R"(\\)", "Unterminated string"},
        {R"(\")", "Unterminated string"},
        {"\xE2\x82", "Truncated UTF-8 sequence at offset 0"},
        {R"(\u12)", "Truncated \\u escape at offset 2"},
        {repeated(R"(\\)", 40) + "\\", "Unterminated escape"},
        {repeated(R"(\")", 40), "Unterminated string"},
    };
    // Adds the piece's position to the offset in a message: "Invalid escape character at offset 1"
    // with base 12 becomes "... at offset 13". A message without an offset, such as "Unterminated
    // string", is returned unchanged.
    const auto withOffset = [](const std::string& message, std::size_t base) {
        const std::string marker = " at offset ";
        const std::size_t at = message.find(marker);
        if (at == std::string::npos) return message;
        const std::size_t relative = std::stoul(message.substr(at + marker.size()));
        return message.substr(0, at + marker.size()) + std::to_string(base + relative);
    };
    // The lead is two bytes of text, a reverse solidus and n, that decode to one newline. With it,
    // the string has already met an escape when the plain run starts.
    for (const std::string lead : {"", "\\n"}) {
        const std::string leadDecoded = lead.empty() ? "" : "\n";
        // 141 consecutive positions bring the piece to every place within a block for block sizes
        // up to 141 bytes. With no lead and no plain bytes, the piece starts at offset 2, behind
        // the bracket and the quote.
        for (std::size_t before = 0; before <= 140; ++before) {
            const std::string head = "[\"" + lead + std::string(before, 'a');
            const std::size_t pieceAt = head.size();
            for (const auto& p : pieces) {
                // Zero puts the closing quote directly behind the piece; the longer tails make
                // reading go on in plain bytes after it.
                for (const std::size_t after : {0, 1, 70, 130}) {
                    const std::string text = head + p.piece + std::string(after, 'b') + "\",7]";
                    if (p.fails) {
                        EXPECT_EQ(malformedMessage(text), withOffset(p.expected, pieceAt)) << printable(text);
                        continue;
                    }
                    // The 7 behind the string shows that reading ended at the right quote, for a
                    // string cut short or read too far would upset the rest of the array.
                    const JSONValue expected =
                        JSONValue::array({leadDecoded + std::string(before, 'a') + p.expected + std::string(after, 'b'), 7});
                    EXPECT_EQ(CanonicalJSON::decode(text), expected) << printable(text);
                }
            }
            // No tail is added here, so the input stops within or right after the piece.
            for (const auto& e : endings) {
                const std::string text = head + e.piece;
                EXPECT_EQ(malformedMessage(text), withOffset(e.message, pieceAt)) << printable(text);
            }
        }
    }
}

TEST(CanonicalJSONReaderTest, LongKeysWithEscapesAreStillGroupedByEquivalence) {
    // The key's non-ASCII scalar sits past its escape, where it is read in blocks.
    const std::string stem = "\\t" + std::string(120, 'k');
    // The first key ends in e with a combining acute accent, the second in the single scalar for
    // the same letter. They are canonically equivalent, so the object keeps one member, with the
    // first spelling and the last value.
    const JSONValue value = CanonicalJSON::decode("{\"" + stem + "e\xCC\x81\":1,\"" + stem + "\xC3\xA9\":2}");
    ASSERT_EQ(value.objectValue()->size(), 1u);
    const std::string decodedStem = "\t" + std::string(120, 'k');
    EXPECT_EQ(value.objectValue()->keys(), (std::vector<std::string>{decodedStem + "e\xCC\x81"}));
    // The lookup uses the spelling that was not stored and must still find the member.
    EXPECT_EQ(value.member(decodedStem + "\xC3\xA9")->intValue(), 2);
}

TEST(CanonicalJSONReaderTest, ReadsContainersWhitespaceAndDuplicateKeys) {
    EXPECT_EQ(CanonicalJSON::decode("  [ ]  "), JSONValue(JSONValue::Array{}));
    EXPECT_EQ(CanonicalJSON::decode("\t{\r\n}\n"), JSONValue(JSONObject{}));
    EXPECT_EQ(CanonicalJSON::decode(" [ 1 , true , null , \"x\" , [ ] , { } ] "),
              JSONValue::array({1, true, nullptr, "x", JSONValue::Array{}, JSONObject{}}));

    // The repeated key replaces the value and adds no member: two members remain, and "a" holds 2.
    const JSONValue duplicated = CanonicalJSON::decode(R"({"a":1,"b":0,"a":2})");
    EXPECT_EQ(duplicated.objectValue()->size(), 2u);
    EXPECT_EQ(duplicated.member("a")->intValue(), 2);

    // Canonically equivalent keys are one key: the first spelling stays, the last value wins.
    const JSONValue equivalent = CanonicalJSON::decode("{\"\xC3\xA9\":1,\"z\":0,\"e\xCC\x81\":2}");
    ASSERT_EQ(equivalent.objectValue()->size(), 2u);
    // Keys come in the order of their bytes, not of the text: z is 0x7A and goes before 0xC3. Had
    // the later spelling been kept, its first byte 0x65 would have put it before z.
    EXPECT_EQ(equivalent.objectValue()->keys(), (std::vector<std::string>{"z", "\xC3\xA9"}));
    EXPECT_EQ(equivalent.member("e\xCC\x81")->intValue(), 2);
    EXPECT_EQ(CanonicalJSON::encode(equivalent), "{\"z\":0,\"\xC3\xA9\":2}");
}

TEST(CanonicalJSONReaderTest, NoPartialValueOnFailure) {
    // A failure deep inside a large document still ends the whole read.
    std::string text = "{\"list\":[";
    // A thousand good records come first, so that much has been read by the time the broken
    // literal is met.
    for (int i = 0; i < 1000; ++i) text += "{\"k\":" + std::to_string(i) + "},";
    text += "{\"k\":tru}]}";
    // The text ends in tru}]} and the reader wants an e where the first closing brace stands,
    // three bytes before the end.
    EXPECT_EQ(malformedMessage(text), "Expected literal 'true' at offset " + std::to_string(text.size() - 3));
}

// Lists of records: each object reads as it would alone, whether it looks
// like the ones before it or differs from them in size, order or spelling.
TEST(CanonicalJSONReaderTest, RecordsInAListReadLikeEachRecordAlone) {
    // The common shape, already sorted. Most records keep it or differ from it by one change, so a
    // record often follows others with the same keys.
    const std::vector<std::string> usual = {"batch", "created", "id", "kind", "state", "title"};
    const std::vector<std::string> others = {"K", "\xE2\x84\xAA" /* KELVIN SIGN */, "\xC3\xA9", "e\xCC\x81",
                                             "a", "zz", ""};
    // A fixed seed makes each run build the same lists.
    std::mt19937_64 random(19);
    for (int round = 0; round < 300; ++round) {
        std::string text = "[";
        JSONValue::Array expected;
        const auto count = 1 + random() % 24;
        for (std::uint64_t r = 0; r < count; ++r) {
            std::vector<std::string> keys = usual;
            // Returns a position below size as the signed type that iterator arithmetic takes. The
            // insertions pass size plus one, which lets the new key also go to the very end.
            const auto at = [&](std::size_t size) { return static_cast<std::ptrdiff_t>(random() % size); };
            // Values 0 to 4 each change the record in one way: a key dropped, a foreign one
            // inserted, two swapped, one repeated, a foreign one appended. The values 5 to 7 leave
            // it as it is. The swap may pick the same place twice and then changes nothing.
            switch (random() % 8) {
            case 0: keys.erase(keys.begin() + at(keys.size())); break;
            case 1: keys.insert(keys.begin() + at(keys.size() + 1), others[random() % others.size()]); break;
            case 2: std::swap(keys[random() % keys.size()], keys[random() % keys.size()]); break;
            case 3: keys.insert(keys.begin() + at(keys.size() + 1), keys[random() % keys.size()]); break;
            case 4: keys.push_back(others[random() % others.size()]); break;
            default: break;  // like the ones before
            }
            // The expected object is built by set in the order of the text, which defines what a
            // repeated or equivalent key must lead to. The text is put together beside it from the
            // same keys and values.
            JSONObject object;
            std::string item = "{";
            for (std::size_t i = 0; i < keys.size(); ++i) {
                // Some values are records of their own, alike too.
                const bool nested = random() % 4 == 0;
                // The value tells where it came from: record 3, member 2 holds 302. A wrong value
                // in a failure can therefore be traced to its place.
                const JSONValue value = nested ? JSONValue::object({{"n", static_cast<int>(i)}, {"v", "x"}})
                                               : JSONValue(static_cast<std::int64_t>(r * 100 + i));
                object.set(keys[i], value);
                // Keys go through the writer so that they are quoted and escaped properly, while
                // the nested record is spelled out by hand in the order n, v.
                item += (i ? "," : "") + CanonicalJSON::encode(JSONValue(keys[i])) + ":" +
                        (nested ? "{\"n\":" + std::to_string(i) + ",\"v\":\"x\"}" : CanonicalJSON::encode(value));
            }
            text += (r ? "," : "") + item + "}";
            expected.emplace_back(std::move(object));
        }
        text += "]";
        const JSONValue read = CanonicalJSON::decode(text);
        ASSERT_EQ(read, JSONValue(expected)) << printable(text);
        // Equal spellings and order, not just equivalent keys.
        ASSERT_EQ(CanonicalJSON::encode(read), CanonicalJSON::encode(JSONValue(expected))) << printable(text);
        for (std::size_t r = 0; r < expected.size(); ++r) {
            // Compared record by record as well, so that a key list taken over from the record
            // before would show up here.
            ASSERT_EQ(read.element(static_cast<std::int64_t>(r))->objectValue()->keys(), expected[r].objectValue()->keys());
        }
    }
}

TEST(CanonicalJSONReaderTest, FailuresInsideRecordsLikeTheOnesBeforeKeepTheirMessages) {
    // Three records of the same shape give the reader a pattern before the faulty one arrives.
    // Each takes 14 bytes with its comma, 42 in all.
    const std::string alike = R"({"a":1,"b":2},{"a":1,"b":2},{"a":1,"b":2},)";
    struct Case {
        std::string last;  // the record after three alike ones
        std::string message;
        std::size_t at;  // in `last`; npos for a message without an offset
    };
    const std::vector<Case> cases = {
        {R"({"a":1 "b":2}])", "Expected ',' or '}'", 7},
        {R"({"a":1,"b":2,"c":3 ])", "Expected ',' or '}'", 19},
        {R"({"a":1,"b":tru}])", "Expected literal 'true'", 14},
        {R"({"a":1,"b":2,})", "Expected string key", 13},
        {R"({"a":1,"b":[1,}])", "Unexpected byte 0x7d", 14},
        {R"({"b":1,"a":2)", "Unterminated object", std::string::npos},
    };
    for (const Case& c : cases) {
        const std::string text = "[" + alike + c.last;
        // The opening bracket and the alike records come before the faulty one. For the first case
        // that is 1 plus 42 plus 7, so the message must name offset 50.
        const std::string expected = c.at == std::string::npos
                                         ? c.message
                                         : c.message + " at offset " + std::to_string(1 + alike.size() + c.at);
        EXPECT_EQ(malformedMessage(text), expected) << text;
    }
}

// ---------------------------------------------------------------------------
// Writer

TEST(CanonicalJSONWriterTest, WritesScalarsInTheirOneForm) {
    const double inf = std::numeric_limits<double>::infinity();
    // The text must keep the kind: whole doubles carry ".0" or an exponent, and so read back as
    // doubles and not as ints. Negative zero loses its sign, which leaves one text for zero. The
    // exponent has a sign and at least two digits, as in 1e-05. JSON has no infinity or NaN, so
    // these become null.
    const struct {
        JSONValue value;
        const char* text;
    } cases[] = {
        {nullptr, "null"},
        {true, "true"},
        {false, "false"},
        {0, "0"},
        {-42, "-42"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        // integral doubles up to 2^53: digits and ".0"
        {3.0, "3.0"},
        {-7.0, "-7.0"},
        {0.0, "0.0"},
        {-0.0, "0.0"},
        {1e15, "1000000000000000.0"},
        {twoTo53, "9007199254740992.0"},
        {-twoTo53, "-9007199254740992.0"},
        // above 2^53: exponential notation (the same from just above 2^53 up)
        {twoTo53 + 2, "9.007199254740994e+15"},
        {-(twoTo53 + 2), "-9.007199254740994e+15"},
        {1e16, "1e+16"},
        {2 * twoTo53, "1.8014398509481984e+16"},
        {2 * twoTo53 + 4, "1.8014398509481988e+16"},
        {1152921504606846976.0, "1.152921504606847e+18"},
        {1e20, "1e+20"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        // non-integral: plain from 0.0001 up, exponential below
        {0.1, "0.1"},
        {0.5, "0.5"},
        {-0.5, "-0.5"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {-0.00012, "-0.00012"},
        {0.00001, "1e-05"},
        {9.9e-05, "9.9e-05"},
        {0.00009999999999999999, "9.999999999999999e-05"},
        {1.5e-07, "1.5e-07"},
        {-1.5e-07, "-1.5e-07"},
        {123.456, "123.456"},
        {0.30000000000000004, "0.30000000000000004"},
        {4503599627370495.5, "4503599627370495.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {1e-100, "1e-100"},
        // non-finite
        {inf, "null"},
        {-inf, "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanonicalJSON::encode(c.value), c.text);
    }
}

// The one loss that a round trip allows: a double that is not finite changes its kind on the way
// and cannot be recovered.
TEST(CanonicalJSONWriterTest, NonFiniteDoublesComeBackAsNull) {
    const JSONValue value = JSONValue::array({std::numeric_limits<double>::infinity(), std::nan("")});
    EXPECT_EQ(CanonicalJSON::decode(CanonicalJSON::encode(value)), JSONValue::array({nullptr, nullptr}));
}

TEST(CanonicalJSONWriterTest, EscapesOnlyQuotesBackslashesAndControlCharacters) {
    const struct {
        std::string value;
        std::string text;
    } cases[] = {
        {"", R"("")"},
        {"\x1f\x7f/", "\"\\u001f\x7f/\""},
        {"\x1b", R"("\u001b")"},
        {"\0"s, R"("\u0000")"},
        {"\"\\", R"("\"\\")"},
        {"\b\t\n\f\r\v", R"("\b\t\n\f\r\u000b")"},
        {"\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\""},  // U+2028, U+2029 raw
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {"</script>", "\"</script>\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanonicalJSON::encode(JSONValue(c.value)), c.text) << printable(c.value);
        // Reads the expected text, not the writer's output, so the reader is tested even if the
        // writer fails.
        EXPECT_EQ(*CanonicalJSON::decode(c.text).stringValue(), c.value) << printable(c.value);
    }
}

// Long plain runs are checked and copied a word at a time; the escapes and
// multi-byte scalars may fall anywhere in or across those words.
TEST(CanonicalJSONWriterTest, LongStringsMatchByteByByteEscaping) {
    // A plain reference that looks at one byte at a time and shares no code with the writer.
    // Multi-byte scalars pass through unchanged because their bytes are all 0x80 or above.
    const auto escaped = [](const std::string& s) {
        std::string out = "\"";
        // Must be unsigned: as a signed char, a byte such as 0xC3 is negative, would count as
        // below 0x20 and be escaped.
        for (const unsigned char c : s) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    // Six characters and the terminator fit into eight bytes.
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
        }
        return out + "\"";
    };
    // The order matters: the last two entries, at 14 and 15, are the plain runs that the loop
    // below picks by index. A new special piece has to go before them, and both the 14s there must
    // grow with it.
    const std::string pieces[] = {"a", "Z", " ", "~", "\x7f", "\"", "\\", "/", "\n", "\x01", "\x1f",
                                  "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "abcdefgh", "0123456789abcdef"};
    std::mt19937_64 random(4242);
    std::vector<JSONValue> all;
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        // From 0 to 59 pieces, so empty strings occur too.
        const auto count = random() % 60;
        for (std::uint64_t i = 0; i < count; ++i) {
            // Mostly plain runs, so that the specials land at every offset within a word.
            s += random() % 3 ? pieces[14 + random() % 2].substr(0, 1 + random() % 16) : pieces[random() % 14];
        }
        const std::string text = CanonicalJSON::encode(JSONValue(s));
        ASSERT_EQ(text, escaped(s)) << printable(s);
        ASSERT_EQ(*CanonicalJSON::decode(text).stringValue(), s) << printable(s);
        all.emplace_back(s);
    }
    // Many strings in one text: the buffer grows under the writer many times.
    const JSONValue array{JSONValue::Array(all)};
    EXPECT_EQ(CanonicalJSON::decode(CanonicalJSON::encode(array)), array);
}

TEST(CanonicalJSONWriterTest, WritesIllFormedUTF8AsReplacementCharacters) {
    // Only code can put such bytes into a string; the text must still read back.
    const std::string text = CanonicalJSON::encode(JSONValue("a\xFF" "b\xC3"));
    // Each of the two bad bytes turns into one U+FFFD, the bytes EF BF BD. The literals are split
    // before b because b is a hex digit and would otherwise become part of the escape.
    EXPECT_EQ(text, "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
    EXPECT_EQ(*CanonicalJSON::decode(text).stringValue(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");

    // Keys are ordered by what is written: U+FFFD before U+FFFE, though the raw
    // byte 0xFF sorts after U+FFFE's bytes.
    JSONObject object;
    object.set("\xFF", 1);
    object.set("\xEF\xBF\xBE", 2);
    const std::string written = CanonicalJSON::encode(JSONValue(object));
    EXPECT_EQ(written, "{\"\xEF\xBF\xBD\":1,\"\xEF\xBF\xBE\":2}");
    // If the keys were sorted by their raw bytes, U+FFFE would be written first, and reading and
    // writing the text again would swap the two. Sorting by the written bytes keeps the text
    // stable.
    EXPECT_EQ(CanonicalJSON::encode(CanonicalJSON::decode(written)), written);
    EXPECT_EQ(CanonicalJSON::prettyString(JSONValue(object)),
              "{\n  \"\xEF\xBF\xBD\": 1,\n  \"\xEF\xBF\xBE\": 2\n}");
}

TEST(CanonicalJSONWriterTest, WritesKeysInScalarOrder) {
    // The empty key sorts first, and a key goes before the longer ones that begin with it, as "a"
    // does before "ab".
    const JSONValue value = JSONValue::object({{"b", 1}, {"a", 2}, {"", 3}, {"ab", 4}});
    EXPECT_EQ(CanonicalJSON::encode(value), R"({"":3,"a":2,"ab":4,"b":1})");

    // Scalar order is UTF-8 byte order, not UTF-16 order: U+E000 before U+10000; Z before a.
    const JSONValue unicode = JSONValue::object(
        {{"\xF0\x90\x80\x80", 1}, {"\xEE\x80\x80", 2}, {"a", 3}, {"Z", 4}, {"\xC3\xA9", 5}, {"\x7f", 6}});
    EXPECT_EQ(CanonicalJSON::encode(unicode),
              "{\"Z\":4,\"a\":3,\"\x7f\":6,\"\xC3\xA9\":5,\"\xEE\x80\x80\":2,\"\xF0\x90\x80\x80\":1}");
}

TEST(CanonicalJSONWriterTest, WritesContainersWithoutWhitespace) {
    // The list mixes the int 1 with the double 2.0, which must still be distinguishable in the
    // text, and ends with empty containers, which take no inner space.
    const JSONValue value = JSONValue::object({
        {"list", JSONValue::array({1, 2.0, "x", nullptr, JSONValue::Array{}, JSONObject{}})},
        {"nested", JSONValue::object({{"deep", JSONValue::array({JSONValue::array({false})})}})},
    });
    const std::string text = R"({"list":[1,2.0,"x",null,[],{}],"nested":{"deep":[[false]]}})";
    EXPECT_EQ(CanonicalJSON::encode(value), text);
    EXPECT_EQ(CanonicalJSON::decode(text), value);
    EXPECT_EQ(CanonicalJSON::encode(JSONValue(JSONValue::Array{})), "[]");
    EXPECT_EQ(CanonicalJSON::encode(JSONValue(JSONObject{})), "{}");
}

// Independent check of the shortest-digits rule against the C library's
// correctly rounded %e: the written digits read back as the same double; no
// correctly rounded shorter form does; and when the correctly rounded form of
// the same length reads back, the written digits are that nearest form.
void expectShortestNearestDigits(double x, const std::string& text) {
    // Stops here on an empty text, before any parsing.
    ASSERT_FALSE(text.empty());
    double back = 0;
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), back).ec, std::errc()) << text;
    // The bits are compared because == takes 0.0 and -0.0 as equal. The writer drops the sign of
    // zero, so either zero is expected back as positive zero.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(x == 0 ? 0.0 : x)) << text;
    std::string digits;
    bool leading = true;
    // Collects the significant digits before any exponent. The sign, the point and leading zeros
    // are skipped: 0.00012 gives "12" and -1.5e-07 gives "15". When there is no e, find returns
    // npos and the whole text is used.
    for (const char c : text.substr(0, text.find('e'))) {
        if (c < '0' || c > '9' || (leading && c == '0')) continue;
        leading = false;
        digits.push_back(c);
    }
    // In 1000000000000000.0 the zeros only fill places and say nothing about the shortest form, so
    // such texts are done once they have read back. Zero leaves here as well, with no digits
    // collected.
    if (text.find('e') == std::string::npos && text.ends_with(".0")) return;  // integral, written as digits
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Tries ever longer correctly rounded forms until one reads back as x. The format counts
    // digits behind the point, so precision minus 1 gives that many significant digits in total.
    // 17 digits are enough to tell any two doubles apart, so the loop finds a match: 0.1 at
    // precision 1, and 1/3 at 16.
    for (int precision = 1; precision <= 17; ++precision) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, x);
        if (std::strtod(buffer, nullptr) != x) continue;
        // Fewer digits than the rounded form are fine, since a short form that reads back need not
        // be the rounded one. More digits would mean that the writer missed a shorter text.
        ASSERT_LE(static_cast<int>(digits.size()), precision) << text << " vs " << buffer;
        if (static_cast<int>(digits.size()) == precision) {
            std::string expected;
            // Drops the point and the sign of the C form, but keeps its zeros. At the shortest
            // precision that reads back its last digit is not a zero, for otherwise one digit
            // fewer would have done.
            for (const char c : std::string_view(buffer).substr(0, std::string_view(buffer).find('e'))) {
                if (c >= '0' && c <= '9') expected.push_back(c);
            }
            EXPECT_EQ(digits, expected) << text;
        }
        // The first precision that reads back settles the matter; longer forms would prove nothing
        // about the shortest.
        return;
    }
}

// Checks the shape alone and leaves the digits to the function above. Whole values up to 2^53,
// zero among them, end in ".0"; values under 0.0001 or above 2^53 have an exponent; the rest are
// plain fractions. The whole values have to be tested first, because zero is also less than
// 0.0001.
void expectLayout(double x, const std::string& text) {
    const double magnitude = std::fabs(x);
    const bool integral = std::trunc(x) == x;
    if (integral && magnitude <= twoTo53) {
        EXPECT_TRUE(text.ends_with(".0") && text.find('e') == std::string::npos) << text;
    } else if (magnitude < 0.0001 || magnitude > twoTo53) {
        const auto e = text.find('e');
        ASSERT_NE(e, std::string::npos) << text;
        EXPECT_TRUE(text[e + 1] == '+' || text[e + 1] == '-') << text;
        // What is left after the e and its sign is the exponent's digits: "1e-05" has length 5
        // with the e at 1, which leaves 2.
        EXPECT_GE(text.size() - e - 2, 2u) << text;
        // Looks at the first digit behind a possible minus sign; a mantissa in exponential form
        // does not start with zero.
        EXPECT_NE(text[x < 0 ? 1 : 0], '0') << text;
    } else {
        EXPECT_EQ(text.find('e'), std::string::npos) << text;
        EXPECT_FALSE(text.ends_with('0')) << text;  // no trailing zeros in the fraction
    }
    // The magnitude has to be part of the test, since a small fraction such as -0.00012 rightly
    // starts with the same characters.
    EXPECT_FALSE(text.starts_with("-0.0") && magnitude == 0) << text;
}

TEST(CanonicalJSONWriterTest, DoublesUseShortestNearestDigitsAcrossAllMagnitudes) {
    std::mt19937_64 random(0x5EEDF00D);
    std::vector<double> samples;
    for (int i = 0; i < 20000; ++i) {
        // Random bits reach all exponents, whereas a uniform random number would hardly produce a
        // tiny one. Infinities and NaN also come up this way and are left out.
        const double x = std::bit_cast<double>(random());
        if (std::isfinite(x)) samples.push_back(x);
    }
    for (int i = 0; i < 4000; ++i) {
        // The mask keeps the 52 fraction bits and clears sign and exponent.
        samples.push_back(std::bit_cast<double>(random() & 0x000FFFFFFFFFFFFFULL));  // subnormal
        // 53 random bits scaled by 2^-53 lie from 0 up to, but not including, 1. Times a
        // thousandth they fall on both sides of the limit at 0.0001.
        samples.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) * 1e-3);  // around 1e-4
        // 54 random bits, so about half of the values lie above 2^53, where the layout changes.
        samples.push_back(static_cast<double>(random() >> 10));  // integral, around 2^53 and 2^54
        samples.push_back(static_cast<double>(random() % 100000) / 100.0);  // two decimals
    }
    for (double x : {0.0001, 9.999999999999999e-05, twoTo53, 2 * twoTo53}) {
        double up = x, down = x;
        // Takes the fifty nearest doubles on either side of each limit, where a comparison that is
        // off by one step would show. The limits themselves are tested elsewhere.
        for (int i = 0; i < 50; ++i) {
            up = std::nextafter(up, INFINITY);
            down = std::nextafter(down, 0.0);
            samples.push_back(up);
            samples.push_back(down);
        }
    }
    for (const double x : samples) {
        // The name has an underscore because signed is a keyword.
        for (const double signed_ : {x, -x}) {
            const std::string text = CanonicalJSON::encode(JSONValue(signed_));
            expectLayout(signed_, text);
            expectShortestNearestDigits(signed_, text);
            const JSONValue back = CanonicalJSON::decode(text);
            ASSERT_EQ(back.kind(), JSONValue::Kind::Double) << text;
            ASSERT_EQ(*back.doubleValue(), signed_) << text;
            // An ASSERT inside a helper leaves only that helper, so the test has to ask for
            // itself. Stopping at the first bad sample keeps the output short.
            if (HasFatalFailure() || HasNonfatalFailure()) return;
        }
    }
}

// ---------------------------------------------------------------------------
// Round trips over generated documents

class DocumentGenerator {
public:
    // The seed fixes the sequence of random numbers that all methods draw from. One generator goes
    // on from document to document, so changing how many numbers a method draws changes everything
    // generated after it.
    explicit DocumentGenerator(std::uint64_t seed) : random_(seed) {}

    // A container at the top; below it, about three in ten values are containers.
    JSONValue value(int depth) {
        // The number picks the case below. At the top it is 5 or 6, an array or an object. From
        // maxDepth_ on it is 0 to 4, all scalars, and this is what ends the recursion.
        const std::uint64_t pick = depth == 0 ? 5 + below(2) : below(depth >= maxDepth_ ? 5 : 10);
        switch (pick) {
        case 0: return JSONValue(nullptr);
        case 1: return JSONValue(below(2) == 1);
        case 2: return JSONValue(integer());
        case 3: return JSONValue(finiteDouble());
        case 4: return JSONValue(text(12));
        case 5:
        case 7: {
            JSONValue::Array array;
            // Zero is possible, so empty containers appear at different depths.
            const auto count = below(9);
            for (std::uint64_t i = 0; i < count; ++i) array.push_back(value(depth + 1));
            return JSONValue(std::move(array));
        }
        case 6:
        case 8: {
            JSONObject object;
            const auto count = below(9);
            // Two random keys may be equal or equivalent, mostly when they are short or empty. The
            // later one then replaces the value, and the object has fewer members than count.
            for (std::uint64_t i = 0; i < count; ++i) object.set(text(6), value(depth + 1));
            return JSONValue(std::move(object));
        }
        // A whole number stored as a double, often beyond 2^53. Its text must not read back as an
        // int.
        default: return JSONValue(static_cast<double>(integer()));
        }
    }

private:
    // Gives 0 to n - 1. n must not be zero, because the remainder would then be undefined.
    std::uint64_t below(std::uint64_t n) { return random_() % n; }

    std::int64_t integer() {
        // The ends of the 64-bit range and values around 2^53 in size. The last one, -(2^53 + 1),
        // has no double of its own, so a detour through double would change it.
        static constexpr std::int64_t edges[] = {0, 1, -1, std::numeric_limits<std::int64_t>::max(),
                                                 std::numeric_limits<std::int64_t>::min(),
                                                 std::numeric_limits<std::int64_t>::min() + 1,
                                                 9007199254740992, -9007199254740993};
        switch (below(3)) {
        case 0: return edges[below(std::size(edges))];
        // Small numbers from -1000 to 999, which the full range in the last case would practically
        // not produce.
        case 1: return static_cast<std::int64_t>(below(2000)) - 1000;
        default: return static_cast<std::int64_t>(random_());
        }
    }

    double finiteDouble() {
        // Repeats until a finite value comes up, since infinities and NaN would be written as null
        // and not survive the round trip. Only the random bits of case 0 can need a second try.
        for (;;) {
            double x = 0;
            switch (below(8)) {
            case 0: x = std::bit_cast<double>(random_()); break;
            case 1: x = std::bit_cast<double>(random_() & 0x800FFFFFFFFFFFFFULL); break;  // subnormal
            // Steps of 2 from 2^53 - 64 to 2^53 + 62. Above 2^53 that is the distance between
            // neighbouring doubles, so there each step is a different value.
            case 2: x = twoTo53 + static_cast<double>(static_cast<std::int64_t>(below(64)) - 32) * 2; break;
            // The same around 2^54, where the distance above the limit is 4.
            case 3: x = 2 * twoTo53 + static_cast<double>(static_cast<std::int64_t>(below(64)) - 32) * 4; break;
            case 4: {
                x = 0.0001;
                // Goes up to 19 doubles down and then up to 19 back up, so it can end on either
                // side of the limit at 0.0001 or on it.
                for (auto steps = below(20); steps > 0; --steps) x = std::nextafter(x, 0.0);
                for (auto steps = below(20); steps > 0; --steps) x = std::nextafter(x, 1.0);
                break;
            }
            // Eighths from -125.0 to 124.875, which binary represents exactly; some of them are
            // whole numbers.
            case 5: x = static_cast<double>(static_cast<std::int64_t>(below(2000)) - 1000) / 8.0; break;
            // Negative zero is written without its sign, but 0.0 compares equal to it, so the
            // round trip still holds.
            case 6: x = below(2) == 0 ? -0.0 : std::numeric_limits<double>::max(); break;
            default: x = static_cast<double>(static_cast<std::int64_t>(random_() >> 11)) * 1e-9; break;
            }
            if (std::isfinite(x)) return x;
        }
    }

    std::string text(std::uint64_t maxLength) {
        std::string out;
        // The length counts scalars, not bytes: twelve scalars can take up to 48 bytes. Empty
        // strings are included.
        const auto length = below(maxLength + 1);
        for (std::uint64_t i = 0; i < length; ++i) {
            std::uint32_t scalar;
            switch (below(6)) {
            case 0: scalar = static_cast<std::uint32_t>(below(0x20)); break;  // control
            case 1:
            case 2: scalar = static_cast<std::uint32_t>(0x20 + below(0x60)); break;  // ASCII incl. " \ / DEL
            case 3: scalar = static_cast<std::uint32_t>(0x80 + below(0x780)); break;  // two bytes, combining marks
            case 4: {
                scalar = static_cast<std::uint32_t>(0x800 + below(0x10000 - 0x800));
                // Surrogates have no valid UTF-8 form. Left in, they would be ill-formed bytes
                // that the writer replaces, and the string would come back changed.
                if (scalar >= 0xD800 && scalar <= 0xDFFF) scalar = 0xFFFD;
                break;
            }
            default: scalar = static_cast<std::uint32_t>(0x10000 + below(0x100000)); break;  // non-BMP
            }
            appendUTF8(out, scalar);
        }
        return out;
    }

    // Encodes one scalar in one to four bytes: the lead byte takes the top bits and each following
    // byte six more. U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9. Nothing is checked
    // here, so the caller must pass scalars up to 0x10FFFF that are not surrogates.
    static void appendUTF8(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    // Containers can start at depths 0 to 5 and hold scalars at depth 6. That makes seven levels
    // at most, far from the reader's limit of 128.
    static constexpr int maxDepth_ = 6;
    std::mt19937_64 random_;
};

// Same kinds all the way down (an int never turns into a double), values equal.
void expectSameKinds(const JSONValue& a, const JSONValue& b) {
    // Walks both values side by side and takes its sizes from the first. It relies on the caller
    // having found the two equal, so that each element of the first has a partner in the second.
    ASSERT_EQ(a.kind(), b.kind());
    if (const auto* array = a.arrayValue()) {
        for (std::size_t i = 0; i < array->size(); ++i) expectSameKinds((*array)[i], *b.element(static_cast<std::int64_t>(i)));
    } else if (const auto* object = a.objectValue()) {
        for (const auto& [key, value] : *object) {
            // Ends this call before a missing member would be dereferenced in the next line.
            ASSERT_NE(b.member(key), nullptr);
            expectSameKinds(value, *b.member(key));
        }
    }
}

TEST(CanonicalJSONRoundTripTest, GeneratedDocumentsSurviveBothWays) {
    DocumentGenerator generator(20240611);
    for (int i = 0; i < 3000; ++i) {
        const JSONValue value = generator.value(0);
        const std::string text = CanonicalJSON::encode(value);
        const JSONValue back = CanonicalJSON::decode(text);
        // Has to come before the walk over the kinds, which needs equal shapes. The text is
        // printed in escaped form because generated strings contain control characters.
        ASSERT_EQ(back, value) << "document " << i << ": " << printable(text);
        expectSameKinds(value, back);
        // Writing the value that was read must give the same bytes, so that one value has one text
        // however often it is stored.
        ASSERT_EQ(CanonicalJSON::encode(back), text) << "document " << i;
        // The pretty text holds the same value.
        ASSERT_EQ(CanonicalJSON::decode(CanonicalJSON::prettyString(value)), value) << "document " << i;
    }
}

// Reading an object is setting its members one by one in reading order: for
// equal or canonically equivalent keys the first spelling stays and the last
// value wins, however the keys are ordered in the text.
TEST(CanonicalJSONRoundTripTest, RepeatedKeysReadLikeSettingEachMemberInTurn) {
    // Several entries are two spellings of one key, such as K and the Kelvin sign, or the two
    // forms of the accented e. Up to twelve draws from ten spellings make repetitions frequent.
    const std::vector<std::string> spellings = {"a", "b", "K", "\xE2\x84\xAA" /* KELVIN SIGN */, "\xC3\xA9",
                                                "e\xCC\x81", "Z", "ab", "", "\xF0\x9F\x98\x80"};
    std::mt19937_64 random(77);
    for (int round = 0; round < 2000; ++round) {
        JSONObject expected;
        std::string text = "{";
        const auto count = 1 + random() % 12;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::string& key = spellings[random() % spellings.size()];
            // The value is the position in the text, so it shows which of several equal keys won:
            // with "a" at 0 and 5, the object must hold 5.
            const auto value = static_cast<std::int64_t>(i);
            expected.set(key, value);
            text += (i ? "," : "") + CanonicalJSON::encode(JSONValue(key)) + ":" + std::to_string(value);
        }
        text += "}";
        const JSONValue read = CanonicalJSON::decode(text);
        // Compares the spellings themselves, which would not show if equality of objects accepts
        // equivalent keys.
        ASSERT_EQ(read.objectValue()->keys(), expected.keys()) << printable(text);
        ASSERT_EQ(*read.objectValue(), expected) << printable(text);
        for (const auto& [key, value] : expected) ASSERT_EQ(read.member(key)->intValue(), value.intValue());
    }
}

// ---------------------------------------------------------------------------
// Pretty text

TEST(CanonicalJSONPrettyTest, IndentsTwoSpacesPerLevelWithSortedKeys) {
    // The members are given out of order to show the sorting, and -0.0 checks that numbers follow
    // the same rules as in the compact text. Empty containers stay on one line, without a break
    // between their brackets.
    const JSONValue value = JSONValue::object({
        {"b", JSONValue::array({1, JSONValue::object({{"x", nullptr}}), -0.0})},
        {"a", JSONObject{}},
        {"c", JSONValue::Array{}},
        {"d", "line\nbreak/\xC3\xA9"},
    });
    EXPECT_EQ(CanonicalJSON::prettyString(value),
              "{\n"
              "  \"a\": {},\n"
              "  \"b\": [\n"
              "    1,\n"
              "    {\n"
              "      \"x\": null\n"
              "    },\n"
              "    0.0\n"
              "  ],\n"
              "  \"c\": [],\n"
              "  \"d\": \"line\\nbreak/\xC3\xA9\"\n"
              "}");
    EXPECT_EQ(CanonicalJSON::prettyString(JSONValue(1e20)), "1e+20");
    EXPECT_EQ(CanonicalJSON::prettyString(JSONValue("\x1b")), "\"\\u001b\"");
    EXPECT_EQ(CanonicalJSON::prettyString(JSONValue(JSONValue::Array{})), "[]");
    // The outer array holds one element and is therefore broken over lines, while the empty one
    // inside it is not.
    EXPECT_EQ(CanonicalJSON::prettyString(JSONValue::array({JSONValue::array({})})), "[\n  []\n]");
}

}  // namespace
}  // namespace quillmere
