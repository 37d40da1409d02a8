/*
 * Pins down the text rules of the secure peer protocol and the JSON bodies used for pairing,
 * largely through tables that set an input beside the verdict or value expected. Reading and
 * writing are checked against each other: a time header may be written loosely, yet the number
 * read from it is written back in one canonical form, and that form goes into the associated data.
 * The pairing bodies are encoded, decoded and compared, then incomplete or badly typed JSON is fed
 * in, which has to end in PeerCodingError.
 */
#include "Platform/Base64.hpp"
#include "SyncCore/Peer/PeerCodingError.hpp"
#include "SyncCore/Secure/PairingBodies.hpp"
#include "SyncCore/Secure/SecurePeerProtocol.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere {
namespace {

namespace P = SecurePeerProtocol;

// The result is times * piece.size() bytes long, so 42 euro signs of three bytes each make 126
// bytes. A count of zero or less gives an empty string.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The limit counts UTF-8 bytes, not characters. The bar is refused because requestAAD puts bars
// between its fields, and an identifier holding one could move a field's border.
TEST(SecurePeerProtocol, MachineIdentifierIsOneTo128BytesWithoutABar) {
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"6F1C2A4E-8B1D-4C55-9E0A-3B7D2F9A1C00", true},
        {std::string(128, 'a'), true},
        {std::string(129, 'a'), false},
        {repeat("\xE2\x82\xAC", 42), true},   // 126 bytes
        {repeat("\xE2\x82\xAC", 43), false},  // 43 characters, 129 bytes
        {"A|B", false},
        {"|", false},
        {"name with spaces", true},
    };
    for (const auto& [text, accepted] : cases) EXPECT_EQ(P::isMachineID(text), accepted) << text;
}

TEST(SecurePeerProtocol, RequestIdentifierIsThirtyTwoLowerCaseHexDigits) {
    // hex writes two digits per byte, so this passes only while requestIDBytes is 16 and the
    // digits come out in lower case.
    const std::string fresh = P::hex(P::randomBytes(P::requestIDBytes));
    EXPECT_TRUE(P::isRequestID(fresh));
    const std::pair<std::string, bool> cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789abcdeF0123456789abcdef", false},
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdef0", false},
        {"0123456789abcdeg0123456789abcdef", false},
        {"", false},
        {std::string(32, ' '), false},
    };
    for (const auto& [text, accepted] : cases) EXPECT_EQ(P::isRequestID(text), accepted) << text;
}

// Accepted values run from 0 to 2^40 - 1 = 1099511627775. The range applies to the value, not to
// the length of the text, so "-0" is zero and a long run of zeros before a 7 still reads as 7.
TEST(SecurePeerProtocol, TimeHeaderIsASignedDecimalWithinFortyBits) {
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"1767225600", 1767225600},
        {"1099511627775", 1099511627775},
        {"1099511627776", std::nullopt},
        {"-1", std::nullopt},
        {"-0", 0},
        {"+5", 5},
        {"005", 5},
        {"+005", 5},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"5 ", std::nullopt},
        {" 5", std::nullopt},
        {"5\t", std::nullopt},
        {"++5", std::nullopt},
        {"+-5", std::nullopt},
        {"5e3", std::nullopt},
        {"0x10", std::nullopt},
        {"1.0", std::nullopt},
        {"9223372036854775807", std::nullopt},   // fits, out of range
        {"9223372036854775808", std::nullopt},   // overflows
        {"99999999999999999999999", std::nullopt},
        {"\xD9\xA5", std::nullopt},  // an Arabic-Indic five
        {"00000000000000000000000000000000000007", 7},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(P::readRequestTime(text), value) << text;
}

// The full 64-bit range is open here, while readRequestTime narrows it: 9223372036854775807 is
// read by this function but refused as a request time. The smallest value has a magnitude one
// above the largest, so a parser that built the positive number first and then negated it would
// overflow on the first case.
TEST(SecurePeerProtocol, SignedDecimalCoversTheWholeRangeAndNothingBeyond) {
    EXPECT_EQ(P::readSignedDecimal("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(P::readSignedDecimal("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(P::readSignedDecimal("-9223372036854775809"), std::nullopt);
    EXPECT_EQ(P::readSignedDecimal("9223372036854775808"), std::nullopt);
    EXPECT_EQ(P::readSignedDecimal("-42"), -42);
}

TEST(SecurePeerProtocol, CanonicalDecimalHasNoSignOrLeadingZeros) {
    EXPECT_EQ(P::canonicalDecimal(0), "0");
    EXPECT_EQ(P::canonicalDecimal(5), "5");
    EXPECT_EQ(P::canonicalDecimal(-300), "-300");
    EXPECT_EQ(P::canonicalDecimal(1099511627775), "1099511627775");
    EXPECT_EQ(P::canonicalDecimal(*P::readRequestTime("+005")), "5");
}

TEST(SecurePeerProtocol, AssociatedDataLayouts) {
    const std::string id = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(P::requestAAD(MachineID("MAC-1"), 0, id), "POST /v2/inventory|MAC-1|0|" + id);
    // The associated data carries the parsed number, not the header's text: "+005" enters it as 5,
    // so both ends build the same bytes however the sender wrote the time.
    EXPECT_EQ(P::requestAAD(MachineID("MAC-1"), *P::readRequestTime("+005"), id), "POST /v2/inventory|MAC-1|5|" + id);
    EXPECT_EQ(P::replyAAD(1767225600, id), "reply|1767225600|" + id);
}

TEST(SecurePeerProtocol, HexAndRandomBytes) {
    // The explicit length of 2 is needed because a plain C string would end at the leading zero
    // byte and come out empty.
    EXPECT_EQ(P::hex(std::string("\x00\xff", 2)), "00ff");
    EXPECT_EQ(P::hex(""), "");
    EXPECT_EQ(P::randomBytes(0), "");
    EXPECT_EQ(P::randomBytes(16).size(), 16u);
}

TEST(SecurePeerProtocol, ConstantsAreTheWireNames) {
    EXPECT_EQ(P::pairStartPath, "/v2/pair/start");
    EXPECT_EQ(P::pairFinishPath, "/v2/pair/finish");
    EXPECT_EQ(P::inventoryPath, "/v2/inventory");
    EXPECT_EQ(P::machineHeader, "X-Quillmere-Machine");
    EXPECT_EQ(P::timeHeader, "X-Quillmere-Time");
    EXPECT_EQ(P::requestHeader, "X-Quillmere-Request");
    EXPECT_EQ(P::maxSkew, 300);
    // Twice maxSkew: a request may be stamped from 300 s ahead to 300 s behind, so it can stay
    // acceptable for 600 s.
    EXPECT_EQ(P::replayWindow, 600.0);
}

PairStartBody sampleStart() {
    std::string key(32, '\0');
    // The bytes start fb fc fd, which base64 turns into "+/z9", and wrap to 00 after ff. The slash
    // is what the round-trip test needs to see escaped.
    for (int i = 0; i < 32; ++i) key[static_cast<std::size_t>(i)] = static_cast<char>(0xfb + i);  // base64 with "/"
    return PairStartBody{PeerIdentity{MachineID("MAC-1"), "Studio", 47831, 1}, HandshakeOffer{key, std::string(16, '\xff')}};
}

TEST(PairingBodies, RoundTripWithSlashesEscapedAndReadEitherWay) {
    const PairStartBody start = sampleStart();
    const std::string text = start.encoded();
    EXPECT_NE(text.find("\\/"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(PairStartBody::decode(text), start);
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a backslash only when a slash follows it, which turns "\/" into "/" and leaves the
        // rest of the JSON as it was. Both spellings have to decode to the same body.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/') continue;
        plain += text[i];
    }
    EXPECT_EQ(PairStartBody::decode(plain), start);

    const PairFinishBody finish{MachineID("MAC-1"), std::string(32, '\x07')};
    EXPECT_EQ(PairFinishBody::decode(finish.encoded()), finish);
    const PairFinishReply reply{std::string(32, '\x3f')};
    EXPECT_EQ(PairFinishReply::decode(reply.encoded()), reply);
}

TEST(PairingBodies, ReadsOnlyCompleteBodiesWithStrictBase64) {
    // Protocol version 2, port 1 and three-byte keys are all readable: decode checks shape and
    // types, and an unknown member such as "extra" is ignored.
    const std::string identity = R"("identity":{"machineID":"M","name":"N","port":1,"protocolVersion":2})";
    const std::string offer = R"("offer":{"publicKey":"AAAA","nonce":"AAAA"})";
    EXPECT_NO_THROW(PairStartBody::decode("{" + identity + "," + offer + R"(,"extra":[1,2]})"));
    // Each text breaks one thing: a missing member, base64 of three characters, a line break
    // inside base64, a number where text belongs, a port one above 65535, or no JSON object at
    // all.
    const std::string refused[] = {
        "{" + identity + "}",
        "{" + offer + "}",
        "{" + identity + R"(,"offer":{"publicKey":"AAAA","nonce":"AAA"}})",
        "{" + identity + R"(,"offer":{"publicKey":"AAAA","nonce":"AA\nAA"}})",
        "{" + identity + R"(,"offer":{"publicKey":"AAAA"}})",
        "{" + identity + R"(,"offer":{"publicKey":"AAAA","nonce":4}})",
        R"({"identity":{"machineID":"M","name":"N","port":65536,"protocolVersion":1},)" + offer + "}",
        "[]",
        "not json",
        "",
    };
    for (const auto& text : refused) EXPECT_THROW(PairStartBody::decode(text), PeerCodingError) << text;
    EXPECT_THROW(PairFinishBody::decode(R"({"machineID":"M"})"), PeerCodingError);
    EXPECT_THROW(PairFinishBody::decode(R"({"machineID":7,"clientConfirm":"AAAA"})"), PeerCodingError);
    // The characters - and _ belong to the URL-safe base64 alphabet, which the strict reader
    // refuses.
    EXPECT_THROW(PairFinishReply::decode(R"({"serverConfirm":"A-_A"})"), PeerCodingError);
    // Lengths are the routes' business, not the reader's.
    EXPECT_EQ(PairFinishReply::decode(R"({"serverConfirm":"AAAA"})").serverConfirm, std::string(3, '\0'));
}

}  // namespace
}  // namespace quillmere
