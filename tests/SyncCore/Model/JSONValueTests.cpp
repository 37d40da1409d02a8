/*
 * Checks the JSON value type and its ordered object: typed access, equality, hashing, assignment
 * and key handling. One rule runs through the tests: strings and keys that are canonically
 * equivalent in Unicode are the same, though an object keeps the spelling it was first given.
 * Equality, lookup, erasing and hashing must all follow that rule together, or a value could be
 * equal to another and still not be found in a set. Integers and doubles, by contrast, stay
 * separate kinds even when the numbers agree.
 */
#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "tests/support/ExpectThrows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace quillmere {
namespace {

// These spellings are written as bytes, so no editor or source encoding can normalise them and
// quietly make two of them identical.
const std::string eAcute = "\xC3\xA9";            // U+00E9
const std::string eCombining = "e\xCC\x81";       // U+0065 U+0301, canonically equivalent
const std::string kelvin = "\xE2\x84\xAA";        // U+212A KELVIN SIGN, canonically equivalent to K

// Asking for the wrong kind is an ordinary question, not an error. Booleans and numbers answer
// with an optional; strings, arrays and objects answer with a pointer, null when the kind differs.
// The one conversion allowed is from int to double.
TEST(JSONValueTest, AccessorsAnswerOnlyForTheirCase) {
    const JSONValue i(7);
    const JSONValue d(7.5);
    const JSONValue s("text");
    const JSONValue b(true);
    const JSONValue n(nullptr);
    const JSONValue a = JSONValue::array({1, 2});
    const JSONValue o = JSONValue::object({{"k", 1}});

    EXPECT_EQ(i.intValue(), 7);
    EXPECT_EQ(d.intValue(), std::nullopt);  // a double is not an int, even when integral
    EXPECT_EQ(JSONValue(7.0).intValue(), std::nullopt);
    EXPECT_EQ(i.doubleValue(), 7.0);        // an int converts to double
    EXPECT_EQ(d.doubleValue(), 7.5);
    EXPECT_EQ(s.doubleValue(), std::nullopt);
    EXPECT_EQ(b.boolValue(), true);
    EXPECT_EQ(i.boolValue(), std::nullopt);
    // ASSERT stops the test here, because the next line dereferences the pointer.
    ASSERT_NE(s.stringValue(), nullptr);
    EXPECT_EQ(*s.stringValue(), "text");
    EXPECT_EQ(i.stringValue(), nullptr);
    EXPECT_TRUE(n.isNull());
    EXPECT_TRUE(JSONValue().isNull());
    EXPECT_FALSE(JSONValue(0).isNull());
    EXPECT_EQ(a.arrayValue()->size(), 2u);
    EXPECT_EQ(o.arrayValue(), nullptr);
    EXPECT_EQ(o.objectValue()->size(), 1u);
    EXPECT_EQ(a.objectValue(), nullptr);
}

// element() and member() give null both for a missing entry and for a value of the wrong kind, so
// a caller can't tell the two apart from the result. It must check for null before each
// dereference.
TEST(JSONValueTest, SubscriptsGiveNothingOutsideTheirContainer) {
    const JSONValue a = JSONValue::array({"x", "y"});
    const JSONValue o = JSONValue::object({{"k", "v"}});
    EXPECT_EQ(*a.element(1)->stringValue(), "y");
    EXPECT_EQ(a.element(2), nullptr);
    EXPECT_EQ(a.element(-1), nullptr);
    // The lowest 64-bit integer has no positive counterpart, so an index check that negated its
    // argument would overflow on it.
    EXPECT_EQ(a.element(std::numeric_limits<std::int64_t>::min()), nullptr);
    EXPECT_EQ(o.element(0), nullptr);
    EXPECT_EQ(*o.member("k")->stringValue(), "v");
    EXPECT_EQ(o.member("missing"), nullptr);
    EXPECT_EQ(a.member("k"), nullptr);
    EXPECT_EQ(JSONValue("k").member("k"), nullptr);
}

// finiteDouble() is the checked way in: it throws for infinities and NaN and otherwise gives the
// same value as the constructor.
TEST(JSONValueTest, FiniteDoubleRefusesInfinityAndNaN) {
    EXPECT_EQ(JSONValue::finiteDouble(1.5), JSONValue(1.5));
    const double inf = std::numeric_limits<double>::infinity();
    // The first function must throw a SnapshotError, which the second then inspects. The refused
    // number travels in the error and can be compared here because -inf equals itself; for NaN
    // below only the type is checked.
    testkit::expectThrows<SnapshotError>([&] {
        JSONValue::finiteDouble(-inf);
    }, [&](const SnapshotError& error) {
        EXPECT_EQ(error.kind(), SnapshotError::Case::nonFiniteNumber);
        EXPECT_EQ(error.nonFiniteValue(), -inf);
        EXPECT_EQ(error.description(), "JSONValue cannot represent a non-finite number: -inf");
    });
    EXPECT_THROW(JSONValue::finiteDouble(std::nan("")), SnapshotError);
    // The plain constructor takes any double; the writer turns it into null.
    EXPECT_EQ(JSONValue(inf).kind(), JSONValue::Kind::Double);
}

// Each row is compared in both directions, since equality has to be symmetric. Arrays compare in
// order, objects do not. 0.0 and -0.0 are equal although their bits differ, so a hash taken over
// the raw bits would break the check below.
TEST(JSONValueTest, EqualityIsByCaseAndPayload) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        JSONValue a;
        JSONValue b;
        bool equal;
    } cases[] = {
        {1, 1.0, false},  // int and double never equal
        {0, false, false},
        {nullptr, false, false},
        {0.0, -0.0, true},
        {nan, nan, false},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), true},
        {eAcute, eCombining, true},  // canonical equivalence
        {"K", kelvin, true},
        {"e", eAcute, false},
        {"\xFF", "\xEF\xBF\xBD", true},  // ill-formed bytes are U+FFFD, as written
        {JSONValue::array({1, 2}), JSONValue::array({2, 1}), false},
        {JSONValue::array({1}), JSONValue::array({1, 1}), false},
        {JSONValue::array({eAcute}), JSONValue::array({eCombining}), true},
        {JSONValue::object({{"a", 1}, {"b", 2}}), JSONValue::object({{"b", 2}, {"a", 1}}), true},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1.0}}), false},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1}, {"b", 1}}), false},
        {JSONValue::object({{eAcute, 1}}), JSONValue::object({{eCombining, 1}}), true},
        {JSONValue::object({{"K", 1}}), JSONValue::object({{kelvin, 1}}), true},
        {JSONValue::Array{}, JSONObject{}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
        EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i;
        // Equal values must hash alike. Nothing is asked of unequal ones, as they may collide.
        if (cases[i].equal) {
            EXPECT_EQ(cases[i].a.hash(), cases[i].b.hash()) << "case " << i;
        }
    }
}

// Seven values that look alike, such as null, false and zero, must remain seven entries in a set.
TEST(JSONValueTest, HashesSeparateCasesAndWorkInSets) {
    std::unordered_set<JSONValue, JSONValueHash> set;
    for (const JSONValue& v : {JSONValue(nullptr), JSONValue(false), JSONValue(0), JSONValue(0.0), JSONValue(""),
                               JSONValue(JSONValue::Array{}), JSONValue(JSONObject{})}) {
        set.insert(v);
    }
    EXPECT_EQ(set.size(), 7u);
    // Of these three inserts only one adds an entry: -0.0 equals the 0.0 already there, the
    // combining spelling is new, and the composed one equals it. So 7 becomes 8.
    set.insert(JSONValue(-0.0));
    set.insert(JSONValue(eCombining));
    set.insert(JSONValue(eAcute));
    EXPECT_EQ(set.size(), 8u);
    EXPECT_EQ(set.count(JSONValue::object({{"b", 1}, {eAcute, 2}})), 0u);
    set.insert(JSONValue::object({{"b", 1}, {eAcute, 2}}));
    // The lookup uses another member order and another spelling of the key than the insert did, so
    // the hash may depend on neither.
    EXPECT_EQ(set.count(JSONValue::object({{eCombining, 2}, {"b", 1}})), 1u);
}

// Copies and moves keep the case and the payload, and a value may take one
// that lives inside itself: what it held ends only after the new value is in.
TEST(JSONValueTest, CopiesAndMovesKeepTheValueEvenFromInsideItself) {
    // The string of 40 characters is longer than the inline buffer of the common std::string
    // implementations, so its storage is on the heap, where a wrong copy or a double release would
    // show up in memory checkers.
    const JSONValue samples[] = {JSONValue(true), JSONValue(-7), JSONValue(2.5), JSONValue(std::string(40, 's')),
                                 JSONValue::array({1, "x", JSONValue::array({2})}),
                                 JSONValue::object({{"k", JSONValue::object({{"n", nullptr}})}}), JSONValue()};
    // Seven samples against seven give 49 pairs, so each kind replaces each other kind as well as
    // its own. The target starts out as `onto`, because assigning over a held value has to end
    // that value, which construction does not.
    for (const JSONValue& from : samples) {
        for (const JSONValue& onto : samples) {
            JSONValue copied = onto;
            copied = from;
            EXPECT_EQ(copied, from);
            // A fresh copy to move from: the samples are const and are needed again for later
            // pairs.
            JSONValue source = from;
            JSONValue moved = onto;
            moved = std::move(source);
            EXPECT_EQ(moved, from);
            JSONValue constructed(std::move(moved));
            EXPECT_EQ(constructed, from);
        }
    }

    JSONValue nestedObject = JSONValue::object({{"a", JSONValue::object({{"b", 1}})}, {"z", "tail"}});
    // find() points into the very object being assigned to. Releasing the old members first would
    // destroy {"b":1} before it was read. Afterwards "z" is gone with the rest of the old object.
    nestedObject = std::move(*nestedObject.mutableObject()->find("a"));
    EXPECT_EQ(nestedObject, JSONValue::object({{"b", 1}}));

    JSONValue nestedArray = JSONValue::array({JSONValue::array({std::string(40, 'q')}), 2});
    nestedArray = std::move((*nestedArray.mutableArray())[0]);
    EXPECT_EQ(nestedArray, JSONValue::array({std::string(40, 'q')}));

    // Here the kind changes too: the array is replaced by an object that it holds itself.
    JSONValue otherKind = JSONValue::array({JSONValue::object({{"c", 3}})});
    otherKind = std::move((*otherKind.mutableArray())[0]);
    EXPECT_EQ(otherKind, JSONValue::object({{"c", 3}}));

    JSONValue copiedFromInside = JSONValue::object({{"a", JSONValue::array({1, 2})}});
    // member() gives a const pointer, so this goes through copy assignment, which has to withstand
    // the same overlap.
    copiedFromInside = *copiedFromInside.member("a");
    EXPECT_EQ(copiedFromInside, JSONValue::array({1, 2}));
}

// Scalar order is also the byte order of UTF-8, so "Z" comes before "a". The last two keys are
// U+E000 and U+10000. Sorting by UTF-16 units would swap them, since U+10000 begins there with the
// surrogate D800, which is below E000.
TEST(JSONObjectTest, KeepsKeysInScalarOrder) {
    JSONObject object;
    for (const char* key : {"b", "\xF0\x90\x80\x80", "a", "", "\xEE\x80\x80", "Z", "ab"}) object.set(key, 1);
    EXPECT_EQ(object.keys(),
              (std::vector<std::string>{"", "Z", "a", "ab", "b", "\xEE\x80\x80", "\xF0\x90\x80\x80"}));
}

// Setting a key that is already there under another spelling replaces the value and leaves the
// stored spelling alone. After both calls keys() still shows the combining form, with the value 2.
TEST(JSONObjectTest, EquivalentKeysAreOneKeyWithTheFirstSpelling) {
    JSONObject object;
    object.set(eCombining, 1);
    object.set(eAcute, 2);
    EXPECT_EQ(object.size(), 1u);
    EXPECT_EQ(object.keys(), std::vector<std::string>{eCombining});
    EXPECT_EQ(object.find(eAcute)->intValue(), 2);
    EXPECT_EQ(object.find(eCombining)->intValue(), 2);

    // A non-ASCII key can be equivalent to an ASCII one, both ways round.
    JSONObject ascii;
    ascii.set("K", 1);
    ASSERT_NE(ascii.find(kelvin), nullptr);
    ascii.set(kelvin, 2);
    EXPECT_EQ(ascii.keys(), std::vector<std::string>{"K"});
    EXPECT_EQ(ascii.find("K")->intValue(), 2);

    JSONObject sign;
    sign.set(kelvin, 1);
    ASSERT_NE(sign.find("K"), nullptr);
    sign.set("K", 3);
    EXPECT_EQ(sign.keys(), std::vector<std::string>{kelvin});
    // erase() reports whether it removed something, and it too accepts the other spelling; the
    // repeat below finds nothing.
    EXPECT_TRUE(sign.erase("K"));
    EXPECT_TRUE(sign.empty());
    EXPECT_FALSE(sign.erase("K"));
}

// Takes members in any order, with repeats. "a" is given 2 and then 5, and "b" is given 1 and then
// 3, so the object ends with 5 and 3. The values' order in the input must survive the sorting, or
// an earlier one could win.
TEST(JSONObjectTest, FromMembersSortsOnceAndTheLastValueWins) {
    std::vector<JSONObject::Member> members;
    members.emplace_back("b", 1);
    members.emplace_back("a", 2);
    members.emplace_back("b", 3);
    members.emplace_back("c", 4);
    members.emplace_back("a", 5);
    const JSONObject object = JSONObject::fromMembers(std::move(members));
    EXPECT_EQ(object.keys(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(object.find("a")->intValue(), 5);
    EXPECT_EQ(object.find("b")->intValue(), 3);

    std::vector<JSONObject::Member> unicode;
    unicode.emplace_back(eCombining, 1);
    unicode.emplace_back("z", 2);
    unicode.emplace_back("K", 3);
    unicode.emplace_back(eAcute, 4);
    unicode.emplace_back(kelvin, 5);
    unicode.emplace_back("\xC3\xA0", 6);
    const JSONObject mixed = JSONObject::fromMembers(std::move(unicode));
    // Keys sort by the spelling they are stored in, not by their normal form. The combining key
    // begins with a plain "e" and so stands before "z"; its composed form U+00E9 would come after
    // U+00E0, at the end.
    EXPECT_EQ(mixed.keys(), (std::vector<std::string>{"K", "e\xCC\x81", "z", "\xC3\xA0"}));
    EXPECT_EQ(mixed.find(eAcute)->intValue(), 4);
    EXPECT_EQ(mixed.find(kelvin)->intValue(), 5);
    EXPECT_EQ(mixed.find("\xC3\xA0")->intValue(), 6);
    EXPECT_EQ(mixed.find("a\xCC\x80")->intValue(), 6);
    EXPECT_EQ(mixed, JSONObject::fromMembers({{"\xC3\xA0", 6}, {"z", 2}, {eAcute, 4}, {kelvin, 5}}));
}

// Each key enters with one look at its own normal form, never at every other
// key's: at this size an object that normalised all stored keys on each new
// one (about 5 * 10^7 normalisations) would not finish.
TEST(JSONObjectTest, ManyNonASCIIKeysAreSetAndFoundByTheirOwnNormalForm) {
    constexpr int count = 10000;
    // Pads the number to five digits, so 7 becomes "00007". The numbers must stay below 100000:
    // with six digits the unsigned subtraction would wrap round and ask for a huge string.
    const auto name = [](const std::string& e, int n) {
        std::string digits = std::to_string(n);
        return e + std::string(5 - digits.size(), '0') + digits;
    };
    JSONObject object;
    for (int n = 0; n < count; ++n) object.set(name(eAcute, n), n);
    // Keys not in NFC: found under either spelling, keeping their own.
    for (int n = count; n < count + 500; ++n) object.set(name(eCombining, n), n);
    ASSERT_EQ(object.size(), static_cast<std::size_t>(count + 500));
    for (const int n : {0, 1, 4711, count - 1}) {
        ASSERT_NE(object.find(name(eAcute, n)), nullptr);
        EXPECT_EQ(object.find(name(eAcute, n))->intValue(), n);
        EXPECT_EQ(object.find(name(eCombining, n))->intValue(), n);
    }
    EXPECT_EQ(object.find(name(eAcute, count + 7))->intValue(), count + 7);
    // Stored in the combining form, set in the composed one: the value changes and the count stays
    // at 10500.
    object.set(name(eAcute, count + 7), -1);
    EXPECT_EQ(object.size(), static_cast<std::size_t>(count + 500));
    EXPECT_EQ(object.find(name(eCombining, count + 7))->intValue(), -1);
    EXPECT_TRUE(object.contains(name(eCombining, count + 7)));
    // Stored numbers end at 10499, so 10600 is missing under either spelling.
    EXPECT_EQ(object.find(name(eAcute, count + 600)), nullptr);

    // A copy is equal and independent; erasing under the other spelling works.
    JSONObject copy = object;
    EXPECT_EQ(copy, object);
    EXPECT_TRUE(copy.erase(name(eAcute, count + 7)));
    EXPECT_EQ(copy.find(name(eCombining, count + 7)), nullptr);
    EXPECT_NE(object.find(name(eCombining, count + 7)), nullptr);
    EXPECT_FALSE(copy == object);
    copy.set(name(eAcute, count + 7), -1);
    EXPECT_EQ(copy, object);  // the same key and value under another spelling
    // The copy now holds this key in its composed form, which sorts to another place than the
    // combining form in the original. Equal hashes therefore can't come from simply hashing keys
    // in stored order.
    EXPECT_EQ(JSONValue(copy).hash(), JSONValue(object).hash());
}

// A repeated key in a literal ends the process, unlike fromMembers(), where the last value wins.
// Equivalent spellings count as repeats too. EXPECT_DEATH runs the statement in a child process,
// and GoogleTest runs suites whose names end in DeathTest before the others.
TEST(JSONObjectDeathTest, LiteralWithARepeatedKeyStopsTheProgram) {
    EXPECT_DEATH(JSONValue::object({{"a", 1}, {"a", 2}}), "");
    EXPECT_DEATH(JSONValue::object({{eAcute, 1}, {eCombining, 2}}), "");
}

}  // namespace
}  // namespace quillmere
