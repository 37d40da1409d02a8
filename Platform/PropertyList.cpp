#include "Platform/PropertyList.hpp"

#include "Platform/UnicodeText.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace quillmere {

namespace {

using namespace std::chrono;

// 2001-01-01T00:00:00Z in Unix seconds.
constexpr std::int64_t referenceDateUnixSeconds = 978'307'200;
// Deeper nesting than any real preference file holds; refusing it keeps the
// conversion's recursion bounded.
constexpr int maximumDepth = 512;
constexpr std::size_t maximumInput = std::numeric_limits<std::uint32_t>::max();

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

std::uint64_t readBigEndian(const unsigned char* p, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value = (value << 8) | p[i];
    return value;
}

Node nodeFromSingleObject(std::string_view object) {
    const std::string bytes = singleObjectBinary(object);
    plist_t node = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
    if (!node) throw std::logic_error("property-list library refused a single value");
    return Node(node);
}

// The binary form of one node, and where its (only) top object starts.
std::string singleNodeBinary(plist_t node) {
    Node copy(plist_copy(node));
    char* buffer = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(copy.get(), &buffer, &length);
    std::string bytes = buffer ? std::string(buffer, length) : std::string();
    if (buffer) plist_to_bin_free(buffer);
    return bytes;
}

const unsigned char* topObject(const std::string& bytes) {
    if (bytes.size() < 8 + 32 || bytes.compare(0, 8, "bplist00") != 0) return nullptr;
    const auto* trailer = reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size() - 32;
    const std::size_t offsetSize = trailer[6];
    const std::uint64_t top = readBigEndian(trailer + 16, 8);
    const std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    const std::uint64_t entry = tableOffset + top * offsetSize;
    if (offsetSize == 0 || offsetSize > 8 || entry + offsetSize > bytes.size() - 32) return nullptr;
    const std::uint64_t at = readBigEndian(reinterpret_cast<const unsigned char*>(bytes.data()) + entry, offsetSize);
    if (at >= bytes.size() - 32) return nullptr;
    return reinterpret_cast<const unsigned char*>(bytes.data()) + at;
}

PropertyList::AbsoluteTime readDate(plist_t node) {
    const std::string bytes = singleNodeBinary(node);
    const unsigned char* object = topObject(bytes);
    if (object && object[0] == 0x33 && object + 9 <= reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) {
        return {std::bit_cast<double>(readBigEndian(object + 1, 8))};
    }
    std::int32_t seconds = 0, microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    return {double(seconds) + double(microseconds) / 1e6};
}

PropertyList readInteger(plist_t node) {
    std::uint64_t value = 0;
    plist_get_uint_val(node, &value);
    if (value <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return PropertyList::integer(std::int64_t(value));
    }
    // High bit set: a negative integer, or an unsigned one written in 16 bytes.
    const std::string bytes = singleNodeBinary(node);
    const unsigned char* object = topObject(bytes);
    if (object && object[0] == 0x14) return PropertyList::unsignedInteger(value);
    return PropertyList::integer(std::bit_cast<std::int64_t>(value));
}

std::optional<PropertyList> fromNode(plist_t node, int depth) {
    if (depth > maximumDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PropertyList::boolean(b != 0);
    }
    case PLIST_UINT: return readInteger(node);
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return PropertyList::real(d);
    }
    case PLIST_STRING: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return PropertyList::string(text ? std::string(text, length) : std::string());
    }
    case PLIST_DATE: return PropertyList::date(readDate(node));
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return PropertyList::data(bytes ? std::string(bytes, length) : std::string());
    }
    case PLIST_ARRAY: {
        PropertyList::Array elements;
        const std::uint32_t count = plist_array_get_size(node);
        elements.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            auto element = fromNode(plist_array_get_item(node, i), depth + 1);
            if (!element) return std::nullopt;
            elements.push_back(std::move(*element));
        }
        return PropertyList::array(std::move(elements));
    }
    case PLIST_DICT: {
        PropertyList::Dictionary members;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        bool ok = iterator != nullptr;
        while (ok) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            auto member = fromNode(value, depth + 1);
            if (member && key) {
                members.insert_or_assign(std::string(key), std::move(*member));
            } else {
                ok = false;
            }
            std::free(key);
        }
        std::free(iterator);
        if (!ok) return std::nullopt;
        return PropertyList::dictionary(std::move(members));
    }
    case PLIST_UID: {
        std::uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return PropertyList::uid(value);
    }
    default: return std::nullopt;
    }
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
    case PropertyList::Kind::UID: return Node(plist_new_uid(*value.uidValue()));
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
    if (bytes.empty() || bytes.size() > maximumInput) return std::nullopt;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    plist_t root = nullptr;
    if (plist_is_binary(bytes.data(), length)) {
        plist_from_bin(bytes.data(), length, &root);
    } else {
        plist_from_xml(bytes.data(), length, &root);
    }
    if (!root) return std::nullopt;
    Node owner(root);
    return fromNode(root, 0);
}

std::string PropertyList::binaryData() const { return serialised(*this, plist_to_bin, plist_to_bin_free, "binary"); }

std::string PropertyList::xmlData() const { return serialised(*this, plist_to_xml, plist_to_xml_free, "XML"); }

Date PropertyList::toDate(AbsoluteTime time) {
    // Stored seconds are binary fractions: settle on the microsecond first so a
    // millisecond written by fromDate reads back as itself, then take the
    // millisecond at or before. Beyond what a Date holds, the nearer end stands in.
    constexpr double limit = 9.0e12;  // seconds; microseconds of this still fit in 64 bits
    const double seconds = std::isnan(time.seconds) ? 0.0 : std::clamp(time.seconds, -limit, limit);
    const std::int64_t micro = std::llround(seconds * 1e6) + referenceDateUnixSeconds * 1'000'000;
    const std::int64_t milli = micro >= 0 ? micro / 1000 : -((-micro + 999) / 1000);
    return Date{std::chrono::milliseconds{milli}};
}

PropertyList::AbsoluteTime PropertyList::fromDate(Date date) {
    const std::int64_t ms = date.time_since_epoch().count() - referenceDateUnixSeconds * 1000;
    return {double(ms) / 1000.0};
}

}  // namespace quillmere
