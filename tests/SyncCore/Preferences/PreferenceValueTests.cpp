/*
 * Tests two things: the conversions of a tagged preference value to and from property lists and
 * JSON, and the rules that turn a domain name into a file path. The property list route gives back
 * an equal value, while the JSON route keeps structure and numeric kind but turns dates and data
 * into strings. Separate text parsers undo that last step when the caller knows which type to
 * expect. A conversion that can't represent some part gives an empty optional for the whole value,
 * so the tests assert on the optional before they read it.
 */
#include "SyncCore/Preferences/PreferenceValue.hpp"
#include "SyncCore/Preferences/PreferencesDomain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace quillmere {

// GoogleTest finds this by argument-dependent lookup, which ignores the unnamed namespace below,
// so it has to stay out here. Printing the property list XML makes the kind visible when a
// comparison fails.
void PrintTo(const PreferenceValue& value, std::ostream* out) { *out << value.plistObject().xmlData(); }

namespace {

using namespace std::chrono;
using Kind = PreferenceValue::Kind;

// Builds the instant from a UTC calendar day plus offsets, so the time zone of the machine plays
// no part. Instants before 1970 come out negative: 1969-12-31 23:59:59 with ms = 999 is one
// millisecond before the epoch.
Date utcDate(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    return Date{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

TEST(PreferenceValueTest, PropertyListNumbersKeepTheirKind) {
    struct Case {
        PropertyList object;
        PreferenceValue expected;
        JSONValue::Kind jsonKind;
    };
    // The whole-number reals 3.0 and 2.0 matter most here, because a converter that looked at the
    // number rather than its kind could turn them into integers.
    const Case cases[] = {
        {PropertyList::boolean(true), PreferenceValue(true), JSONValue::Kind::Bool},
        {PropertyList::integer(3), PreferenceValue(3), JSONValue::Kind::Int},
        {PropertyList::integer(std::numeric_limits<std::int64_t>::min()),
         PreferenceValue(std::numeric_limits<std::int64_t>::min()), JSONValue::Kind::Int},
        {PropertyList::real(3.0), PreferenceValue(3.0), JSONValue::Kind::Double},
        {PropertyList::real(2.0), PreferenceValue(2.0), JSONValue::Kind::Double},
    };
    for (const auto& c : cases) {
        const auto value = PreferenceValue::fromPlistObject(c.object);
        // Stops the test when the optional is empty, since the next lines dereference it.
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, c.expected);
        EXPECT_EQ(value->kind(), c.expected.kind());
        // ... and the kind survives the trip through JSON and back.
        EXPECT_EQ(value->jsonValue().kind(), c.jsonKind);
        const auto back = PreferenceValue::fromJSON(value->jsonValue());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->kind(), c.expected.kind());
        EXPECT_EQ(*back, c.expected);
    }
    EXPECT_EQ(PreferenceValue(3.0).jsonValue(), JSONValue(3.0));
    // Shows that JSONValue itself tells 3 from 3.0; without that, the line above would also pass
    // for an integer.
    EXPECT_NE(PreferenceValue(3.0).jsonValue(), JSONValue(3));
}

TEST(PreferenceValueTest, BoolIntAndDoubleAreThreeDifferentValues) {
    const PreferenceValue values[] = {PreferenceValue(true), PreferenceValue(1), PreferenceValue(1.0)};
    for (int i = 0; i < 3; ++i) {
        // Compares all nine ordered pairs, so equality is checked in both directions as well as on
        // the diagonal.
        for (int j = 0; j < 3; ++j) EXPECT_EQ(values[i] == values[j], i == j) << i << " " << j;
    }
    // The accessors don't convert: a bool isn't read as 1, and an integer isn't widened to a
    // double.
    EXPECT_FALSE(PreferenceValue(true).intValue());
    EXPECT_FALSE(PreferenceValue(1).doubleValue());
}

TEST(PreferenceValueTest, ObjectsWithNoCaseGiveNothingWhereverTheySit) {
    const PropertyList uid = PropertyList::uid(3);
    // 18446744073709551615 is beyond the signed 64-bit maximum of 9223372036854775807, so there is
    // no integer value to hold it.
    const PropertyList tooLarge = PropertyList::unsignedInteger(std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(PreferenceValue::fromPlistObject(uid));
    EXPECT_FALSE(PreferenceValue::fromPlistObject(tooLarge));
    // One element without a counterpart empties the whole result. Dropping just that element would
    // silently change the array.
    EXPECT_FALSE(PreferenceValue::fromPlistObject(PropertyList::array({PropertyList::integer(1), uid})));
    // The same holds three containers down, and the convertible "ok" entry beside it doesn't
    // rescue the dictionary.
    EXPECT_FALSE(PreferenceValue::fromPlistObject(
        PropertyList::dictionary({{"ok", PropertyList::boolean(true)},
                                  {"deep", PropertyList::array({PropertyList::dictionary({{"x", tooLarge}})})}})));
}

TEST(PreferenceValueTest, ConvertsEveryCaseToAPropertyListAndBack) {
    // The data entry gives its length explicitly, because a string built from the bare literal
    // would stop at the leading zero byte and be empty.
    const PreferenceValue value(PreferenceValue::Dict{
        {"b", false},
        {"i", -7},
        {"d", 0.5},
        {"s", "text"},
        {"t", utcDate(2024, 3, 5, 14, 7, 9, 750)},
        {"data", PreferenceValue::data(std::string("\x00\xff", 2))},
        {"a", PreferenceValue::Array{1, "two", PreferenceValue::Array{}}},
        {"nested", PreferenceValue::Dict{{"k", true}}},
    });
    const PropertyList object = value.plistObject();
    ASSERT_EQ(object.kind(), PropertyList::Kind::Dictionary);
    EXPECT_EQ(object.dictionaryValue()->at("i"), PropertyList::integer(-7));
    EXPECT_EQ(object.dictionaryValue()->at("d"), PropertyList::real(0.5));
    EXPECT_EQ(object.dictionaryValue()->at("data"), PropertyList::data(std::string("\x00\xff", 2)));
    const auto back = PreferenceValue::fromPlistObject(object);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
    // Through the binary file form too, the date to the millisecond.
    const auto reread = PropertyList::parse(object.binaryData());
    ASSERT_TRUE(reread);
    // An empty optional never equals a value, so a failed conversion fails here without an
    // assertion of its own.
    EXPECT_EQ(PreferenceValue::fromPlistObject(*reread), value);
}

TEST(PreferenceValueTest, DatesAndDataBecomeStringsInJSONAndStayStrings) {
    struct Case {
        PreferenceValue value;
        const char* json;
    };
    // Fractions of a second are cut towards the past: the 1969 case lies 1 ms before the epoch,
    // and rounding towards zero would have given 1970-01-01T00:00:00Z. Data becomes padded Base64
    // in the standard alphabet: bytes fb ff bf split into the six-bit groups 62, 63, 62, 63, which
    // is "+/+/". The inputs "f", "fo" and "foo" cover two, one and no padding signs.
    const Case cases[] = {
        {PreferenceValue(utcDate(2024, 3, 5, 14, 7, 9, 750)), "2024-03-05T14:07:09Z"},
        {PreferenceValue(utcDate(1969, 12, 31, 23, 59, 59, 999)), "1969-12-31T23:59:59Z"},
        {PreferenceValue(utcDate(2001, 1, 1, 0, 0, 0)), "2001-01-01T00:00:00Z"},
        {PreferenceValue::data(std::string("\x00\xff", 2)), "AP8="},
        {PreferenceValue::data(""), ""},
        {PreferenceValue::data("f"), "Zg=="},
        {PreferenceValue::data("fo"), "Zm8="},
        {PreferenceValue::data("foo"), "Zm9v"},
        {PreferenceValue::data(std::string("\xfb\xff\xbf", 3)), "+/+/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.jsonValue(), JSONValue(c.json)) << c.json;
        const auto back = PreferenceValue::fromJSON(c.value.jsonValue());
        ASSERT_TRUE(back);
        // Nothing in the JSON marks the string as a former date or data, so the way back can only
        // give a string.
        EXPECT_EQ(*back, PreferenceValue(c.json));
        EXPECT_EQ(back->kind(), Kind::String);
    }
}

TEST(PreferenceValueTest, JSONConversionKeepsStructureAndNonFiniteDoubles) {
    const PreferenceValue value(PreferenceValue::Dict{
        {"list", PreferenceValue::Array{true, 2, 2.5, "x"}},
        {"inf", std::numeric_limits<double>::infinity()},
    });
    const JSONValue json = value.jsonValue();
    EXPECT_EQ(*json.member("list"), JSONValue::array({true, 2, 2.5, "x"}));
    ASSERT_TRUE(json.member("inf")->doubleValue());
    // The infinity is checked on the JSON value in memory, not on JSON text, which has no notation
    // for it.
    EXPECT_TRUE(std::isinf(*json.member("inf")->doubleValue()));
    // This comparison works because infinity equals itself; with a NaN in the dictionary it would
    // fail even after a perfect round trip.
    EXPECT_EQ(PreferenceValue::fromJSON(json), value);
}

TEST(PreferenceValueTest, NullAnywhereInJSONGivesNothing) {
    EXPECT_FALSE(PreferenceValue::fromJSON(JSONValue()));
    EXPECT_FALSE(PreferenceValue::fromJSON(JSONValue::array({1, nullptr})));
    EXPECT_FALSE(PreferenceValue::fromJSON(JSONValue::object({{"a", nullptr}})));
    EXPECT_FALSE(PreferenceValue::fromJSON(JSONValue::object({{"a", JSONValue::array({JSONValue::object({{"b", nullptr}})})}})));
    // Tests that a value is present, not what it contains: an empty array is a valid result,
    // unlike null.
    EXPECT_TRUE(PreferenceValue::fromJSON(JSONValue::array({})));
}

TEST(PreferenceValueTest, EqualityAndHashingAgree) {
    const auto hashOf = [](const PreferenceValue& v) { return std::hash<PreferenceValue>{}(v); };
    EXPECT_EQ(PreferenceValue(-0.0), PreferenceValue(0.0));
    // The two zeros are equal but differ in their sign bit, so a hash over the raw bits would
    // break the rule that equal values hash alike.
    EXPECT_EQ(hashOf(PreferenceValue(-0.0)), hashOf(PreferenceValue(0.0)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(PreferenceValue(nan), PreferenceValue(nan));
    // Canonically equivalent text is the same string, as on the platform.
    EXPECT_EQ(PreferenceValue("caf\xc3\xa9"), PreferenceValue("cafe\xcc\x81"));
    // The first spelling has five bytes and the second six (e followed by a combining accent), so
    // the hash can't simply be taken over the bytes as stored.
    EXPECT_EQ(hashOf(PreferenceValue("caf\xc3\xa9")), hashOf(PreferenceValue("cafe\xcc\x81")));
    EXPECT_NE(PreferenceValue("a"), PreferenceValue("A"));
    // A string is never data or a date, even with the same text.
    EXPECT_NE(PreferenceValue("AP8="), PreferenceValue::data(std::string("\x00\xff", 2)));
    EXPECT_NE(PreferenceValue::data("x"), PreferenceValue("x"));
    EXPECT_NE(PreferenceValue(utcDate(2024, 1, 1, 0, 0, 0)), PreferenceValue(utcDate(2024, 1, 1, 0, 0, 0, 1)));
    // Arrays in order and with equal counts; dictionaries by keys and values.
    EXPECT_NE(PreferenceValue(PreferenceValue::Array{1, 2}), PreferenceValue(PreferenceValue::Array{2, 1}));
    EXPECT_NE(PreferenceValue(PreferenceValue::Array{1}), PreferenceValue(PreferenceValue::Array{1, 1}));
    EXPECT_NE(PreferenceValue(PreferenceValue::Dict{{"a", 1}}), PreferenceValue(PreferenceValue::Dict{{"b", 1}}));
    // Kinds count inside containers too: 1 and 1.0 under the same key make the dictionaries
    // differ.
    EXPECT_NE(PreferenceValue(PreferenceValue::Dict{{"a", 1}}), PreferenceValue(PreferenceValue::Dict{{"a", 1.0}}));

    // The same twenty entries go in by opposite orders, so neither equality nor the hash may
    // depend on insertion order.
    PreferenceValue::Dict forwards, backwards;
    for (int i = 0; i < 20; ++i) forwards.emplace("k" + std::to_string(i), i);
    for (int i = 19; i >= 0; --i) backwards.emplace("k" + std::to_string(i), i);
    EXPECT_EQ(PreferenceValue(forwards), PreferenceValue(backwards));
    EXPECT_EQ(hashOf(PreferenceValue(forwards)), hashOf(PreferenceValue(backwards)));

    const std::unordered_set<PreferenceValue> set = {PreferenceValue(true), PreferenceValue(1), PreferenceValue(1.0),
                                                     PreferenceValue("1"), PreferenceValue::data("1")};
    // A set drops equal elements, so a size of 5 proves that all five are different values. A mere
    // hash collision wouldn't lower the count.
    EXPECT_EQ(set.size(), 5u);
}

TEST(PreferenceValueTest, AccessorsAnswerOnlyForTheirCase) {
    const PreferenceValue dict(PreferenceValue::Dict{{"a", 1}});
    ASSERT_NE(dict["a"], nullptr);
    EXPECT_EQ(*dict["a"], PreferenceValue(1));
    EXPECT_EQ(dict["b"], nullptr);
    // Looking up a key in something other than a dictionary gives null, the same answer as a
    // missing key, so callers can't tell the two apart by the result.
    EXPECT_EQ(PreferenceValue(PreferenceValue::Array{1})["a"], nullptr);
    EXPECT_EQ(PreferenceValue("a")["a"], nullptr);
    EXPECT_EQ(dict.arrayValue(), nullptr);
    EXPECT_EQ(PreferenceValue(PreferenceValue::Array{1}).dictValue(), nullptr);
    EXPECT_EQ(PreferenceValue(PreferenceValue::Array{1}).arrayValue()->size(), 1u);
    EXPECT_EQ(PreferenceValue::data("x").stringValue(), nullptr);
    EXPECT_EQ(*PreferenceValue::data("x").dataValue(), "x");
}

TEST(PreferenceValueTest, TheWayBackFromJSONTextAcceptsOnlyTheFormsItWrote) {
    EXPECT_EQ(PreferenceValue::dateFromJSONText("2024-03-05T14:07:09Z"), utcDate(2024, 3, 5, 14, 7, 9));
    // In order: a fraction, an offset (though it names the same instant as the accepted text), a
    // missing time, lower-case letters, a day that doesn't exist, and two texts that are no dates.
    for (const char* text : {"2024-03-05T14:07:09.750Z", "2024-03-05T15:07:09+01:00", "2024-03-05", "2024-03-05t14:07:09z",
                             "2024-02-30T00:00:00Z", "yesterday", ""}) {
        EXPECT_FALSE(PreferenceValue::dateFromJSONText(text)) << text;
    }
    EXPECT_EQ(PreferenceValue::dataFromJSONText("AP8="), std::string("\x00\xff", 2));
    EXPECT_EQ(PreferenceValue::dataFromJSONText(""), "");
    EXPECT_EQ(PreferenceValue::dataFromJSONText("Zm9v"), "foo");
    // Only canonical Base64 passes. "AP9=" and "Zh==" have non-zero bits in the part that padding
    // discards: '9' is 111101 where '8' is 111100. "Z===" holds six bits, less than one byte. The
    // rest have missing or misplaced padding, a line feed, a space or the URL-safe symbols.
    for (const char* text : {"AP8", "AP9=", "Zh==", "Zg=a", "Z===", "Zm9v\n", "Zm-v", "Zm_v", "=Zm9", "hello world"}) {
        EXPECT_FALSE(PreferenceValue::dataFromJSONText(text)) << text;
    }
}

TEST(PreferencesDomainTest, NamingRules) {
    struct Case {
        const char* domain;
        const char* base;
        bool byHost;
        bool global;
    };
    // The prefix is matched with exact case and removed once, so "ByHost:ByHost:x" leaves
    // "ByHost:x". Whether a domain is global is judged on what remains, again by exact match: a
    // trailing space is enough to make it an ordinary domain.
    const Case cases[] = {
        {"com.apple.dock", "com.apple.dock", false, false},
        {"ByHost:com.apple.controlcenter", "com.apple.controlcenter", true, false},
        {"NSGlobalDomain", "NSGlobalDomain", false, true},
        {".GlobalPreferences", ".GlobalPreferences", false, true},
        {"ByHost:NSGlobalDomain", "NSGlobalDomain", true, true},
        {"ByHost:.GlobalPreferences", ".GlobalPreferences", true, true},
        {"nsglobaldomain", "nsglobaldomain", false, false},
        {"byhost:com.apple.dock", "byhost:com.apple.dock", false, false},
        {"ByHost:ByHost:x", "ByHost:x", true, false},
        {"ByHost:", "", true, false},
        {"NSGlobalDomain ", "NSGlobalDomain ", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreferencesDomain::baseName(c.domain), c.base) << c.domain;
        EXPECT_EQ(PreferencesDomain::isByHost(c.domain), c.byHost) << c.domain;
        EXPECT_EQ(PreferencesDomain::isGlobal(c.domain), c.global) << c.domain;
    }
    EXPECT_EQ(PreferencesDomain::global, "NSGlobalDomain");
    EXPECT_EQ(PreferencesDomain::byHostPrefix, "ByHost:");
}

TEST(PreferencesDomainTest, FileOfADomain) {
    const std::filesystem::path home = "/Users/alice";
    EXPECT_EQ(PreferencesDomain::plistURL("com.apple.dock", home),
              FileURL::file("/Users/alice/Library/Preferences/com.apple.dock.plist"));
    // Both names of the global domain lead to the same file, whose name starts with a dot.
    EXPECT_EQ(PreferencesDomain::plistURL("NSGlobalDomain", home),
              FileURL::file("/Users/alice/Library/Preferences/.GlobalPreferences.plist"));
    EXPECT_EQ(PreferencesDomain::plistURL(".GlobalPreferences", home),
              FileURL::file("/Users/alice/Library/Preferences/.GlobalPreferences.plist"));
    // A by-host domain gives the ByHost folder, not a file in it, and the global one is no
    // exception. Callers must not read the result as a property list.
    EXPECT_EQ(PreferencesDomain::plistURL("ByHost:com.apple.soundpref", home),
              FileURL::directory("/Users/alice/Library/Preferences/ByHost"));
    EXPECT_EQ(PreferencesDomain::plistURL("ByHost:NSGlobalDomain", home),
              FileURL::directory("/Users/alice/Library/Preferences/ByHost"));
    // A trailing slash on the home folder must not show up as a doubled separator.
    EXPECT_EQ(PreferencesDomain::plistURL("com.apple.dock", "/Users/alice/"),
              FileURL::file("/Users/alice/Library/Preferences/com.apple.dock.plist"));
}

}  // namespace
}  // namespace quillmere
