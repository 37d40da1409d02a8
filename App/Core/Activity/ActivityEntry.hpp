#pragma once

#include "App/Core/Records/RecordList.hpp"
#include "Platform/Clock.hpp"
#include "Platform/UUID.hpp"
#include "SyncCore/Model/JSONValue.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// One line of the activity log: what the app did, when, and how it went.
struct ActivityEntry {
    enum class Kind { info, success, failure };

    UUID id;
    Date date;
    Kind kind = Kind::info;
    std::string text;

    // A new line with a fresh random identifier.
    static ActivityEntry make(Kind kind, std::string text, Date date);

    // "info", "success", "failure".
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);

    // The file form: "id" (upper-case UUID), "date" (whole-second ISO date with
    // "Z"), "kind", "text".
    JSONValue toJSON() const;
    // Nothing when a key is missing or ill-typed, the id is no UUID (either
    // letter case is read), the date has another form, or the kind is unknown.
    // Other keys are ignored.
    static std::optional<ActivityEntry> fromJSON(const JSONValue& value);
    // The lines of activity.json in file order, read by the same rules, or
    // nothing when any line is unreadable or the text is no JSON array.
    static std::optional<std::vector<ActivityEntry>> decodeList(std::string_view bytes,
                                                                RecordList::Path path = RecordList::Path::direct);

    friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};

struct ActivityEntryHash {
    std::size_t operator()(const ActivityEntry& entry) const noexcept;
};

}  // namespace quillmere
