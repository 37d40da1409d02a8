#pragma once

#include "App/Core/Records/RecordFields.hpp"
#include "App/Core/Records/RecordScan.hpp"
#include "Platform/Clock.hpp"
#include "SyncCore/Model/JSONValue.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere {

class Logger;

// What progress.json and activity.json have in common: a compact JSON array of
// records, read whole at launch, set aside when damaged.
namespace RecordList {

// The members of `object` under `keys`, which must be in byte order, into the
// same places of `found` (nothing where a key is missing). Members are kept
// in byte order too, so one pass over both finds them all; a key is found as
// JSONObject::find finds it, a differently spelled equivalent included.
void fetchMembers(const JSONObject& object, std::span<const std::string_view> keys,
                  std::span<const JSONValue*> found);

// The keys a record reads, named by an enumeration of the same order.
template <class Key, std::size_t N>
struct Members {
    // `keys` in byte order (checked when the table is made at compile time).
    static consteval std::array<std::string_view, N> keys(std::array<std::string_view, N> names) {
        for (std::size_t i = 1; i < N; ++i) {
            if (!(names[i - 1] < names[i])) throw "keys must be in byte order";
        }
        return names;
    }
};

// The bytes of `file`, or nothing when it is missing or can't be read.
std::optional<std::string> readFile(const std::filesystem::path& file) noexcept;

// Moves a damaged list file aside and logs it as an error naming the list
// ("job list", "activity log") when a logger is given. Never throws.
void setAsideDamaged(const std::filesystem::path& file, Date now, const Logger* logger, std::string_view what) noexcept;

// The list in `file`: empty when the file is missing or unreadable, and empty
// too when it is damaged (which `decodeList` tells by giving nothing), after
// moving it aside so that the next save does not erase it.
template <class Decode>
auto load(const std::filesystem::path& file, Date now, const Logger* logger, std::string_view what, Decode&& decodeList)
    -> typename std::invoke_result_t<Decode&, std::string_view>::value_type {
    const std::optional<std::string> bytes = readFile(file);
    if (!bytes) return {};
    if (auto list = decodeList(std::string_view(*bytes))) return std::move(*list);
    setAsideDamaged(file, now, logger, what);
    return {};
}

// The strict reader both files are read with; throws on malformed text.
JSONValue decodeDocument(std::string_view bytes);

// The records of a JSON array text, each read by `read` (JSONValue → an
// optional record), or nothing when the text is no JSON array or any element
// is not a record.
template <class Read>
auto decode(std::string_view bytes, Read&& read)
    -> std::optional<std::vector<typename std::invoke_result_t<Read&, const JSONValue&>::value_type>> {
    using Record = typename std::invoke_result_t<Read&, const JSONValue&>::value_type;
    JSONValue value;
    try {
        value = decodeDocument(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto* array = value.arrayValue();
    if (!array) return std::nullopt;
    std::vector<Record> records;
    records.reserve(array->size());
    for (const auto& element : *array) {
        auto record = read(element);
        if (!record) return std::nullopt;
        records.push_back(std::move(*record));
    }
    return records;
}

// The fields of `object` as its shape names them, into `slots` from `first`
// on; the members of a record held under a nested key too. Strings are views
// into `object`.
void fillFields(const JSONObject& object, const RecordShape& shape, RecordSlots& slots, std::size_t first = 0);

// Which way a list is read: straight from the bytes, falling back to the full
// reader whenever the direct scan can't tell (what launch does); or only one
// of the two, which tests compare.
enum class Path { direct, directOnly, documentOnly };

// The records of a list file, each made from its fields by `read` (fields
// and a record to set → whether the fields make one): nothing when the file
// is damaged, which only the full reader decides. With Path::directOnly,
// nothing also when the direct scan gives up.
template <class Record, class Read>
std::optional<std::vector<Record>> decodeRecords(std::string_view bytes, const RecordShape& shape, Read&& read,
                                                 Path path = Path::direct) {
    if (path != Path::documentOnly) {
        if (auto records = RecordScan::list<Record>(bytes, shape, read)) return records;
        if (path == Path::directOnly) return std::nullopt;
    }
    RecordSlots slots;
    return decode(bytes, [&](const JSONValue& element) -> std::optional<Record> {
        const JSONObject* object = element.objectValue();
        if (!object) return std::nullopt;
        fillFields(*object, shape, slots);
        Record record;
        if (!read(RecordFields(slots), record)) return std::nullopt;
        return record;
    });
}

}  // namespace RecordList

}  // namespace quillmere
