#pragma once

#include "Platform/Clock.hpp"
#include "SyncCore/Model/JSONValue.hpp"

#include <optional>
#include <string>
#include <string_view>

// The two JSON coders that progress.json and activity.json share: compact
// JSON whose dates are internet date-times in UTC, whole seconds, with "Z".
namespace quillmere::ISOCoders {

// 2024-05-01T09:30:00Z; a fraction of a second is dropped (never rounded up).
std::string encodeDate(Date date);
// The form encodeDate writes (a numeric zone offset is read too); a fraction
// of a second, or anything else, gives nothing.
std::optional<Date> decodeDate(std::string_view text);

// Compact JSON text. Throws SnapshotError::nonFiniteNumber for a non-finite
// number anywhere in the value, which the encoder refuses to write.
std::string encode(const JSONValue& value);
// Strict JSON reader (nesting bounded); throws SnapshotError::malformedJSON.
JSONValue decode(std::string_view bytes);

}  // namespace quillmere::ISOCoders
