/*
 * Implements a JSON value as a tagged union and a JSON object as a vector sorted by key bytes.
 * Lookup first tries the exact bytes by binary search, then the key's NFC form, then the alias
 * table, which leads from an NFC form to the spelling stored. Adding and removing members must
 * keep the vector and that table in step, since lookup and equality take short cuts when there is
 * no table. Equality treats canonically equivalent text as the same, and hashing normalises text
 * so that equal values hash alike.
 */
#include "SyncCore/Model/JSONValue.hpp"

#include "Platform/UnicodeText.hpp"
#include "SyncCore/Model/SnapshotError.hpp"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>

namespace quillmere {

namespace {

bool keyLess(const JSONObject::Member& a, const JSONObject::Member& b) {
    // std::string compares chars; compare as unsigned bytes for scalar order.
    const auto n = std::min(a.first.size(), b.first.size());
    const int c = n == 0 ? 0 : std::memcmp(a.first.data(), b.first.data(), n);
    return c != 0 ? c < 0 : a.first.size() < b.first.size();
}

bool byteLess(std::string_view a, std::string_view b) {
    const auto n = std::min(a.size(), b.size());
    // With an empty text there is nothing to compare, and a string_view's data may then be null,
    // which memcmp must not be given. On a common prefix the shorter text comes first.
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    return c != 0 ? c < 0 : a.size() < b.size();
}

// UnicodeText::isASCII a word at a time, for the many short keys of a decoded object.
bool isASCIIKey(std::string_view key) noexcept {
    // Gathers the bits of all bytes and tests each byte's top bit once at the end. An 11-byte key
    // takes one word and three single bytes; an empty key counts as ASCII.
    std::size_t i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= key.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.data() + i, 8);
        high |= word;
    }
    for (; i < key.size(); ++i) high |= static_cast<unsigned char>(key[i]);
    return (high & 0x8080808080808080ULL) == 0;
}

// The result depends on the order of mixing, which suits arrays; objects need the sum used in
// hash().
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

struct JSONObject::Aliases {
    // (NFC form, stored key), in byte order of the NFC form; each form once.
    std::vector<std::pair<std::string, std::string>> entries;

    auto lowerBound(std::string_view normal) const {
        return std::lower_bound(entries.begin(), entries.end(), normal,
                                [](const auto& entry, std::string_view x) { return byteLess(entry.first, x); });
    }
    auto lowerBound(std::string_view normal) {
        return std::lower_bound(entries.begin(), entries.end(), normal,
                                [](const auto& entry, std::string_view x) { return byteLess(entry.first, x); });
    }
};

// Defined here because Aliases is complete only in this file; the header can then default the
// destructor and moves.
void JSONObject::AliasesDeleter::operator()(Aliases* aliases) const noexcept { delete aliases; }

// Members may come in any order, since set() places each one. contains() also catches a repeat
// that is only canonically equivalent.
JSONObject::JSONObject(std::initializer_list<Member> members) {
    for (const auto& m : members) {
        if (contains(m.first)) {
            std::abort();  // a literal that repeats a key is a programming error
        }
        set(m.first, m.second);
    }
}

JSONObject::JSONObject(const JSONObject& other)
    : members_(other.members_), aliases_(other.aliases_ ? new Aliases(*other.aliases_) : nullptr) {}

// The copy is finished before the old members go. If copying throws, this object is unchanged, and
// `other` may sit inside one of its own values.
JSONObject& JSONObject::operator=(const JSONObject& other) {
    if (this != &other) {
        JSONObject copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The assertion checks strictly ascending order, which also rules out repeats, but not NFC. No
// alias is recorded, so the caller's promise about NFC is what keeps equivalent spellings
// findable.
JSONObject JSONObject::fromCanonicalMembers(std::vector<Member>&& members) noexcept {
    JSONObject object;
    object.members_ = std::move(members);
    assert(std::adjacent_find(object.members_.begin(), object.members_.end(),
                              [](const Member& a, const Member& b) { return !keyLess(a, b); }) ==
           object.members_.end());
    return object;
}

JSONObject JSONObject::fromMembers(std::vector<Member>&& members) {
    JSONObject object;
    std::vector<Member>& out = object.members_;
    // Keys in NFC are equivalent exactly when their bytes are equal.
    std::vector<std::size_t> unnormal;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!isASCIIKey(members[i].first) && !UnicodeText::isNFC(members[i].first)) unnormal.push_back(i);
    }
    if (unnormal.empty()) {
        // Text we wrote ourselves is already in order with each key once.
        if (std::adjacent_find(members.begin(), members.end(), [](const Member& a, const Member& b) {
                return !keyLess(a, b);
            }) == members.end()) {
            out = std::move(members);
            return object;
        }
        // Sort once, through indices so that each member moves only once,
        // keeping reading order among equal keys; then the last value of each
        // run wins.
        std::vector<std::size_t> order(members.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // The index breaks ties, so equal keys keep reading order: b:1, a:2, b:3 is visited as
        // a:2, b:1, b:3 and ends as a:2, b:3.
        std::sort(order.begin(), order.end(), [&members](std::size_t a, std::size_t b) {
            const int c = members[a].first.compare(members[b].first);  // as unsigned bytes
            return c != 0 ? c < 0 : a < b;
        });
        out.reserve(members.size());
        for (const std::size_t i : order) {
            if (!out.empty() && out.back().first == members[i].first) {
                out.back().second = std::move(members[i].second);
            } else {
                out.push_back(std::move(members[i]));
            }
        }
        return object;
    }
    // Equivalent keys share one NFC form: normalise each key not in NFC once
    // and group by that form, instead of comparing every key with every other.
    std::vector<std::string> computed(unnormal.size());
    // These views point into `computed` and into the members' keys. `computed` has its full size
    // from the start, so filling it never moves the strings viewed.
    std::vector<std::string_view> normal(members.size());
    for (std::size_t i = 0, u = 0; i < members.size(); ++i) {
        if (u < unnormal.size() && unnormal[u] == i) {
            computed[u] = UnicodeText::nfc(members[i].first);
            normal[i] = computed[u++];
        } else {
            normal[i] = members[i].first;
        }
    }
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stability keeps reading order within a group. With "e" plus U+0301 set to 1 and then U+00E9
    // set to 2, both have the form U+00E9; the result keeps the two-scalar key with value 2 and
    // lists it under U+00E9.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return byteLess(normal[a], normal[b]); });
    out.reserve(members.size());
    std::vector<std::pair<std::string, std::string>> aliases;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && normal[order[j]] == normal[order[i]]) ++j;
        // The first spelling in reading order stays; the last value wins.
        const std::size_t first = order[i];
        // Has to come before the next line, which moves the key out of `members`.
        if (normal[first] != members[first].first) aliases.emplace_back(normal[first], members[first].first);
        out.emplace_back(std::move(members[first].first), std::move(members[order[j - 1]].second));
        i = j;
    }
    // The groups are in order of NFC form, but members are stored by their own bytes. "e" plus
    // U+0301 starts with 0x65 and sorts before "z", while its form U+00E9 starts with 0xC3 and
    // sorts after it.
    std::sort(out.begin(), out.end(), keyLess);
    if (!aliases.empty()) {
        object.aliases_.reset(new Aliases{std::move(aliases)});  // already in order of the NFC form
    }
    return object;
}

// Compares bytes only and relies on members_ being sorted; -1 means not found.
std::ptrdiff_t JSONObject::exactIndex(std::string_view key) const noexcept {
    const auto it = std::lower_bound(members_.begin(), members_.end(), key,
                                     [](const Member& m, std::string_view x) { return byteLess(m.first, x); });
    return it != members_.end() && it->first == key ? it - members_.begin() : -1;
}

// Returns the position of the member whose key is equal or canonically equivalent to `key`, or -1.
// The cheap checks come first, so an ASCII key in an object without aliases costs a single binary
// search.
std::ptrdiff_t JSONObject::indexOf(std::string_view key) const {
    if (const auto i = exactIndex(key); i >= 0) return i;
    // Two texts in NFC are equivalent only when equal; a key not in NFC can
    // still be equivalent to one that is (U+212A KELVIN SIGN is K).
    const bool normalKey = isASCIIKey(key) || UnicodeText::isNFC(key);
    if (normalKey && !aliases_) return -1;
    std::string computed;
    std::string_view normal = key;
    if (!normalKey) {
        computed = UnicodeText::nfc(key);
        normal = computed;
        if (const auto i = exactIndex(normal); i >= 0) return i;
    }
    if (!aliases_) return -1;
    // Reached when the stored spelling itself is not in NFC: asking for U+00E9 finds the alias,
    // whose second part is the key as stored, and that is searched by its bytes.
    const auto alias = aliases_->lowerBound(normal);
    if (alias == aliases_->entries.end() || alias->first != normal) return -1;
    return exactIndex(alias->second);
}

// The pointer leads into the member vector, so adding or erasing a member can leave it dangling.
const JSONValue* JSONObject::find(std::string_view key) const {
    const auto i = indexOf(key);
    return i < 0 ? nullptr : &members_[static_cast<std::size_t>(i)].second;
}

JSONValue* JSONObject::find(std::string_view key) {
    const auto i = indexOf(key);
    return i < 0 ? nullptr : &members_[static_cast<std::size_t>(i)].second;
}

// Inserts in place to keep the table sorted for its binary search. set() calls this only after
// find() has failed, so the form is not listed yet.
void JSONObject::addAlias(std::string normal, const std::string& key) {
    if (!aliases_) aliases_.reset(new Aliases);
    const auto at = aliases_->lowerBound(normal);
    aliases_->entries.emplace(at, std::move(normal), key);
}

void JSONObject::removeAlias(const std::string& key) {
    if (!aliases_ || isASCIIKey(key) || UnicodeText::isNFC(key)) return;
    const std::string normal = UnicodeText::nfc(key);
    const auto at = aliases_->lowerBound(normal);
    if (at != aliases_->entries.end() && at->first == normal) aliases_->entries.erase(at);
    // Dropping an empty table restores the state that means every key is in NFC, which lets
    // indexOf and equality take their short paths again.
    if (aliases_->entries.empty()) aliases_.reset();
}

// An equivalent key already present keeps its spelling and only its value changes. A new key is
// listed as an alias first if it is not in NFC, because the insertion moves it away.
void JSONObject::set(std::string key, JSONValue value) {
    if (auto* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    if (!isASCIIKey(key) && !UnicodeText::isNFC(key)) addAlias(UnicodeText::nfc(key), key);
    const auto it = std::lower_bound(members_.begin(), members_.end(), key,
                                     [](const Member& m, std::string_view k) { return byteLess(m.first, k); });
    members_.insert(it, Member(std::move(key), std::move(value)));
}

bool JSONObject::erase(std::string_view key) {
    const auto i = indexOf(key);
    if (i < 0) return false;
    // Before the erase, because the reference passed is to the key inside the member about to go.
    removeAlias(members_[static_cast<std::size_t>(i)].first);
    members_.erase(members_.begin() + i);
    return true;
}

std::vector<std::string> JSONObject::keys() const {
    std::vector<std::string> out;
    out.reserve(members_.size());
    for (const auto& m : members_) out.push_back(m.first);
    return out;
}

bool operator==(const JSONObject& a, const JSONObject& b) {
    if (a.members_.size() != b.members_.size()) return false;
    if (!a.aliases_ && !b.aliases_) {
        // Every key in NFC on both sides: equivalent keys are equal bytes, and
        // both are in byte order.
        for (std::size_t i = 0; i < a.members_.size(); ++i) {
            if (a.members_[i].first != b.members_[i].first || !(a.members_[i].second == b.members_[i].second)) {
                return false;
            }
        }
        return true;
    }
    // Sizes are equal and no object holds two equivalent keys, so finding each member of `a` in
    // `b` is enough; no check the other way is needed.
    for (const auto& [key, value] : a.members_) {
        const JSONValue* other = b.find(key);
        if (!other || !(value == *other)) return false;
    }
    return true;
}

JSONValue JSONValue::finiteDouble(double d) {
    if (!std::isfinite(d)) {
        throw SnapshotError::nonFiniteNumber(d);
    }
    return JSONValue(d);
}

// The union starts with no live member, so strings, arrays and objects are constructed in place;
// assigning to them would use an object that does not exist yet.
JSONValue::JSONValue(const JSONValue& other) : kind_(other.kind_) {
    switch (kind_) {
    case Kind::Bool: bool_ = other.bool_; break;
    case Kind::Int: int_ = other.int_; break;
    case Kind::Double: double_ = other.double_; break;
    case Kind::String: new (&string_) std::string(other.string_); break;
    case Kind::Array: new (&array_) Array(other.array_); break;
    case Kind::Object: new (&object_) Object(other.object_); break;
    case Kind::Null: break;
    }
}

// Through a copy made first: `other` may live inside this value.
JSONValue& JSONValue::operator=(const JSONValue& other) {
    if (this != &other) *this = JSONValue(other);
    return *this;
}

// `other` may live inside this value. A value that holds nothing on the heap
// can hold nothing of `other` either.
JSONValue& JSONValue::operator=(JSONValue&& other) noexcept {
    if (this == &other) return *this;
    if (kind_ == other.kind_) {
        switch (kind_) {
        case Kind::Bool: bool_ = other.bool_; break;
        case Kind::Int: int_ = other.int_; break;
        case Kind::Double: double_ = other.double_; break;
        case Kind::String: string_ = std::move(other.string_); break;
        // A container may hold `other`, which ends with what the container
        // held: take it out first.
        case Kind::Array: {
            Array taken(std::move(other.array_));
            array_ = std::move(taken);
            break;
        }
        case Kind::Object: {
            Object taken(std::move(other.object_));
            object_ = std::move(taken);
            break;
        }
        case Kind::Null: break;
        }
        return *this;
    }
    // This value is a scalar or null, so there is nothing to end. The kind is set first because
    // takeFrom chooses by it.
    if (!ownsHeap()) {
        kind_ = other.kind_;
        takeFrom(other);
        return *this;
    }
    // `other` may be an element of the array or object that destroy() ends, as when an array is
    // replaced by a string it contains. Moving it out first keeps it alive.
    JSONValue taken(std::move(other));
    destroy();
    kind_ = taken.kind_;
    takeFrom(taken);
    return *this;
}

// Leaves kind_ naming a value that is gone. The caller must store a new value or be ending this
// one, or the destructor would end it twice.
void JSONValue::destroy() noexcept {
    switch (kind_) {
    case Kind::String: string_.~basic_string(); break;
    case Kind::Array: array_.~Array(); break;
    case Kind::Object: object_.~Object(); break;
    default: break;
    }
}

std::optional<std::int64_t> JSONValue::intValue() const noexcept {
    if (kind_ == Kind::Int) return int_;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const noexcept {
    if (kind_ == Kind::Double) return double_;
    // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
    if (kind_ == Kind::Int) return static_cast<double>(int_);
    return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const noexcept {
    if (kind_ == Kind::Bool) return bool_;
    return std::nullopt;
}

// Equivalent spellings of `key` match too, as in JSONObject::find.
const JSONValue* JSONValue::member(std::string_view key) const {
    const auto* object = objectValue();
    return object ? object->find(key) : nullptr;
}

const JSONValue* JSONValue::element(std::int64_t index) const {
    const auto* array = arrayValue();
    if (!array || index < 0 || static_cast<std::uint64_t>(index) >= array->size()) return nullptr;
    return &(*array)[static_cast<std::size_t>(index)];
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSONValue::Kind::Bool: return *a.boolValue() == *b.boolValue();
    case JSONValue::Kind::Int: return *a.intValue() == *b.intValue();
    case JSONValue::Kind::Double:
        return a.double_ == b.double_;
    case JSONValue::Kind::String: {
        const std::string& x = *a.stringValue();
        const std::string& y = *b.stringValue();
        // Two strings with different bytes can be equal here, so hash() may not use the raw bytes
        // of text that is not in NFC.
        return UnicodeText::canonicallyEquivalent(x, y);
    }
    case JSONValue::Kind::Array: return *a.arrayValue() == *b.arrayValue();
    case JSONValue::Kind::Object: return *a.objectValue() == *b.objectValue();
    case JSONValue::Kind::Null: return true;
    }
    return false;
}

// Keeps the rule that equal values have equal hashes; any change to operator== has to be mirrored
// here.
std::size_t JSONValue::hash() const noexcept {
    static constexpr std::size_t caseNumber[] = {1, 2, 3, 4, 5, 6, 0};  // in Kind order
    std::size_t seed = caseNumber[static_cast<std::size_t>(kind_)];
    switch (kind()) {
    case Kind::Bool: return mix(seed, bool_ ? 1 : 0);
    case Kind::Int: return mix(seed, std::hash<std::int64_t>{}(int_));
    case Kind::Double: {
        const double d = double_;
        // 0.0 and -0.0 are equal but differ in their bits, so both hash as 0.
        const std::uint64_t bits = d == 0.0 ? 0 : std::bit_cast<std::uint64_t>(d);
        return mix(seed, std::hash<std::uint64_t>{}(bits));
    }
    case Kind::String: {
        const std::string& s = string_;
        return mix(seed, UnicodeText::isNFC(s) ? std::hash<std::string_view>{}(s)
                                               : std::hash<std::string>{}(UnicodeText::nfc(s)));
    }
    case Kind::Array: {
        const auto& array = array_;
        seed = mix(seed, array.size());
        for (const auto& e : array) seed = mix(seed, e.hash());
        return seed;
    }
    case Kind::Object: {
        // Equal objects can hold their members in different orders, because a key's spelling
        // decides its place. A sum ignores order, and overflow merely wraps.
        std::size_t combined = 0;  // order-independent
        for (const auto& [k, v] : object_) {
            const std::size_t kh = isASCIIKey(k) || UnicodeText::isNFC(k) ? std::hash<std::string_view>{}(k)
                                                                          : std::hash<std::string>{}(UnicodeText::nfc(k));
            // Mixing key and value before adding ties them together, so exchanging the values of
            // two keys normally changes the hash.
            combined += mix(kh, v.hash());
        }
        return mix(seed, combined);
    }
    case Kind::Null: return seed;
    }
    return seed;
}

}  // namespace quillmere
