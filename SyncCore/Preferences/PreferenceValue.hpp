#pragma once

#include "Platform/Clock.hpp"
#include "Platform/PropertyList.hpp"
#include "SyncCore/Model/JSONValue.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmere {

// One value of a defaults domain. Booleans, integers and doubles are distinct
// (true, 1 and 1.0 are three different values); dates and data survive only
// between property lists, since JSON keeps them as strings.
class PreferenceValue {
public:
    // In case order: the number of a case is what hashing feeds first.
    enum class Kind { Bool, Int, Double, String, Date, Data, Array, Dict };
    using Array = std::vector<PreferenceValue>;
    // Keys are compared byte for byte.
    using Dict = std::map<std::string, PreferenceValue>;

    PreferenceValue(bool b) noexcept : storage_(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    PreferenceValue(T i) noexcept : storage_(static_cast<std::int64_t>(i)) {}
    PreferenceValue(double d) noexcept : storage_(d) {}
    PreferenceValue(const char* s) : storage_(std::string(s)) {}
    PreferenceValue(std::string s) noexcept : storage_(std::move(s)) {}
    PreferenceValue(std::string_view s) : storage_(std::string(s)) {}
    PreferenceValue(Date d) noexcept : storage_(d) {}
    PreferenceValue(Array a) noexcept : storage_(std::move(a)) {}
    PreferenceValue(Dict d) noexcept : storage_(std::move(d)) {}
    // Bytes are strings in this library, so data needs its own door.
    static PreferenceValue data(std::string bytes) { return PreferenceValue(Bytes{std::move(bytes)}); }

    Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }

    std::optional<bool> boolValue() const noexcept;
    std::optional<std::int64_t> intValue() const noexcept;
    // Only the double case: an int is not widened.
    std::optional<double> doubleValue() const noexcept;
    const std::string* stringValue() const noexcept { return std::get_if<std::string>(&storage_); }
    std::optional<Date> dateValue() const noexcept;
    const std::string* dataValue() const noexcept;
    const Array* arrayValue() const noexcept { return std::get_if<Array>(&storage_); }
    const Dict* dictValue() const noexcept { return std::get_if<Dict>(&storage_); }
    // The member of a dict under `key`; nothing for a missing key or any other case.
    const PreferenceValue* operator[](std::string_view key) const;

    // Nothing when the object, or anything inside it, has no case here (an
    // unsigned integer beyond the signed range, a UID).
    static std::optional<PreferenceValue> fromPlistObject(const PropertyList& object);
    PropertyList plistObject() const;

    // Dates become "2024-03-05T14:07:09Z" (UTC, fraction dropped), data its
    // standard Base64 text; neither comes back from JSON.
    JSONValue jsonValue() const;
    // Nothing when the value is or contains null. Every string stays a string.
    static std::optional<PreferenceValue> fromJSON(const JSONValue& json);

    // The way back for a caller that knows a string stands for a date or data:
    // nothing unless the text is exactly what jsonValue writes for one.
    static std::optional<Date> dateFromJSONText(std::string_view text);
    static std::optional<std::string> dataFromJSONText(std::string_view text);

    // Structural: doubles numerically (NaN unequal to itself, -0.0 equal to
    // 0.0), strings by canonical equivalence, as the platform compares them.
    friend bool operator==(const PreferenceValue& a, const PreferenceValue& b);
    std::size_t hash() const noexcept;

private:
    struct Bytes {
        std::string bytes;
    };
    explicit PreferenceValue(Bytes b) noexcept : storage_(std::move(b)) {}

    static std::optional<PreferenceValue> classifyNumber(const PropertyList& object);

    std::variant<bool, std::int64_t, double, std::string, Date, Bytes, Array, Dict> storage_;
};

// A domain's content, or a set of keys to write: key → value.
using PreferenceValues = PreferenceValue::Dict;

struct PreferenceValueHash {
    std::size_t operator()(const PreferenceValue& v) const noexcept { return v.hash(); }
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::PreferenceValue> {
    std::size_t operator()(const quillmere::PreferenceValue& v) const noexcept { return v.hash(); }
};
