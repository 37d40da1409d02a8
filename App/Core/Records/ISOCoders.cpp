/*
 * Thin layer over CanonicalJSON and ISO8601 that fixes how dates and numbers are written. Encoding
 * walks the whole value for non-finite numbers before any text is made; decoding passes straight
 * through.
 */
#include "App/Core/Records/ISOCoders.hpp"

#include "Platform/ISO8601.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/SnapshotError.hpp"

#include <cmath>

namespace quillmere::ISOCoders {

namespace {

void requireFinite(const JSONValue& value) {
    switch (value.kind()) {
        case JSONValue::Kind::Double:
            // JSON has no spelling for NaN or infinity.
            if (const double d = *value.doubleValue(); !std::isfinite(d)) throw SnapshotError::nonFiniteNumber(d);
            return;
        case JSONValue::Kind::Array:
            for (const auto& element : *value.arrayValue()) requireFinite(element);
            return;
        case JSONValue::Kind::Object:
            for (const auto& [key, member] : *value.objectValue()) requireFinite(member);
            return;
        default:
            return;
    }
}

}  // namespace

std::string encodeDate(Date date) {
    // Floor goes towards the past on both sides of 1970: half a second before the epoch becomes
    // 23:59:59, where a plain cast would give 00:00:00.
    return ISO8601::formatInternetDateTime(std::chrono::floor<std::chrono::seconds>(date));
}

std::optional<Date> decodeDate(std::string_view text) { return ISO8601::parseInternetDateTime(text); }

std::string encode(const JSONValue& value) {
    requireFinite(value);
    return CanonicalJSON::encode(value);
}

JSONValue decode(std::string_view bytes) { return CanonicalJSON::decode(bytes); }

}  // namespace quillmere::ISOCoders
