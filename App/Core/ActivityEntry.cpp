/*
 * Builds activity log lines, converts them to and from JSON objects, and hashes them. fromJSON
 * accepts a value only if all four members are strings that parse, and it builds the entry last,
 * so no half-read entry ever exists.
 */
#include "App/Core/ActivityEntry.hpp"

#include "App/Core/ISOCoders.hpp"
#include "App/Core/RecordList.hpp"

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
    return "info";
}

// Searches through rawValue, so each spelling is written once. A new kind must be added to this
// list too, or its saved lines would be rejected.
std::optional<ActivityEntry::Kind> ActivityEntry::kindFromRawValue(std::string_view raw) {
    for (Kind kind : {Kind::info, Kind::success, Kind::failure}) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

JSONValue ActivityEntry::toJSON() const {
    return JSONValue::object({{"id", id.uuidString()},
                              {"date", ISOCoders::encodeDate(date)},
                              {"kind", rawValue(kind)},
                              {"text", text}});
}

namespace {

// The order matches the key strings below, because members are looked up by enumerator:
// EntryKey::kind is 2, and "kind" is at index 2.
enum class EntryKey { date, id, kind, text };
using EntryMembers = RecordList::Members<EntryKey, 4>;
constexpr auto entryKeys = EntryMembers::keys({"date", "id", "kind", "text"});

}  // namespace

std::optional<ActivityEntry> ActivityEntry::fromJSON(const JSONValue& value) {
    const JSONObject* object = value.objectValue();
    if (!object) return std::nullopt;
    const EntryMembers members(*object, entryKeys);
    // A missing member and one that isn't a string both end as null here, so a single check below
    // covers both cases.
    const auto text = [&](EntryKey key) -> const std::string* {
        const JSONValue* member = members[key];
        return member ? member->stringValue() : nullptr;
    };
    const std::string* idText = text(EntryKey::id);
    const std::string* dateText = text(EntryKey::date);
    const std::string* kindText = text(EntryKey::kind);
    const std::string* lineText = text(EntryKey::text);
    if (!idText || !dateText || !kindText || !lineText) return std::nullopt;
    const auto id = UUID::parse(*idText);
    const auto date = ISOCoders::decodeDate(*dateText);
    const auto kind = kindFromRawValue(*kindText);
    // All three parses have run by now; this test must come before the dereferences below, which
    // need a value in each.
    if (!id || !date || !kind) return std::nullopt;
    return ActivityEntry{*id, *date, *kind, *lineText};
}

std::size_t ActivityEntryHash::operator()(const ActivityEntry& entry) const noexcept {
    std::size_t seed = 0;
    // Feeds the old seed, shifted both ways, into each step, so the same values mixed in another
    // order generally give another hash.
    const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    for (auto byte : entry.id.bytes) mix(byte);
    mix(std::hash<Date::rep>{}(entry.date.time_since_epoch().count()));
    mix(static_cast<std::size_t>(entry.kind));
    mix(std::hash<std::string>{}(entry.text));
    return seed;
}

}  // namespace quillmere
