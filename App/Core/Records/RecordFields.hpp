#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmere {

// One member of a record as the record's reading rules see it, whichever way
// the record was read: from a JSON document or straight from the file's bytes.
// Strings are views into what was read and live only as long as it does.
struct RecordField {
    enum class Type : std::uint8_t {
        absent,  // no such key
        null,
        string,
        number,  // an integer or a double, as a double
        record,  // an object; its members stand in the slots the shape gives it
        other,   // true, false, an array
    };

    Type type = Type::absent;
    double number = 0;
    std::string_view text;
};

// A key as the direct scan compares it: the key's bytes and the closing
// quotation mark as two little-endian words, with masks of the bytes they
// take. Keys are shorter than 16 bytes (checked when the table is made).
struct RecordKeyPattern {
    std::uint64_t words[2]{};
    std::uint64_t masks[2]{};

    template <std::size_t N>
    static consteval std::array<RecordKeyPattern, N> of(const std::array<std::string_view, N>& keys) {
        std::array<RecordKeyPattern, N> patterns{};
        for (std::size_t k = 0; k < N; ++k) {
            const std::string_view key = keys[k];
            if (key.size() >= 16) throw "keys must be shorter than 16 bytes";
            for (std::size_t i = 0; i <= key.size(); ++i) {
                const auto byte = static_cast<unsigned char>(i < key.size() ? key[i] : '"');
                patterns[k].words[i / 8] |= std::uint64_t{byte} << (8 * (i % 8));
                patterns[k].masks[i / 8] |= std::uint64_t{0xFF} << (8 * (i % 8));
            }
        }
        return patterns;
    }
};

// The keys a record reads, in byte order, and the records it may hold under
// some of them. Each record's fields take one slot per key; a record held
// under a key takes the slots from `first` on.
struct RecordShape {
    struct Nested {
        std::size_t key;  // index into `keys`
        const RecordShape* shape;
        std::size_t first;
    };

    std::span<const std::string_view> keys;
    std::span<const RecordKeyPattern> patterns;  // one per key
    std::span<const Nested> nested;
    std::size_t slots;  // every field of the record and of those it holds

    const RecordShape* nestedAt(std::size_t key, std::size_t& first) const noexcept {
        for (const Nested& n : nested) {
            if (n.key == key) {
                first = n.first;
                return n.shape;
            }
        }
        return nullptr;
    }
};

// The most slots a record takes (a job with its two possible sources).
inline constexpr std::size_t maximumRecordSlots = 32;

using RecordSlots = std::array<RecordField, maximumRecordSlots>;

// The fields of one record, named by an enumeration in the order of its keys.
class RecordFields {
public:
    explicit RecordFields(std::span<const RecordField> slots, std::size_t first = 0) noexcept
        : slots_(slots), first_(first) {}

    template <class Key>
    const RecordField& operator[](Key key) const noexcept {
        return slots_[first_ + static_cast<std::size_t>(key)];
    }

    // The fields of the record held from slot `first` on.
    RecordFields nested(std::size_t first) const noexcept { return RecordFields(slots_, first); }

private:
    std::span<const RecordField> slots_;
    std::size_t first_;
};

}  // namespace quillmere
