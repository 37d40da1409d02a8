/*
 * Turns activity log lines into JSON objects and back, and hashes them. Reading starts from a
 * parsed value in fromJSON or from raw bytes in decodeList, and both rely on readEntry, so one set
 * of checks governs them. What toJSON writes is read back by the same four key names.
 */
#include "App/Core/Activity/ActivityEntry.hpp"

#include "App/Core/Records/ISOCoders.hpp"
#include "App/Core/Records/RecordList.hpp"

#include <functional>

namespace quillmere {

ActivityEntry ActivityEntry::make(Kind kind, std::string text, Date date) {
    return ActivityEntry{UUID::random(), date, kind, std::move(text)};
}

std::string_view ActivityEntry::rawValue(Kind kind) {
    switch (kind) {
        case Kind::info:
            return "info";
        case Kind::success:
            return "success";
        case Kind::failure:
            return "failure";
    }
    // Reached only when `kind` holds a value outside the three enumerators, such as one made by a
    // cast.
    return "info";
}

// The match is exact, so "Info" gives nothing. The strings repeat those in rawValue and must
// change with them, or saved lines would no longer be read.
std::optional<ActivityEntry::Kind> ActivityEntry::kindFromRawValue(std::string_view raw) {
    // Every line of the log passes here.
    if (raw == "info") return Kind::info;
    if (raw == "success") return Kind::success;
    if (raw == "failure") return Kind::failure;
    return std::nullopt;
}

JSONValue ActivityEntry::toJSON() const {
    return JSONValue::object({{"id", id.uuidString()},
                              {"date", ISOCoders::encodeDate(date)},
                              {"kind", rawValue(kind)},
                              {"text", text}});
}

namespace {

// The enumerators keep the order of the strings in entryKeys, because fields are looked up by
// enumerator: EntryKey::id is 1, and "id" is at index 1.
enum class EntryKey { date, id, kind, text };
constexpr auto entryKeys = RecordList::Members<EntryKey, 4>::keys({"date", "id", "kind", "text"});

constexpr auto entryPatterns = RecordKeyPattern::of(entryKeys);
constexpr RecordShape entryShape{entryKeys, entryPatterns, {}, entryKeys.size()};

// The one place that says how a line is read from its fields: into `entry`,
// whose every field it sets, or false when the line is unreadable.
bool readEntry(RecordFields fields, ActivityEntry& entry) {
    // A field that isn't a string gives null, but an empty string still counts as present, so a
    // line with empty text is accepted.
    const auto text = [&](EntryKey key) -> const std::string_view* {
        const RecordField& field = fields[key];
        return field.type == RecordField::Type::string ? &field.text : nullptr;
    };
    const auto* idText = text(EntryKey::id);
    const auto* dateText = text(EntryKey::date);
    const auto* kindText = text(EntryKey::kind);
    const auto* lineText = text(EntryKey::text);
    if (!idText || !dateText || !kindText || !lineText) return false;
    const auto id = UUID::parse(*idText);
    if (!id) return false;
    // Fields are filled as the checks pass, so a bad date leaves the new id in `entry`; on false
    // the caller must drop it, as fromJSON does.
    entry.id = *id;
    const auto date = ISOCoders::decodeDate(*dateText);
    if (!date) return false;
    entry.date = *date;
    const auto kind = ActivityEntry::kindFromRawValue(*kindText);
    if (!kind) return false;
    entry.kind = *kind;
    entry.text = *lineText;
    return true;
}

}  // namespace

std::optional<ActivityEntry> ActivityEntry::fromJSON(const JSONValue& value) {
    const JSONObject* object = value.objectValue();
    if (!object) return std::nullopt;
    RecordSlots slots;
    RecordList::fillFields(*object, entryShape, slots);
    ActivityEntry entry;
    if (!readEntry(RecordFields(slots), entry)) return std::nullopt;
    return entry;
}

std::optional<std::vector<ActivityEntry>> ActivityEntry::decodeList(std::string_view bytes, RecordList::Path path) {
    return RecordList::decodeRecords<ActivityEntry>(bytes, entryShape, readEntry, path);
}

std::size_t ActivityEntryHash::operator()(const ActivityEntry& entry) const noexcept {
    std::size_t seed = 0;
    // Each step depends on the seed so far, so order counts. The added constant makes even a zero
    // byte change a seed of 0.
    const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    for (auto byte : entry.id.bytes) mix(byte);
    mix(std::hash<Date::rep>{}(entry.date.time_since_epoch().count()));
    mix(static_cast<std::size_t>(entry.kind));
    mix(std::hash<std::string>{}(entry.text));
    return seed;
}

}  // namespace quillmere
