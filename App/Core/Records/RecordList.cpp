/*
 * Turns parsed JSON objects into the flat slots that a record's reading rules work on, and handles
 * the list file around them. fillFields asks fetchMembers for the members its shape names,
 * converts each to a RecordField, then calls itself for the records held inside. The slots are
 * reused from one record to the next, so each call must overwrite every slot its shape owns.
 */
#include "App/Core/Records/RecordList.hpp"

#include "App/Core/Records/ISOCoders.hpp"
#include "App/Core/Records/SetAside.hpp"
#include "Platform/Logger.hpp"
#include "Platform/PersistentFiles.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace quillmere::RecordList {

namespace {

// Byte order of two short keys, which mostly differ in their first byte: a
// loop the compiler keeps inline beats a call to memcmp here.
int compareKeys(std::string_view a, std::string_view b) noexcept {
    // Compares the common length first; if that is equal, the shorter key sorts first, so "id"
    // comes before "ids".
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Plain char may be signed, so the casts are needed to order bytes from 0x80 up after
        // ASCII, as string_view does.
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// UnicodeText::isASCII kept inline: every key of every record passes here.
bool isASCIIKey(std::string_view key) noexcept {
    // One byte with its top bit set leaves that bit in the result: 0x61 | 0xC3 is 0xE3, which
    // fails the test.
    unsigned char high = 0;
    for (const char c : key) high |= static_cast<unsigned char>(c);
    return high < 0x80;
}

}  // namespace

void fetchMembers(const JSONObject& object, std::span<const std::string_view> keys,
                  std::span<const JSONValue*> found) {
    std::fill(found.begin(), found.end(), nullptr);
    std::size_t k = 0;
    for (const auto& [name, value] : object) {
        // A key spelled outside ASCII may still be equivalent to one of ours:
        // the object itself knows how to find those.
        if (!isASCIIKey(name)) {
            // Starts over with a lookup per key, overwriting earlier matches, because the single
            // pass relies on names that compare byte for byte.
            for (std::size_t i = 0; i < keys.size(); ++i) found[i] = object.find(keys[i]);
            return;
        }
        // Both in byte order.
        int order = 1;
        while (k < keys.size() && (order = compareKeys(keys[k], name)) < 0) ++k;
        // Order is 0 only if the loop stopped on an equal key. Once the keys run out it stays at 1
        // or below 0, so keys[k] is never read past the end.
        if (order == 0) found[k++] = &value;
    }
}

void fillFields(const JSONObject& object, const RecordShape& shape, RecordSlots& slots, std::size_t first) {
    // Sized for the largest record, which avoids an allocation per object; a shape may therefore
    // have at most maximumRecordSlots keys.
    std::array<const JSONValue*, maximumRecordSlots> found{};
    const std::size_t count = shape.keys.size();
    fetchMembers(object, shape.keys, std::span(found).first(count));
    for (std::size_t k = 0; k < count; ++k) {
        RecordField& field = slots[first + k];
        // Clears what the previous record left, so a missing key reads as absent instead of
        // showing an old value.
        field = RecordField{};
        const JSONValue* value = found[k];
        if (!value) continue;
        switch (value->kind()) {
        case JSONValue::Kind::Null: field.type = RecordField::Type::null; break;
        case JSONValue::Kind::String:
            field.type = RecordField::Type::string;
            field.text = *value->stringValue();
            break;
        case JSONValue::Kind::Int:
        case JSONValue::Kind::Double:
            field.type = RecordField::Type::number;
            field.number = *value->doubleValue();
            break;
        case JSONValue::Kind::Object: field.type = RecordField::Type::record; break;
        case JSONValue::Kind::Bool:
        case JSONValue::Kind::Array: field.type = RecordField::Type::other; break;
        }
    }
    // The records held under nested keys; their slots stay empty otherwise.
    for (const RecordShape::Nested& nested : shape.nested) {
        const JSONValue* value = found[nested.key];
        if (value && value->objectValue()) {
            // The inner record's keys land from nested.first on: with first = 5, its key 2 fills
            // slot 7. The ranges in a shape must not overlap, or one record would overwrite
            // another's fields.
            fillFields(*value->objectValue(), *nested.shape, slots, nested.first);
        } else {
            // Covers a missing key as well as null or a value of another type. The count includes
            // deeper records, so nothing from an earlier element survives at any level.
            for (std::size_t i = 0; i < nested.shape->slots; ++i) slots[nested.first + i] = RecordField{};
        }
    }
}

JSONValue decodeDocument(std::string_view bytes) { return ISOCoders::decode(bytes); }

std::optional<std::string> readFile(const std::filesystem::path& file) noexcept {
    try {
        return PersistentFiles::readRegularFile(file);
    } catch (...) {
        // Any failure counts as no file, so load returns an empty list without setting the file
        // aside.
        return std::nullopt;
    }
}

void setAsideDamaged(const std::filesystem::path& file, Date now, const Logger* logger, std::string_view what) noexcept {
    // Done before the logger is looked at, because the next save would otherwise overwrite the
    // damaged file. An empty result means the move failed, and the log then names the original
    // path.
    const auto moved = SetAside::moveDamagedFile(file, now);
    if (!logger) return;
    try {
        // Building the text can throw for lack of memory; inside the try, that costs only the log
        // entry and doesn't escape a noexcept function.
        const std::string list(what);
        logger->log(LogLevel::error,
                    moved ? "Damaged " + list + " moved aside to " + moved->string() + "; starting empty"
                          : "Damaged " + list + " " + file.string() + " couldn't be moved aside; starting empty",
                    {}, "Quillmere");
    } catch (...) {
    }
}

}  // namespace quillmere::RecordList
