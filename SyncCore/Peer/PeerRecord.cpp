/*
 * Writes a peer record as a JSON object, reads it back and hashes it. The date passes through
 * functions the caller may supply, so the writer and the reader must agree on a form for a record
 * to survive the round trip. Reading throws at the first member that does not fit, so no
 * half-filled record gets out.
 */
#include "SyncCore/Peer/PeerRecord.hpp"

#include "Platform/ISO8601.hpp"
#include "SyncCore/Peer/PeerCodingError.hpp"
#include "SyncCore/Peer/PeerJSONFields.hpp"

namespace quillmere {

// The text has no fraction of a second, so a record whose date carries one compares unequal after
// being written and read back.
std::string PeerRecord::isoDate(Date date) {
    return ISO8601::formatInternetDateTime(date);
}

std::optional<Date> PeerRecord::readISODate(std::string_view text) {
    return ISO8601::parseInternetDateTime(text);
}

JSONValue PeerRecord::jsonValue(const DateWriter& writeDate) const {
    JSONObject object;
    object.set("machineID", machineID.rawValue);
    object.set("name", name);
    object.set("host", host);
    object.set("port", static_cast<std::int64_t>(port));
    object.set("token", token);
    object.set("pairedAt", writeDate(pairedAt));
    return JSONValue(std::move(object));
}

PeerRecord PeerRecord::fromJSON(const JSONValue& value, const DateReader& readDate) {
    const JSONValue::Object& object = PeerJSONFields::object(value, "peer record");
    PeerRecord record;
    record.machineID = MachineID(PeerJSONFields::string(object, "machineID"));
    record.name = PeerJSONFields::string(object, "name");
    record.host = PeerJSONFields::string(object, "host");
    record.port = PeerJSONFields::port(object, "port");
    record.token = PeerJSONFields::string(object, "token");
    // A missing or non-string member throws inside the string reader; text that is not a date
    // comes back as an empty optional and is turned into the same kind of exception below.
    const std::optional<Date> pairedAt = readDate(PeerJSONFields::string(object, "pairedAt"));
    if (!pairedAt) throw PeerCodingError("'pairedAt' is not a date in the expected form");
    record.pairedAt = *pairedAt;
    return record;
}

}  // namespace quillmere

namespace {

void combineRecordHash(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t std::hash<quillmere::PeerRecord>::operator()(const quillmere::PeerRecord& record) const noexcept {
    std::size_t seed = std::hash<quillmere::MachineID>{}(record.machineID);
    combineRecordHash(seed, std::hash<std::string>{}(record.name));
    combineRecordHash(seed, std::hash<std::string>{}(record.host));
    combineRecordHash(seed, std::hash<std::uint16_t>{}(record.port));
    combineRecordHash(seed, std::hash<std::string>{}(record.token));
    // The raw tick count is hashed, so it tells dates apart as finely as equality does.
    combineRecordHash(seed, std::hash<std::int64_t>{}(record.pairedAt.time_since_epoch().count()));
    return seed;
}
