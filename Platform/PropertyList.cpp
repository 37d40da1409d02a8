#include "Platform/PropertyList.hpp"

#include "Platform/BinaryPropertyListReader.hpp"
#include "Platform/ISO8601.hpp"
#include "Platform/UnicodeText.hpp"
#include "Platform/XMLPropertyListReader.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quillmere {

namespace {

using namespace std::chrono;

// 2001-01-01T00:00:00Z in Unix seconds.
constexpr std::int64_t referenceDateUnixSeconds = 978'307'200;
// The first and last millisecond of the years a calendar date is kept in, in
// seconds from the reference date.
constexpr std::int64_t earliestKeptSeconds =
    duration_cast<seconds>(sys_days{year{-32767} / January / 1}.time_since_epoch()).count() - referenceDateUnixSeconds;
constexpr std::int64_t latestKeptSeconds =
    duration_cast<seconds>(sys_days{year{32767} / December / 31}.time_since_epoch()).count() + 86'399 -
    referenceDateUnixSeconds;
// The first second of the year 0 and of the year 10000, from the reference
// date: the years the four digits of an XML date can carry.
constexpr std::int64_t firstXMLDateSeconds =
    duration_cast<seconds>(sys_days{year{0} / January / 1}.time_since_epoch()).count() - referenceDateUnixSeconds;
constexpr std::int64_t pastXMLDateSeconds =
    duration_cast<seconds>(sys_days{year{10000} / January / 1}.time_since_epoch()).count() - referenceDateUnixSeconds;

struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// The platform library's accessors for dates take 32-bit seconds and its
// integer accessor drops the sign, yet its nodes hold the full values. A
// one-object binary property list moves such values exactly in either direction.
std::string singleObjectBinary(std::string_view object) {
    std::string bytes = "bplist00";
    bytes += object;
    const std::size_t offsetTable = bytes.size();
    bytes += char(8);  // the only object starts right after the header
    const char trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1,                 // unused, offset and reference sizes
                              0, 0, 0, 0, 0, 0, 0, 1,                 // one object
                              0, 0, 0, 0, 0, 0, 0, 0,                 // the top object is object 0
                              0, 0, 0, 0, 0, 0, 0, char(offsetTable)};  // where the offset table starts
    bytes.append(trailer, sizeof trailer);
    return bytes;
}

void appendBigEndian(std::string& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out += char((value >> shift) & 0xFF);
}

Node nodeFromSingleObject(std::string_view object) {
    const std::string bytes = singleObjectBinary(object);
    plist_t node = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
    if (!node) throw std::logic_error("property-list library refused a single value");
    return Node(node);
}

void requireNoNUL(const std::string& text, const char* what) {
    if (!PropertyList::isWritableText(text)) {
        throw std::invalid_argument(std::string("property lists can't hold a ") + what +
                                    " with a NUL character or bytes that are no UTF-8");
    }
}

Node toNode(const PropertyList& value) {
    switch (value.kind()) {
    case PropertyList::Kind::Boolean: return Node(plist_new_bool(*value.booleanValue() ? 1 : 0));
    case PropertyList::Kind::Integer:
        // Nodes made this way are written as signed 64-bit integers.
        return Node(plist_new_uint(std::bit_cast<std::uint64_t>(*value.integerValue())));
    case PropertyList::Kind::UnsignedInteger: {
        std::string object(1, char(0x14));
        appendBigEndian(object, 0);
        appendBigEndian(object, *value.unsignedIntegerValue());
        return nodeFromSingleObject(object);
    }
    case PropertyList::Kind::Real: return Node(plist_new_real(*value.realValue()));
    case PropertyList::Kind::String:
        requireNoNUL(*value.stringValue(), "string");
        return Node(plist_new_string(value.stringValue()->c_str()));
    case PropertyList::Kind::Date: {
        if (!PropertyList::isKeptDate(*value.dateValue())) {
            throw std::invalid_argument("property lists here hold dates from the year -32767 to 32767 only");
        }
        std::string object(1, char(0x33));
        appendBigEndian(object, std::bit_cast<std::uint64_t>(value.dateValue()->seconds));
        return nodeFromSingleObject(object);
    }
    case PropertyList::Kind::Data: {
        const std::string& bytes = *value.dataValue();
        return Node(plist_new_data(bytes.data(), bytes.size()));
    }
    case PropertyList::Kind::Array: {
        Node array(plist_new_array());
        for (const auto& element : *value.arrayValue()) {
            plist_array_append_item(array.get(), toNode(element).release());
        }
        return array;
    }
    case PropertyList::Kind::Dictionary: {
        Node dictionary(plist_new_dict());
        for (const auto& [key, member] : *value.dictionaryValue()) {
            requireNoNUL(key, "dictionary key");
            plist_dict_set_item(dictionary.get(), key.c_str(), toNode(member).release());
        }
        return dictionary;
    }
    case PropertyList::Kind::UID:
        // The library keeps 32 bits of a UID, as archivers do.
        if (*value.uidValue() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::invalid_argument("property lists hold UIDs of 32 bits only");
        }
        return Node(plist_new_uid(*value.uidValue()));
    }
    throw std::logic_error("unknown property-list kind");
}

// The library's text or binary form of the value, copied out of the buffer the
// library allocated for it.
template <typename Write, typename Release>
std::string serialised(const PropertyList& value, Write write, Release release, const char* form) {
    Node root = toNode(value);
    char* buffer = nullptr;
    std::uint32_t length = 0;
    write(root.get(), &buffer, &length);
    if (!buffer) throw std::runtime_error(std::string("property-list library could not write the ") + form + " form");
    std::string bytes(buffer, length);
    release(buffer);
    return bytes;
}

// The scalar at the start of well-formed UTF-8 text, and its length.
std::pair<char32_t, std::size_t> firstScalar(std::string_view text) noexcept {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t scalar = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length && i < text.size(); ++i) {
        scalar = (scalar << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    return {scalar, length};
}

// XML 1.0 has no way, not even a character reference, to carry the other
// control characters, U+FFFE or U+FFFF: a document holding one is refused by
// every reader, ours included.
void requireXMLCharacters(const std::string& text, const char* what) {
    for (std::size_t i = 0; i < text.size();) {
        const auto [scalar, length] = firstScalar(std::string_view(text).substr(i));
        const bool allowed = scalar == 0x9 || scalar == 0xA || scalar == 0xD || (scalar >= 0x20 && scalar <= 0xD7FF) ||
                             (scalar >= 0xE000 && scalar <= 0xFFFD) || scalar >= 0x10000;
        if (!allowed) {
            char code[8];
            std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(scalar));
            throw std::invalid_argument(std::string("XML property lists can't hold the character U+") + code +
                                        " in a " + what);
        }
        i += length;
    }
}

// Refuses what XML can't carry, and collects the text of every date in the
// order the library writes them: arrays in order, dictionaries in key order.
void requireXMLContent(const PropertyList& value, std::vector<std::string>& dateTexts) {
    if (const std::string* text = value.stringValue()) {
        requireNoNUL(*text, "string");
        requireXMLCharacters(*text, "string");
    } else if (const auto time = value.dateValue()) {
        // The whole second at or before the date, as toDate takes the
        // millisecond at or before it; readers take four-digit years only.
        // NaN fails both comparisons.
        if (!(time->seconds >= double(firstXMLDateSeconds) && time->seconds < double(pastXMLDateSeconds))) {
            throw std::invalid_argument("XML property lists hold dates from the year 0 to 9999 only");
        }
        dateTexts.push_back(ISO8601::formatInternetDateTime(PropertyList::toDate(*time)));
    } else if (const auto* array = value.arrayValue()) {
        for (const auto& element : *array) requireXMLContent(element, dateTexts);
    } else if (const auto* dictionary = value.dictionaryValue()) {
        for (const auto& [key, member] : *dictionary) {
            requireNoNUL(key, "dictionary key");
            requireXMLCharacters(key, "dictionary key");
            requireXMLContent(member, dateTexts);
        }
    }
}

// The library writes a year with no more digits than it has (578 as "578",
// the year 1 as "1"), a form no reader takes, so each date element it wrote
// gets the text collected for it. Strings and keys have their '<' escaped:
// "<date>" in the library's output is always the element.
std::string withXMLDateTexts(std::string xml, const std::vector<std::string>& dateTexts) {
    if (dateTexts.empty()) return xml;
    constexpr std::string_view open = "<date>";
    constexpr std::string_view close = "</date>";
    std::string written;
    written.reserve(xml.size() + dateTexts.size() * 4);
    std::size_t at = 0;
    for (const std::string& text : dateTexts) {
        const std::size_t start = xml.find(open, at);
        const std::size_t end = start == std::string::npos ? start : xml.find(close, start);
        if (end == std::string::npos) {
            throw std::logic_error("property-list library wrote fewer dates than it was given");
        }
        written.append(xml, at, start + open.size() - at);
        written += text;
        at = end;
    }
    written.append(xml, at);
    return written;
}

}  // namespace

bool PropertyList::isWritableText(std::string_view text) {
    // The library would cut the text at a NUL and garble ill-formed UTF-8.
    return text.find('\0') == std::string_view::npos && (UnicodeText::isASCII(text) || UnicodeText::repairUTF8(text) == text);
}

PropertyList PropertyList::unsignedInteger(std::uint64_t value) {
    return PropertyList(Storage(std::in_place_index<2>, Unsigned{value}));
}

PropertyList PropertyList::date(Date value) { return date(fromDate(value)); }

std::optional<bool> PropertyList::booleanValue() const noexcept {
    if (const auto* b = std::get_if<0>(&storage_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> PropertyList::integerValue() const noexcept {
    if (const auto* i = std::get_if<1>(&storage_)) return *i;
    return std::nullopt;
}

std::optional<std::uint64_t> PropertyList::unsignedIntegerValue() const noexcept {
    if (const auto* u = std::get_if<2>(&storage_)) return u->value;
    return std::nullopt;
}

std::optional<double> PropertyList::realValue() const noexcept {
    if (const auto* d = std::get_if<3>(&storage_)) return *d;
    return std::nullopt;
}

std::optional<PropertyList::AbsoluteTime> PropertyList::dateValue() const noexcept {
    if (const auto* t = std::get_if<5>(&storage_)) return *t;
    return std::nullopt;
}

const std::string* PropertyList::dataValue() const noexcept {
    if (const auto* b = std::get_if<6>(&storage_)) return &b->bytes;
    return nullptr;
}

std::optional<std::uint64_t> PropertyList::uidValue() const noexcept {
    if (const auto* u = std::get_if<9>(&storage_)) return u->value;
    return std::nullopt;
}

std::optional<PropertyList> PropertyList::parse(std::string_view bytes) {
    if (bytes.starts_with("bplist")) return BinaryPropertyListReader::read(bytes);
    if (bytes.empty()) return std::nullopt;
    return XMLPropertyListReader::read(bytes);
}

std::string PropertyList::binaryData() const { return serialised(*this, plist_to_bin, plist_to_bin_free, "binary"); }

std::string PropertyList::xmlData() const {
    std::vector<std::string> dateTexts;
    requireXMLContent(*this, dateTexts);
    std::string xml = withXMLDateTexts(serialised(*this, plist_to_xml, plist_to_xml_free, "XML"), dateTexts);
    // A reader turns every carriage return in text into a line feed, so one
    // in a string or key goes as a character reference; the library's own
    // layout has none.
    if (xml.find('\r') == std::string::npos) return xml;
    std::string kept;
    kept.reserve(xml.size() + 16);
    for (const char c : xml) {
        if (c == '\r') {
            kept += "&#13;";
        } else {
            kept += c;
        }
    }
    return kept;
}

bool PropertyList::isKeptDate(AbsoluteTime time) noexcept {
    // NaN fails both comparisons.
    return time.seconds >= double(earliestKeptSeconds) && time.seconds < double(latestKeptSeconds + 1);
}

Date PropertyList::toDate(AbsoluteTime time) {
    const double low = double(earliestKeptSeconds);
    const double high = double(latestKeptSeconds) + 0.999;
    const double s = std::isnan(time.seconds) ? 0.0 : std::clamp(time.seconds, low, high);
    // s * 1000 exactly, as a rounded product and its error: the millisecond at
    // or before the stored value, even where the product alone rounds up to
    // the next one.
    const double product = s * 1000.0;
    const double error = std::fma(s, 1000.0, -product);
    double floored = std::floor(product);
    if (floored == product && error < 0) floored -= 1.0;
    auto milli = std::int64_t(floored);
    // A millisecond has no exact binary form: the value fromDate wrote for the
    // next one may lie just below it.
    if (fromDate(Date{milliseconds{milli + 1 + referenceDateUnixSeconds * 1000}}).seconds <= s) ++milli;
    return Date{milliseconds{milli + referenceDateUnixSeconds * 1000}};
}

PropertyList::AbsoluteTime PropertyList::fromDate(Date date) {
    const std::int64_t ms = date.time_since_epoch().count() - referenceDateUnixSeconds * 1000;
    return {double(ms) / 1000.0};
}

}  // namespace quillmere
