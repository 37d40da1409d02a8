/*
 * Turns the bytes of a binary property list ("bplist00") into a PropertyList tree, or into nothing
 * if any part is malformed or cannot be represented. The trailer at the end is read and checked
 * first, because it gives the field widths, the object count and the place of the offset table
 * that later steps rely on. From the top object the reader then recurses: an index leads through
 * the offset table to a marker byte, whose high half selects the type. Depth and two shrinking
 * budgets, shared by the whole read, bound the work.
 */
#include "Platform/BinaryPropertyListReader.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace quillmere::BinaryPropertyListReader {

namespace {

// Also the lowest offset an object may have, since objects start right after the header.
constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;

// The whole file is in memory and every check is against its bounds; a failed
// check ends the read with nothing.
class Reader {
public:
    // The view is not copied, so the bytes must outlive the Reader. A 1000-byte file may expand to
    // 2 * 1000 + 1024 = 3024 values.
    explicit Reader(std::string_view bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()),
          // Writers share equal scalars between references but not containers,
          // so a real file expands to about one value per reference, and a
          // reference takes at least one byte. The budgets leave room for that
          // (and for a long text shared many times over) and stop the
          // exponential growth that shared containers allow.
          nodeBudget_(2 * bytes.size() + 1024), byteBudget_(4 * bytes.size() + 64 * 1024 * 1024) {}

    // Sets the members that object() and its helpers depend on, so it has to run before them, and
    // it stores nothing into objectCount_ until the layout has passed.
    std::optional<PropertyList> readDocument() {
        // The size test comes first: it keeps both the header comparison and the trailer pointer
        // within the data. The smallest size let through is 8 + 1 + 32 = 41 bytes.
        if (size_ < headerSize + 1 + trailerSize || std::memcmp(data_, "bplist00", headerSize) != 0) return std::nullopt;
        const unsigned char* trailer = data_ + size_ - trailerSize;
        offsetSize_ = trailer[6];
        referenceSize_ = trailer[7];
        const std::uint64_t objectCount = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        tableOffset_ = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8) return std::nullopt;
        const std::uint64_t tableLimit = size_ - trailerSize;
        // Every object takes at least one byte between the header and the table.
        if (tableOffset_ < headerSize + 1 || tableOffset_ > tableLimit) return std::nullopt;
        if (objectCount == 0 || objectCount > tableOffset_ - headerSize) return std::nullopt;
        // Dividing avoids an overflowing product. With 10 bytes between table and trailer and
        // 2-byte offsets, at most 5 objects fit. This check lets object() read any table entry
        // without testing bounds again.
        if (objectCount > (tableLimit - tableOffset_) / offsetSize_) return std::nullopt;
        if (top >= objectCount) return std::nullopt;
        // A reference must be able to name every object.
        if (referenceSize_ < 8 && objectCount - 1 > (std::uint64_t{1} << (8 * referenceSize_)) - 1) return std::nullopt;
        objectCount_ = objectCount;
        return object(top, 0);
    }

private:
    // Does no bounds check; callers establish the range first. The bytes 01 02 give 258. With n
    // above 8 the leading bytes would be shifted out.
    static std::uint64_t bigEndian(const unsigned char* p, std::size_t n) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < n; ++i) value = (value << 8) | p[i];
        return value;
    }

    // Whether [at, at + count) lies inside the object area, without overflow.
    bool inObjects(std::uint64_t at, std::uint64_t count) const {
        // The order matters: `at <= tableOffset_` must hold before the subtraction, or it would
        // wrap around. A count of zero passes even at the very end of the area.
        return at >= headerSize && at <= tableOffset_ && count <= tableOffset_ - at;
    }

    // Tests both budgets before taking from either, so a refusal leaves them unchanged.
    bool spend(std::uint64_t nodes, std::uint64_t bytes) {
        if (nodes > nodeBudget_ || bytes > byteBudget_) return false;
        nodeBudget_ -= nodes;
        byteBudget_ -= bytes;
        return true;
    }

    // The element count of a container, string or data object: the low nibble,
    // or, when that is 0xF, an integer object that follows the marker.
    bool readCount(std::uint64_t& at, std::uint64_t& count) {
        // The caller must have checked that `at` is inside the object area. On success `at` has
        // moved to the first content byte: for 5F 10 14 the count is 20 and `at` advances by 3.
        const unsigned nibble = data_[at] & 0x0F;
        ++at;
        if (nibble != 0x0F) {
            count = nibble;
            return true;
        }
        if (!inObjects(at, 1) || (data_[at] & 0xF0) != 0x10) return false;
        const unsigned power = data_[at] & 0x0F;
        // Counts wider than 8 bytes would not fit the 64-bit result.
        if (power > 3) return false;
        const std::uint64_t width = std::uint64_t{1} << power;
        if (!inObjects(at + 1, width)) return false;
        count = bigEndian(data_ + at + 1, width);
        at += 1 + width;
        // A count too large for an 8-byte signed length is not a count.
        return count <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
    }

    bool referenceAt(std::uint64_t at, std::uint64_t& index) const {
        // Reads without a bounds check, so the caller must already have verified the container's
        // whole run of references.
        index = bigEndian(data_ + at, referenceSize_);
        return index < objectCount_;
    }

    // Builds the value with the given index, which must be below objectCount_. A shared object is
    // built and charged again each time a reference reaches it. A container that refers back to
    // itself is stopped by the depth limit or the node budget.
    std::optional<PropertyList> object(std::uint64_t index, int depth) {
        if (depth > PropertyList::maximumDepth || !spend(1, 0)) return std::nullopt;
        const std::uint64_t entry = tableOffset_ + index * offsetSize_;
        std::uint64_t at = bigEndian(data_ + entry, offsetSize_);
        // The offset comes straight from the file and may hold any value, so it is tested before
        // the marker is read.
        if (!inObjects(at, 1)) return std::nullopt;
        const unsigned marker = data_[at];
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08) return PropertyList::boolean(false);
            if (marker == 0x09) return PropertyList::boolean(true);
            return std::nullopt;  // null and fill carry nothing the domain can hold
        case 0x1: return integer(at);
        case 0x2: {
            const unsigned power = marker & 0x0F;
            // The low half is the power of two of the width: 2 for a 4-byte float, widened to
            // double, and 3 for an 8-byte double. Other widths are refused.
            if (power == 2 && inObjects(at + 1, 4)) {
                return PropertyList::real(double(std::bit_cast<float>(std::uint32_t(bigEndian(data_ + at + 1, 4)))));
            }
            if (power == 3 && inObjects(at + 1, 8)) {
                return PropertyList::real(std::bit_cast<double>(bigEndian(data_ + at + 1, 8)));
            }
            return std::nullopt;
        }
        case 0x3: {
            if (marker != 0x33 || !inObjects(at + 1, 8)) return std::nullopt;
            const PropertyList::AbsoluteTime time{std::bit_cast<double>(bigEndian(data_ + at + 1, 8))};
            if (!PropertyList::isKeptDate(time)) return std::nullopt;
            return PropertyList::date(time);
        }
        case 0x4: {
            std::uint64_t count = 0;
            // The charge comes before the copy, so a large block referenced many times runs out of
            // budget before memory is taken for it.
            if (!readCount(at, count) || !inObjects(at, count) || !spend(0, count)) return std::nullopt;
            return PropertyList::data(std::string(reinterpret_cast<const char*>(data_ + at), count));
        }
        case 0x5: {
            std::uint64_t count = 0;
            if (!readCount(at, count) || !inObjects(at, count) || !spend(0, count)) return std::nullopt;
            std::string text(reinterpret_cast<const char*>(data_ + at), count);
            for (const unsigned char c : text) {
                // Plain ASCII is already valid UTF-8, so once this check passes the bytes can be
                // used as they are.
                if (c == 0 || c >= 0x80) return std::nullopt;
            }
            return PropertyList::string(std::move(text));
        }
        case 0x6: {
            std::uint64_t count = 0;
            // The count is in 16-bit units. Comparing it with half the area first keeps 2 * count
            // and 3 * count from overflowing. Three bytes per unit is the most UTF-8 can need, as
            // a surrogate pair turns two units into four bytes.
            if (!readCount(at, count) || count > tableOffset_ / 2 || !inObjects(at, 2 * count) || !spend(0, 3 * count)) {
                return std::nullopt;
            }
            auto text = utf16(at, count);
            if (!text) return std::nullopt;
            return PropertyList::string(std::move(*text));
        }
        case 0x8: {
            // Archivers' UIDs are 32-bit; a wider one could not be written back.
            const std::uint64_t width = (marker & 0x0F) + 1;
            if (width > 8 || !inObjects(at + 1, width)) return std::nullopt;
            const std::uint64_t value = bigEndian(data_ + at + 1, width);
            if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
            return PropertyList::uid(value);
        }
        case 0xA: {
            std::uint64_t count = 0;
            if (!readCount(at, count) || count > tableOffset_ / referenceSize_ || !inObjects(at, count * referenceSize_)) {
                return std::nullopt;
            }
            // Checked before reserve() so that a huge count cannot claim memory for elements the
            // budget would refuse. Nothing is spent here; each element pays for itself in
            // object().
            if (count > nodeBudget_) return std::nullopt;
            PropertyList::Array elements;
            elements.reserve(count);
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint64_t child = 0;
                if (!referenceAt(at + i * referenceSize_, child)) return std::nullopt;
                auto element = object(child, depth + 1);
                // One unreadable element fails the whole array, and through the callers the whole
                // document.
                if (!element) return std::nullopt;
                elements.push_back(std::move(*element));
            }
            return PropertyList::array(std::move(elements));
        }
        case 0xD: {
            std::uint64_t count = 0;
            if (!readCount(at, count) || count > tableOffset_ / (2 * referenceSize_) ||
                !inObjects(at, 2 * count * referenceSize_) || 2 * count > nodeBudget_) {
                return std::nullopt;
            }
            PropertyList::Dictionary members;
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint64_t keyIndex = 0, valueIndex = 0;
                // All key references come first, then all value references. With two members and
                // 1-byte references, the keys are at offsets 0 and 1 and their values at 2 and 3.
                if (!referenceAt(at + i * referenceSize_, keyIndex) ||
                    !referenceAt(at + (count + i) * referenceSize_, valueIndex)) {
                    return std::nullopt;
                }
                auto key = object(keyIndex, depth + 1);
                // Keys are read like any other object, so the type has to be checked afterwards.
                if (!key || !key->stringValue()) return std::nullopt;
                auto value = object(valueIndex, depth + 1);
                if (!value) return std::nullopt;
                // A repeated key would lose one of its values on the next write.
                if (!members.emplace(std::move(*key->stringValue()), std::move(*value)).second) return std::nullopt;
            }
            return PropertyList::dictionary(std::move(members));
        }
        default:
            // Sets, ordered sets and unassigned markers have no form here.
            return std::nullopt;
        }
    }

    // Expects `at` on the marker, already checked by object(). The low half gives the width as a
    // power of two, from 1 to 16 bytes.
    std::optional<PropertyList> integer(std::uint64_t at) {
        const unsigned power = data_[at] & 0x0F;
        if (power > 4) return std::nullopt;
        const std::uint64_t width = std::uint64_t{1} << power;
        if (!inObjects(at + 1, width)) return std::nullopt;
        const unsigned char* p = data_ + at + 1;
        // The byte FF is therefore 255, while eight FF bytes in the case below are -1.
        if (width < 8) return PropertyList::integer(std::int64_t(bigEndian(p, width)));  // unsigned in these widths
        if (width == 8) return PropertyList::integer(std::bit_cast<std::int64_t>(bigEndian(p, 8)));
        // Sixteen bytes: a signed 128-bit integer; only what 64 bits hold is carried.
        const std::uint64_t high = bigEndian(p, 8), low = bigEndian(p + 8, 8);
        if (high == 0) {
            if (low <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
                return PropertyList::integer(std::int64_t(low));
            }
            // Values from 2^63 to 2^64 - 1 exceed the signed range and keep their magnitude as an
            // unsigned integer.
            return PropertyList::unsignedInteger(low);
        }
        // An upper half of all ones is only sign extension if the lower half is negative too;
        // otherwise the number lies below the 64-bit minimum and is refused.
        if (high == std::numeric_limits<std::uint64_t>::max() && (low >> 63) == 1) {
            return PropertyList::integer(std::bit_cast<std::int64_t>(low));
        }
        return std::nullopt;
    }

    // UTF-16 (big-endian) to UTF-8, refusing NUL and unpaired surrogates.
    std::optional<std::string> utf16(std::uint64_t at, std::uint64_t count) const {
        // The caller has checked that 2 * count bytes are in range.
        std::string text;
        text.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint32_t unit = std::uint32_t(bigEndian(data_ + at + 2 * i, 2));
            std::uint32_t scalar = unit;
            if (unit == 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return std::nullopt;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A high surrogate as the last unit has no partner, and reading on would leave the
                // checked range.
                if (i + 1 == count) return std::nullopt;
                const std::uint32_t next = std::uint32_t(bigEndian(data_ + at + 2 * (i + 1), 2));
                if (next < 0xDC00 || next > 0xDFFF) return std::nullopt;
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // The extra increment skips the second half.
                scalar = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
            // Picks the shortest UTF-8 form. U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 |
            // 0x29 give C3 A9.
            if (scalar < 0x80) {
                text += char(scalar);
            } else if (scalar < 0x800) {
                text += char(0xC0 | (scalar >> 6));
                text += char(0x80 | (scalar & 0x3F));
            } else if (scalar < 0x10000) {
                text += char(0xE0 | (scalar >> 12));
                text += char(0x80 | ((scalar >> 6) & 0x3F));
                text += char(0x80 | (scalar & 0x3F));
            } else {
                text += char(0xF0 | (scalar >> 18));
                text += char(0x80 | ((scalar >> 12) & 0x3F));
                text += char(0x80 | ((scalar >> 6) & 0x3F));
                text += char(0x80 | (scalar & 0x3F));
            }
        }
        return text;
    }

    const unsigned char* data_;
    std::uint64_t size_;
    // Both budgets only ever go down and are not refunded when an object is finished.
    std::uint64_t nodeBudget_;
    std::uint64_t byteBudget_;
    std::size_t offsetSize_ = 0;
    std::size_t referenceSize_ = 0;
    // Doubles as the end of the object area, which is why inObjects() measures against it.
    std::uint64_t tableOffset_ = 0;
    std::uint64_t objectCount_ = 0;
};

}  // namespace

// Each call has its own Reader, so budgets never carry over from one document to the next.
std::optional<PropertyList> read(std::string_view bytes) { return Reader(bytes).readDocument(); }

}  // namespace quillmere::BinaryPropertyListReader
