#pragma once

#include "App/Core/Records/RecordFields.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

// Reads a list of records straight from the bytes of a file our own writer
// made, with no JSON document in between: `[`, records separated by `,`, `]`,
// each record `{"key":value,...}` with its keys in strictly increasing byte
// order, every key one of its shape's, and values that are strings without
// escapes or control bytes (their UTF-8 checked as the JSON reader checks it),
// null, numbers the reader turns into the same double, or, under the keys the
// shape says, one record of its own. Anything else (whitespace, an escape, an
// unknown, repeated or misplaced key, a long integer, trailing bytes...) and
// the scan gives up: it never judges a file on its own, it only reads the
// plain form or says it can't.
class RecordScan {
public:
    RecordScan(std::string_view bytes, const RecordShape& shape) noexcept;

    enum class Step { record, end, giveUp };

    // The next record into `slots` (every slot of the shape is set), the end
    // of the list, or that the bytes are not in the plain form.
    Step next(RecordSlots& slots) noexcept;

    // How far the scan has read.
    std::size_t offset() const noexcept { return static_cast<std::size_t>(at_ - begin_); }

    // The records of `bytes`, each read from its fields by `read` (fields and
    // a record to set → whether the fields make one), or nothing when the
    // scan gives up or `read` refuses a record: then only the full reader can
    // tell what the bytes are.
    template <class Record, class Read>
    static std::optional<std::vector<Record>> list(std::string_view bytes, const RecordShape& shape, Read&& read) {
        RecordScan scan(bytes, shape);
        RecordSlots slots;
        std::vector<Record> records;
        for (;;) {
            switch (scan.next(slots)) {
            case Step::end: return records;
            case Step::giveUp: return std::nullopt;
            case Step::record: break;
            }
            Record record;
            if (!read(RecordFields(slots), record)) return std::nullopt;
            // Records of one list are much alike: the first one's length
            // tells about how many there are, with a margin for longer ones.
            if (records.empty()) records.reserve(bytes.size() / scan.offset() * 5 / 4 + 1);
            records.push_back(std::move(record));
        }
    }

private:
    bool readRecord(const RecordShape& shape, RecordSlots& slots, std::size_t first) noexcept;
    bool matchKey(const RecordShape& shape, std::size_t& k) const noexcept;
    bool readString(std::string_view& text) noexcept;
    bool readNumber(double& number) noexcept;

    const char* begin_;
    const char* at_;
    const char* end_;
    const RecordShape& shape_;
    bool started_ = false;
};

}  // namespace quillmere
