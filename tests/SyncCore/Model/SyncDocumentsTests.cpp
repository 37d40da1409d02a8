/*
 * Pins the rules for item names, version vectors, snapshots, conflicts and item states, together
 * with the exact JSON they are stored as. Round-trip tests build a value, turn it into JSON text,
 * read it back and compare the result, in several cases also encoding it again to compare bytes.
 * Reader tests spoil a valid document or supply a bad one and compare the whole message, which
 * fixes both the check that fires and its wording. Snapshots sit inside conflicts and item states,
 * and conflicts inside item states, so some messages show how an inner error is passed outward.
 */
#include "Platform/ISO8601.hpp"
#include "Platform/PersistenceError.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/ItemName.hpp"
#include "SyncCore/Model/ItemState.hpp"
#include "SyncCore/Model/Snapshot.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "tests/support/ExpectThrows.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillmere {
namespace {

// Fixed identities, so that expected texts can be written out. They sort in the order A, B, C, and
// the byte-level snapshot test relies on A's counter being written before B's.
const MachineID A("AAAAAAAA-0000-4000-8000-000000000001");
const MachineID B("BBBBBBBB-0000-4000-8000-000000000002");
const MachineID C("CCCCCCCC-0000-4000-8000-000000000003");

// The parser's result is dereferenced without a check, so pass just literals it accepts, with
// fractional seconds as in 08:15:30.250Z.
Date at(const char* text) {
    return *ISO8601::parseWithFractionalSeconds(text);
}

// The pair's const key makes it the map's own element type, so the list can be handed straight to
// the map's constructor. Entries of zero are kept as given, which the comparison tests need.
VersionVector vv(std::initializer_list<std::pair<const MachineID, std::uint64_t>> entries) {
    return VersionVector{std::map<MachineID, std::uint64_t>(entries)};
}

// The error type is named by the caller and must have description(); the callable's type is
// deduced. When nothing is thrown, the marker text makes the comparison with the expected message
// fail. Exceptions of other types pass through.
template <typename E, typename F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.description();
    }
    return "<no error>";
}

TEST(ItemNameTest, FollowsTheNameRule) {
    for (const char* ok : {"dock", "a", "0", "a-b_c.d", "9.x"}) {
        EXPECT_NO_THROW(ItemName::validate(ok)) << ok;
    }
    // Sixty-four characters is the longest name: one leading letter or digit and up to 63 more.
    // The same string with 65 is refused below.
    EXPECT_NO_THROW(ItemName::validate(std::string(64, 'a')));
    // The last entry ends in a newline because $ in some regular expression engines also matches
    // just before a final newline; such a name must still be refused. The accented one shows that
    // letters outside ASCII don't count.
    for (const char* bad : {"", "Dock", ".dock", "-x", "_x", "a b", "a/b", "caf\xC3\xA9", "a\n"}) {
        EXPECT_THROW(ItemName::validate(bad), SnapshotError) << bad;
    }
    EXPECT_THROW(ItemName::validate(std::string(65, 'a')), SnapshotError);
    EXPECT_EQ(errorOf<SnapshotError>([] { ItemName::validate("Dock"); }),
              "Invalid item name 'Dock': must match ^[a-z0-9][a-z0-9._-]{0,63}$");
}

TEST(VersionVectorTest, ComparesWithAbsentCountersAsZero) {
    using O = VersionVector::Ordering;
    // An explicit zero and a missing counter mean the same to compare().
    EXPECT_EQ(vv({{A, 1}}).compare(vv({{A, 1}, {B, 0}})), O::equal);
    EXPECT_EQ(vv({{A, 1}}).compare(vv({{A, 2}})), O::before);
    EXPECT_EQ(vv({{A, 2}}).compare(vv({{A, 1}})), O::after);
    // A is ahead on the left, 2 against 1, and B is ahead on the right, 1 against 0, so neither
    // side comes before the other.
    EXPECT_EQ(vv({{A, 2}, {B, 0}}).compare(vv({{A, 1}, {B, 1}})), O::concurrent);
    EXPECT_EQ(VersionVector::empty().compare(VersionVector::empty()), O::equal);
    EXPECT_EQ(VersionVector::empty().compare(vv({{C, 1}})), O::before);
    EXPECT_TRUE(vv({{A, 2}}).dominatesOrEquals(vv({{A, 1}})));
    EXPECT_TRUE(vv({{A, 2}}).dominatesOrEquals(vv({{A, 2}})));
    // A's lead doesn't help: the left side has no counter for B, which reads as 0 and is below 1.
    EXPECT_FALSE(vv({{A, 2}}).dominatesOrEquals(vv({{B, 1}})));
}

TEST(VersionVectorTest, IncrementsAndMerges) {
    EXPECT_EQ(VersionVector::empty().incremented(A), vv({{A, 1}}));
    EXPECT_EQ(vv({{A, 4}}).incremented(A), vv({{A, 5}}));
    // Merging takes the larger counter for each machine: A is max(3, 1) = 3, while B and C are
    // each present on one side and keep 1 and 2.
    EXPECT_EQ(vv({{A, 3}, {B, 1}}).merged(vv({{A, 1}, {C, 2}})), vv({{A, 3}, {B, 1}, {C, 2}}));
    EXPECT_EQ(vv({{A, 3}})[B], 0u);
}

TEST(VersionVectorTest, CounterAtTheDocumentLimitRefusesToIncrement) {
    const VersionVector full = vv({{A, VersionVector::maximumCounter}});
    // Going past the limit throws instead of wrapping round, since a counter that fell back would
    // make newer vectors compare as older.
    EXPECT_THROW((void)full.incremented(A), std::overflow_error);
    // The limit applies to each counter by itself: with A full, B still goes from 0 to 1.
    EXPECT_EQ(full.incremented(B)[B], 1u);
}

TEST(SnapshotTest, MakeHashesTheCanonicalPayload) {
    const Snapshot s = Snapshot::make("dock", JSONValue::object({{"autohide", true}}), VersionVector::empty(),
                                      at("2026-03-01T08:15:30.250Z"), A);
    // This is the SHA-256 of the text {"autohide":true}, so the item name, vector, time and writer
    // take no part in the hash.
    EXPECT_EQ(s.hash, "48198144d6ec5d77d2033a9a4a928c11bd320152c9e523cecc515e2e63c22c7d");
    EXPECT_NO_THROW(s.verifyHash());
    Snapshot changed = s;
    // Changing the payload directly leaves the stored hash as it was, so the two no longer agree
    // until verifyHash is asked.
    changed.payload = JSONValue::object({{"autohide", false}});
    testkit::expectThrows<SnapshotError>([&] {
        changed.verifyHash();
    }, [&](const SnapshotError& e) {
        EXPECT_EQ(e.kind(), SnapshotError::Case::hashMismatch);
        // The expected side is the hash stored in the snapshot, the actual side the one computed
        // afresh from its payload.
        EXPECT_EQ(e.expected(), s.hash);
        EXPECT_EQ(e.actual(), payloadHash(changed.payload));
    });
    // The name rule is applied when a snapshot is made, not just when one is read.
    EXPECT_THROW(Snapshot::make("Dock", nullptr, {}, {}, A), SnapshotError);
}

TEST(SnapshotTest, DocumentRoundTripsByteExactly) {
    const Snapshot s = Snapshot::make("dock", JSONValue::object({{"tiles", JSONValue::array({"a", 1, 2.5})}}),
                                      vv({{A, 3}, {B, 1}}), at("2026-03-01T08:15:30.250Z"), A);
    const std::string bytes = Snapshot::JSONCoder{}.encode(s);
    // The hash comes first because members are written in sorted order. Its digits aren't spelled
    // out here; the search that follows covers the text from the item onward.
    EXPECT_EQ(bytes.substr(0, 9), "{\"hash\":\"");
    EXPECT_NE(bytes.find("\"item\":\"dock\",\"payload\":{\"tiles\":[\"a\",1,2.5]},\"vector\":{\"" + A.rawValue +
                         "\":3,\"" + B.rawValue + "\":1},\"writtenAt\":\"2026-03-01T08:15:30.250Z\",\"writtenBy\":\"" +
                         A.rawValue + "\"}"),
              std::string::npos)
        << bytes;
    const Snapshot back = Snapshot::JSONCoder{}.decode(bytes);
    EXPECT_EQ(back, s);
    // Comparing bytes as well as values catches a change in number form or member order that
    // equality of the two snapshots might not show.
    EXPECT_EQ(Snapshot::JSONCoder{}.encode(back), bytes);
}

TEST(SnapshotTest, ReaderReportsTheFirstProblemInOrder) {
    const JSONValue good = Snapshot::make("dock", 1, vv({{A, 1}}), at("2026-03-01T08:15:30.250Z"), A).jsonValue();
    // Both helpers edit a copy of the valid document, so each row differs from it in a single
    // member. Setting a name that isn't there adds it, which the extra-member check further down
    // uses.
    const auto without = [&](const char* key) {
        JSONValue d = good;
        d.mutableObject()->erase(key);
        return d;
    };
    const auto with = [&](const char* key, JSONValue value) {
        JSONValue d = good;
        d.mutableObject()->set(key, std::move(value));
        return d;
    };
    // A counter must be stored as an integer: 2.0 is refused although its value is whole, and so
    // is -1. A time without fractional seconds is refused too.
    const struct {
        JSONValue document;
        const char* message;
    } cases[] = {
        {JSONValue::array({}), "Malformed Snapshot document: Top-level value is not an object"},
        {without("item"), "Malformed Snapshot document: Missing or non-string 'item'"},
        {with("item", "Dock"), "Invalid item name 'Dock': must match ^[a-z0-9][a-z0-9._-]{0,63}$"},
        {without("payload"), "Malformed Snapshot document: Missing 'payload'"},
        {with("hash", 5), "Malformed Snapshot document: Missing or non-string 'hash'"},
        {with("vector", JSONValue::array({})), "Malformed Snapshot document: Missing or non-object 'vector'"},
        {with("vector", JSONValue::object({{"K", 2.0}})),
         "Malformed Snapshot document: Vector counter for 'K' is not a non-negative integer"},
        {with("vector", JSONValue::object({{"K", -1}})),
         "Malformed Snapshot document: Vector counter for 'K' is not a non-negative integer"},
        {with("writtenAt", "2026-03-01T08:15:30Z"), "Malformed Snapshot document: Missing or unparseable 'writtenAt'"},
        {without("writtenBy"), "Malformed Snapshot document: Missing or non-string 'writtenBy'"},
        {without("hash"), "Malformed Snapshot document: Missing or non-string 'hash'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf<SnapshotError>([&] { (void)Snapshot::fromJSON(c.document); }), c.message);
    }
    // A null payload is a payload; a wrong hash reads and only verifyHash refuses it.
    EXPECT_NO_THROW((void)Snapshot::fromJSON(with("payload", nullptr)));
    // Reading doesn't check the hash against the payload, nor its length, so whoever needs that
    // assurance has to call verifyHash.
    const Snapshot wrong = Snapshot::fromJSON(with("hash", "00"));
    EXPECT_THROW(wrong.verifyHash(), SnapshotError);
    // Unknown members are ignored, not refused.
    EXPECT_NO_THROW((void)Snapshot::fromJSON(with("extra", true)));
}

TEST(SnapshotTest, SnapshotsDifferingOnlyInTimeShareTheHash) {
    const Snapshot a = Snapshot::make("dock", 1, {}, at("2026-03-01T08:15:30.250Z"), A);
    const Snapshot b = Snapshot::make("dock", 1, {}, at("2026-03-01T08:15:31.250Z"), A);
    // The times are one second apart and equality takes them in, so comparing snapshots and
    // comparing hashes answer different questions.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.hash, b.hash);
}

// Depth counts the arrays themselves: 1 gives [], and 3 gives [[[]]]. Each round wraps the value
// so far in a new array with one element.
JSONValue nestedArrays(int depth) {
    JSONValue value = JSONValue::array({});
    for (int i = 1; i < depth; ++i) value = JSONValue(JSONValue::Array{std::move(value)});
    return value;
}

TEST(SnapshotTest, PayloadsNestOnlyAsDeepAsEveryDocumentCarryingThemCanBeRead) {
    // The deepest allowed payload, in a state file whose conflict carries it
    // three levels down, is exactly as deep as the reader goes.
    const JSONValue deepest = nestedArrays(Snapshot::maximumPayloadDepth);
    EXPECT_NO_THROW(Snapshot::checkPayloadDepth(deepest));
    const Snapshot local = Snapshot::make("dock", deepest, vv({{A, 1}}), at("2026-03-01T08:15:30.000Z"), A);
    const Snapshot remote = Snapshot::make("dock", deepest, vv({{B, 1}}), at("2026-03-01T08:15:31.000Z"), B);
    const Conflict conflict{*UUID::parse("0a1b2c3d-4e5f-4789-abcd-ef0123456789"), "dock", local, remote,
                            at("2026-03-01T08:16:00.000Z"), Conflict::Side::remote, false};
    // The payload lies inside the state, its conflict and the conflict's snapshot. With the 125
    // levels of the payload that makes 3 + 125 = 128 levels for the reader. Raising the payload
    // limit alone would let states be written that can't be read back.
    const ItemState state{"dock", local, "aa", "bb", conflict, {}, {}};
    EXPECT_EQ(ItemState::fromJSON(CanonicalJSON::decode(CanonicalJSON::encode(state.jsonValue()))), state);

    // One level more no longer fits: refused where the payload enters.
    const std::string tooDeep = "Malformed Snapshot document: Payload nests deeper than 125 levels";
    EXPECT_EQ(errorOf<SnapshotError>([&] { Snapshot::checkPayloadDepth(nestedArrays(126)); }), tooDeep);
    JSONObject inObject;
    // The object around 125 arrays is level 126, so objects and arrays count alike.
    inObject.set("k", nestedArrays(125));
    EXPECT_EQ(errorOf<SnapshotError>([&] { Snapshot::checkPayloadDepth(JSONValue(std::move(inObject))); }), tooDeep);
    // Scalars count as a level too.
    JSONValue scalarAtTheBottom = JSONValue::array({1});
    // The start, [1], already has two levels, the array and the number. The loop runs for i = 2 to
    // 125 and adds 124 arrays, which makes 125 arrays with the number as level 126. Without the
    // number, 125 arrays would pass.
    for (int i = 2; i < 126; ++i) scalarAtTheBottom = JSONValue(JSONValue::Array{std::move(scalarAtTheBottom)});
    EXPECT_THROW(Snapshot::checkPayloadDepth(scalarAtTheBottom), SnapshotError);
    EXPECT_NO_THROW(Snapshot::checkPayloadDepth(JSONValue(42)));
}

TEST(SnapshotTest, AWrittenAtBeyondTheFourDigitYearsIsRefusedNotWrittenBack) {
    const JSONValue good = Snapshot::make("dock", 1, vv({{A, 1}}), at("2026-03-01T08:15:30.250Z"), A).jsonValue();
    // The local years have four digits, but the offsets move the instants outside them in UTC. The
    // first falls at 23:59 on the last day of the year before 0000, and the second becomes
    // 10000-01-01T00:00:59.999Z.
    for (const char* text : {"0000-01-01T00:00:00.000+00:01", "9999-12-31T23:59:59.999-00:01"}) {
        JSONValue document = good;
        document.mutableObject()->set("writtenAt", text);
        EXPECT_EQ(errorOf<SnapshotError>([&] { (void)Snapshot::fromJSON(document); }),
                  "Malformed Snapshot document: Missing or unparseable 'writtenAt'")
            << text;
    }
}

// The two vectors are concurrent: local is ahead on A, 2 against 0, and remote on B, 1 against 0.
// The payloads, times and writers differ too, so swapping the two sides would be noticed in a
// comparison.
Conflict sampleConflict() {
    return Conflict{*UUID::parse("0a1b2c3d-4e5f-4789-abcd-ef0123456789"),
                    "dock",
                    Snapshot::make("dock", 1, vv({{A, 2}}), at("2026-03-01T08:15:30.000Z"), A),
                    Snapshot::make("dock", 2, vv({{B, 1}}), at("2026-03-01T08:15:31.000Z"), B),
                    at("2026-03-01T08:16:00.000Z"),
                    Conflict::Side::remote,
                    false};
}

TEST(ItemStateTest, OnlyTheNameWritesTheSmallestDocument) {
    const ItemState state{"dock", {}, {}, {}, {}, {}, {}};
    // Unset members are left out altogether, not written as null.
    EXPECT_EQ(CanonicalJSON::encode(state.jsonValue()), "{\"item\":\"dock\"}");
    EXPECT_EQ(ItemState::fromJSON(CanonicalJSON::decode("{\"item\":\"dock\"}")), state);
}

TEST(ItemStateTest, EveryFieldRoundTrips) {
    // The fields are filled by position. The two hashes and the two times have different values,
    // so a reader or writer that mixed up either pair would fail the round trip.
    const ItemState state{"dock",
                          Snapshot::make("dock", JSONValue::object({{"a", 1}}), vv({{A, 1}}), at("2026-03-01T08:15:30.000Z"), A),
                          "aa",
                          "bb",
                          sampleConflict(),
                          at("2026-03-01T08:15:30.000Z"),
                          at("2026-03-01T09:00:00.000Z")};
    const std::string bytes = CanonicalJSON::encode(state.jsonValue());
    const ItemState back = ItemState::fromJSON(CanonicalJSON::decode(bytes));
    EXPECT_EQ(back, state);
    EXPECT_EQ(CanonicalJSON::encode(back.jsonValue()), bytes);
}

TEST(ItemStateTest, LenientAboutOptionalMembersStrictAboutRequiredOnes) {
    // A hash or time of the wrong JSON type is dropped as if it were absent, and the good member
    // beside it is still read. A time that is a string but can't be parsed is an error instead, as
    // the table shows.
    const ItemState lenient = ItemState::fromJSON(
        CanonicalJSON::decode(R"({"item":"dock","appliedHash":5,"lastSyncedAt":true,"lastLocalHash":"x"})"));
    EXPECT_FALSE(lenient.appliedHash);
    EXPECT_FALSE(lenient.lastSyncedAt);
    EXPECT_EQ(lenient.lastLocalHash, "x");

    // A null lastSynced is not the same as an absent one: it goes to the snapshot reader and is
    // refused there. That reader's message is wrapped in the ItemState text, while the Conflict
    // message comes through unchanged.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"([])", "Malformed ItemState document: Top-level value is not an object"},
        {R"({"item":1})", "Malformed ItemState document: Missing or non-string 'item'"},
        {R"({"item":"Dock"})",
         "Malformed ItemState document: Invalid 'item': Invalid item name 'Dock': must match ^[a-z0-9][a-z0-9._-]{0,63}$"},
        {R"({"item":"dock","lastSynced":null})",
         "Malformed ItemState document: Malformed 'lastSynced': Malformed Snapshot document: Top-level value is not an object"},
        {R"({"item":"dock","lastSyncedAt":"yesterday"})", "Malformed ItemState document: Unparseable 'lastSyncedAt'"},
        {R"({"item":"dock","lastLocalChangeAt":"2026-03-01T08:15:30Z"})",
         "Malformed ItemState document: Unparseable 'lastLocalChangeAt'"},
        {R"({"item":"dock","conflict":{"item":"dock"}})", "Malformed Conflict document: Missing or non-UUID 'id'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf<PersistenceError>([&] { (void)ItemState::fromJSON(CanonicalJSON::decode(c.text)); }),
                  c.message)
            << c.text;
    }
}

TEST(ConflictTest, RoundTripsAndWritesTheIdentifierInUpperCase) {
    const Conflict conflict = sampleConflict();
    const JSONValue document = conflict.jsonValue();
    // The sample was parsed from lower-case digits, so the upper case here comes from the writer.
    EXPECT_EQ(*document.member("id")->stringValue(), "0A1B2C3D-4E5F-4789-ABCD-EF0123456789");
    EXPECT_EQ(*document.member("autoResolution")->stringValue(), "remote");
    EXPECT_EQ(Conflict::fromJSON(CanonicalJSON::decode(CanonicalJSON::encode(document))), conflict);
}

TEST(ConflictTest, ReaderChecksPlainMembersBeforeTheSnapshots) {
    const JSONValue good = sampleConflict().jsonValue();
    // An empty optional removes the member, which differs from setting it to a JSON null.
    const auto with = [&](const char* key, std::optional<JSONValue> value) {
        JSONValue d = good;
        if (value) {
            d.mutableObject()->set(key, *value);
        } else {
            d.mutableObject()->erase(key);
        }
        return d;
    };
    // This document has two faults: no resolvedByUser and a number for local. The table expects
    // the message about resolvedByUser, which shows that the plain member is checked before the
    // snapshot is decoded.
    JSONValue noResolvedBadLocal = with("resolvedByUser", std::nullopt);
    noResolvedBadLocal.mutableObject()->set("local", 5);
    JSONValue noHash = good;
    // The nested snapshot is copied out, stripped of its hash and put back, so the fault lies one
    // level below the conflict's own members.
    JSONValue local = *good.member("local");
    local.mutableObject()->erase("hash");
    noHash.mutableObject()->set("local", local);
    // Presence of local and remote has messages of its own, apart from the one for a snapshot that
    // is there but malformed. The side names are case-sensitive: "Local" is refused. The prefix
    // the messages share is added in the loop.
    const struct {
        JSONValue document;
        const char* message;
    } cases[] = {
        {5, "Top-level value is not an object"},
        {with("id", "not-a-uuid"), "Missing or non-UUID 'id'"},
        {with("item", std::nullopt), "Missing or non-string 'item'"},
        {with("item", "Dock"), "Invalid 'item': Invalid item name 'Dock': must match ^[a-z0-9][a-z0-9._-]{0,63}$"},
        {with("local", std::nullopt), "Missing 'local'"},
        {with("remote", std::nullopt), "Missing 'remote'"},
        {with("detectedAt", "2026-03-01"), "Missing or unparseable 'detectedAt'"},
        {with("autoResolution", "Local"), "Missing or invalid 'autoResolution'"},
        {noResolvedBadLocal, "Missing or non-bool 'resolvedByUser'"},
        {noHash, "Malformed nested snapshot: Malformed Snapshot document: Missing or non-string 'hash'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf<PersistenceError>([&] { (void)Conflict::fromJSON(c.document); }),
                  std::string("Malformed Conflict document: ") + c.message);
    }
}

}  // namespace
}  // namespace quillmere
