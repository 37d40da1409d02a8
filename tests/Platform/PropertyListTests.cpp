#include "Platform/PropertyList.hpp"
#include "tests/support/PlistUtil.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillmere {

// Failures show the value as XML.
void PrintTo(const PropertyList& value, std::ostream* out) { *out << value.xmlData(); }

namespace {

using testkit::TemporaryDirectory;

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
    EXPECT_EQ(parsed->dictionaryValue()->at("integralReal").kind(), PropertyList::Kind::Real);
    EXPECT_EQ(parsed->dictionaryValue()->at("negative").kind(), PropertyList::Kind::Integer);
    EXPECT_EQ(parsed->dictionaryValue()->at("unsigned").kind(), PropertyList::Kind::UnsignedInteger);
}

TEST(PropertyListTest, ReadsHandWrittenXML) {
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
    for (const std::string& bytes : {std::string(), std::string("hello"), std::string("{\"a\": 1}"),
                                    std::string("{ a = 1; }"), std::string("bplist00\x01\x02", 10),
                                    std::string("<?xml version=\"1.0\"?><html></html>")}) {
        EXPECT_FALSE(PropertyList::parse(bytes)) << bytes;
    }
}

TEST(PropertyListTest, RefusesNestingDeeperThanAnyPreferenceFile) {
    std::string body;
    for (int i = 0; i < 600; ++i) body += "<array>";
    for (int i = 0; i < 600; ++i) body += "</array>";
    EXPECT_FALSE(PropertyList::parse(plistDocument(body)));
}

TEST(PropertyListTest, RefusesToWriteWhatTheFormatCannotHold) {
    EXPECT_THROW(PropertyList::string(std::string("a\0b", 3)).binaryData(), std::invalid_argument);
    EXPECT_THROW(PropertyList::dictionary({{std::string("k\0", 2), PropertyList::integer(1)}}).binaryData(),
                 std::invalid_argument);
    // Ill-formed UTF-8 would come back garbled, and keys could collide.
    for (const char* text : {"\xff\xfe", "a\xc3", "\xed\xa0\x80", "ok\xe2\x82"}) {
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

    const std::string xml = testkit::plistutilConvert(file, "xml");
    EXPECT_NE(xml.find("<key>farFuture</key>\n\t<date>4001-01-01T00:00:00Z</date>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<key>negative</key>\n\t<integer>-5</integer>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<key>integralReal</key>\n\t<real>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<key>data</key>\n\t<data>\n\tAP8Q\n\t</data>"), std::string::npos) << xml;

    testkit::writeFile(home / "theirs.plist", testkit::plistutilConvert(file, "bin"));
    const auto reread = PropertyList::parse(testkit::readFile(home / "theirs.plist"));
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, everyKind());
}

TEST(PropertyListTest, DatesConvertAtMillisecondsAndBack) {
    using namespace std::chrono;
    const Date reference{seconds{978'307'200}};
    EXPECT_EQ(PropertyList::toDate({0.0}), reference);
    EXPECT_EQ(PropertyList::toDate({731'340'429.75}), Date{milliseconds{1'709'647'629'750}});
    // A fraction below the millisecond is dropped, towards the past also before 1970.
    EXPECT_EQ(PropertyList::toDate({0.0019}), reference + milliseconds{1});
    EXPECT_EQ(PropertyList::toDate({-978'307'200.0015}), Date{milliseconds{-2}});
    for (const std::int64_t ms : {0LL, 1LL, 999LL, 1'709'647'629'001LL, -1LL, -86'400'001LL, 253'402'300'799'999LL}) {
        const Date date{milliseconds{ms}};
        EXPECT_EQ(PropertyList::toDate(PropertyList::fromDate(date)), date) << ms;
    }
}

}  // namespace
}  // namespace quillmere
