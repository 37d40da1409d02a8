/*
 * Checks how peer identities and peer records turn into JSON and back. Round trips pin the exact
 * canonical text, and damaged documents must raise PeerCodingError instead of giving a partly
 * filled value. A record's date passes through a formatter and a parser that the caller may
 * replace, so reading has to use the form that writing used. The last test puts records and
 * identities into hash sets to check equality and hashing together.
 */
#include "Platform/ISO8601.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Peer/PeerCodingError.hpp"
#include "SyncCore/Peer/PeerIdentity.hpp"
#include "SyncCore/Peer/PeerRecord.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace quillmere {
namespace {

JSONValue decoded(const std::string& text) {
    return CanonicalJSON::decode(text);
}

// The port is pasted in as raw JSON, so a case can hold a quoted string, null or true as well as a
// number.
std::string identityWithPort(const std::string& port) {
    return R"({"machineID":"A1B2","name":"Studio","port":)" + port + R"(,"protocolVersion":1})";
}

TEST(PeerIdentity, WritesEveryMemberWithThePlainMachineIdentifier) {
    const PeerIdentity identity{MachineID("0F6C-UUID"), "", 47831, 1};
    EXPECT_EQ(CanonicalJSON::encode(identity.jsonValue()),
              R"({"machineID":"0F6C-UUID","name":"","port":47831,"protocolVersion":1})");
    EXPECT_EQ(PeerIdentity::fromJSON(identity.jsonValue()), identity);
}

TEST(PeerIdentity, AnyProtocolVersionIsCarriedAlong) {
    // A version other than 1 is kept as it is, and the unknown member `extra` is ignored instead
    // of failing the decode.
    const PeerIdentity identity = PeerIdentity::fromJSON(
        decoded(R"({"machineID":"M","name":"Air","port":1,"protocolVersion":2,"extra":[1]})"));
    EXPECT_EQ(identity, (PeerIdentity{MachineID("M"), "Air", 1, 2}));
}

struct PortCase {
    std::string text;
    bool decodes;
};

class PeerIdentityPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(PeerIdentityPort, DecodesOnlyWholeNumbersInRange) {
    const PortCase& c = GetParam();
    if (c.decodes) {
        EXPECT_NO_THROW(PeerIdentity::fromJSON(decoded(identityWithPort(c.text))));
    } else {
        // Each text in the table is valid JSON, so the refusal has to come from fromJSON and not
        // from the decoder.
        EXPECT_THROW(PeerIdentity::fromJSON(decoded(identityWithPort(c.text))), PeerCodingError);
    }
}

// The bounds are those of an unsigned 16-bit number: 65,535 passes and 65,536 does not. Zero is
// accepted, and a number in quotes is not converted.
INSTANTIATE_TEST_SUITE_P(Ports, PeerIdentityPort,
                         ::testing::Values(PortCase{"0", true}, PortCase{"65535", true}, PortCase{"65536", false},
                                           PortCase{"-1", false}, PortCase{"1.5", false}, PortCase{"\"80\"", false},
                                           PortCase{"null", false}, PortCase{"true", false}));

TEST(PeerIdentity, MissingOrWronglyKindedMembersFail) {
    // A null counts as the wrong kind and gets no default. The last text has fitting values but is
    // an array, not an object.
    for (const char* text : {
             R"({"name":"Air","port":1,"protocolVersion":1})",
             R"({"machineID":null,"name":"Air","port":1,"protocolVersion":1})",
             R"({"machineID":"M","name":5,"port":1,"protocolVersion":1})",
             R"({"machineID":"M","name":"Air","port":1})",
             R"({"machineID":"M","name":"Air","port":1,"protocolVersion":"1"})",
             R"(["M","Air",1,1])",
         }) {
        EXPECT_THROW(PeerIdentity::fromJSON(decoded(text)), PeerCodingError) << text;
    }
}

PeerRecord sampleRecord() {
    // The parsed date is dereferenced without a check, so the literal must stay valid in this
    // form.
    return PeerRecord{MachineID("8E1D"), "Office iMac", "192.168.1.20", 47831, "",
                      *ISO8601::parseInternetDateTime("2026-03-01T08:15:30Z")};
}

TEST(PeerRecord, RoundTripsWithISODatesAndAnEmptyToken) {
    const PeerRecord record = sampleRecord();
    // Keys come out in alphabetical order, not in the order of the fields, and an empty token is
    // written as "" instead of being left out.
    EXPECT_EQ(CanonicalJSON::encode(record.jsonValue()),
              R"({"host":"192.168.1.20","machineID":"8E1D","name":"Office iMac","pairedAt":"2026-03-01T08:15:30Z",)"
              R"("port":47831,"token":""})");
    EXPECT_EQ(PeerRecord::fromJSON(record.jsonValue()), record);
    EXPECT_EQ(record.id(), MachineID("8E1D"));
}

TEST(PeerRecord, ExtraMembersAreDroppedAndAStoredTokenIsKept) {
    const PeerRecord record = PeerRecord::fromJSON(decoded(
        R"({"machineID":"M","name":"","host":"h","port":65535,"token":"t0k","pairedAt":"2026-01-01T00:00:00Z","x":1})"));
    EXPECT_EQ(record.token, "t0k");
    EXPECT_EQ(record.name, "");
    // A member the record does not know is lost once it is read and written again.
    EXPECT_EQ(record.jsonValue().member("x"), nullptr);
}

TEST(PeerRecord, EveryMemberAndTheDateFormAreRequired) {
    const std::string base =
        R"({"machineID":"M","name":"N","host":"h","port":1,"token":"","pairedAt":"2026-01-01T00:00:00Z"})";
    // The untouched text has to decode first, or the failures below would prove nothing about the
    // erased key.
    EXPECT_NO_THROW(PeerRecord::fromJSON(decoded(base)));
    for (const char* key : {"machineID", "name", "host", "port", "token", "pairedAt"}) {
        // Decoded afresh in each round, so that exactly one member is missing at a time.
        JSONValue value = decoded(base);
        value.mutableObject()->erase(key);
        EXPECT_THROW(PeerRecord::fromJSON(value), PeerCodingError) << key;
    }
    JSONValue otherDateForm = decoded(base);
    // A space stands where the T belongs, and the zone is missing.
    otherDateForm.mutableObject()->set("pairedAt", "2026-01-01 00:00:00");
    EXPECT_THROW(PeerRecord::fromJSON(otherDateForm), PeerCodingError);
    JSONValue numericDate = decoded(base);
    // The same instant as in the base text, in Unix seconds: it is refused for being a number, not
    // for its value.
    numericDate.mutableObject()->set("pairedAt", 1767225600);
    EXPECT_THROW(PeerRecord::fromJSON(numericDate), PeerCodingError);
}

TEST(PeerRecord, TheContainingDocumentChoosesTheDateForm) {
    const PeerRecord record = sampleRecord();
    const JSONValue value = record.jsonValue(ISO8601::formatWithFractionalSeconds);
    EXPECT_EQ(*value.member("pairedAt")->stringValue(), "2026-03-01T08:15:30.000Z");
    EXPECT_EQ(PeerRecord::fromJSON(value, ISO8601::parseWithFractionalSeconds), record);
    // Formatter and parser go in pairs: the default parser refuses the ".000" that the other
    // formatter wrote.
    EXPECT_THROW(PeerRecord::fromJSON(value), PeerCodingError);
}

TEST(PeerRecord, EqualityAndHashingCoverEveryField) {
    const PeerRecord a = sampleRecord();
    PeerRecord later = a;
    later.pairedAt += std::chrono::seconds(1);
    PeerRecord withToken = a;
    withToken.token = "x";
    EXPECT_NE(a, later);
    EXPECT_NE(a, withToken);
    // `a` goes in twice and counts once, which needs equal hashes for equal records. The other two
    // share its machine identifier, so equality cannot rest on that alone. The identities below
    // differ only in their protocol version.
    const std::unordered_set<PeerRecord> set{a, later, withToken, a};
    EXPECT_EQ(set.size(), 3u);
    const std::unordered_set<PeerIdentity> identities{{MachineID("M"), "N", 1, 1}, {MachineID("M"), "N", 1, 2}};
    EXPECT_EQ(identities.size(), 2u);
}

}  // namespace
}  // namespace quillmere
