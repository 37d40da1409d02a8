#include "SyncCore/Model/JSONValue.hpp"

#include "Platform/UnicodeText.hpp"
#include "SyncCore/Model/SnapshotError.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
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
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    return c != 0 ? c < 0 : a.size() < b.size();
}

std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

JSONObject::JSONObject(std::initializer_list<Member> members) {
    for (const auto& m : members) {
        if (contains(m.first)) {
            std::abort();  // a literal that repeats a key is a programming error
        }
        set(m.first, m.second);
    }
}

JSONObject JSONObject::fromMembers(std::vector<Member>&& members) {
    JSONObject object;
    const bool allASCII = std::all_of(members.begin(), members.end(),
                                      [](const Member& m) { return UnicodeText::isASCII(m.first); });
    if (!allASCII) {
        for (auto& m : members) {
            object.set(std::move(m.first), std::move(m.second));
        }
        return object;
    }
    // Plain keys: sort once, keeping reading order among equal keys, then let the
    // last value of each run win.
    std::stable_sort(members.begin(), members.end(), keyLess);
    std::vector<Member>& out = object.members_;
    out.reserve(members.size());
    for (auto& m : members) {
        if (!out.empty() && out.back().first == m.first) {
            out.back().second = std::move(m.second);
        } else {
            out.push_back(std::move(m));
        }
    }
    return object;
}

std::ptrdiff_t JSONObject::indexOf(std::string_view key) const {
    const auto it = std::lower_bound(members_.begin(), members_.end(), key,
                                     [](const Member& m, std::string_view k) { return byteLess(m.first, k); });
    if (it != members_.end() && it->first == key) {
        return it - members_.begin();
    }
    if (nonASCIIKeys_ == 0 || UnicodeText::isASCII(key)) {
        // An ASCII key is equivalent only to itself; non-ASCII keys need a
        // non-ASCII partner (NFC of pure ASCII text is itself).
        if (nonASCIIKeys_ == 0) return -1;
        if (UnicodeText::isASCII(key)) return -1;
    }
    const std::string normal = UnicodeText::nfc(key);
    for (std::size_t i = 0; i < members_.size(); ++i) {
        const std::string& k = members_[i].first;
        if (!UnicodeText::isASCII(k) && UnicodeText::nfc(k) == normal) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

const JSONValue* JSONObject::find(std::string_view key) const {
    const auto i = indexOf(key);
    return i < 0 ? nullptr : &members_[static_cast<std::size_t>(i)].second;
}

JSONValue* JSONObject::find(std::string_view key) {
    const auto i = indexOf(key);
    return i < 0 ? nullptr : &members_[static_cast<std::size_t>(i)].second;
}

void JSONObject::set(std::string key, JSONValue value) {
    if (auto* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    const bool ascii = UnicodeText::isASCII(key);
    const auto it = std::lower_bound(members_.begin(), members_.end(), key,
                                     [](const Member& m, std::string_view k) { return byteLess(m.first, k); });
    members_.insert(it, Member(std::move(key), std::move(value)));
    if (!ascii) ++nonASCIIKeys_;
}

bool JSONObject::erase(std::string_view key) {
    const auto i = indexOf(key);
    if (i < 0) return false;
    if (!UnicodeText::isASCII(members_[static_cast<std::size_t>(i)].first)) --nonASCIIKeys_;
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
    if (a.nonASCIIKeys_ == 0 && b.nonASCIIKeys_ == 0) {
        for (std::size_t i = 0; i < a.members_.size(); ++i) {
            if (a.members_[i].first != b.members_[i].first || !(a.members_[i].second == b.members_[i].second)) {
                return false;
            }
        }
        return true;
    }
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

std::optional<std::int64_t> JSONValue::intValue() const noexcept {
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) return *i;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const noexcept {
    if (const auto* d = std::get_if<double>(&storage_)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const noexcept {
    if (const auto* b = std::get_if<bool>(&storage_)) return *b;
    return std::nullopt;
}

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
        return std::get<double>(a.storage_) == std::get<double>(b.storage_);
    case JSONValue::Kind::String: {
        const std::string& x = *a.stringValue();
        const std::string& y = *b.stringValue();
        return UnicodeText::canonicallyEquivalent(x, y);
    }
    case JSONValue::Kind::Array: return *a.arrayValue() == *b.arrayValue();
    case JSONValue::Kind::Object: return *a.objectValue() == *b.objectValue();
    case JSONValue::Kind::Null: return true;
    }
    return false;
}

std::size_t JSONValue::hash() const noexcept {
    static constexpr std::size_t caseNumber[] = {1, 2, 3, 4, 5, 6, 0};  // in Kind order
    std::size_t seed = caseNumber[storage_.index()];
    switch (kind()) {
    case Kind::Bool: return mix(seed, std::get<bool>(storage_) ? 1 : 0);
    case Kind::Int: return mix(seed, std::hash<std::int64_t>{}(std::get<std::int64_t>(storage_)));
    case Kind::Double: {
        const double d = std::get<double>(storage_);
        const std::uint64_t bits = d == 0.0 ? 0 : std::bit_cast<std::uint64_t>(d);
        return mix(seed, std::hash<std::uint64_t>{}(bits));
    }
    case Kind::String: {
        const std::string& s = std::get<std::string>(storage_);
        return mix(seed, std::hash<std::string>{}(UnicodeText::isASCII(s) ? s : UnicodeText::nfc(s)));
    }
    case Kind::Array: {
        const auto& array = std::get<Array>(storage_);
        seed = mix(seed, array.size());
        for (const auto& e : array) seed = mix(seed, e.hash());
        return seed;
    }
    case Kind::Object: {
        std::size_t combined = 0;  // order-independent
        for (const auto& [k, v] : std::get<Object>(storage_)) {
            const std::size_t kh = std::hash<std::string>{}(UnicodeText::isASCII(k) ? k : UnicodeText::nfc(k));
            combined += mix(kh, v.hash());
        }
        return mix(seed, combined);
    }
    case Kind::Null: return seed;
    }
    return seed;
}

}  // namespace quillmere
