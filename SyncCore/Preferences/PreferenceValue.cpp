/*
 * Converts preference values to and from property lists and JSON, and compares and hashes them.
 * Property lists have a kind for each case, but JSON has none for dates and data, so jsonValue
 * writes those as strings and fromJSON gives them back as strings. A caller that expects a date or
 * data then passes the string to dateFromJSONText or dataFromJSONText, which refuse spellings that
 * jsonValue would not write. Equality and hash belong together: whatever compares equal must hash
 * alike, so a change to one needs the matching change in the other.
 */
#include "SyncCore/Preferences/PreferenceValue.hpp"

#include "Platform/Base64.hpp"
#include "Platform/ISO8601.hpp"
#include "Platform/UnicodeText.hpp"

#include <bit>
#include <chrono>

namespace quillmere {

namespace {

// A character's position is the six-bit number it stands for, so the order must not change.
constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes three bytes at a time as one 24-bit number and writes it as four six-bit digits. One or
// two bytes left over are filled up with zero bits, and '=' stands for each missing digit: "Hi" is
// 0x48 0x69, giving n = 0x486900, digits 18, 6 and 36, and so "SGk=".
std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Each byte goes through uint8_t first; where char is signed, a byte of 0x80 or more would
        // otherwise widen with its upper bits set and spoil the digits before it.
        const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += base64Alphabet[(n >> 6) & 63];
        out += base64Alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += rest == 2 ? base64Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Only the exact text base64Encode writes: padded, no line breaks, unused bits zero.
std::optional<std::string> base64DecodeStrict(std::string_view text) {
    // Empty text passes this test, skips the loop and decodes to empty bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding counts only at the end of the last group; an '=' anywhere else is looked up as a
        // digit like any other character.
        const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        // A single '=' must be the fourth character. In "SG=k" the count is also 1, but the '='
        // stands third.
        if (padding == 1 && text[i + 2] == '=') return std::nullopt;
        std::uint32_t n = 0;
        for (int j = 0; j < 4; ++j) {
            int d = 0;
            if (j < 4 - padding) {
                d = Base64::digit(text[i + j]);
                if (d < 0) return std::nullopt;
            }
            // Padded places add a zero digit, so n holds 24 bits whatever the padding and the
            // shifts below stay the same.
            n = (n << 6) | std::uint32_t(d);
        }
        out += char((n >> 16) & 0xFF);
        if (padding < 2) out += char((n >> 8) & 0xFF);
        if (padding < 1) out += char(n & 0xFF);
        // Refuses leftover bits that are not zero. "SGl=" would also yield "Hi", but its third
        // digit is 37 instead of 36, which leaves 0x40 in the low byte; accepting it would give
        // the same bytes two spellings.
        if ((padding == 1 && (n & 0xFF) != 0) || (padding == 2 && (n & 0xFFFF) != 0)) return std::nullopt;
    }
    return out;
}

// Folds value into seed. The two play different parts, so the order in which values are folded in
// affects the result, as the hash of an array needs.
std::size_t mixIn(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

// Like the accessors below, answers only for the exact case held and converts nothing: a stored
// integer 1 gives no boolean and no double.
std::optional<bool> PreferenceValue::boolValue() const noexcept {
    if (const auto* b = std::get_if<bool>(&storage_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> PreferenceValue::intValue() const noexcept {
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) return *i;
    return std::nullopt;
}

std::optional<double> PreferenceValue::doubleValue() const noexcept {
    if (const auto* d = std::get_if<double>(&storage_)) return *d;
    return std::nullopt;
}

std::optional<Date> PreferenceValue::dateValue() const noexcept {
    if (const auto* d = std::get_if<Date>(&storage_)) return *d;
    return std::nullopt;
}

// The pointer leads into this value's own storage, so it must not be used after the value is
// destroyed or assigned to.
const std::string* PreferenceValue::dataValue() const noexcept {
    if (const auto* b = std::get_if<Bytes>(&storage_)) return &b->bytes;
    return nullptr;
}

// Gives null both for a missing key and for a value that is no dictionary. The pointer leads into
// this value, with the same limits on its use as dataValue's.
const PreferenceValue* PreferenceValue::operator[](std::string_view key) const {
    const auto* dict = dictValue();
    if (!dict) return nullptr;
    const auto it = dict->find(std::string(key));
    return it == dict->end() ? nullptr : &it->second;
}

// Property-list numbers keep their kind: a boolean is never an integer, and a
// real stays a double even when it is integral. Integers beyond the signed
// 64-bit range have no case here; taking them as int would change them.
std::optional<PreferenceValue> PreferenceValue::classifyNumber(const PropertyList& object) {
    switch (object.kind()) {
    case PropertyList::Kind::Boolean: return PreferenceValue(*object.booleanValue());
    case PropertyList::Kind::Integer: return PreferenceValue(*object.integerValue());
    case PropertyList::Kind::Real: return PreferenceValue(*object.realValue());
    default: return std::nullopt;
    }
}

std::optional<PreferenceValue> PreferenceValue::fromPlistObject(const PropertyList& object) {
    // Nothing here means either no number at all or a number without a case; the second kind
    // matches no case below and ends in the default, so it is refused and not altered.
    if (auto number = classifyNumber(object)) return number;
    switch (object.kind()) {
    case PropertyList::Kind::String: return PreferenceValue(*object.stringValue());
    case PropertyList::Kind::Date: return PreferenceValue(PropertyList::toDate(*object.dateValue()));
    case PropertyList::Kind::Data: return PreferenceValue::data(*object.dataValue());
    case PropertyList::Kind::Array: {
        Array elements;
        elements.reserve(object.arrayValue()->size());
        for (const auto& element : *object.arrayValue()) {
            auto converted = fromPlistObject(element);
            // One element that can't be converted refuses the whole array, and through the
            // recursion everything that contains it. Dictionaries below do the same.
            if (!converted) return std::nullopt;
            elements.push_back(std::move(*converted));
        }
        return PreferenceValue(std::move(elements));
    }
    case PropertyList::Kind::Dictionary: {
        Dict members;
        for (const auto& [key, value] : *object.dictionaryValue()) {
            auto converted = fromPlistObject(value);
            if (!converted) return std::nullopt;
            members.emplace(key, std::move(*converted));
        }
        return PreferenceValue(std::move(members));
    }
    default: return std::nullopt;
    }
}

// The reverse of fromPlistObject. It has no failing result of its own: each case maps to one
// property-list kind, and containers convert their members recursively.
PropertyList PreferenceValue::plistObject() const {
    switch (kind()) {
    case Kind::Bool: return PropertyList::boolean(std::get<bool>(storage_));
    case Kind::Int: return PropertyList::integer(std::get<std::int64_t>(storage_));
    case Kind::Double: return PropertyList::real(std::get<double>(storage_));
    case Kind::String: return PropertyList::string(std::get<std::string>(storage_));
    case Kind::Date: return PropertyList::date(std::get<Date>(storage_));
    case Kind::Data: return PropertyList::data(std::get<Bytes>(storage_).bytes);
    case Kind::Array: {
        PropertyList::Array elements;
        elements.reserve(std::get<Array>(storage_).size());
        for (const auto& element : std::get<Array>(storage_)) elements.push_back(element.plistObject());
        return PropertyList::array(std::move(elements));
    }
    case Kind::Dict: {
        PropertyList::Dictionary members;
        for (const auto& [key, value] : std::get<Dict>(storage_)) members.emplace(key, value.plistObject());
        return PropertyList::dictionary(std::move(members));
    }
    }
    return PropertyList::boolean(false);  // not reached: every case returns
}

JSONValue PreferenceValue::jsonValue() const {
    switch (kind()) {
    case Kind::Bool: return JSONValue(std::get<bool>(storage_));
    case Kind::Int: return JSONValue(std::get<std::int64_t>(storage_));
    case Kind::Double: return JSONValue(std::get<double>(storage_));
    case Kind::String: return JSONValue(std::get<std::string>(storage_));
    case Kind::Date:
        // JSON dates carry whole seconds, so fractions are lost. The floor goes down before 1970
        // too: half a second before the epoch becomes -1 s, where a plain cast would give 0.
        return JSONValue(ISO8601::formatInternetDateTime(std::chrono::floor<std::chrono::seconds>(std::get<Date>(storage_))));
    case Kind::Data: return JSONValue(base64Encode(std::get<Bytes>(storage_).bytes));
    case Kind::Array: {
        JSONValue::Array elements;
        elements.reserve(std::get<Array>(storage_).size());
        for (const auto& element : std::get<Array>(storage_)) elements.push_back(element.jsonValue());
        return JSONValue(std::move(elements));
    }
    case Kind::Dict: {
        std::vector<JSONObject::Member> members;
        members.reserve(std::get<Dict>(storage_).size());
        for (const auto& [key, value] : std::get<Dict>(storage_)) members.emplace_back(key, value.jsonValue());
        return JSONValue(JSONObject::fromMembers(std::move(members)));
    }
    }
    return JSONValue();  // not reached: every case returns
}

// Works from the JSON kind alone, so a string stays a string even if it reads like a date or
// base64. Null has no case, and one null at any depth refuses the whole value.
std::optional<PreferenceValue> PreferenceValue::fromJSON(const JSONValue& json) {
    switch (json.kind()) {
    case JSONValue::Kind::Bool: return PreferenceValue(*json.boolValue());
    case JSONValue::Kind::Int: return PreferenceValue(*json.intValue());
    case JSONValue::Kind::Double: return PreferenceValue(*json.doubleValue());
    case JSONValue::Kind::String: return PreferenceValue(*json.stringValue());
    case JSONValue::Kind::Array: {
        Array elements;
        elements.reserve(json.arrayValue()->size());
        for (const auto& element : *json.arrayValue()) {
            auto converted = fromJSON(element);
            if (!converted) return std::nullopt;
            elements.push_back(std::move(*converted));
        }
        return PreferenceValue(std::move(elements));
    }
    case JSONValue::Kind::Object: {
        Dict members;
        for (const auto& [key, value] : *json.objectValue()) {
            auto converted = fromJSON(value);
            if (!converted) return std::nullopt;
            members.emplace(key, std::move(*converted));
        }
        return PreferenceValue(std::move(members));
    }
    case JSONValue::Kind::Null: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Date> PreferenceValue::dateFromJSONText(std::string_view text) {
    const auto date = ISO8601::parseInternetDateTime(text);
    // Formatting the parsed date again and comparing leaves one accepted spelling for each date;
    // other forms the parser may take are refused.
    if (!date || ISO8601::formatInternetDateTime(*date) != text) return std::nullopt;
    return date;
}

std::optional<std::string> PreferenceValue::dataFromJSONText(std::string_view text) {
    return base64DecodeStrict(text);
}

bool operator==(const PreferenceValue& a, const PreferenceValue& b) {
    // Different cases are never equal, so integer 1 differs from double 1.0. This also makes every
    // std::get on b below match the case it holds.
    if (a.storage_.index() != b.storage_.index()) return false;
    using Kind = PreferenceValue::Kind;
    switch (a.kind()) {
    case Kind::Bool: return std::get<bool>(a.storage_) == std::get<bool>(b.storage_);
    case Kind::Int: return std::get<std::int64_t>(a.storage_) == std::get<std::int64_t>(b.storage_);
    case Kind::Double: return std::get<double>(a.storage_) == std::get<double>(b.storage_);
    case Kind::String: {
        const auto& x = std::get<std::string>(a.storage_);
        const auto& y = std::get<std::string>(b.storage_);
        // The byte comparison settles the common case; only strings that differ in bytes need the
        // Unicode one. Arrays and dictionaries compare their values through this operator, so the
        // rule holds inside them too.
        return x == y || UnicodeText::canonicallyEquivalent(x, y);
    }
    case Kind::Date: return std::get<Date>(a.storage_) == std::get<Date>(b.storage_);
    case Kind::Data: return std::get<PreferenceValue::Bytes>(a.storage_).bytes == std::get<PreferenceValue::Bytes>(b.storage_).bytes;
    case Kind::Array: return std::get<PreferenceValue::Array>(a.storage_) == std::get<PreferenceValue::Array>(b.storage_);
    case Kind::Dict: return std::get<PreferenceValue::Dict>(a.storage_) == std::get<PreferenceValue::Dict>(b.storage_);
    }
    return false;
}

std::size_t PreferenceValue::hash() const noexcept {
    // Starting from the case's index gives equal payloads of different cases, such as true and 1,
    // different starting points.
    std::size_t seed = std::hash<std::size_t>{}(storage_.index());
    switch (kind()) {
    case Kind::Bool: return mixIn(seed, std::get<bool>(storage_) ? 1 : 0);
    case Kind::Int: return mixIn(seed, std::hash<std::int64_t>{}(std::get<std::int64_t>(storage_)));
    case Kind::Double: {
        const double d = std::get<double>(storage_);
        // The two zeros compare equal but differ in their sign bit, so hashing the raw bits would
        // break the match with operator==.
        const std::uint64_t bits = d == 0.0 ? 0 : std::bit_cast<std::uint64_t>(d);  // -0.0 like 0.0
        return mixIn(seed, std::hash<std::uint64_t>{}(bits));
    }
    case Kind::String: {
        const auto& s = std::get<std::string>(storage_);
        // Hashes the composed form because operator== takes canonically equivalent strings as
        // equal: "é" as one code point and as "e" with a combining accent must hash alike.
        // Composing leaves ASCII unchanged, so that step is skipped for it.
        return mixIn(seed, std::hash<std::string>{}(UnicodeText::isASCII(s) ? s : UnicodeText::nfc(s)));
    }
    case Kind::Date: return mixIn(seed, std::hash<std::int64_t>{}(std::get<Date>(storage_).time_since_epoch().count()));
    case Kind::Data: return mixIn(seed, std::hash<std::string>{}(std::get<Bytes>(storage_).bytes));
    case Kind::Array: {
        const auto& array = std::get<Array>(storage_);
        seed = mixIn(seed, array.size());
        for (const auto& e : array) seed = mixIn(seed, e.hash());
        return seed;
    }
    case Kind::Dict: {
        std::size_t combined = 0;  // independent of member order
        // A sum is the same in any order. Each key is mixed with its own value before adding, so
        // swapping the values of two keys changes the terms and not just their order.
        for (const auto& [k, v] : std::get<Dict>(storage_)) combined += mixIn(std::hash<std::string>{}(k), v.hash());
        return mixIn(seed, combined);
    }
    }
    return seed;
}

}  // namespace quillmere
