/*
 * Checks how a JSON value becomes the text of a table column. render() writes the whole value,
 * shown() cuts that text to 90 characters for the row, and tooltip() cuts it to 2000. A character
 * here is what a reader sees as one, however many code points or bytes it takes. The last two take
 * a pointer, where null stands for a setting that has no value.
 */
#include "App/UI/Widgets/ValueText.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// The count is of pieces, not bytes: 91 times "\r\n" is 182 bytes but 91 characters to the cut.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

const std::string ellipsis = "\u2026";

struct RenderCase {
    const char* name;
    JSONValue value;
    std::string expected;
};

TEST(ValueTextRender, EachKindOfValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The two doubles at the edge of 64 bits differ: minus two to the 63 is the lowest signed
    // integer and prints every digit, while plus two to the 63 is one past the largest and falls
    // to "%.3g". Names in a list are all or nothing: "a" and 1 give "2 items", because the 1 has
    // no name to show.
    const std::vector<RenderCase> cases = {
        {"true", JSONValue(true), "On"},
        {"false", JSONValue(false), "Off"},
        {"int", JSONValue(7), "7"},
        {"negative int", JSONValue(-42), "-42"},
        {"largest int", JSONValue(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        // Whole doubles read as integers.
        {"whole double", JSONValue(2.0), "2"},
        {"negative zero", JSONValue(-0.0), "0"},
        {"negative whole", JSONValue(-15.0), "-15"},
        {"large whole", JSONValue(123456.0), "123456"},
        {"lowest int64 as double", JSONValue(-9.223372036854775808e18), "-9223372036854775808"},
        // Others take three significant digits, as "%.3g" writes them.
        {"quarter", JSONValue(0.25), "0.25"},
        {"half", JSONValue(0.5), "0.5"},
        {"two and a half stays", JSONValue(2.5), "2.5"},
        {"minus two and a half stays", JSONValue(-2.5), "-2.5"},
        {"pi", JSONValue(3.14159), "3.14"},
        {"exponent form", JSONValue(1234.5), "1.23e+03"},
        {"rounds up a digit", JSONValue(99.96), "100"},
        {"small", JSONValue(0.000123456), "0.000123"},
        {"tiny", JSONValue(1e-7), "1e-07"},
        {"negative fraction", JSONValue(-0.1), "-0.1"},
        {"sum that is not 0.3", JSONValue(0.1 + 0.2), "0.3"},
        {"nan", JSONValue(nan), "nan"},
        // Beyond 64 bits and infinities have no integer form: "%.3g" too.
        {"two to the 63", JSONValue(9.223372036854775808e18), "9.22e+18"},
        {"huge", JSONValue(1e300), "1e+300"},
        {"infinity", JSONValue(inf), "inf"},
        {"minus infinity", JSONValue(-inf), "-inf"},
        {"string", JSONValue("Dark"), "Dark"},
        {"empty string", JSONValue(""), "(empty)"},
        {"string of spaces is not empty", JSONValue(" "), " "},
        {"empty object", JSONValue(JSONObject{}), "0 values"},
        {"object", JSONValue::object({{"a", 1}, {"b", 2}}), "2 values"},
        {"null", JSONValue(nullptr), "None"},
        {"empty array", JSONValue(JSONValue::Array{}), "0 items"},
        {"labels and bundle identifiers",
         JSONValue::array({JSONValue::object({{"label", "Safari"}, {"bundleID", "com.apple.Safari"}}),
                           JSONValue::object({{"bundleID", "com.apple.mail"}})}),
         "2 items: Safari, com.apple.mail"},
        {"strings name themselves", JSONValue::array({"a", "b", "c"}), "3 items: a, b, c"},
        {"one item stays plural", JSONValue::array({"Safari"}), "1 items: Safari"},
        {"an empty name is a name", JSONValue::array({"", "x"}), "2 items: , x"},
        {"an item without a name", JSONValue::array({"a", 1}), "2 items"},
        {"label that is not a string falls to bundleID",
         JSONValue::array({JSONValue::object({{"label", 3}, {"bundleID", "com.x"}})}), "1 items: com.x"},
        {"object without names", JSONValue::array({JSONValue::object({{"tile", "x"}})}), "1 items"},
        {"nested array has no name", JSONValue::array({JSONValue::array({"a"})}), "1 items"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueText::render(c.value), c.expected) << c.name;
    }
}

// Every fraction is written exactly as the C library's "%.3g" writes it in
// the C locale, whatever locale the application runs in.
TEST(ValueTextRender, FractionsMatchPrintfThreeSignificantDigits) {
    std::vector<double> values;
    // Gives 32 magnitudes, each with 7 mantissas and both signs, so 448 values. Steps of 7.3 keep
    // the digits changing from one magnitude to the next. Some values round up into a new digit:
    // 9.9951e-12 is written "1e-11".
    for (double magnitude = 1e-12; magnitude < 1e15; magnitude *= 7.3) {
        for (double mantissa : {1.0005, 1.25, 3.14159, 9.995, 9.9951, 5.55, 0.015}) {
            values.push_back(magnitude * mantissa);
            values.push_back(-magnitude * mantissa);
        }
    }
    char expected[64];
    for (double v : values) {
        // Whole doubles follow the integer rule instead: 123456.0 renders as "123456", where
        // "%.3g" would give "1.23e+05".
        if (std::round(v) == v) continue;
        std::snprintf(expected, sizeof expected, "%.3g", v);  // the suite runs in the C locale
        EXPECT_EQ(ValueText::render(JSONValue(v)), expected) << v;
    }
}

struct CutCase {
    const char* name;
    std::string text;
    std::string shown;
    std::string tooltip;
};

// Each limit is tried at its edge: 90 characters stay whole, 91 become 90 and an ellipsis. The
// ellipsis comes on top of the limit, so a cut row shows 91 characters. The tooltip follows the
// same rule at 2000 and 2001.
TEST(ValueTextColumn, CutsAtUserPerceivedCharacters) {
    const std::string eAcute = "e\u0301";                  // one character, two code points
    // Flags in a row are one long run of indicators, paired from its start: 91 flags are 182 code
    // points, and the cut must fall after 180. A cut at an odd place would leave half a flag.
    const std::string flag = "\U0001F1EB\U0001F1F7";       // one flag, two regional indicators
    // The joiners (U+200D) bind three people into one character of five code points and 18 bytes.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one joined emoji
    const std::string hangul = "\u1100\u1161\u11A8";       // one syllable from three jamo
    const std::vector<CutCase> cases = {
        {"short", "Dark", "Dark", "Dark"},
        {"exactly ninety", repeat("a", 90), repeat("a", 90), repeat("a", 90)},
        {"ninety-one", repeat("a", 91), repeat("a", 90) + ellipsis, repeat("a", 91)},
        {"ninety-five", repeat("b", 95), repeat("b", 90) + ellipsis, repeat("b", 95)},
        {"ninety combining accents", repeat(eAcute, 90), repeat(eAcute, 90), repeat(eAcute, 90)},
        {"ninety-one combining accents", repeat(eAcute, 91), repeat(eAcute, 90) + ellipsis, repeat(eAcute, 91)},
        {"flags never split", repeat(flag, 91), repeat(flag, 90) + ellipsis, repeat(flag, 91)},
        {"joined emoji never split", repeat(family, 95), repeat(family, 90) + ellipsis, repeat(family, 95)},
        {"jamo syllables", repeat(hangul, 91), repeat(hangul, 90) + ellipsis, repeat(hangul, 91)},
        {"two thousand", repeat("c", 2000), repeat("c", 90) + ellipsis, repeat("c", 2000)},
        {"two thousand and one", repeat("c", 2001), repeat("c", 90) + ellipsis, repeat("c", 2000) + ellipsis},
        {"long accents in the tooltip", repeat(eAcute, 2001), repeat(eAcute, 90) + ellipsis,
         repeat(eAcute, 2000) + ellipsis},
        {"CRLF is one character", repeat("\r\n", 91), repeat("\r\n", 90) + ellipsis, repeat("\r\n", 91)},
    };
    for (const auto& c : cases) {
        const JSONValue value(c.text);
        EXPECT_EQ(ValueText::shown(&value), c.shown) << c.name;
        EXPECT_EQ(ValueText::tooltip(&value), c.tooltip) << c.name;
    }
}

TEST(ValueTextColumn, AbsentValueAndLongListsRenderedFirst) {
    EXPECT_EQ(ValueText::shown(nullptr), "Not set (macOS default)");
    EXPECT_EQ(ValueText::tooltip(nullptr), "Not set (macOS default)");

    // A list names every item; the cut shortens what the row shows.
    JSONValue::Array apps;
    // Makes 208 characters: 10 for "30 items: ", 140 for the names and 58 for the separators. That
    // is past the row's 90 but well under the tooltip's 2000, so only shown() cuts it.
    for (int i = 0; i < 30; ++i) apps.push_back(JSONValue("App" + std::to_string(i)));
    const JSONValue list(apps);
    const std::string full = ValueText::render(list);
    // A result of 0 means the text begins with these words.
    ASSERT_EQ(full.rfind("30 items: App0, App1, ", 0), 0u);
    ASSERT_GT(full.size(), 90u);
    // The text is plain ASCII, so 90 bytes are 90 characters and substr() may stand in for the
    // cut.
    EXPECT_EQ(ValueText::shown(&list), full.substr(0, 90) + ellipsis);
    EXPECT_EQ(ValueText::tooltip(&list), full);
}

TEST(ValueTextColumn, IllFormedBytesAreCutWithoutReadingPastTheEnd) {
    // Payload strings come from other Macs; broken UTF-8 must not upset the cut.
    std::string broken = repeat("\xC3", 95);
    const JSONValue value(broken);
    const std::string shown = ValueText::shown(&value);
    // C3 opens a two-byte sequence, but no second byte follows. Each stray byte counts as one
    // character, so 95 of them are cut to 90, and the last one must not make the cut look for a
    // byte after the end.
    EXPECT_EQ(shown, repeat("\xC3", 90) + ellipsis);
}

}  // namespace
}  // namespace quillmere
