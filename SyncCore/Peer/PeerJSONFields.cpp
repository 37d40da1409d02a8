/*
 * Looks up members of a JSON object and checks their kind, throwing instead of filling in a
 * default. The string and integer readers share one lookup that refuses absent and null members
 * alike, and the port reader narrows what the integer reader accepted. Objects and strings come
 * back by reference, so the JSON value must outlive their use.
 */
#include "SyncCore/Peer/PeerJSONFields.hpp"

#include "SyncCore/Peer/PeerCodingError.hpp"

#include <cmath>

namespace quillmere::PeerJSONFields {

namespace {

const JSONValue& member(const JSONValue::Object& object, std::string_view key) {
    const JSONValue* value = object.find(key);
    if (!value || value->isNull()) throw PeerCodingError("missing '" + std::string(key) + "'");
    return *value;
}

}  // namespace

const JSONValue::Object& object(const JSONValue& value, std::string_view what) {
    const JSONValue::Object* result = value.objectValue();
    if (!result) throw PeerCodingError(std::string(what) + " is not an object");
    return *result;
}

const std::string& string(const JSONValue::Object& object, std::string_view key) {
    const std::string* text = member(object, key).stringValue();
    if (!text) throw PeerCodingError("'" + std::string(key) + "' is not a string");
    return *text;
}

std::int64_t integer(const JSONValue::Object& object, std::string_view key) {
    const JSONValue& value = member(object, key);
    if (value.kind() == JSONValue::Kind::Int) return *value.intValue();
    if (value.kind() == JSONValue::Kind::Double) {
        // 8080.0 is accepted and gives 8080, while 8080.5 differs from its truncation and ends at
        // the throw below.
        const double d = *value.doubleValue();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            return static_cast<std::int64_t>(d);
        }
    }
    throw PeerCodingError("'" + std::string(key) + "' is not a whole number");
}

std::uint16_t port(const JSONValue::Object& object, std::string_view key) {
    const std::int64_t value = integer(object, key);
    // Tested on the 64-bit value, because the cast would turn 65536 into 0; a port of 0 itself
    // passes.
    if (value < 0 || value > 65535) throw PeerCodingError("'" + std::string(key) + "' is out of range");
    return static_cast<std::uint16_t>(value);
}

}  // namespace quillmere::PeerJSONFields
