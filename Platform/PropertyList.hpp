#pragma once

#include "Platform/Clock.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmere {

// A property-list object as preference files and app bundles hold it: what the
// platform's preferences interface hands over. Every kind a binary or XML
// property list can carry has a form here, so a file read and written again
// keeps the values nobody touched exactly as they were.
class PropertyList {
public:
    enum class Kind { Boolean, Integer, UnsignedInteger, Real, String, Date, Data, Array, Dictionary, UID };

    using Array = std::vector<PropertyList>;
    using Dictionary = std::map<std::string, PropertyList>;

    // Seconds since 2001-01-01T00:00:00Z, the reference date of property-list dates.
    struct AbsoluteTime {
        double seconds = 0;
        friend bool operator==(const AbsoluteTime&, const AbsoluteTime&) = default;
    };

    static PropertyList boolean(bool value) { return PropertyList(Storage(std::in_place_index<0>, value)); }
    static PropertyList integer(std::int64_t value) { return PropertyList(Storage(std::in_place_index<1>, value)); }
    // Only for integers above the signed 64-bit range, which files may hold.
    static PropertyList unsignedInteger(std::uint64_t value);
    static PropertyList real(double value) { return PropertyList(Storage(std::in_place_index<3>, value)); }
    static PropertyList string(std::string value) { return PropertyList(Storage(std::in_place_index<4>, std::move(value))); }
    static PropertyList date(AbsoluteTime value) { return PropertyList(Storage(std::in_place_index<5>, value)); }
    static PropertyList date(Date value);
    static PropertyList data(std::string bytes) { return PropertyList(Storage(std::in_place_index<6>, Bytes{std::move(bytes)})); }
    static PropertyList array(Array elements) { return PropertyList(Storage(std::in_place_index<7>, std::move(elements))); }
    static PropertyList dictionary(Dictionary members) { return PropertyList(Storage(std::in_place_index<8>, std::move(members))); }
    static PropertyList uid(std::uint64_t value) { return PropertyList(Storage(std::in_place_index<9>, UIDValue{value})); }

    Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }

    std::optional<bool> booleanValue() const noexcept;
    std::optional<std::int64_t> integerValue() const noexcept;
    std::optional<std::uint64_t> unsignedIntegerValue() const noexcept;
    std::optional<double> realValue() const noexcept;
    const std::string* stringValue() const noexcept { return std::get_if<4>(&storage_); }
    std::optional<AbsoluteTime> dateValue() const noexcept;
    const std::string* dataValue() const noexcept;
    const Array* arrayValue() const noexcept { return std::get_if<7>(&storage_); }
    const Dictionary* dictionaryValue() const noexcept { return std::get_if<8>(&storage_); }
    std::optional<std::uint64_t> uidValue() const noexcept;

    // Exact comparison (reals and dates as IEEE values): used to tell whether a
    // file's content really changed.
    friend bool operator==(const PropertyList&, const PropertyList&) = default;

    // Deeper nesting than any real preference file or app bundle holds.
    static constexpr int maximumDepth = 512;

    // Reads a binary ("bplist00") or XML property list, strictly and in time and
    // memory bounded by its size. Nothing for any other bytes (the other text
    // formats included), for damaged ones, and for values this type can't carry
    // unchanged, so whatever is read can be written back without loss.
    static std::optional<PropertyList> parse(std::string_view bytes);
    // The binary form. Throws std::invalid_argument for content the format
    // can't hold: a dictionary key or string that isWritableText refuses, a
    // date that isKeptDate refuses, or a UID beyond 32 bits.
    std::string binaryData() const;
    // The XML form, for people and tools that read text. Throws
    // std::invalid_argument for what binaryData refuses, for text that XML
    // can't carry (control characters other than tab, line feed and carriage
    // return, U+FFFE and U+FFFF) and for dates outside the years 0 to 9999,
    // which its four-digit years can't carry. A date is written as the whole
    // second at or before it.
    std::string xmlData() const;

    // False for text with a NUL character or bytes that are no well-formed UTF-8.
    static bool isWritableText(std::string_view text);

    // True for dates from the year -32767 to 32767, the range calendar dates are
    // kept in; false beyond it and for NaN.
    static bool isKeptDate(AbsoluteTime time) noexcept;

    // Conversions between property-list dates and the library's dates, exact to
    // the millisecond over the range isKeptDate accepts: a date written by
    // fromDate reads back as itself, and one between milliseconds is taken at
    // the millisecond before it. Beyond the range, the nearer end stands in.
    static Date toDate(AbsoluteTime time);
    static AbsoluteTime fromDate(Date date);

private:
    struct Bytes {
        std::string bytes;
        friend bool operator==(const Bytes&, const Bytes&) = default;
    };
    struct UIDValue {
        std::uint64_t value;
        friend bool operator==(const UIDValue&, const UIDValue&) = default;
    };
    struct Unsigned {
        std::uint64_t value;
        friend bool operator==(const Unsigned&, const Unsigned&) = default;
    };
    using Storage = std::variant<bool, std::int64_t, Unsigned, double, std::string, AbsoluteTime, Bytes, Array,
                                 Dictionary, UIDValue>;

    explicit PropertyList(Storage storage) : storage_(std::move(storage)) {}

    Storage storage_;
};

}  // namespace quillmere
