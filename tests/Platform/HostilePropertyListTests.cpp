// Property lists from outside: preference files, app bundles and wallpaper
// stores this system did not write. Crafted and damaged bytes are refused in
// time and memory bounded by their size; nothing is read as something it is not.
#include "Platform/PropertyList.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono;

// Reads two digits at a time, so "0a1f" gives the bytes 0A 1F. A last digit without a partner is
// dropped, and std::stoi throws on a pair that starts with no hex digit.
std::string bytesFromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// Writes the lowest `width` bytes of the value, highest first: bigEndian(0x0102, 2) gives 01 02.
// Higher bits are cut off without notice, so the width must suit the value. It must not exceed 8,
// since a shift by 64 or more is undefined.
std::string bigEndian(std::uint64_t value, int width) {
    std::string out;
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out += char((value >> shift) & 0xFF);
    return out;
}

// A binary property list made of the given objects (object 0 at the top),
// whose references are `referenceSize` bytes wide.
std::string bplist(const std::vector<std::string>& objects, int referenceSize = 1) {
    // The header takes 8 bytes, so object 0 starts at offset 8. Offsets count from the start of
    // the file, header included.
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        // The offset must be taken before the object is appended, while the size of `out` is still
        // the place where the object will start.
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t table = out.size();
    // Offsets are written 8 bytes wide whatever the size of the file, which has to agree with the
    // offset size of 8 in the trailer.
    for (const auto offset : offsets) out += bigEndian(offset, 8);
    // The trailer is 32 bytes: six zeros, the offset size, the reference size, then the object
    // count, the top object's index and the table's offset at 8 bytes each. The damage tests below
    // count back from the end of the file to hit single fields, so this layout must not shift.
    out += std::string(6, '\0');
    out += char(8);
    out += char(referenceSize);
    out += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
    return out;
}

// The high half of the first byte is the type and the low half the count. A low half of 15 means
// that the count follows as an integer object, here of 8 bytes (0x13). So marker(0xA, 2) is the
// one byte A2, while a count of 1000 takes AF 13 and eight more bytes. The count is written as
// given, with no check that as many items follow.
std::string marker(int high, std::uint64_t count) {
    if (count < 15) return std::string(1, char(high << 4 | int(count)));
    return std::string(1, char(high << 4 | 0xF)) + char(0x13) + bigEndian(count, 8);
}
// The bytes go in unchecked, which lets a test put a NUL or a byte above 0x7F into a string marked
// as ASCII.
std::string ascii(std::string_view text) { return marker(0x5, text.size()) + std::string(text); }
// The count is in 16-bit units, not bytes or characters: a character outside the basic plane
// counts as two. Units are not checked, so lone surrogates can be built.
std::string utf16(const std::vector<std::uint16_t>& units) {
    std::string out = marker(0x6, units.size());
    for (const auto unit : units) out += bigEndian(unit, 2);
    return out;
}
std::string int8(int value) { return std::string(1, char(0x10)) + char(value); }
// References are positions in the object list given to bplist. Their width must equal its
// `referenceSize`, or the reader would split them at the wrong places.
std::string refs(const std::vector<std::uint64_t>& indices, int width = 1) {
    std::string out;
    for (const auto i : indices) out += bigEndian(i, width);
    return out;
}
std::string array(const std::vector<std::uint64_t>& indices, int width = 1) {
    return marker(0xA, indices.size()) + refs(indices, width);
}
// The format puts the key references first and the value references after them, not in pairs.
// These references are one byte wide, so a dict fits only lists built with the default reference
// size.
std::string dict(const std::vector<std::uint64_t>& keys, const std::vector<std::uint64_t>& values) {
    return marker(0xD, keys.size()) + refs(keys) + refs(values);
}
// A date is stored as the bit pattern of a double holding seconds from the start of 2001, so
// infinities and NaN can be written too.
std::string dateObject(double seconds) { return std::string(1, char(0x33)) + bigEndian(std::bit_cast<std::uint64_t>(seconds), 8); }

// The body goes in as it is, without escaping, so a case can hold broken markup or none at all.
std::string plistXML(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" +
           body + "</plist>\n";
}

TEST(HostilePropertyListTest, ReadsWhatOurBuilderMakesSoTheRefusalsBelowMeanSomething) {
    // Object 0 maps keys 1 and 2 to values 3 and 4. The second key needs three units: 00E9 for é
    // and the pair D83C DF89 for U+1F389. Object 4 refers three times to the single `true` in
    // object 5, which must come back as three values.
    const auto value = PropertyList::parse(bplist({dict({1, 2}, {3, 4}), ascii("a"), utf16({0x00E9, 0xD83C, 0xDF89}),
                                                   int8(1), array({5, 5, 5}), std::string(1, char(0x09))}));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, PropertyList::dictionary({
                          {"a", PropertyList::integer(1)},
                          {"é🎉", PropertyList::array({PropertyList::boolean(true), PropertyList::boolean(true),
                                                      PropertyList::boolean(true)})},
                      }));
}

TEST(HostilePropertyListTest, RefusesTextItCannotCarryInsteadOfCuttingIt) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Apart from the bytes kept as hex, a bad object sits beneath a sound array or dictionary, or
    // is itself the collection at the top. Strings with a NUL inside need their length spelled
    // out, because a plain literal would end at the NUL.
    const Case cases[] = {
        // Aborted the process inside the old library.
        {"UTF-16 key with NUL", bplist({dict({1}, {2}), utf16({'a', 0}), int8(1)})},
        // Made with plistlib: {"k\0z": 1, "k": 2}; one value was lost on the next write.
        {"ASCII key with NUL",
         bytesFromHex("62706c6973743030d201020304516b536b007a10021001080d0f1315000000000000010100000000000000050000000000"
                      "0000000000000000000017")},
        {"string with NUL", bplist({array({1}), ascii(std::string("a\0b", 3))})},
        {"lone high surrogate", bplist({array({1}), utf16({'x', 0xD800})})},
        {"high surrogate before a letter", bplist({array({1}), utf16({0xD800, 'x'})})},
        {"lone low surrogate", bplist({array({1}), utf16({0xDC00})})},
        {"ASCII string with a high byte", bplist({array({1}), ascii("caf\xe9")})},
        {"set", bplist({std::string(1, char(0xC1)) + refs({1}), int8(1)})},
        {"ordered set", bplist({std::string(1, char(0xB1)) + refs({1}), int8(1)})},
        {"null", bplist({array({1}), std::string(1, '\0')})},
        {"repeated key", bplist({dict({1, 1}, {2, 2}), ascii("k"), int8(1)})},
        {"key that is no string", bplist({dict({1}, {1}), int8(1)})},
    };
    // An EXPECT rather than an ASSERT lets the loop go on, so one run names all the cases that
    // were wrongly accepted.
    for (const auto& c : cases) EXPECT_FALSE(PropertyList::parse(c.bytes)) << c.name;
}

TEST(HostilePropertyListTest, RefusesDamagedStructure) {
    // 60 bytes in all: the header, the array A1 01 at offset 8, the integer 10 07 at 10, the table
    // at 12 and the trailer at 28. The edits below rely on these places.
    const std::string good = bplist({array({1}), int8(7)});
    // If the undamaged list did not parse, the refusals below would prove nothing about the
    // damage.
    ASSERT_TRUE(PropertyList::parse(good));
    // Changes one byte in a copy, counted from the end, where 1 is the last byte. Callers write 32
    // - n for byte n of the trailer: 32 - 6 is the offset size, 32 - 7 the reference size and 32 -
    // 15 the low byte of the object count.
    auto withTrailerByte = [&](std::size_t fromEnd, char value) {
        std::string bytes = good;
        bytes[bytes.size() - fromEnd] = value;
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // "Offset into the table" changes byte 27, the low byte of the second offset, to 13, which
    // lies inside the table that starts at 12. A top object of 2 is one too many, since two
    // objects have indices 0 and 1. The 16-byte integer has a high half of 1 and a low half of 0,
    // which is 2^64 and fits neither a signed nor an unsigned 64-bit value.
    const Case cases[] = {
        {"header only", "bplist00"},
        {"cut short", good.substr(0, good.size() - 1)},
        {"other version", "bplist01" + good.substr(8)},
        {"offset size 0", withTrailerByte(32 - 6, 0)},
        {"offset size 9", withTrailerByte(32 - 6, 9)},
        {"reference size 0", withTrailerByte(32 - 7, 0)},
        {"no objects", withTrailerByte(32 - 15, 0)},
        {"more objects than bytes", withTrailerByte(32 - 8, char(0x7F))},
        {"top object beyond the count", withTrailerByte(32 - 23, 2)},
        {"table inside the header", withTrailerByte(1, 3)},
        {"table beyond the end", withTrailerByte(1, char(0xF0))},
        {"reference beyond the count", bplist({array({2}), int8(7)})},
        {"offset into the table", bplist({array({1}), int8(7)}).replace(8 + 2 + 2 + 8 + 7, 1, 1, char(0x0D))},
        {"string longer than the file", bplist({array({1}), marker(0x5, 1'000'000) + "ab"})},
        {"count wider than 8 bytes", bplist({array({1}), std::string("\x5F\x14", 2) + std::string(16, '\x01')})},
        {"data count as huge integer", bplist({array({1}), std::string("\x4F\x13", 2) + std::string(8, '\xFF')})},
        {"integer cut short", bplist({array({1}), std::string("\x13\x01", 2)})},
        {"integer of 32 bytes", bplist({array({1}), std::string("\x15", 1) + std::string(32, '\x01')})},
        {"16-byte integer beyond 64 bits", bplist({array({1}), std::string("\x14", 1) + bigEndian(1, 8) + bigEndian(0, 8)})},
        {"real of 2 bytes", bplist({array({1}), std::string("\x21\x00\x00", 3)})},
        {"fill byte", bplist({array({1}), std::string(1, '\x0F')})},
        {"unassigned marker", bplist({array({1}), std::string(1, '\x70')})},
        {"UID of 9 bytes", bplist({array({1}), std::string(1, '\x88') + std::string(9, '\x01')})},
        // Archivers' UIDs are 32-bit, and a wider one would be cut on writing.
        {"UID beyond 32 bits", bplist({array({1}), std::string(1, '\x84') + std::string(5, '\x01')})},
    };
    for (const auto& c : cases) EXPECT_FALSE(PropertyList::parse(c.bytes)) << c.name;
}

TEST(HostilePropertyListTest, ReadsEveryIntegerAndRealWidth) {
    // The low half of an integer's marker is a power of two: 0x12 means 4 bytes and 0x14 means 16.
    // For a UID it is the byte count less one, so 0x83 has 4 bytes. Lengths are given explicitly
    // where the literal holds raw bytes.
    const auto value = PropertyList::parse(bplist({
        array({1, 2, 3, 4, 5, 6, 7, 8}),
        std::string("\x10\xFF", 2),                                           // 1 byte, unsigned
        std::string("\x12\xFF\xFF\xFF\xFF", 5),                               // 4 bytes, unsigned
        std::string("\x13", 1) + bigEndian(std::uint64_t(-3), 8),             // 8 bytes, signed
        std::string("\x14", 1) + bigEndian(0, 8) + bigEndian(5, 8),           // 16 bytes
        std::string("\x14", 1) + bigEndian(0, 8) + bigEndian(~0ULL, 8),       // beyond the signed range
        std::string("\x14", 1) + bigEndian(~0ULL, 8) + bigEndian(std::uint64_t(-9), 8),  // negative in 16
        std::string("\x22", 1) + bigEndian(std::bit_cast<std::uint32_t>(1.5f), 4),
        std::string("\x83\xFF\xFF\xFF\xFF", 5),
    }));
    ASSERT_TRUE(value);
    // Width decides the sign: a one-byte FF is 255, not -1, while eight bytes are read as signed.
    // Sixteen bytes cover both the unsigned values above the signed range and negative ones.
    EXPECT_EQ(*value, PropertyList::array({PropertyList::integer(255), PropertyList::integer(4294967295),
                                           PropertyList::integer(-3), PropertyList::integer(5),
                                           PropertyList::unsignedInteger(~0ULL), PropertyList::integer(-9),
                                           PropertyList::real(1.5), PropertyList::uid(0xFFFFFFFF)}));
}

TEST(HostilePropertyListTest, SharedAndDeepReferencesStayWithinBoundsOfTheInput) {
    // Each array holds the next one twice: 131 bytes once expanded to 2^40 values.
    std::vector<std::string> doubling;
    // Object i refers twice to object i + 1, so the number of paths doubles at each of the 40
    // steps. The nesting is shallow and no object refers back to itself, so neither a depth limit
    // near 400 nor a check for cycles would catch this.
    for (int i = 0; i < 40; ++i) doubling.push_back(array({std::uint64_t(i + 1), std::uint64_t(i + 1)}));
    doubling.push_back(array({}));
    EXPECT_FALSE(PropertyList::parse(bplist(doubling)));

    // 150,000 levels, each array holding the next: refused at the depth limit.
    constexpr int levels = 150'000;
    std::vector<std::string> deep;
    deep.reserve(levels + 1);
    // References are 4 bytes wide because the indices run up to 150,000, beyond the 65,535 that
    // two bytes can hold.
    for (int i = 0; i < levels; ++i) deep.push_back(array({std::uint64_t(i + 1)}, 4));
    deep.push_back(array({}, 4));
    EXPECT_FALSE(PropertyList::parse(bplist(deep, 4)));

    // An array that holds itself.
    EXPECT_FALSE(PropertyList::parse(bplist({array({0})})));

    // Within the depth limit the same shape reads.
    std::vector<std::string> nested;
    // 400 arrays around an empty one. Two-byte references are needed since the indices pass 255.
    // This keeps the depth limit from being set so low that ordinary nesting is refused.
    for (int i = 0; i < 400; ++i) nested.push_back(array({std::uint64_t(i + 1)}, 2));
    nested.push_back(array({}, 2));
    EXPECT_TRUE(PropertyList::parse(bplist(nested, 2)));

    // Writers share equal scalars: a thousand references to one string read.
    const std::vector<std::uint64_t> shared(1000, 1);
    // Reuse alone must not be taken for an attempt to blow up memory: a thousand copies of a
    // six-letter string are still small beside the limit.
    const auto many = PropertyList::parse(bplist({array(shared, 2), ascii("shared")}, 2));
    ASSERT_TRUE(many);
    EXPECT_EQ(many->arrayValue()->size(), 1000u);

    // But not a long string referenced so often that its copies would take
    // far more memory than the file: 60,000 references to 2 KB.
    const std::vector<std::uint64_t> copies(60'000, 1);
    // The file is about 122 KB, while 60,000 copies of 2,000 bytes would take 120 MB. Counting
    // values alone would miss this; the bytes they hold have to count too.
    EXPECT_FALSE(PropertyList::parse(bplist({array(copies, 2), ascii(std::string(2'000, 'x'))}, 2)));
}

TEST(HostilePropertyListTest, DatesOutsideTheKeptYearsAreRefusedNotWrapped) {
    // The kept years run from -32767 to 32767: about -1.097e12 to 9.709e11 seconds from 2001.
    for (const double seconds : {9.7e11, -1.09e12, 0.0}) {
        // The first two values lie just inside the two ends of the range, and 0.0 is the start of
        // 2001.
        EXPECT_TRUE(PropertyList::parse(bplist({array({1}), dateObject(seconds)}))) << seconds;
    }
    // Two values just outside the range, one far outside it and two that are not finite. NaN needs
    // its own care, because a comparison with either bound is false and a plain test for "too
    // small or too large" would let it through.
    for (const double seconds : {9.72e11, -1.1e12, 1e300, std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(PropertyList::parse(bplist({array({1}), dateObject(seconds)}))) << seconds;
        // The same values must not get out through the writer either, or it would produce files
        // that the reader above refuses.
        EXPECT_THROW(PropertyList::array({PropertyList::date(PropertyList::AbsoluteTime{seconds})}).binaryData(),
                     std::invalid_argument)
            << seconds;
    }
    // 2^32 is the first value past the largest UID, 0xFFFFFFFF, which the width test above reads
    // successfully.
    EXPECT_THROW(PropertyList::uid(std::uint64_t{1} << 32).binaryData(), std::invalid_argument);
}

TEST(HostilePropertyListTest, DatesConvertExactlyToTheMillisecondOverTheKeptYears) {
    // Around 1864 and after 2545 the old conversion lost a millisecond.
    for (const int y : {-32767, -1, 0, 1864, 1969, 2001, 2545, 9999, 10000, 32767}) {
        // The first of January at midnight UTC. The seven hours added below keep the date inside
        // the same year, so year 32767 stays within the range.
        const Date start{sys_days{year{y} / January / 1}};
        for (int ms = 0; ms < 1000; ++ms) {
            const Date date = start + milliseconds{ms} + hours{7};
            // Most milliseconds have no exact double. Near 10^12 seconds neighbouring doubles are
            // about 0.00012 s apart, fine enough to recover the millisecond by rounding, while
            // cutting off the fraction could land one too low. An ASSERT ends the test at the
            // first mismatch instead of reporting up to 10,000 dates.
            ASSERT_EQ(PropertyList::toDate(PropertyList::fromDate(date)), date) << y << " +" << ms << "ms";
            // Written and read again as a file.
            const auto reread = PropertyList::parse(PropertyList::array({PropertyList::date(date)}).binaryData());
            ASSERT_TRUE(reread);
            ASSERT_EQ(PropertyList::toDate(*reread->arrayValue()->front().dateValue()), date);
        }
    }
}

TEST(HostilePropertyListTest, RefusesDamagedXMLInsteadOfReadingItLeniently) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The integer cases lie one step outside the limits: 2^64 and -2^63 - 1. In "data with bits
    // after the end", three base64 letters carry 18 bits for two bytes, and the two bits left over
    // are not zero. The entity case expands to only 40 letters, so it is the declaration itself
    // that has to be refused, not the size. The NUL case passes its length of 20, as the literal
    // would otherwise end at the NUL.
    const Case cases[] = {
        // Each of these was read, and the damage written back with the next change.
        {"last key without value", plistXML("<dict><key>a</key><integer>1</integer><key>b</key></dict>")},
        {"text after the plist", plistXML("<dict/>") + "trailing"},
        {"element after the plist", plistXML("<dict/>") + "<plist><dict/></plist>"},
        {"integer with letters", plistXML("<integer>12abc</integer>")},
        {"real that is a word", plistXML("<real>fast</real>")},
        {"date that is a word", plistXML("<date>yesterday</date>")},
        // The rest of every value's grammar.
        {"empty integer", plistXML("<integer></integer>")},
        {"integer beyond 64 bits", plistXML("<integer>18446744073709551616</integer>")},
        {"integer below the signed range", plistXML("<integer>-9223372036854775809</integer>")},
        {"integer in hex", plistXML("<integer>0x10</integer>")},
        {"empty real", plistXML("<real></real>")},
        {"real with two points", plistXML("<real>1.5.2</real>")},
        {"real without exponent digits", plistXML("<real>1e</real>")},
        {"real beyond a double", plistXML("<real>1e400</real>")},
        {"date without zone", plistXML("<date>2024-03-05T14:07:09</date>")},
        {"date on no real day", plistXML("<date>2024-02-30T00:00:00Z</date>")},
        {"date with offset", plistXML("<date>2024-03-05T14:07:09+01:00</date>")},
        {"data cut short", plistXML("<data>AP8</data>")},
        {"data with a foreign letter", plistXML("<data>AP8*</data>")},
        {"data with padding inside", plistXML("<data>A=P8</data>")},
        {"data with bits after the end", plistXML("<data>AP9=</data>")},
        {"boolean with text", plistXML("<true>yes</true>")},
        {"text inside a dict", plistXML("<dict>loose<key>a</key><true/></dict>")},
        {"value without key", plistXML("<dict><string>x</string></dict>")},
        {"two keys in a row", plistXML("<dict><key>a</key><key>b</key><true/></dict>")},
        {"key inside an array", plistXML("<array><key>a</key></array>")},
        {"element inside a string", plistXML("<string>a<true/></string>")},
        {"unknown element", plistXML("<set><true/></set>")},
        {"repeated key", plistXML("<dict><key>a</key><true/><key>a</key><false/></dict>")},
        {"empty plist", plistXML("")},
        {"two values", plistXML("<true/><false/>")},
        {"no plist element", "<?xml version=\"1.0\"?><dict/>"},
        {"not well-formed", plistXML("<dict><key>a</key><string>b</dict>")},
        {"NUL byte", plistXML(std::string("<string>a\0b</string>", 20))},
        {"NUL character reference", plistXML("<string>a&#0;b</string>")},
        {"surrogate character reference", plistXML("<string>&#xD800;</string>")},
        {"entity declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
         "<plist><string>&b;</string></plist>"},
        // With the external DTD unread, an unknown entity would silently vanish.
        {"unknown entity", plistXML("<string>a&unknown;b</string>")},
    };
    for (const auto& c : cases) EXPECT_FALSE(PropertyList::parse(c.bytes)) << c.name;
}

TEST(HostilePropertyListTest, ReadsEveryGrammaticalXMLForm) {
    // Accepted here are a leading plus, blanks around a number, both ends of the 64-bit range, a
    // real without a digit before the point, base64 broken over lines, and comments before the
    // value and after the plist. Tightening the refusals above must not lose these.
    const auto value = PropertyList::parse(plistXML(R"(<!-- a comment --><dict>
        <key>plus</key><integer> +5 </integer>
        <key>min</key><integer>-9223372036854775808</integer>
        <key>umax</key><integer>18446744073709551615</integer>
        <key>exp</key><real>1e3</real>
        <key>half</key><real>.5</real>
        <key>negativeInfinity</key><real>-infinity</real>
        <key>inf</key><real>+inf</real>
        <key>date</key><date>0001-01-01T00:00:00Z</date>
        <key>data</key><data>
            AAEC
            Aw==
        </data>
        <key>cdata</key><string><![CDATA[<b>&]]></string>
        <key>entity</key><string>&lt;&#x1F389;</string>
        <key>empty</key><string/>
        <key>yes</key><true></true>
    </dict>)") + "<!-- after -->\n\n");
    ASSERT_TRUE(value);
    const double infinity = std::numeric_limits<double>::infinity();
    // Year 1 to 2001 is 730,485 days in the Gregorian calendar, times 86,400 gives the
    // 63,113,904,000 seconds before the reference date. The largest integer needs
    // `unsignedInteger`, as it does not fit the signed type, and the data begins with a NUL and so
    // gives its length.
    EXPECT_EQ(*value, PropertyList::dictionary({
                          {"plus", PropertyList::integer(5)},
                          {"min", PropertyList::integer(std::numeric_limits<std::int64_t>::min())},
                          {"umax", PropertyList::unsignedInteger(~0ULL)},
                          {"exp", PropertyList::real(1000.0)},
                          {"half", PropertyList::real(0.5)},
                          {"negativeInfinity", PropertyList::real(-infinity)},
                          {"inf", PropertyList::real(infinity)},
                          {"date", PropertyList::date(PropertyList::AbsoluteTime{-63113904000.0})},
                          {"data", PropertyList::data(std::string("\0\1\2\3", 4))},
                          {"cdata", PropertyList::string("<b>&")},
                          {"entity", PropertyList::string("<🎉")},
                          {"empty", PropertyList::string("")},
                          {"yes", PropertyList::boolean(true)},
                      }));
    // Kept out of the dictionary above because NaN is not equal to itself, so comparing whole
    // values could not confirm it.
    const auto nan = PropertyList::parse(plistXML("<real>NaN</real>"));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan->realValue()));
}

TEST(HostilePropertyListTest, ReadsXMLInUTF16WithAByteOrderMark) {
    // Made with plistlib and Python's UTF-16 codec (little-endian, with BOM).
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist version=\"1.0\"><dict><key>k</key>"
                            "<string>v\xc3\xa9</string></dict></plist>\n";
    // Turns the UTF-8 text into UTF-16 in either byte order, starting with the matching mark.
    // Inside the lambda the parameter `bigEndian` hides the function of that name.
    auto encode = [&](bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        // The text is ASCII but for one é (U+00E9).
        for (std::size_t i = 0; i < xml.size(); ++i) {
            // Going through unsigned char matters where char is signed: a byte above 0x7F would
            // otherwise be widened as a negative number.
            char16_t unit = static_cast<unsigned char>(xml[i]);
            // In UTF-8 é is the two bytes C3 A9 but in UTF-16 one unit, 00E9, so the second byte
            // is skipped. Another accented letter in the text would need handling of its own here.
            if (xml[i] == '\xc3') {
                unit = 0xE9;
                ++i;
            }
            // The unit 00E9 goes out as 00 E9 in big-endian order and as E9 00 in little-endian
            // order.
            out += bigEndian ? char(unit >> 8) : char(unit & 0xFF);
            out += bigEndian ? char(unit & 0xFF) : char(unit >> 8);
        }
        return out;
    };
    const PropertyList expected = PropertyList::dictionary({{"k", PropertyList::string("vé")}});
    for (const bool bigEndian : {false, true}) {
        const auto value = PropertyList::parse(encode(bigEndian));
        ASSERT_TRUE(value) << bigEndian;
        EXPECT_EQ(*value, expected);
    }
    std::string utf8 = xml;
    // The declared encoding has to match the bytes, which are UTF-8 from here on; only the mark in
    // front is then new to the parser.
    utf8.replace(utf8.find("UTF-16"), 6, "UTF-8");
    const auto withUTF8Mark = PropertyList::parse("\xEF\xBB\xBF" + utf8);
    ASSERT_TRUE(withUTF8Mark);
    EXPECT_EQ(*withUTF8Mark, expected);
}

TEST(HostilePropertyListTest, DeepXMLIsRefusedWithoutExhaustingTheStack) {
    std::string body;
    // Opening and closing tags balance, so the 2.25 MB of markup is well-formed and depth is the
    // only ground for refusing it. A reader that calls itself once per level could run out of
    // stack before it returned an answer.
    for (int i = 0; i < 150'000; ++i) body += "<array>";
    for (int i = 0; i < 150'000; ++i) body += "</array>";
    EXPECT_FALSE(PropertyList::parse(plistXML(body)));
}

}  // namespace
}  // namespace quillmere
