/*
 * Tests the lenient JSON reader for documents that come from elsewhere, measured against the
 * strict canonical one. It must accept numbers out of range, broken Unicode and repeated keys, yet
 * refuse bad syntax with an exact message, and it must replace values nested too deep by null.
 * Small helpers build deeply nested text and turn a decoding failure into its message. On
 * canonical text both readers have to give equal values.
 */
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/OutsideJSON.hpp"
#include "SyncCore/Model/SnapshotError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {
namespace {

using namespace std::string_literals;

constexpr double infinity = std::numeric_limits<double>::infinity();

// Returns the message of the failure, or words that match no expected message when decoding
// succeeds, so a text wrongly accepted fails the caller's comparison. An exception of another type
// passes through and fails the test.
std::string outsideFailure(std::string_view text) {
    try {
        OutsideJSON::decode(text);
    } catch (const SnapshotError& error) {
        EXPECT_EQ(error.kind(), SnapshotError::Case::malformedJSON);
        return error.message();
    }
    return "(decoded without error)";
}

// `open` opening brackets, `inner`, `close` closing brackets, then `tail`.
// Appended in place: GCC 12 at -O2 takes chains of std::string `+` for reads
// past the strings (-Warray-bounds, a false positive of that release).
std::string bracketed(std::size_t open, std::string_view inner, std::size_t close = 0, std::string_view tail = {}) {
    // Round brackets matter: with braces the two arguments would be taken as a list of characters.
    // The pieces make offsets easy to work out: 200 opening brackets, "1" and 199 closing ones
    // fill offsets 0 to 399, so a tail begins at 400.
    std::string text(open, '[');
    text.append(inner);
    text.append(close, ']');
    text.append(tail);
    return text;
}

// For example, depth 2 round "7" gives [[7]].
std::string nestedArrays(int depth, std::string_view innermost) {
    return bracketed(static_cast<std::size_t>(depth), innermost, static_cast<std::size_t>(depth));
}

// What the canonical reader refuses but a document from outside may hold.
TEST(OutsideJSONTests, ReadsWhatTheCanonicalReaderRefusesByTheRulesOfJSON) {
    struct Case {
        std::string text;
        JSONValue expected;
    };
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"1e400", JSONValue(infinity)},
        {"-1e400", JSONValue(-infinity)},
        {"123456789e999999999999999999999", JSONValue(infinity)},
        {"1e-400", JSONValue(0.0)},
        {"[1E+99999,2]", JSONValue::array({JSONValue(infinity), 2})},
        {R"("\ud800")", JSONValue(replacement)},
        {R"("\udc00x")", JSONValue(replacement + "x")},
        {R"("a\ud800b")", JSONValue("a" + replacement + "b")},
        {R"("\ud800\u0041")", JSONValue(replacement + "A")},
        {R"("\ud800\ud83d\ude00")", JSONValue(replacement + "\U0001F600")},
        {R"("\ud83d\ude00")", JSONValue("\U0001F600")},
        {R"("\ud800\\")", JSONValue(replacement + "\\")},
        {"\"\xff\"", JSONValue(replacement)},
        {"\"a\xc3\"", JSONValue("a" + replacement)},
        {"\"\xed\xa0\x80\"", JSONValue(replacement + replacement + replacement)},
        {"\xEF\xBB\xBF[]", JSONValue(JSONValue::Array{})},
        {"\"tab\there\"", JSONValue("tab\there")},
        {R"({"a":1,"a":2})", JSONValue::object({{"a", 2}})},
        {R"({"\ud800":1})", JSONValue::object({{replacement, 1}})},
        {" [ 1 , -0 , 2.5 , \"\\/\" , true , false , null ] ",
         JSONValue::array({1, 0, 2.5, "/", true, false, nullptr})},
        {"18446744073709551616", JSONValue(18446744073709551616.0)},
        {"-9223372036854775808", JSONValue(std::numeric_limits<std::int64_t>::min())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const JSONValue read = OutsideJSON::decode(c.text);
        EXPECT_EQ(read, c.expected);
        // == can't tell 0.0 from -0.0, so the sign is compared separately. The test of kind() is
        // needed because doubleValue() also answers for integers.
        if (const auto number = c.expected.doubleValue(); number && c.expected.kind() == JSONValue::Kind::Double) {
            EXPECT_EQ(std::signbit(*read.doubleValue()), std::signbit(*number));
        }
    }
    // The number underflows to zero but has to keep its minus sign.
    EXPECT_TRUE(std::signbit(*OutsideJSON::decode("-1e-400").doubleValue()));
}

// Text that is no JSON at all is refused, with the offset where it went wrong.
TEST(OutsideJSONTests, RefusesTextThatIsNoJSON) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Offsets count bytes from zero: in {"a":1,} the closing brace is at 7. Input that ends too
    // early inside an array, object or string gets a message without an offset. The deep rows show
    // that skipped values are still checked: in the first, "1" is at 200, the comma at 201 and the
    // stray bracket at 202.
    const std::vector<Case> cases = {
        {"", "Unexpected end of input"},
        {"\xEF\xBB\xBF", "Unexpected end of input"},
        {"[1,]", "Unexpected byte 0x5d at offset 3"},
        {R"({"a":1,})", "Expected string key at offset 7"},
        {"01", "Unexpected trailing data at offset 1"},
        {"[1 2]", "Expected ',' or ']' at offset 3"},
        {R"({"a" 1})", "Expected ':' at offset 5"},
        {R"({"a":1 "b")", "Expected ',' or '}' at offset 7"},
        {"[1", "Unterminated array"},
        {R"({"a":1)", "Unterminated object"},
        {"\"abc", "Unterminated string"},
        {"\"\\", "Unterminated escape"},
        {R"("\x")", "Invalid escape character at offset 2"},
        {R"("\u12")", "Truncated \\u escape at offset 3"},
        {R"("\u12g4")", "Invalid hex digit at offset 5"},
        {"-", "Invalid number at offset 0"},
        {"1.", "Invalid fraction at offset 2"},
        {"1e+", "Invalid exponent at offset 3"},
        {"tru", "Expected literal 'true' at offset 0"},
        {"NaN", "Unexpected byte 0x4e at offset 0"},
        {"[Infinity]", "Unexpected byte 0x49 at offset 1"},
        // The same faults inside a value too deep to build.
        {nestedArrays(200, "1,]"), "Unexpected byte 0x5d at offset 202"},
        {bracketed(200, "{\"a\" 1}"), "Expected ':' at offset 205"},
        {bracketed(200, ""), "Unexpected end of input"},
        {bracketed(200, "1", 199), "Unterminated array"},
        {bracketed(200, "1", 199, "}"), "Expected ',' or ']' at offset 400"},
        {bracketed(200, "{\"a\":1]"), "Expected ',' or '}' at offset 206"},
        {bracketed(200, "\"\\q\""), "Invalid escape character at offset 202"},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters, so the deep rows don't fill the trace with brackets.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(outsideFailure(c.text), c.message);
    }
}

// Nesting the canonical reader takes is built; deeper values are checked and
// read as null, so one of them costs only itself.
TEST(OutsideJSONTests, ValuesNestedBeyondTheLimitReadAsNullAndCostOnlyThemselves) {
    const int limit = CanonicalJSON::maximumDepth;
    // Both texts reach the limit exactly. A number counts as a level of its own, so it may have
    // limit - 1 arrays round it, while an empty array may itself be the last level.
    for (const std::string& text : {nestedArrays(limit - 1, "7"), nestedArrays(limit, "")}) {
        EXPECT_EQ(OutsideJSON::decode(text), CanonicalJSON::decode(text));
    }
    EXPECT_EQ(CanonicalJSON::nestingDepth(OutsideJSON::decode(nestedArrays(limit - 1, "7"))), limit);

    JSONValue bottom = nullptr;
    // Counting from 1 puts limit - 1 arrays round the null, which is then the value at the deepest
    // level allowed.
    for (int i = 1; i < limit; ++i) bottom = JSONValue(JSONValue::Array{std::move(bottom)});
    // The 7 would be one level too deep, so the array that holds it, at the last level, reads as
    // null as a whole. The two lines below do the same with an empty array and with an object.
    EXPECT_EQ(OutsideJSON::decode(nestedArrays(limit, "7")), bottom);
    EXPECT_EQ(OutsideJSON::decode(nestedArrays(limit + 1, "")), bottom);
    EXPECT_EQ(OutsideJSON::decode(nestedArrays(limit - 1, R"({"deep":{"x":[1,"\ud800",{}]},"y":[]})")), bottom);

    // A list whose second entry nests far too deep keeps its other entries.
    const std::string list =
        R"([{"token":"a"},)" + nestedArrays(100000, R"({"k":[1e400,"\ud800"]})") + R"(,{"token":"b"}])";
    // The middle entry has 100000 levels, where a reader that recursed once for each would put the
    // call stack at risk.
    const JSONValue read = OutsideJSON::decode(list);
    ASSERT_NE(read.arrayValue(), nullptr);
    ASSERT_EQ(read.arrayValue()->size(), 3u);
    EXPECT_EQ(*read.element(0), JSONValue::object({{"token", "a"}}));
    EXPECT_EQ(*read.element(2), JSONValue::object({{"token", "b"}}));
    // The middle entry is not dropped at its top: its outer arrays are kept down to the limit, and
    // the null stands only there.
    EXPECT_EQ(CanonicalJSON::nestingDepth(read), limit);
}

// Our own documents read the same either way.
TEST(OutsideJSONTests, ReadsCanonicalTextAsTheCanonicalReaderDoes) {
    // Includes integers at both ends of the 64-bit range, one just past the top, and two
    // equivalent keys that both readers must merge in the same way.
    const std::vector<std::string> texts = {
        R"({"":[],"a":{"b":[1,-2,3.5,1e-05,1e+20,"x\u001f\"\\"]},"ab":null,"b":true})",
        "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
        R"([9223372036854775807,-9223372036854775808,9223372036854775808,0.1])",
        R"({"e\u0301":1,"\u00e9":2})",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(OutsideJSON::decode(text), CanonicalJSON::decode(text));
    }
}

}  // namespace
}  // namespace quillmere
