/*
 * Checks that PropertyList values survive being written and parsed again, in the binary form and
 * in XML, and that what a form cannot hold is refused. The usual path is to build a value, write
 * it with binaryData or xmlData, hand the bytes to PropertyList::parse and compare the result with
 * the original. everyKind supplies one dictionary shared by the binary, plistutil and XML round
 * trips, while plistDocument wraps a hand-written body into a full document. Refusal shows in two
 * ways: parse gives back an empty result, and the writers throw std::invalid_argument.
 */
#include "Platform/PropertyList.hpp"
#include "tests/support/PlistUtil.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillmere {

// Failures show the value as XML.
void PrintTo(const PropertyList& value, std::ostream* out) { *out << value.xmlData(); }

namespace {

using testkit::TemporaryDirectory;

// The body goes in unescaped, so the caller must pass well-formed XML.
std::string plistDocument(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" +
           body + "</plist>\n";
}

// Every kind, with the values a naive conversion would damage: the extremes of
// the integer range, an integral real, a date far beyond 2038 and one with a
// fraction of a second, bytes that are no text, and a UID.
PropertyList everyKind() {
    // The data value needs its explicit length of 3, since a string built from the bare literal
    // would end before its first byte. 63113904000 seconds are 730485 days, exactly 2000 years
    // after 2001, so 4001-01-01. The negative date lies before both 2001 and 1970, where rounding
    // down and rounding towards zero differ. Other tests look members up by these keys, so
    // renaming one breaks them.
    return PropertyList::dictionary({
        {"bool", PropertyList::boolean(true)},
        {"min", PropertyList::integer(std::numeric_limits<std::int64_t>::min())},
        {"negative", PropertyList::integer(-5)},
        {"max", PropertyList::integer(std::numeric_limits<std::int64_t>::max())},
        {"unsigned", PropertyList::unsignedInteger(std::numeric_limits<std::uint64_t>::max())},
        {"integralReal", PropertyList::real(2.0)},
        {"real", PropertyList::real(0.1)},
        {"string", PropertyList::string("Grüße, 日本 🎉")},
        {"emptyString", PropertyList::string("")},
        {"farFuture", PropertyList::date(PropertyList::AbsoluteTime{63113904000.0})},
        {"fraction", PropertyList::date(PropertyList::AbsoluteTime{731'340'429.75})},
        {"beforeReference", PropertyList::date(PropertyList::AbsoluteTime{-1'000'000'000.5})},
        {"data", PropertyList::data(std::string("\x00\xff\x10", 3))},
        {"emptyData", PropertyList::data("")},
        {"array", PropertyList::array({PropertyList::integer(1), PropertyList::string("x"),
                                       PropertyList::array({}), PropertyList::dictionary({})})},
        {"dict", PropertyList::dictionary({{"nested", PropertyList::boolean(false)}})},
        {"uid", PropertyList::uid(7)},
    });
}

TEST(PropertyListTest, BinaryFormKeepsEveryValueExactly) {
    const PropertyList original = everyKind();
    const std::string bytes = original.binaryData();
    ASSERT_EQ(bytes.substr(0, 8), "bplist00");
    const auto parsed = PropertyList::parse(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, original);
    // The kinds are checked besides equality: 2.0 must not come back as the integer 2, -5 must
    // stay signed, and the largest 64-bit unsigned value, which no signed integer holds, must stay
    // unsigned.
    EXPECT_EQ(parsed->dictionaryValue()->at("integralReal").kind(), PropertyList::Kind::Real);
    EXPECT_EQ(parsed->dictionaryValue()->at("negative").kind(), PropertyList::Kind::Integer);
    EXPECT_EQ(parsed->dictionaryValue()->at("unsigned").kind(), PropertyList::Kind::UnsignedInteger);
}

TEST(PropertyListTest, ReadsHandWrittenXML) {
    // The parser has to resolve the references itself; 233 is the code point of é. AP8= is base64
    // for two bytes: the sextets 0, 15 and 60 give 00000000 11111111.
    const auto parsed = PropertyList::parse(plistDocument(R"(<dict>
        <key>flag</key><false/>
        <key>count</key><integer>-42</integer>
        <key>ratio</key><real>2</real>
        <key>name</key><string>caf&#233; &amp; co</string>
        <key>when</key><date>2024-03-05T14:07:09Z</date>
        <key>blob</key><data>AP8=</data>
        <key>list</key><array><integer>1</integer><string>two</string></array>
        <key>empty</key><dict/>
    </dict>)"));
    ASSERT_TRUE(parsed);
    // The ratio is written as 2 without a decimal point and still expected as a real, because the
    // element decides the kind. The date counts from 2001: 731340429 plus 978307200 is 1709647629
    // seconds after 1970, which is 2024-03-05T14:07:09Z.
    const PropertyList expected = PropertyList::dictionary({
        {"flag", PropertyList::boolean(false)},
        {"count", PropertyList::integer(-42)},
        {"ratio", PropertyList::real(2.0)},
        {"name", PropertyList::string("café & co")},
        {"when", PropertyList::date(PropertyList::AbsoluteTime{731'340'429.0})},
        {"blob", PropertyList::data(std::string("\x00\xff", 2))},
        {"list", PropertyList::array({PropertyList::integer(1), PropertyList::string("two")})},
        {"empty", PropertyList::dictionary({})},
    });
    EXPECT_EQ(*parsed, expected);
}

TEST(PropertyListTest, RefusesBytesThatAreNoBinaryOrXMLPropertyList) {
    // In turn: empty input, plain text, JSON, the brace-style text form of a property list, a
    // binary header followed by just two bytes, and well-formed XML whose root is not plist.
    for (const std::string& bytes : {std::string(), std::string("hello"), std::string("{\"a\": 1}"),
                                    std::string("{ a = 1; }"), std::string("bplist00\x01\x02", 10),
                                    std::string("<?xml version=\"1.0\"?><html></html>")}) {
        EXPECT_FALSE(PropertyList::parse(bytes)) << bytes;
    }
}

TEST(PropertyListTest, RefusesNestingDeeperThanAnyPreferenceFile) {
    std::string body;
    // Each opening tag gets its closing one, so the document is well formed and only its depth can
    // be the ground for refusal.
    for (int i = 0; i < 600; ++i) body += "<array>";
    for (int i = 0; i < 600; ++i) body += "</array>";
    EXPECT_FALSE(PropertyList::parse(plistDocument(body)));
}

TEST(PropertyListTest, RefusesToWriteWhatTheFormatCannotHold) {
    // The explicit lengths keep the zero byte inside the string; built from the bare literal, the
    // text would end before it and be writable.
    EXPECT_THROW(PropertyList::string(std::string("a\0b", 3)).binaryData(), std::invalid_argument);
    EXPECT_THROW(PropertyList::dictionary({{std::string("k\0", 2), PropertyList::integer(1)}}).binaryData(),
                 std::invalid_argument);
    // Ill-formed UTF-8 would come back garbled, and keys could collide.
    for (const char* text : {"\xff\xfe", "a\xc3", "\xed\xa0\x80", "ok\xe2\x82"}) {
        // In turn: bytes that cannot start a sequence, a two-byte sequence cut after its lead, the
        // encoded surrogate U+D800, and a three-byte sequence short of its last byte.
        // isWritableText must agree with the writer, so that a caller can ask first instead of
        // catching the exception.
        EXPECT_FALSE(PropertyList::isWritableText(text)) << text;
        EXPECT_THROW(PropertyList::array({PropertyList::string(text)}).binaryData(), std::invalid_argument);
        EXPECT_THROW(PropertyList::dictionary({{text, PropertyList::integer(1)}}).binaryData(), std::invalid_argument);
    }
    EXPECT_TRUE(PropertyList::isWritableText("Grüße 🎉"));
}

TEST(PropertyListTest, PlistutilReadsOurBinaryFormAndWeReadItsOutput) {
    TemporaryDirectory home;
    const auto file = home / "ours.plist";
    testkit::writeFile(file, everyKind().binaryData());

    // A second implementation reads the file here, which shows up a mistake that our writer and
    // our parser share and that a round trip through both would hide.
    const std::string xml = testkit::plistutilConvert(file, "xml");
    EXPECT_NE(xml.find("<key>farFuture</key>\n\t<date>4001-01-01T00:00:00Z</date>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<key>negative</key>\n\t<integer>-5</integer>"), std::string::npos) << xml;
    // Only the opening tag is matched, so the check does not depend on how the tool spells the
    // digits of 2.0, just on its still being a real.
    EXPECT_NE(xml.find("<key>integralReal</key>\n\t<real>"), std::string::npos) << xml;
    // The bytes 00 ff 10 split into the sextets 0, 15, 60 and 16, which base64 spells AP8Q.
    EXPECT_NE(xml.find("<key>data</key>\n\t<data>\n\tAP8Q\n\t</data>"), std::string::npos) << xml;

    testkit::writeFile(home / "theirs.plist", testkit::plistutilConvert(file, "bin"));
    const auto reread = PropertyList::parse(testkit::readFile(home / "theirs.plist"));
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, everyKind());
}

TEST(PropertyListTest, DatesConvertAtMillisecondsAndBack) {
    using namespace std::chrono;
    // AbsoluteTime counts seconds from the start of 2001, 978307200 seconds after 1970. So
    // 731340429.75 becomes 1709647629.75 seconds, or 1709647629750 milliseconds, in a Date.
    const Date reference{seconds{978'307'200}};
    EXPECT_EQ(PropertyList::toDate({0.0}), reference);
    EXPECT_EQ(PropertyList::toDate({731'340'429.75}), Date{milliseconds{1'709'647'629'750}});
    // A fraction below the millisecond is dropped, towards the past also before 1970.
    EXPECT_EQ(PropertyList::toDate({0.0019}), reference + milliseconds{1});
    // This is 1.5 milliseconds before 1970 and goes down to -2; cutting towards zero would give
    // -1.
    EXPECT_EQ(PropertyList::toDate({-978'307'200.0015}), Date{milliseconds{-2}});
    // A double cannot hold most millisecond fractions exactly, so a conversion that simply rounded
    // down could land one millisecond early. The last value is the final millisecond of the year
    // 9999, the largest listed and so the one with the fewest bits left for its fraction.
    for (const std::int64_t ms : {0LL, 1LL, 999LL, 1'709'647'629'001LL, -1LL, -86'400'001LL, 253'402'300'799'999LL}) {
        const Date date{milliseconds{ms}};
        EXPECT_EQ(PropertyList::toDate(PropertyList::fromDate(date)), date) << ms;
    }
}

// XML 1.0 has no form, not even a character reference, for the other control
// characters, U+FFFE and U+FFFF: a document holding one is refused by every
// reader, ours included, so the writer refuses it first.
TEST(PropertyListXMLTest, RefusesTextThatXMLCannotCarry) {
    struct Case {
        std::string text;
        std::string code;
    };
    // In the last text é and 0x7F come before U+0002. XML allows both, so the error must name the
    // third character and not merely the first unusual one.
    const std::vector<Case> cases = {
        {"\x01", "0001"},        {"a\x08", "0008"},      {"\x0b", "000B"},         {"\x0c", "000C"},
        {"\x0e", "000E"},        {"x\x10y", "0010"},     {"\x1f", "001F"},         {"\x1b[0m", "001B"},
        {"\xef\xbf\xbe", "FFFE"}, {"ok\xef\xbf\xbf", "FFFF"}, {"\xc3\xa9\x7f\x02", "0002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The writer has to search the whole tree, keys as well as values, and its message must
        // tell the two apart.
        const std::vector<std::pair<PropertyList, std::string>> holders = {
            {PropertyList::string(c.text), "string"},
            {PropertyList::array({PropertyList::integer(1), PropertyList::string(c.text)}), "string"},
            {PropertyList::dictionary({{"k", PropertyList::dictionary({{"k", PropertyList::string(c.text)}})}}),
             "string"},
            {PropertyList::dictionary({{c.text, PropertyList::integer(1)}}), "dictionary key"},
            {PropertyList::array({PropertyList::dictionary({{c.text, PropertyList::string("v")}})}), "dictionary key"},
        };
        for (const auto& [value, what] : holders) {
            try {
                value.xmlData();
                ADD_FAILURE() << "written: " << what;
            } catch (const std::invalid_argument& error) {
                EXPECT_EQ(std::string(error.what()), "XML property lists can't hold the character U+" + c.code +
                                                         " in a " + what);
            }
            // The binary form carries them all.
            const auto parsed = PropertyList::parse(value.binaryData());
            ASSERT_TRUE(parsed);
            EXPECT_EQ(*parsed, value);
        }
    }
}

TEST(PropertyListXMLTest, EverythingWrittenReadsBackEqual) {
    // XML readers turn a bare carriage return into a newline, so it survives only if written as a
    // reference. The text &#16; must stay five plain characters and not become a reference to a
    // control character. The byte sequences include the edges of the allowed ranges, such as
    // U+D7FF, U+E000 and U+10FFFF, and the last text pairs a composed é with a decomposed one,
    // which must not be merged.
    const std::vector<std::string> texts = {
        "\t", "\n", "\r", "a\r\nb", " leading and trailing ", "  ", "\x7f", "\xc2\x80", "\xed\x9f\xbf",
        "\xee\x80\x80", "\xef\xbf\xbd", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "<a href=\"x\">&amp;</a>",
        "]]>", "'quoted'", "&#16;", "\xc3\xa9 vs e\xcc\x81",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        for (const PropertyList& value :
             {PropertyList::string(text), PropertyList::dictionary({{text, PropertyList::string(text)}})}) {
            const auto parsed = PropertyList::parse(value.xmlData());
            ASSERT_TRUE(parsed) << value.xmlData();
            EXPECT_EQ(*parsed, value);
        }
    }
    // Every kind reads back, dates as the whole second at or before them (the
    // XML form has no fractions); a UID is written as the dictionary
    // archivers use for it.
    const PropertyList all = everyKind();
    for (const auto& [key, member] : *all.dictionaryValue()) {
        SCOPED_TRACE(key);
        const auto parsed = PropertyList::parse(member.xmlData());
        ASSERT_TRUE(parsed);
        // Only dates with a fraction take this branch: 731340429.75 is expected as 731340429, and
        // -1000000000.5 as -1000000001. The whole date farFuture must come back equal through the
        // last branch.
        if (const auto date = member.dateValue(); date && date->seconds != std::floor(date->seconds)) {
            EXPECT_EQ(parsed->dateValue()->seconds, std::floor(date->seconds));
        } else if (member.uidValue()) {
            EXPECT_EQ(*parsed, PropertyList::dictionary({{"CF$UID", PropertyList::integer(*member.uidValue())}}));
        } else {
            EXPECT_EQ(*parsed, member);
        }
    }
}

// The library's writer gives a year no more digits than it has ("1-01-01"),
// which readers refuse: a preference file holding the distant past, or any
// year before 1000, could not be read again after a save in XML.
TEST(PropertyListXMLTest, DatesOfEveryFourDigitYearReadBack) {
    using namespace std::chrono;
    struct Case {
        std::string text;
        Date date;
    };
    // The dates are built from calendar parts and not from the texts, so the expected values do
    // not rest on the parser being tested.
    const std::vector<Case> cases = {
        {"0000-01-01T00:00:00Z", Date{sys_days{year{0} / January / 1}}},
        {"0001-01-01T00:00:00Z", Date{sys_days{year{1} / January / 1}}},
        {"0578-01-01T00:00:00Z", Date{sys_days{year{578} / January / 1}}},
        {"0578-06-15T08:09:10Z", Date{sys_days{year{578} / June / 15}} + hours{8} + minutes{9} + seconds{10}},
        {"0999-12-31T23:59:59Z", Date{sys_days{year{999} / December / 31}} + hours{23} + minutes{59} + seconds{59}},
        {"1000-01-01T00:00:00Z", Date{sys_days{year{1000} / January / 1}}},
        {"1969-12-31T23:59:59Z", Date{sys_days{year{1969} / December / 31}} + hours{23} + minutes{59} + seconds{59}},
        {"2001-01-01T00:00:00Z", Date{sys_days{year{2001} / January / 1}}},
        {"9999-12-31T23:59:59Z", Date{sys_days{year{9999} / December / 31}} + hours{23} + minutes{59} + seconds{59}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PropertyList value = PropertyList::date(c.date);
        const std::string xml = value.xmlData();
        // The raw text is searched because a parser that accepted short years would let a missing
        // zero pass unseen.
        EXPECT_NE(xml.find("<date>" + c.text + "</date>"), std::string::npos) << xml;
        const auto parsed = PropertyList::parse(xml);
        ASSERT_TRUE(parsed) << xml;
        EXPECT_EQ(*parsed, value);
        // Read from a file first, as the fuzzer found it, and written again.
        const auto read = PropertyList::parse(plistDocument("<date>" + c.text + "</date>"));
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, value);
        const auto reread = PropertyList::parse(read->xmlData());
        ASSERT_TRUE(reread);
        EXPECT_EQ(*reread, value);
        // A fraction of a second goes, towards the past before 1970 too.
        const auto truncated = PropertyList::parse(PropertyList::date(c.date + milliseconds{999}).xmlData());
        ASSERT_TRUE(truncated);
        EXPECT_EQ(*truncated, value);
    }
}

TEST(PropertyListXMLTest, RefusesDatesFourDigitYearsCannotCarry) {
    using namespace std::chrono;
    // The third date is a single millisecond before the year 0; rounded down to its whole second
    // it belongs to the year before, so it must not slip in as year 0.
    const std::vector<Date> dates = {
        Date{sys_days{year{10000} / January / 1}},
        Date{sys_days{year{32767} / December / 31}},
        Date{sys_days{year{0} / January / 1}} - milliseconds{1},
        Date{sys_days{year{-1} / June / 1}},
        Date{sys_days{year{-32767} / January / 1}},
    };
    for (const Date& date : dates) {
        SCOPED_TRACE(date.time_since_epoch().count());
        // The 1970 epoch comes first and is writable, so the refusal has to come from the date
        // after it.
        const PropertyList value = PropertyList::dictionary(
            {{"k", PropertyList::array({PropertyList::date(Date{}), PropertyList::date(date)})}});
        try {
            value.xmlData();
            ADD_FAILURE() << "written";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), "XML property lists hold dates from the year 0 to 9999 only");
        }
        // The binary form keeps them.
        const auto parsed = PropertyList::parse(value.binaryData());
        ASSERT_TRUE(parsed);
        // Compared with == because a failing EXPECT_EQ would print the value through PrintTo, and
        // xmlData throws for these dates.
        EXPECT_TRUE(*parsed == value);
    }
    // NaN compares false with any bound, so a plain test for too early or too late would let it
    // through.
    EXPECT_THROW(PropertyList::date(PropertyList::AbsoluteTime{std::numeric_limits<double>::quiet_NaN()}).xmlData(),
                 std::invalid_argument);
}

// Each date's text goes into its own element, however deep, and text that
// merely looks like a date element is left alone.
TEST(PropertyListXMLTest, NestedDatesEachReadBackInTheirPlace) {
    using namespace std::chrono;
    const auto on = [](int y, unsigned m, unsigned d) { return PropertyList::date(Date{sys_days{year{y} / m / d}}); };
    // One string spells out an unpadded date element, and a key and a data value contain the tag,
    // so replacing text in the finished output could hit the wrong place. Empty containers stand
    // between the dates, where a walk pairing values with elements could fall out of step.
    const PropertyList value = PropertyList::dictionary({
        {"a", PropertyList::array({on(1, 1, 1), PropertyList::string("<date>1-01-01T00:00:00Z</date>"),
                                   on(578, 1, 1), PropertyList::array({}), on(2001, 1, 1)})},
        {"b<date>", PropertyList::dictionary({
                        {"later", on(9999, 12, 31)},
                        {"deeper", PropertyList::array({PropertyList::array({on(999, 3, 4)}), on(1000, 2, 28)})},
                        {"none", PropertyList::dictionary({})},
                    })},
        {"c", on(42, 7, 8)},
        {"d", PropertyList::data("<date>")},
    });
    const std::string xml = value.xmlData();
    const auto parsed = PropertyList::parse(xml);
    ASSERT_TRUE(parsed) << xml;
    EXPECT_EQ(*parsed, value);
}

// Strings drawn from the characters at the edges of what XML carries: either
// the writer refuses them, naming a character XML has no form for, or they
// read back equal.
TEST(PropertyListXMLTest, GeneratedTextIsRefusedOrReadsBackEqual) {
    // Of these 29 characters 7 have no XML form: 0x1, 0x8, 0xB, 0x10, 0x1F, U+FFFE and U+FFFF.
    // Surrogates are absent, so each generated text is well-formed UTF-8.
    const std::vector<char32_t> pool = {0x1,    0x8,    0x9,     0xA,     0xB,     0xD,      0x10,    0x1F,
                                        0x20,   '<',    '&',     '>',     ']',     '"',      '\'',    'a',
                                        0x7F,   0x80,   0xA0,    0x2028,  0xD7FF,  0xE000,   0xFEFF,  0xFFFD,
                                        0xFFFE, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    // Encodes one code point in one to four bytes. U+2028 takes the third branch and gives E2 80
    // A8: the top bits are 2, the middle six 0 and the low six 0x28.
    const auto utf8 = [](char32_t c) {
        std::string out;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        return out;
    };
    // States the XML 1.0 rule apart from the writer, so the expectation does not come from the
    // code being tested. The last range needs no upper bound because the pool ends at U+10FFFF.
    const auto carried = [](char32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
               c >= 0x10000;
    };
    // A fixed seed and plain remainders, instead of a distribution class whose results differ
    // between libraries, give the same texts on each run.
    std::mt19937 random(17);
    int written = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        bool expressible = true;
        // Zero to five characters are drawn; an empty text counts as expressible.
        for (std::size_t n = random() % 6; n > 0; --n) {
            const char32_t c = pool[random() % pool.size()];
            expressible = expressible && carried(c);
            text += utf8(c);
        }
        const PropertyList value = round % 2 == 0
                                       ? PropertyList::array({PropertyList::string(text)})
                                       : PropertyList::dictionary({{text, PropertyList::integer(round)}});
        SCOPED_TRACE(text);
        if (!expressible) {
            EXPECT_THROW(value.xmlData(), std::invalid_argument);
            continue;
        }
        const auto parsed = PropertyList::parse(value.xmlData());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, value);
        ++written;
    }
    // Without this the test could pass with nearly all texts refused and the read-back half hardly
    // run.
    EXPECT_GT(written, 100);
}

}  // namespace
}  // namespace quillmere
